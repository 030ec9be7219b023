/*
 * Interprets a small command language for trying out the spring physics by hand. Each script line
 * is split into words and given to one Runner, which checks the argument count, converts the words
 * and calls the physics classes. "spring" and "element" create a group and make it current, and
 * the other commands act on that group. A chain is built with "node", then "link", then "setup",
 * after which it can be stepped, applied and printed. Anything malformed throws BadLine, the one
 * error path here.
 */
#include "KinetraPhysicsScript.h"

#include "KinetraPhysicsSpring.h"
#include "KinetraScriptLines.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

// The shortest round-trip form of a double needs at most 24 characters, so 64 cannot overflow and
// the error code need not be looked at.
std::string PhysicsNumberText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {

using BadLine = EScriptLine;

// The whole word must be a finite number: "1.5x" fails because text is left over, and "inf" reads
// but fails the finite test. from_chars does not accept a leading plus, so it is skipped first.
double Number(const std::string& s) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  double v = 0;
  auto [end, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || end != e || b == e || !std::isfinite(v)) throw BadLine("not a number: " + s);
  return v;
}

// The range is tested while the value is still a double, since casting one too large for int is
// undefined. "3.0" gives 3, "2.5" is refused.
int Whole(const std::string& s) {
  const double v = Number(s);
  if (v != std::floor(v) || std::fabs(v) > 1e9) throw BadLine("not a whole number: " + s);
  return static_cast<int>(v);
}

TPhysicsGroupSpringBoneMode Mode(const std::string& s) {
  if (s == "bone") return gsmBone;
  if (s == "strbone") return gsmStrBone;
  if (s == "point") return gsmPoint;
  if (s == "strpoint") return gsmStrPoint;
  throw BadLine("unknown mode: " + s);
}

// Counts the node itself as well: null gives 0, a root 1, its child 2.
int Depth(const TPhysicsNodeBone* n) {
  int d = 0;
  for (; n; n = n->Parent()) ++d;
  return d;
}

// Whether `to` can be reached from `from` along springs (owner to child).
bool Reaches(const TPhysicsNodeBone* from, const TPhysicsNodeBone* to) {
  // A node reaches itself, so linking a node to itself is refused too.
  if (from == to) return true;
  for (const TPhysicsSpringBone* s : from->Springs())
    if (s->Child() && Reaches(s->Child(), to)) return true;
  return false;
}

// Owns the groups a script makes and remembers which one is current. At most one of fSpring and
// fElement is set, and both only borrow from fGroups.
class Runner {
 public:
  explicit Runner(std::ostream& out) : fOut(out) {}

  // Needs at least one word, because t[0] is read before any check.
  void Run(const std::vector<std::string>& t) {
    const std::string& cmd = t[0];
    auto args = [&](size_t n) {
      if (t.size() != n + 1) throw BadLine("wrong number of arguments for " + cmd);
    };
    if (cmd == "spring") {
      args(1);
      auto g = std::make_unique<TPhysicsGroupSpringBone>();
      // The mode has to be set before any "link", because AddSpring derives the flags of a spring
      // from it.
      g->SetMode(Mode(t[1]));
      // The constructor picks a random wiggle phase; starting from 0 makes the printed output
      // repeatable.
      g->ElapsedTime = 0;
      fSpring = g.get();
      fElement = nullptr;
      fGroups.push_back(std::move(g));
    } else if (cmd == "element") {
      args(0);
      auto g = std::make_unique<TPhysicsGroupElementBone>();
      fElement = g.get();
      fSpring = nullptr;
      fGroups.push_back(std::move(g));
    } else if (cmd == "set") {
      args(2);
      // Throws when there is no group. Setting relies on that, since it dereferences fElement
      // whenever fSpring is null.
      Current();
      *Setting(t[1]) = Number(t[2]);
    } else if (cmd == "node") {
      args(7);
      TPhysicsGroupSpringBone& g = Spring(cmd);
      const int parent = Whole(t[1]);
      // Parent -1 makes a root. Any other parent must already exist, so parents come before
      // children and the tree cannot loop.
      TPhysicsNodeBone* p = parent == -1 ? nullptr : Node(g, parent);
      // The depth of the parent is tested, so a chain holds at most kMaxDepth nodes. The limit
      // matters because the tree is walked by recursion.
      if (Depth(p) >= TPhysicsGroupSpringBone::kMaxDepth) throw BadLine("chain too deep");
      auto n = std::make_unique<TPhysicsNodeBone>(p);
      n->LocalPosition = {Number(t[2]), Number(t[3]), 0};
      n->LocalAngle = Number(t[4]);
      n->LocalLength = Number(t[5]);
      n->LocalSizeX = Number(t[6]);
      n->LocalSizeY = Number(t[7]);
      g.AddBone(std::move(n));
    } else if (cmd == "link") {
      args(2);
      TPhysicsGroupSpringBone& g = Spring(cmd);
      TPhysicsNodeBone* a = Node(g, Whole(t[1]));
      TPhysicsNodeBone* b = Node(g, Whole(t[2]));
      // Steps run from a spring to the springs of its child: a loop would never end.
      if (Reaches(b, a)) throw BadLine("link closes a loop");
      TPhysicsSpringBone* parent = nullptr;
      // The parent spring is the first one that ends at this spring's owner: after "link 0 1",
      // "link 1 2" gets the first as its parent. Linked the other way round, 1-2 would have none
      // and its angle limit would ignore how 0-1 swings.
      for (const auto& s : g.SpringList())
        if (s->Child() == a) {
          parent = s.get();
          break;
        }
      g.AddSpring(std::make_unique<TPhysicsSpringBone>(&g, a, b, parent));
    } else if (cmd == "setup") {
      args(0);
      // Takes the rest pose from the nodes and links made so far. Until then a spring keeps the
      // rest vector (100, 0, 0) of its constructor.
      Spring(cmd).SetupNatural();
    } else if (cmd == "root" || cmd == "external") {
      args(16);
      TPhysicsGroupSpringBone& g = Spring(cmd);
      TPhysicsMatrix4& m = cmd == "root" ? g.RootMatrix : g.ExternalMatrix;
      // Words fill the matrix row by row, so arguments 13 to 15 are the translation in m[3][0] to
      // m[3][2].
      for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = Number(t[i + 1]);
    } else if (cmd == "update") {
      args(1);
      Current().Update(Number(t[1]));
    } else if (cmd == "apply") {
      args(0);
      Current().Apply();
    } else if (cmd == "appease") {
      args(0);
      Current().Appease();
    } else if (cmd == "force") {
      args(3);
      Current().AddForce(Number(t[1]), Number(t[2]), Number(t[3]));
    } else if (cmd == "target" || cmd == "mask" || cmd == "alpha") {
      const bool vector = cmd == "target";
      args(vector ? 4 : 2);
      TPhysicsSpringElement& s = ElementSpring(cmd, t[1]);
      if (vector)
        s.Value = {Number(t[2]), Number(t[3]), Number(t[4])};
      else if (cmd == "mask")
        s.Mask = Whole(t[2]);
      else
        s.Alpha = Number(t[2]);
    } else if (cmd == "print") {
      args(0);
      Print();
    } else {
      throw BadLine("unknown command: " + cmd);
    }
  }

 private:
  TPhysicsGroup& Current() {
    if (fSpring) return *fSpring;
    if (fElement) return *fElement;
    throw BadLine("no current group");
  }

  TPhysicsGroupSpringBone& Spring(const std::string& cmd) { return Need(fSpring, cmd, "a spring group"); }
  TPhysicsGroupElementBone& Element(const std::string& cmd) { return Need(fElement, cmd, "an element group"); }
  template <class G>
  G& Need(G* group, const std::string& cmd, const char* what) {
    // Called for its exception alone, so that a script without a group hears that, not that the
    // group is of the wrong kind.
    Current();
    if (!group) throw BadLine(cmd + " needs " + what);
    return *group;
  }

  // GetBone answers null for an index out of range; here that becomes an error, so callers can use
  // the result unchecked.
  static TPhysicsNodeBone* Node(const TPhysicsGroupSpringBone& g, int n) {
    TPhysicsNodeBone* node = g.GetBone(n);
    if (!node) throw BadLine("no node " + std::to_string(n));
    return node;
  }

  TPhysicsSpringElement& ElementSpring(const std::string& cmd, const std::string& which) {
    TPhysicsGroupElementBone& g = Element(cmd);
    if (which == "pos") return g.SpringPosition();
    if (which == "scale") return g.SpringScale();
    if (which == "rot") return g.SpringRotate();
    throw BadLine("no element spring " + which);
  }

  // Finds the field behind a setting name. The four common parameters are tried first, then those
  // of a spring group. An element group has no "alpha" here, as its springs carry their own, set
  // by the "alpha" command.
  double* Setting(const std::string& name) {
    TPhysicsSpringParams& p = fSpring ? static_cast<TPhysicsSpringParams&>(*fSpring) : *fElement;
    const std::pair<const char*, double*> params[] = {
        {"k", &p.K}, {"damping", &p.Damping}, {"mass", &p.Mass}, {"limitvelocity", &p.LimitVelocity}};
    for (const auto& [key, field] : params)
      if (name == key) return field;
    if (fSpring) {
      TPhysicsGroupSpringBone& g = *fSpring;
      const std::pair<const char*, double*> table[] = {
          {"gravity", &g.Gravity},
          {"limitanglemin", &g.LimitAngleMin},
          {"limitanglemax", &g.LimitAngleMax},
          {"limitmoveratio", &g.LimitMoveRatio},
          {"forceratio", &g.ForceRatio},
          {"forcerotateratio", &g.ForceRotateRatio},
          {"wiggle", &g.ForceWiggle},
          {"alpha", &g.Alpha},
      };
      for (const auto& [key, field] : table)
        if (name == key) return field;
    }
    throw BadLine("no setting " + name + " for this group");
  }

  void Numbers(std::initializer_list<double> values) {
    for (double v : values) fOut << ' ' << PhysicsNumberText(v);
  }

  void Print() {
    if (fSpring) {
      const TPhysicsGroupSpringBone& g = *fSpring;
      for (size_t i = 0; i < g.NodeList().size(); ++i) {
        const TPhysicsNodeBone& n = *g.NodeList()[i];
        fOut << "node " << i;
        Numbers({n.WorldPosition.x, n.WorldPosition.y, n.WorldPosition.z, n.aLocalPosition.x, n.aLocalPosition.y,
                 n.aLocalAngle});
        fOut << '\n';
      }
      for (size_t i = 0; i < g.SpringList().size(); ++i) {
        const TPhysicsSpringBone& s = *g.SpringList()[i];
        fOut << "spring " << i;
        Numbers({s.Velocity().x, s.Velocity().y, s.Velocity().z, s.AppliedAngle()});
        fOut << '\n';
      }
      return;
    }
    // Reached without a spring group; Element throws if there is no group at all.
    TPhysicsGroupElementBone& g = Element("print");
    const std::pair<const char*, TPhysicsSpringElement*> springs[] = {
        {"pos", &g.SpringPosition()}, {"scale", &g.SpringScale()}, {"rot", &g.SpringRotate()}};
    for (const auto& [name, s] : springs) {
      fOut << name;
      Numbers({s->pValue.x, s->pValue.y, s->pValue.z, s->aValue.x, s->aValue.y, s->aValue.z, s->Velocity().x,
               s->Velocity().y, s->Velocity().z});
      fOut << '\n';
    }
  }

  std::ostream& fOut;
  // Groups that are no longer current stay alive until the Runner goes, though no command can
  // reach them again.
  std::vector<std::unique_ptr<TPhysicsGroup>> fGroups;
  TPhysicsGroupSpringBone* fSpring = nullptr;
  TPhysicsGroupElementBone* fElement = nullptr;
};

}  // namespace

int RunPhysicsScript(std::istream& script, const std::string& scriptname, std::ostream& out, std::ostream& err) {
  Runner runner(out);
  auto words = [](const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> t;
    for (std::string w; in >> w;) t.push_back(std::move(w));
    return t;
  };
  return RunScriptLines(script, scriptname, out, err, 2, words,
                        [&](const std::vector<std::string>& t) { runner.Run(t); });
}
