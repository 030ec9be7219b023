#include "uProjectScript.h"

#include "uProjectCommon.h"
#include "uUtf.h"

#include <charconv>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

namespace {

struct BadLine {
  std::string reason;
};

class Line {
 public:
  explicit Line(const std::string& text) {
    std::istringstream in(text);
    for (std::string w; in >> w;) fWords.push_back(w);
  }
  size_t Size() const { return fWords.size(); }
  const std::string& Word(size_t i) const { return fWords[i]; }
  void Expect(size_t n) const {
    if (fWords.size() != n)
      throw BadLine{fWords[0] + ": " + std::to_string(n - 1) + " word(s) expected after it, " +
                    std::to_string(fWords.size() - 1) + " given"};
  }
  int Int(size_t i) const {
    int v = 0;
    const std::string& w = fWords[i];
    const char* b = w.data() + (!w.empty() && w[0] == '+');
    auto [p, ec] = std::from_chars(b, w.data() + w.size(), v);
    if (ec != std::errc() || p != w.data() + w.size() || b == w.data() + w.size())
      throw BadLine{"not an integer: " + w};
    return v;
  }

 private:
  std::vector<std::string> fWords;
};

ObjectType ObjectTypeOf(const std::string& w) {
  if (w == "spine") return anoSpine;
  if (w == "null") return anoNull;
  if (w == "camera") return anoCamera;
  throw BadLine{"unknown object type: " + w + " (spine, null or camera)"};
}

// The enumerator names (anlAnimBlend4) or the names the rig file writes (anim4).
LayerType LayerTypeOf(const std::string& w) {
  static const std::pair<const char*, LayerType> kNames[] = {
      {"anlAnimBlend4", anlAnimBlend4}, {"anlAnimBlend2", anlAnimBlend2},     {"anlAnimBlend1", anlAnimBlend1},
      {"anlSeekBlend4", anlSeekBlend4}, {"anlSeekBlend2", anlSeekBlend2},     {"anlSeekBlend1", anlSeekBlend1},
      {"anlTransform", anlTransform},   {"anlCollision", anlCollision},       {"anlEvent", anlEvent},
      {"anlPriority", anlPriority},     {"anlState", anlState},               {"anlPhysicsForce", anlPhysicsForce},
      {"anlAnimationBMP", anlAnimationBMP}};
  for (const auto& [name, type] : kNames)
    if (w == name) return type;
  try {
    const LayerType t = TKinetraMisc::StringToLayerType(FromUtf8(w));
    if (t != anlNone) return t;
  } catch (const EKinetraError&) {
  }
  throw BadLine{"unknown layer type: " + w};
}

// Runs one line; false when a save failed.
bool Execute(TProject& project, TProjectFile& f, const Line& l) {
  const std::string& cmd = l.Word(0);
  const std::string what = l.Size() > 1 ? l.Word(1) : "";
  auto is = [&](const char* c, const char* w = nullptr) { return cmd == c && (!w || what == w); };
  if (is("select")) {
    l.Expect(3);
    const int n = l.Int(2);
    if (what == "animation") f.SetSelectAnimation(n);
    else if (what == "object") f.SetSelectObject(n);
    else if (what == "layer") f.SetSelectLayer(n);
    else if (what == "key") f.SetSelectKey(n);
    else throw BadLine{"select what: " + what};
  } else if (is("add", "animation")) {
    l.Expect(3);
    f.AddAnimation(l.Int(2));
  } else if (is("clone", "animation")) {
    l.Expect(3);
    f.CloneAnimation(l.Int(2));
  } else if (is("delete", "animation")) {
    l.Expect(3);
    f.DeleteAnimation(l.Int(2));
  } else if (is("swap", "animation")) {
    l.Expect(4);
    f.SwapAnimation(l.Int(2), l.Int(3));
  } else if (is("clearlayers")) {
    l.Expect(2);
    f.ClearAllLayers(l.Int(1));
  } else if (is("add", "object")) {
    l.Expect(4);
    const ObjectType t = ObjectTypeOf(l.Word(3));
    f.AddObject(l.Int(2), t);
  } else if (is("clone", "object")) {
    l.Expect(3);
    f.CloneObject(l.Int(2));
  } else if (is("delete", "object")) {
    l.Expect(3);
    f.DeleteObject(l.Int(2));
  } else if (is("swap", "object")) {
    l.Expect(4);
    f.SwapObject(l.Int(2), l.Int(3));
  } else if (is("add", "layer")) {
    l.Expect(4);
    const LayerType t = LayerTypeOf(l.Word(3));
    f.AddLayer(l.Int(2), t);
  } else if (is("delete", "layer")) {
    l.Expect(3);
    f.DeleteLayer(l.Int(2));
  } else if (is("swap", "layer")) {
    l.Expect(4);
    f.SwapLayer(l.Int(2), l.Int(3));
  } else if (is("move", "layer")) {
    l.Expect(4);
    f.MoveLayer(l.Int(2), l.Int(3));
  } else if (is("clear", "keys")) {
    l.Expect(2);
    f.ClearLayerKeys();
  } else if (is("reset", "keys")) {
    l.Expect(2);
    f.ClearMultiKeys();
  } else if (is("add", "key")) {
    l.Expect(3);
    f.InsertKey(l.Int(2));
  } else if (is("move", "keys") || is("slide", "keys")) {
    l.Expect(3);
    if (cmd == "move") f.MoveKey(l.Int(2));
    else f.SlideKey(l.Int(2));
  } else if (is("grid", "move") || is("grid", "slide")) {
    l.Expect(3);
    if (what == "move") f.GridMoveKey(l.Int(2));
    else f.GridSlideKey(l.Int(2));
  } else if (is("delete", "keys")) {
    l.Expect(2);
    f.DeleteMultiKeys();
  } else if (is("multi")) {
    l.Expect(2);
    if (what != "on" && what != "off") throw BadLine{"multi on or off"};
    f.SetMultiSelectMode(what == "on");
  } else if (is("selectall")) {
    if (l.Size() > 2 || (l.Size() == 2 && what != "prev")) throw BadLine{"selectall [prev]"};
    f.SelectAllKey(l.Size() == 2);
  } else if (is("copy") || is("paste")) {
    l.Expect(2);
    const bool copy = cmd == "copy";
    if (what == "key") copy ? project.CopyKey() : (void)project.PasteKey(true);
    else if (what == "layer") copy ? project.CopyLayer() : (void)project.PasteLayer();
    else if (what == "layers") copy ? project.CopyAllLayers() : (void)project.PasteAllLayers();
    else if (what == "animation") copy ? project.CopyAnimationset() : (void)project.PasteAnimationset();
    else throw BadLine{cmd + " what: " + what};
  } else if (is("undo")) {
    l.Expect(1);
    f.ExecuteUndo();
  } else if (is("redo")) {
    l.Expect(1);
    f.ExecuteRedo();
  } else if (is("preset", "add")) {
    l.Expect(3);
    f.AddInputPreset(FromUtf8(l.Word(2)));
  } else if (is("preset", "load")) {
    l.Expect(3);
    f.LoadInputPreset(l.Int(2), -1);
  } else if (is("save")) {
    l.Expect(2);
    f.SetFilename(FromUtf8(what));
    return f.SaveToBinary();
  } else if (is("file")) {
    l.Expect(2);
    f.SetObjectFile(FromUtf8(what));
  } else if (is("new")) {
    l.Expect(1);
    f.Clear();
  } else {
    throw BadLine{"unknown command: " + cmd + (what.empty() ? "" : " " + what)};
  }
  return true;
}

}  // namespace

std::string ProjectSummary(const TProject& project) {
  TProjectFile& f = *project.CurrentFile();
  const TSingleUndo& u = f.UndoData();
  std::ostringstream s;
  s << "animations " << f.Anim().AnimationCount() << " objects " << f.Anim().ObjectCount() << " selection "
    << f.SelectAnimation() << ' ' << f.SelectObject() << ' ' << f.SelectLayer() << ' ' << f.SelectKey() << " undo "
    << u._Index() << '/' << (u.Count() - 1 - u._Index()) << " changed " << (f.Changed() ? 1 : 0);
  return s.str();
}

int RunProjectScript(TProject& project, std::istream& script, const std::string& name, std::ostream& out,
                     std::ostream& err) {
  TProjectFile& f = *project.CurrentFile();
  bool saved = true;
  int number = 0;
  for (std::string text; std::getline(script, text);) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    Line l(text);
    if (l.Size() == 0 || l.Word(0)[0] == '#') continue;
    try {
      if (l.Word(0) == "print") {
        l.Expect(1);
        out << ProjectSummary(project) << '\n';
      } else if (l.Word(0) == "frames") {
        l.Expect(1);
        out << "frames";
        if (TKinetraLayer* layer = f.CurrentLayer())
          for (const auto& k : layer->KeyList()) out << ' ' << k->Frame;
        out << '\n';
      } else {
        saved = Execute(project, f, l) && saved;
      }
    } catch (const BadLine& e) {
      err << name << ':' << number << ": " << e.reason << '\n';
      return 2;
    } catch (const EKinetraError& e) {
      // The model refused (an unsupported type): nothing was changed.
      err << name << ':' << number << ": refused: " << ToUtf8(e.Message()) << '\n';
    }
    out.flush();
  }
  return saved ? 0 : 1;
}
