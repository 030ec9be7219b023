/*
 * Plays a rig from a text script and prints what the runtime did. One Player serves the whole
 * script: each line is cut into tokens, and Player::Run turns the first word into a call on the
 * state. While the state plays, recorders bound to its inputs log the renderer calls and a
 * callback logs the events; both lists grow until a calls or events command prints and empties
 * them. The objects command instead reads the results left in the recorders' public fields. The
 * recorders have to be bound before the state plays, and again after each load.
 */
#include "KinetraStateScript.h"

#include "KinetraScriptLines.h"
#include "uUtf.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

// The value is narrowed to float before it becomes text, so two doubles that round to the same
// float print alike.
std::string KinetraNumberText(double v) {
  if (v == 0) v = 0;  // folds -0
  if (std::isnan(v)) return "nan";  // whatever its sign bit
  return TKinetraMisc::FloatToText(static_cast<float>(v));
}

namespace {

const char* Bool(bool b) { return b ? "1" : "0"; }

std::string Numbers(std::initializer_list<double> values) {
  std::string s;
  for (double v : values) {
    if (!s.empty()) s += ' ';
    s += KinetraNumberText(v);
  }
  return s;
}

// Event texts come from the rig file: escaped, so that none can split its line
// or blur where the id or a string ends.
std::string EventText(const std::u16string& text) {
  std::string out;
  // The bar and the space are the separators of the event line itself: a space stands between its
  // fields and a bar between the two strings.
  AppendJsonEscaped(out, ToUtf8(text), "| ");
  return out;
}

std::string MatrixText(const Matrix4& m) {
  std::string s;
  // Walks the matrix as sixteen floats in memory order from _11, which holds only while Matrix4
  // keeps its elements side by side with nothing in between.
  const float* f = &m._11;
  for (int i = 0; i < 16; ++i) {
    if (i) s += ' ';
    s += KinetraNumberText(f[i]);
  }
  return s;
}

const char* TypeName(ObjectType t) {
  switch (t) {
    case anoSpine: return "spine";
    case anoNull: return "null";
    case anoCamera: return "camera";
    case anoAnimationBMP: return "abmp";
    default: return "any";
  }
}

}  // namespace

TKinetraStateRecorder::TKinetraStateRecorder(ObjectType objecttype_, int objectindex,
                                             std::vector<std::string>* log)
    : fObjectIndex(objectindex), fLog(log) {
  fObjectType = objecttype_;
  TKinetraStateRecorder::Clear();
}

void TKinetraStateRecorder::Log(const std::string& line) {
  // The recorders of a Player share one log, so calls to different objects stay in the order they
  // were made and the leading index tells whose each one is. With a null log the call is dropped.
  if (fLog) fLog->push_back(std::to_string(fObjectIndex) + " " + line);
}

void TKinetraStateRecorder::AddPhysicsForce(const std::u16string& target, double x, double y,
                                            double z) {
  // The target goes last and unescaped: blanks in it cannot shift the numbers before it.
  // SetAnimation places its basename the same way.
  Log("force " + Numbers({x, y, z}) + " " + ToUtf8(target));
}

void TKinetraStateRecorder::SetAnimation(int trackindex, int usetrack,
                                         const std::u16string& basename, bool loop, bool addanim,
                                         MixBlend trackmix, float duration, bool seekmode,
                                         float loopbegin, float loopend) {
  // A blend other than anmAdd is written as replace, so the text does not tell the remaining modes
  // apart.
  Log("animation track=" + std::to_string(trackindex) + " use=" + std::to_string(usetrack) +
      " loop=" + Bool(loop) + " add=" + Bool(addanim) +
      " mix=" + (trackmix == anmAdd ? "add" : "replace") + " duration=" +
      KinetraNumberText(duration) + " seek=" + Bool(seekmode) + " range=" +
      KinetraNumberText(loopbegin) + ".." + KinetraNumberText(loopend) + " " + ToUtf8(basename));
}

void TKinetraStateRecorder::SetTrackBlendAlpha(int trackindex, int usetrack, float alpha1,
                                               float alpha2, float alpha3, float alpha4,
                                               bool exists) {
  Log("alpha track=" + std::to_string(trackindex) + " use=" + std::to_string(usetrack) + " " +
      Numbers({alpha1, alpha2, alpha3, alpha4}) + " exists=" + Bool(exists));
}

void TKinetraStateRecorder::SetTrackSeekTime(int trackindex, int usetrack, float time1,
                                             float time2, float time3, float time4, bool exists) {
  Log("seektime track=" + std::to_string(trackindex) + " use=" + std::to_string(usetrack) + " " +
      Numbers({time1, time2, time3, time4}) + " exists=" + Bool(exists));
}

void TKinetraStateRecorder::SetMixDuration(float duration) {
  Log("mixduration " + KinetraNumberText(duration));
}

// ------------------------------------------------------------- the script

namespace {

using ScriptError = EScriptLine;

// Splits at blanks; a token in double quotes may hold blanks.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    std::string tok;
    // A quote counts only at the start of a token: track 0 "my run" gives three tokens, while a"b
    // stays one word with the quote in it. A pair of quotes with nothing between them gives an
    // empty token, and there is no escape for a quote inside quotes.
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) throw ScriptError("unterminated quote");
      tok = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) tok += line[i++];
    }
    out.push_back(std::move(tok));
  }
  return out;
}

bool ParseInt(const std::string& s, int& v) {
  // The whole text must be used up: 12 passes, while 12x, +12, an empty word or a number too large
  // for int fail. After 12x v already holds 12, so callers may use it only when the answer is
  // true.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

int Int(const std::string& s, const char* what) {
  int v = 0;
  if (!ParseInt(s, v)) throw ScriptError(std::string(what) + " is not a whole number: " + s);
  return v;
}

double Real(const std::string& s, const char* what) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The from_chars call accepts inf and nan as numbers, so the finite test is what keeps them out
  // of the state.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
    throw ScriptError(std::string(what) + " is not a number: " + s);
  return v;
}

// The runtime steps frame by frame, so the time one command may ask for is
// bounded: an hour is far beyond any animation and still quick to play.
constexpr double kMaxScriptSeconds = 3600;

double Seconds(const std::string& s) {
  const double v = Real(s, "seconds");
  // Exactly 3600 still passes. NaN would slip through this comparison, but Real has refused it
  // already.
  if (v > kMaxScriptSeconds)
    throw ScriptError("seconds must be at most " + KinetraNumberText(kMaxScriptSeconds) + ": " + s);
  return v;
}

class Player {
 public:
  // The callback captures this and the recorders keep the address of fCalls, so a Player must stay
  // where it was built. fState is built from the rig before this body runs, so its inputs can be
  // bound at the end.
  Player(TKinetra& rig, std::ostream& out) : fRig(rig), fState(&rig), fOut(out) {
    fState.SetOnEvent([this](TKinetraState& state, const TKinetraStateEventData& e) {
      int track = -1;
      // An event carries pointers, not indices, so both are looked up by comparing addresses; -1
      // is printed when nothing matches.
      for (int i = 0; i < state.TrackCount(); ++i)
        if (state.Track(i) == e.Track) track = i;
      int object = -1;
      for (int i = 0; i < state.InputCount(); ++i)
        if (state.Input(i) == e.Input) object = i;
      fEvents.push_back("event object=" + std::to_string(object) + " track=" +
                        std::to_string(track) + " ignition=" + Bool(e.Ignition) + " floats=" +
                        Numbers({e.Floats[0], e.Floats[1]}) + " id=" + EventText(e.Id) +
                        " strings=" + EventText(e.Strings[0]) + "|" + EventText(e.Strings[1]));
    });
    for (int i = 0; i < rig.ObjectCount(); ++i)
      fRenderers.push_back(std::make_unique<TKinetraStateRecorder>(rig.Object(i).GetObjectType(),
                                                                   i, &fCalls));
    Bind();
  }

  void Run(const std::vector<std::string>& t) {
    const std::string& cmd = t[0];
    // The limits count arguments without the command word, hence the + 1: need(2, 3) accepts three
    // or four tokens. Commands check here before they read t by index.
    auto need = [&](size_t lo, size_t hi) {
      if (t.size() < lo + 1 || t.size() > hi + 1)
        throw ScriptError("wrong number of arguments for " + cmd);
    };
    if (cmd == "track") {
      need(2, 3);
      if (t.size() == 4 && t[3] != "reset") throw ScriptError("expected reset: " + t[3]);
      // The check above leaves reset as the only possible fourth word, so the token count alone
      // serves as the flag. The seek command treats grid the same way.
      fState.EntryTrack(Int(t[1], "track"), Animation(t[2]), t.size() == 4);
    } else if (cmd == "fadein") {
      need(5, 5);
      fState.EntryTrackFade(Int(t[1], "track"), Animation(t[2]), Real(t[3], "seconds"),
                            Int(t[4], "mode"), Real(t[5], "power"));
    } else if (cmd == "fadeout") {
      need(4, 4);
      // The script gives seconds before mode, as fadein does, but ClearTrackFade takes the mode
      // first, so t[3] and t[2] are swapped here on purpose.
      fState.ClearTrackFade(Int(t[1], "track"), Int(t[3], "mode"), Real(t[2], "seconds"),
                            Real(t[4], "power"));
    } else if (cmd == "cleartrack") {
      need(1, 1);
      fState.ClearTrack(Int(t[1], "track"));
    } else if (cmd == "input") {
      if (t.size() != 4 && t.size() != 7) throw ScriptError("wrong number of arguments for input");
      TKinetraStateInput* input = fState.Input(Object(t[1]));
      const bool glide = t.size() == 7;
      // The short form sets a value with mode 1, zero seconds and power 1. The long form adds
      // seconds, mode and power in that order: input 0 2 0.5 0.3 1 2 sends slot 2 to 0.5 over 0.3
      // seconds with mode 1 and power 2.
      input->SetValue(Int(t[2], "slot"), glide ? Int(t[5], "mode") : 1, Real(t[3], "value"),
                      glide ? Real(t[4], "seconds") : 0, glide ? Real(t[6], "power") : 1);
    } else if (cmd == "update") {
      need(1, 1);
      fState.Update(Seconds(t[1]));
    } else if (cmd == "seek") {
      need(2, 3);
      if (t.size() == 4 && t[3] != "grid") throw ScriptError("expected grid: " + t[3]);
      fState.Seek(Int(t[1], "track"), Seconds(t[2]), t.size() == 4);
    } else if (cmd == "objects") {
      need(0, 0);
      PrintObjects();
    } else if (cmd == "calls") {
      need(0, 0);
      for (const std::string& c : fCalls) fOut << "call " << c << '\n';
      // Emptying the list makes the next calls command show only what came after this one.
      fCalls.clear();
    } else if (cmd == "events") {
      need(0, 0);
      for (const std::string& e : fEvents) fOut << e << '\n';
      fEvents.clear();
    } else if (cmd == "save") {
      need(1, 1);
      TMemoryStream ms;
      fState.SaveToBinary(ms);
      std::string reason;
      if (!ms.SaveToFile(t[1], reason)) throw ScriptError(t[1] + ": " + reason);
    } else if (cmd == "load") {
      need(1, 1);
      TMemoryStream ms;
      std::string reason;
      if (!ms.LoadFromFile(t[1], reason)) throw ScriptError(t[1] + ": " + reason);
      const bool ok = fState.LoadFromBinary(ms);
      // Binding comes before the result is looked at, so that the recorders are connected again
      // even when the load failed and the throw below ends the command.
      Bind();  // a load drops the renderer links
      if (!ok) throw ScriptError(t[1] + ": not a readable snapshot: " + ToUtf8(fState.LastError()));
    } else {
      throw ScriptError("unknown command: " + cmd);
    }
  }

 private:
  void Bind() {
    // Recorder i belongs to object i, and the loop stops at the shorter of the two lists. The
    // inputs get plain pointers; fRenderers keeps ownership.
    for (int i = 0; i < fState.InputCount() && i < static_cast<int>(fRenderers.size()); ++i)
      fState.Input(i)->Renderer = fRenderers[i].get();
  }

  int Animation(const std::string& s) {
    // Names win over numbers: an animation named 3 is found before index 3 is tried. A number is
    // passed on without a range check.
    const int byName = fRig.Search(FromUtf8(s));
    if (byName >= 0) return byName;
    int index = 0;
    if (ParseInt(s, index)) return index;
    return -1;  // unknown: the state then enters nothing, as for a name it lacks
  }

  int Object(const std::string& s) {
    const std::u16string name = FromUtf8(s);
    // An empty word names nothing, not the objects that lack a name or alias.
    for (int i = 0; i < fRig.ObjectCount() && !name.empty(); ++i)
      if (fRig.Object(i).Name == name || fRig.Object(i).AliasName == name) return i;
    // Reached only when no name or alias fits, so an object named 0 hides index 0. Unlike
    // Animation, an unknown word raises an error here, because the caller uses the resulting input
    // at once.
    int index = 0;
    if (ParseInt(s, index) && index >= 0 && index < fState.InputCount()) return index;
    throw ScriptError("no such object: " + s);
  }

  void PrintObjects() {
    for (int i = 0; i < static_cast<int>(fRenderers.size()); ++i) {
      const TKinetraStateRenderer& r = *fRenderers[i];
      const TKinetraObject& o = fRig.Object(i);
      // Colours are printed alpha first, then red, green and blue.
      fOut << "object " << i << ' ' << TypeName(o.GetObjectType()) << ' ' << ToUtf8(o.Name) << '\n'
           << "  matrix " << MatrixText(r.TransMatrix) << '\n'
           << "  camera " << MatrixText(r.CameraMatrix) << '\n'
           << "  position " << Numbers({r.TransPosition.x, r.TransPosition.y, r.TransPosition.z})
           << '\n'
           << "  color " << Numbers({r.TransColor.a, r.TransColor.r, r.TransColor.g, r.TransColor.b})
           << '\n'
           << "  tint " << Numbers({r.TintColor.a, r.TintColor.r, r.TintColor.g, r.TintColor.b})
           << '\n'
           << "  priority " << Numbers({r.DrawPriorityDesign, r.DrawPriorityZ}) << '\n'
           << "  enable " << Bool(r.RendererEnable) << ' ' << Bool(r.RendererInheritedEnable)
           << " visible " << Bool(r.RendererVisible) << ' ' << Bool(r.RendererInheritedVisible)
           << '\n';
    }
  }

  TKinetra& fRig;
  TKinetraState fState;
  std::ostream& fOut;
  std::vector<std::unique_ptr<TKinetraStateRecorder>> fRenderers;
  std::vector<std::string> fCalls;
  std::vector<std::string> fEvents;
};

}  // namespace

int RunKinetraStateScript(TKinetra& rig, std::istream& script, const std::string& scriptname,
                          std::ostream& out, std::ostream& err) {
  // The player outlives the single lines, so tracks, inputs and unprinted logs carry over from one
  // command to the next.
  Player player(rig, out);
  return RunScriptLines(script, scriptname, out, err, 1, Tokens,
                        [&](const std::vector<std::string>& t) { player.Run(t); });
}
