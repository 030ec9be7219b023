// kinetra-cli spine script: drives one TSpineObject from a small command
// script and prints poses, polygons, tracks and events as text.
#include "cli.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "uHost.h"
#include "uSpineObject.h"
#include "uUtf.h"

namespace {

using kspine::MixBlend;

// Appends a space and the number with four decimals, the one format for floats in this output. The
// buffer is ample: the largest float has 39 digits before the point.
void Num(std::string& out, float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", double(v));
  // One spelling each for minus zero and for the undefined value.
  if (std::strcmp(buf, "-0.0000") == 0) std::strcpy(buf, "0.0000");
  // The C library may print an undefined value with a sign, which would make equal results differ
  // in text.
  if (std::isnan(v)) std::strcpy(buf, "nan");
  out += ' ';
  out += buf;
}

// The mask keeps the low 24 bits, so the value always takes six digits: 0x80FF8000 under "mul"
// prints " mul=FF8000".
void Hex(std::string& out, const char* key, int rgb) {
  char buf[32];
  std::snprintf(buf, sizeof buf, " %s=%06X", key, rgb & 0xFFFFFF);
  out += buf;
}

// The whole word must be used up, so "1.5x" is refused. strtod also reads "nan" and "inf", which
// the finite test turns away.
bool ParseFloat(const std::string& s, float& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  if (*end != '\0' || !std::isfinite(d)) return false;
  v = float(d);
  return true;
}

// Base 10 only, and the range is symmetric: -2147483647 is taken while -2147483648 is refused.
bool ParseInt(const std::string& s, int& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long l = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || l < -2147483647L || l > 2147483647L) return false;
  v = int(l);
  return true;
}

// The length test comes first, so a short form such as "FFF" is refused and the result fits in 24
// bits. "FF8000" gives 16744448.
bool ParseHex(const std::string& s, int& v) {
  if (s.size() != 6) return false;
  char* end = nullptr;
  const long l = std::strtol(s.c_str(), &end, 16);
  if (*end != '\0' || l < 0) return false;
  v = int(l);
  return true;
}

// ParseInt must come first, as it sets the value that the range test reads.
bool ParseTrack(const std::string& s, int& v) { return ParseInt(s, v) && v >= 0 && v < TSpineObject::kTrackCount; }

// Each repetition is a whole pose update: a bound keeps a typing slip from
// running for hours.
constexpr int kMaxUpdateRepeats = 1000000;

// Strict on purpose of the format: "true", "yes" or "01" are errors and leave `v` unset.
bool ParseBool(const std::string& s, bool& v) {
  if (s != "0" && s != "1") return false;
  v = s == "1";
  return true;
}

// Reads the optional tail of a command from word i: a mode, then an alpha. Both outputs get their
// defaults first, so an absent tail means "rep" with alpha 1. The last test refuses surplus words:
// with i = 4, "set 0 walk 1 add 0.5" has six words and passes, and a seventh fails.
bool ParseBlend(const std::vector<std::string>& w, size_t i, TSpineObject::TrackBlendMode& blend, float& alpha) {
  blend = TSpineObject::spTrkBlendRep;
  alpha = 1;
  if (w.size() > i) {
    if (w[i] == "add")
      blend = TSpineObject::spTrkBlendAdd;
    else if (w[i] != "rep")
      return false;
  }
  if (w.size() > i + 1 && !ParseFloat(w[i + 1], alpha)) return false;
  return w.size() <= i + 2;
}

// There is no default case; the return after the switch covers a value outside the enumerators.
const char* BlendName(MixBlend b) {
  switch (b) {
    case MixBlend::Setup: return "setup";
    case MixBlend::First: return "first";
    case MixBlend::Replace: return "replace";
    case MixBlend::Add: return "add";
  }
  return "replace";
}

// Modes without a case of their own print as "alpha".
const char* DrawBlendName(TSpineObject::BlendMode b) {
  switch (b) {
    case TSpineObject::spBlnAdd: return "add";
    case TSpineObject::spBlnModulate: return "modulate";
    case TSpineObject::spBlnScreen: return "screen";
    default: return "alpha";
  }
}

// Ties one TSpineObject to a text stream: commands change or query the object, and its callbacks
// print events and polygons while those commands run. The callbacks hold `this`, so a runner must
// stay where it was built, and the stream must outlive it.
class ScriptRunner {
 public:
  explicit ScriptRunner(std::ostream& out) : out_(out) {
    obj_.OnEvent = [this](const std::u16string& s) { out_ << "event " << ToUtf8(s) << '\n'; };
    // The page itself stands in for the texture, so polygons can name their page.
    obj_.OnCreateTexture = [](kspine::AtlasPage* page, const std::u16string&) { page->rendererObject = page; };
    obj_.OnDrawPolygon = [this](const Matrix4&, const PolygonData& poly, void*, void* texture, float, int alpha,
                                int mul, int add, TSpineObject::BlendMode blend, TSpineObject::TextureFilter filter,
                                bool) { Polygon(poly, texture, alpha, mul, add, blend, filter); };
  }

  bool Load(const std::string& dir, const std::string& atlas, const std::string& skeleton) {
    std::string path = dir;
    // An empty folder stays empty; adding the slash would turn it into the root.
    if (!path.empty() && path.back() != '/') path += '/';
    if (obj_.LoadFromFile(FromUtf8(path), FromUtf8(atlas), FromUtf8(skeleton))) return true;
    AddLog(u"spine script : " + obj_.LastError(), lkError);
    return false;
  }

  // Runs the script; answers the exit code.
  int Run(std::istream& in) {
    // Stops at the first command that fails; what earlier lines printed or changed stands. Blank
    // and comment lines still count, so the number in the error matches the script file.
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      // The cut is made at any '#', even inside a word, and words are split at white space, so a
      // name holding either cannot be given in a script.
      if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
      std::istringstream ws(line);
      std::vector<std::string> w;
      for (std::string t; ws >> t;) w.push_back(t);
      if (w.empty()) continue;
      if (!Command(w)) {
        out_ << "error line " << n << '\n';
        return kcli::kUsage;
      }
    }
    return kcli::kOk;
  }

 private:
  // A command is matched by its name together with its number of words, so a wrong count falls
  // through to the final false like an unknown name. Each branch parses all its numbers before it
  // touches the object, so a refused command changes nothing.
  bool Command(const std::vector<std::string>& w) {
    const std::string& c = w[0];
    const size_t argc = w.size() - 1;
    if (c == "scale" && argc == 2) {
      float x, y;
      if (!ParseFloat(w[1], x) || !ParseFloat(w[2], y)) return false;
      obj_.XScale = x;
      obj_.YScale = y;
      return true;
    }
    if (c == "position" && argc == 2) {
      float x, y;
      if (!ParseFloat(w[1], x) || !ParseFloat(w[2], y)) return false;
      obj_.Skeleton()->x = x;
      obj_.Skeleton()->y = y;
      return true;
    }
    if (c == "physics" && argc == 1) {
      static const std::pair<const char*, kspine::Physics> modes[] = {
          {"none", kspine::Physics::None}, {"reset", kspine::Physics::Reset},
          {"update", kspine::Physics::Update}, {"pose", kspine::Physics::Pose}};
      for (const auto& [name, mode] : modes)
        if (w[1] == name) {
          obj_.PhysicsMode = mode;
          return true;
        }
      return false;
    }
    if (c == "skin" && argc == 1) {
      kspine::Skeleton* sk = obj_.Skeleton();
      // A name that is not found leaves skin and pose as they were and does not count as an error.
      if (const kspine::Skin* skin = sk->data.FindSkin(w[1])) {
        sk->SetSkin(skin);
        sk->SetToSetupPose();
      }
      return true;
    }
    if (c == "defaultmix" && argc == 1) {
      int ms;
      if (!ParseInt(w[1], ms)) return false;
      obj_.SetDefaultMix(ms);
      return true;
    }
    if (c == "mix" && argc == 3) {
      int ms;
      if (!ParseInt(w[3], ms)) return false;
      obj_.SetMixAnimation(FromUtf8(w[1]), FromUtf8(w[2]), ms);
      return true;
    }
    if (c == "set" && argc >= 3) {
      int track;
      bool loop;
      TSpineObject::TrackBlendMode blend;
      float alpha;
      // The fixed words end at index 3, so the optional blend mode and alpha start at 4; for "add"
      // the delay takes index 4 and they start at 5.
      if (!ParseTrack(w[1], track) || !ParseBool(w[3], loop) || !ParseBlend(w, 4, blend, alpha)) return false;
      obj_.SetAnimation(track, FromUtf8(w[2]), loop, blend, alpha);
      return true;
    }
    if (c == "add" && argc >= 4) {
      int track, delay;
      bool loop;
      TSpineObject::TrackBlendMode blend;
      float alpha;
      if (!ParseTrack(w[1], track) || !ParseBool(w[3], loop) || !ParseInt(w[4], delay) ||
          !ParseBlend(w, 5, blend, alpha))
        return false;
      obj_.AddAnimation(track, FromUtf8(w[2]), loop, delay, blend, alpha);
      return true;
    }
    if (c == "clear" && argc == 0) {
      obj_.ClearAnimation();
      return true;
    }
    if (c == "update" && (argc == 1 || argc == 2)) {
      // "update 0.0166 60" makes sixty steps, each advanced and applied, rather than one step of
      // 0.996 seconds. A count of 0 is accepted and does nothing, not even an Apply.
      float seconds;
      int times = 1;
      if (!ParseFloat(w[1], seconds) || (argc == 2 && (!ParseInt(w[2], times) || times < 0 || times > kMaxUpdateRepeats)))
        return false;
      for (int i = 0; i < times; ++i) {
        obj_.UpdateSec(seconds, false);
        obj_.Apply();
      }
      return true;
    }
    // Reads the bones as they stand, without updating or applying first: four matrix values, then
    // the world position.
    if (c == "bones" && argc == 0) {
      std::string s;
      for (const kspine::Bone& b : obj_.Skeleton()->bones) {
        s = "bone ";
        s += b.data.name;
        for (float v : {b.a, b.b, b.c, b.d, b.worldX, b.worldY}) Num(s, v);
        out_ << s << '\n';
      }
      return true;
    }
    if (c == "draw" && (argc == 0 || argc == 3)) {
      // The script gives multiply colour, alpha, add colour, while Draw3D takes alpha first. "draw
      // FF8080 128 000000" therefore passes alpha 128 and multiply colour FF8080.
      int mul = 0xFFFFFF, alpha = 255, add = 0;
      if (argc == 3 && (!ParseHex(w[1], mul) || !ParseInt(w[2], alpha) || !ParseHex(w[3], add))) return false;
      obj_.Draw3D(nullptr, Matrix4{}, 0, 0, alpha, mul, add, TSpineObject::spBlnPass, TSpineObject::spTexPass);
      // The polygon lines come from the callback during Draw3D, in unknown number, so this marks
      // their end even when there were none.
      out_ << "end\n";
      return true;
    }
    if (c == "tracks" && argc == 0) {
      kspine::AnimationState* state = obj_.Animation();
      for (int i = 0; i < state->TrackCount(); ++i) {
        const kspine::TrackEntry* e = state->GetCurrent(i);
        // Empty tracks are skipped but keep their number: with tracks 0 and 2 playing, the output
        // goes from 0 to 2.
        if (!e) continue;
        std::string s = "track " + std::to_string(i) + ' ' + e->animation->name;
        Num(s, e->trackTime);
        Num(s, e->alpha);
        s += ' ';
        s += BlendName(e->mixBlend);
        out_ << s << '\n';
      }
      return true;
    }
    return false;
  }

  // Called from inside Draw3D, which is when DrawingSlot is asked for the slot at hand. The
  // texture is the page itself, as OnCreateTexture set it, so the cast back gives its name. A
  // missing slot or page prints "?".
  void Polygon(const PolygonData& poly, void* texture, int alpha, int mul, int add, TSpineObject::BlendMode blend,
               TSpineObject::TextureFilter filter) {
    const kspine::Slot* slot = obj_.DrawingSlot();
    const auto* page = static_cast<const kspine::AtlasPage*>(texture);
    std::string s = "poly ";
    s += slot ? slot->data.name : "?";
    s += ' ';
    s += page ? page->name : "?";
    // The point count comes before the points so that a reader knows how much follows: 3 points
    // mean 12 numbers, x y u v for each.
    s += ' ' + std::to_string(poly.Point);
    for (int k = 0; k < poly.Point; ++k) {
      Num(s, poly.V[k].x);
      Num(s, poly.V[k].y);
      Num(s, poly.UV[k].u);
      Num(s, poly.UV[k].v);
    }
    s += " alpha=" + std::to_string(alpha);
    Hex(s, "mul", mul);
    Hex(s, "add", add);
    s += " blend=";
    s += DrawBlendName(blend);
    s += " filter=";
    s += filter == TSpineObject::spTexPoint ? "point" : "linear";
    out_ << s << '\n';
  }

  std::ostream& out_;
  TSpineObject obj_;
};

int RunScript(const std::string& dir, const std::string& atlas, const std::string& skeleton,
              const std::string& scriptfile) {
  // The runtime is set up before the runner builds its TSpineObject.
  TSpineObject::ImplementRuntime();
  ScriptRunner runner(std::cout);
  std::istringstream holder;
  // The script is opened before the skeleton is loaded, so an unreadable script is reported first.
  // `holder` may own its text and must live until Run is done.
  std::istream* script = kcli::OpenScript(scriptfile, holder);
  if (!script) return kcli::kInputFailure;
  if (!runner.Load(dir, atlas, skeleton)) {
    // The reason has gone to the log in Load; this line puts the failure into the printed output
    // as well.
    std::cout << "error load\n";
    return kcli::kInputFailure;
  }
  const int rc = runner.Run(*script);
  std::cout.flush();
  return rc;
}

kcli::Registrar reg(40, [](CLI::App& root) {
  CLI::App* spine = kcli::Group(root, "spine", "Spine skeletons");
  CLI::App* cmd = spine->add_subcommand("script", "Run a command script against one Spine skeleton");
  // Static because the options are filled and the callback runs after this function has returned.
  // `script` is the only optional one; left empty, it makes OpenScript read standard input.
  static std::string dir, atlas, skeleton, script;
  cmd->add_option("--dir", dir, "Folder holding the atlas and the skeleton")->required();
  cmd->add_option("--atlas", atlas, "Atlas file name inside the folder")->required();
  cmd->add_option("--skeleton", skeleton, "Skeleton file name (.json, .skel, .json.bytes, .skel.bytes)")->required();
  cmd->add_option("script", script, "Script file; standard input when absent or -");
  cmd->callback([] { kcli::SetExit(RunScript(dir, atlas, skeleton, script)); });
});

}  // namespace
