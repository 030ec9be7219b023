/*
 * Runs a script against the project's current file, one line at a time. RunProjectScript splits
 * each line into words, answers print and frames itself and hands the rest to Execute, which
 * treats save on its own and finds the other commands in the kCommands table. A line that cannot
 * be understood is thrown as BadLine and ends the run, while an EKinetraError from a command is
 * reported and the next line still runs. Commands share the file's selection, so an earlier select
 * decides what a later line such as frames works on.
 */
#include "uProjectScript.h"

#include "uProjectCommon.h"
#include "uUtf.h"

#include <charconv>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

namespace {

// Thrown by the word checks and lookups below and caught in RunProjectScript, which puts the
// script name and line number in front; the reason therefore carries no position of its own.
struct BadLine {
  std::string reason;
};

// The words of one line, split at runs of whitespace. There is no quoting, so a path with a blank
// in it becomes two words and fails the word count of file or save. Word does not check its index:
// call Expect or look at Size first.
class Line {
 public:
  explicit Line(const std::string& text) {
    std::istringstream in(text);
    for (std::string w; in >> w;) fWords.push_back(w);
  }
  size_t Size() const { return fWords.size(); }
  const std::string& Word(size_t i) const { return fWords[i]; }
  // The count n includes the command word, but the message leaves it out: "add key" against 3
  // reports 2 expected and 1 given. The line must have at least one word, because the message
  // reads the first.
  void Expect(size_t n) const {
    if (fWords.size() != n)
      throw BadLine{fWords[0] + ": " + std::to_string(n - 1) + " word(s) expected after it, " +
                    std::to_string(fWords.size() - 1) + " given"};
  }
  int Int(size_t i) const {
    int v = 0;
    const std::string& w = fWords[i];
    // from_chars accepts a minus sign but no plus, so a leading plus is stepped over here: "+5"
    // gives 5 and "-3" gives -3.
    const char* b = w.data() + (!w.empty() && w[0] == '+');
    auto [p, ec] = std::from_chars(b, w.data() + w.size(), v);
    // The whole word has to be used up, so "12x" fails although from_chars reads 12 from it; a
    // number too large for int fails through ec.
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
  // An unknown name may come back as anlNone or as an exception. Both end in BadLine, so a
  // mistyped layer type stops the script instead of passing as a refusal by the model.
  try {
    const LayerType t = TKinetraMisc::StringToLayerType(FromUtf8(w));
    if (t != anlNone) return t;
  } catch (const EKinetraError&) {
  }
  throw BadLine{"unknown layer type: " + w};
}

// The line a command runs on, its word count already checked against the command's.
using Words = const Line&;

// The copy or paste of the named item through the project's clipboard.
void CopyOrPaste(TProject& project, TProjectFile&, Words l) {
  const bool copy = l.Word(0) == "copy";
  const std::string& what = l.Word(1);
  // The paste calls are cast to void because both arms of the conditional must have the same type.
  if (what == "key") copy ? project.CopyKey() : (void)project.PasteKey(true);
  else if (what == "layer") copy ? project.CopyLayer() : (void)project.PasteLayer();
  else if (what == "layers") copy ? project.CopyAllLayers() : (void)project.PasteAllLayers();
  else if (what == "animation") copy ? project.CopyAnimationset() : (void)project.PasteAnimationset();
  else throw BadLine{l.Word(0) + " what: " + what};
}

// A script command: its first two words (any second word when `what` is
// null), how many words it takes (0 when it checks that itself), what it does.
struct Command {
  const char* cmd;
  const char* what;
  // Counts the command word too: "swap animation 1 2" is 4.
  size_t words;
  void (*run)(TProject& project, TProjectFile& f, Words l);
};

// Searched from the top, and the first match wins. A row with a null second word matches anything
// after its command, so placed above a more specific row of the same command it would hide that
// row.
const Command kCommands[] = {
    {"select", nullptr, 3,
     [](TProject&, TProjectFile& f, Words l) {
       const std::string& what = l.Word(1);
       const int n = l.Int(2);
       if (what == "animation") f.SetSelectAnimation(n);
       else if (what == "object") f.SetSelectObject(n);
       else if (what == "layer") f.SetSelectLayer(n);
       else if (what == "key") f.SetSelectKey(n);
       else throw BadLine{"select what: " + what};
     }},
    {"add", "animation", 3, [](TProject&, TProjectFile& f, Words l) { f.AddAnimation(l.Int(2)); }},
    {"clone", "animation", 3, [](TProject&, TProjectFile& f, Words l) { f.CloneAnimation(l.Int(2)); }},
    {"delete", "animation", 3, [](TProject&, TProjectFile& f, Words l) { f.DeleteAnimation(l.Int(2)); }},
    {"swap", "animation", 4, [](TProject&, TProjectFile& f, Words l) { f.SwapAnimation(l.Int(2), l.Int(3)); }},
    {"clearlayers", nullptr, 2, [](TProject&, TProjectFile& f, Words l) { f.ClearAllLayers(l.Int(1)); }},
    {"add", "object", 4,
     [](TProject&, TProjectFile& f, Words l) {
       // Resolved before the call because the order in which arguments are evaluated is not fixed;
       // with both words bad, the type is the one reported.
       const ObjectType t = ObjectTypeOf(l.Word(3));
       f.AddObject(l.Int(2), t);
     }},
    {"clone", "object", 3, [](TProject&, TProjectFile& f, Words l) { f.CloneObject(l.Int(2)); }},
    {"delete", "object", 3, [](TProject&, TProjectFile& f, Words l) { f.DeleteObject(l.Int(2)); }},
    {"swap", "object", 4, [](TProject&, TProjectFile& f, Words l) { f.SwapObject(l.Int(2), l.Int(3)); }},
    {"add", "layer", 4,
     [](TProject&, TProjectFile& f, Words l) {
       const LayerType t = LayerTypeOf(l.Word(3));
       f.AddLayer(l.Int(2), t);
     }},
    {"delete", "layer", 3, [](TProject&, TProjectFile& f, Words l) { f.DeleteLayer(l.Int(2)); }},
    {"swap", "layer", 4, [](TProject&, TProjectFile& f, Words l) { f.SwapLayer(l.Int(2), l.Int(3)); }},
    {"move", "layer", 4, [](TProject&, TProjectFile& f, Words l) { f.MoveLayer(l.Int(2), l.Int(3)); }},
    {"clear", "keys", 2, [](TProject&, TProjectFile& f, Words) { f.ClearLayerKeys(); }},
    {"reset", "keys", 2, [](TProject&, TProjectFile& f, Words) { f.ClearMultiKeys(); }},
    {"add", "key", 3, [](TProject&, TProjectFile& f, Words l) { f.InsertKey(l.Int(2)); }},
    {"move", "keys", 3, [](TProject&, TProjectFile& f, Words l) { f.MoveKey(l.Int(2)); }},
    {"slide", "keys", 3, [](TProject&, TProjectFile& f, Words l) { f.SlideKey(l.Int(2)); }},
    {"grid", "move", 3, [](TProject&, TProjectFile& f, Words l) { f.GridMoveKey(l.Int(2)); }},
    {"grid", "slide", 3, [](TProject&, TProjectFile& f, Words l) { f.GridSlideKey(l.Int(2)); }},
    {"delete", "keys", 2, [](TProject&, TProjectFile& f, Words) { f.DeleteMultiKeys(); }},
    {"multi", nullptr, 2,
     [](TProject&, TProjectFile& f, Words l) {
       if (l.Word(1) != "on" && l.Word(1) != "off") throw BadLine{"multi on or off"};
       f.SetMultiSelectMode(l.Word(1) == "on");
     }},
    {"selectall", nullptr, 0,
     [](TProject&, TProjectFile& f, Words l) {
       // Takes one or two words, which a fixed count cannot express, hence the 0 in its row. Plain
       // "selectall" passes false, "selectall prev" passes true.
       if (l.Size() > 2 || (l.Size() == 2 && l.Word(1) != "prev")) throw BadLine{"selectall [prev]"};
       f.SelectAllKey(l.Size() == 2);
     }},
    {"copy", nullptr, 2, CopyOrPaste},
    {"paste", nullptr, 2, CopyOrPaste},
    {"undo", nullptr, 1, [](TProject&, TProjectFile& f, Words) { f.ExecuteUndo(); }},
    {"redo", nullptr, 1, [](TProject&, TProjectFile& f, Words) { f.ExecuteRedo(); }},
    {"preset", "add", 3, [](TProject&, TProjectFile& f, Words l) { f.AddInputPreset(FromUtf8(l.Word(2))); }},
    {"preset", "load", 3, [](TProject&, TProjectFile& f, Words l) { f.LoadInputPreset(l.Int(2), -1); }},
    {"file", nullptr, 2, [](TProject&, TProjectFile& f, Words l) { f.SetObjectFile(FromUtf8(l.Word(1))); }},
    {"new", nullptr, 1, [](TProject&, TProjectFile& f, Words) { f.Clear(); }},
};

// Runs one line; false when a save failed.
bool Execute(TProject& project, TProjectFile& f, const Line& l) {
  // save stays outside the table because its result counts towards the exit code, while the
  // table's functions return nothing.
  const std::string& cmd = l.Word(0);
  // Empty for a one-word line, so a bare "add" matches no row and is reported as unknown.
  const std::string what = l.Size() > 1 ? l.Word(1) : "";
  if (cmd == "save") {
    l.Expect(2);
    f.SetFilename(FromUtf8(what));
    return f.SaveToBinary();
  }
  for (const Command& c : kCommands)
    if (cmd == c.cmd && (!c.what || what == c.what)) {
      // Checked before the call, since the table's functions index their words without looking at
      // the size.
      if (c.words) l.Expect(c.words);
      c.run(project, f, l);
      return true;
    }
  throw BadLine{"unknown command: " + cmd + (what.empty() ? "" : " " + what)};
}

}  // namespace

// The two undo numbers are the current index and the entries after it: with 5 entries and index 3
// the line reads "undo 3/1".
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
  // Held for the whole run; the new command empties this same object through Clear.
  TProjectFile& f = *project.CurrentFile();
  bool saved = true;
  int number = 0;
  for (std::string text; std::getline(script, text);) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    Line l(text);
    // The size test must come first, as a blank line has no word 0. A # starts a comment only at
    // the front of the first word; later in a line it is ordinary text.
    if (l.Size() == 0 || l.Word(0)[0] == '#') continue;
    try {
      if (l.Word(0) == "print") {
        l.Expect(1);
        out << ProjectSummary(project) << '\n';
      } else if (l.Word(0) == "frames") {
        l.Expect(1);
        out << "frames";
        // Without a current layer the line is just "frames".
        if (TKinetraLayer* layer = f.CurrentLayer())
          for (const auto& k : layer->KeyList()) out << ' ' << k->Frame;
        out << '\n';
      } else {
        // Execute stands on the left of && on purpose: the other way round, one failed save would
        // keep all later commands from running.
        saved = Execute(project, f, l) && saved;
      }
    } catch (const BadLine& e) {
      err << name << ':' << number << ": " << e.reason << '\n';
      // Stops at once; what earlier lines did to the file stays done.
      return 2;
    } catch (const EKinetraError& e) {
      // The model refused (an unsupported type): nothing was changed.
      err << name << ':' << number << ": refused: " << ToUtf8(e.Message()) << '\n';
    }
    out.flush();
  }
  // One failed save is enough for 1, even if a later save succeeds.
  return saved ? 0 : 1;
}
