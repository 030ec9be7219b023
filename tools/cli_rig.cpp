// kinetra-cli rig check / resave / dump: the rig loader and writer from outside.
#include "cli.h"

#include "Kinetra.h"
#include "uUtf.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Loads PATH into `rig`; on failure prints the contract's error lines and
// answers false.
bool LoadRig(const std::string& path, TKinetra& rig) {
  // The file is first read into memory and then parsed, which separates two failures: a file that
  // cannot be read, and one whose content is not a loadable rig. Both are reported on standard
  // output, where the commands print their results.
  TMemoryStream ms;
  std::string reason;
  if (!ms.LoadFromFile(path, reason, {.magic = TKinetra::kFileMagic})) {
    std::printf("error: cannot read %s: %s\n", path.c_str(), reason.c_str());
    return false;
  }
  if (!rig.LoadFromBinary(ms, false)) {
    std::printf("error: %s\n", ToUtf8(rig.LastError()).c_str());
    std::printf("%s is not a rig file this program can load\n", path.c_str());
    return false;
  }
  return true;
}

// Layers and keys are counted over the objects inside the animations; layers held by the rig's own
// object list are not included. A layer's prevKey is not counted either, as it lies outside
// KeyList.
int RunCheck(const std::string& path) {
  TKinetra rig;
  if (!LoadRig(path, rig)) return kcli::kInputFailure;
  size_t layers = 0, keys = 0;
  for (const auto& a : rig.AnimationList())
    for (const auto& o : a->ObjectList())
      for (const auto& l : o->LayerList()) {
        ++layers;
        keys += l->KeyList().size();
      }
  std::printf("ok\nversion %d\nframerate %d\nobjects %d\nanimations %d\nlayers %zu\nkeys %zu\n", rig.LoadVersion(),
              rig.Framerate(), rig.ObjectCount(), rig.AnimationCount(), layers, keys);
  return kcli::kOk;
}

// The rig is written to memory first, so a rig that cannot be saved leaves the output file alone.
// The input has been read and its stream released by then, so both paths may name the same file.
int RunResave(const std::string& in, const std::string& out) {
  TKinetra rig;
  if (!LoadRig(in, rig)) return kcli::kInputFailure;
  TMemoryStream ms;
  if (!rig.SaveToBinary(ms, false)) {
    std::printf("error: %s\n", ToUtf8(rig.LastError()).c_str());
    return kcli::kInputFailure;
  }
  std::string reason;
  if (!ms.SaveToFile(out, reason)) {
    std::printf("error: cannot write %s: %s\n", out.c_str(), reason.c_str());
    return kcli::kInputFailure;
  }
  std::printf("ok\n");
  return kcli::kOk;
}

// ---------------------------------------------------------------- JSON

const char* const kEasingNames[] = {
    "aneNone",        "aneLinear",       "aneQuadOut",       "aneQuadIn",       "aneQuadOutIn",  "aneQuadInOut",
    "aneExpoOut",     "aneExpoIn",       "aneExpoOutIn",     "aneExpoInOut",    "aneElasticOut", "aneElasticIn",
    "aneElasticOutIn", "aneElasticInOut", "aneBounceOut",    "aneBounceIn",     "aneBounceOutIn", "aneBounceInOut",
    "aneBackOut",     "aneBackIn",       "aneBackOutIn",     "aneBackInOut",    "aneWaveSquare", "aneWaveSaw",
    "aneWaveTriangle", "aneWaveSin"};
// In these name tables the position is the code stored in the rig, so entries must keep the order
// of their enum; a new name goes where its code falls.
const char* const kSplineNames[] = {"ansLinear", "ansBSpline", "ansHermite", "ansBezier"};
const char* const kRotateNames[] = {"anrPass", "anrXYZ", "anrXZY", "anrYXZ", "anrYZX", "anrZXY", "anrZYX"};
const char* const kMixNames[] = {"anmReplace", "anmAdd"};

// Builds JSON text by appending, with a single flag in place of a stack. The calls Open('{'),
// Key("a"), Int(1), Key("b"), Int(2), Close('}') give {"a":1,"b":2}. Nesting is not checked: the
// caller must pair each Open with its Close and put a Key before each value of an object.
class Json {
 public:
  std::string out;

  void Open(char c) {
    Sep();
    out += c;
    fresh = true;
  }
  // Adds no comma, so an empty list comes out as []. Clearing the flag marks the bracketed value
  // as finished, so the next one beside it gets its comma.
  void Close(char c) {
    out += c;
    fresh = false;
  }
  // Sets the flag again after the colon; otherwise the value's own Sep would put a comma between
  // key and value.
  void Key(const char* k) {
    Sep();
    Quote(k);
    out += ':';
    fresh = true;
  }
  void Str(std::string_view s) {
    Sep();
    Quote(s);
  }
  void Str(const std::u16string& s) { Str(ToUtf8(s)); }
  void Int(long long v) { Raw(std::to_string(v)); }
  void Bool(bool b) { Raw(b ? "true" : "false"); }
  // JSON has no way to write NaN or infinity, so such values become null, and a reader must expect
  // null where a number would stand.
  void Float(float v) {
    if (!std::isfinite(v)) return Raw("null");
    Raw(TKinetraMisc::FloatToText(v));
  }
  // Written as a list in the order x, y, z, without names.
  void Vec(const Vector3& v) {
    Open('[');
    Float(v.x);
    Float(v.y);
    Float(v.z);
    Close(']');
  }
  template <size_t N>
  void Named(const char* const (&names)[N], int32_t code) {
    // A code outside the table is written as a number, so unknown values are kept rather than
    // lost: with kMixNames, 1 gives "anmAdd" and 7 gives 7. The sign is tested first because a
    // negative code would turn huge in the cast.
    if (code >= 0 && static_cast<size_t>(code) < N)
      Str(names[code]);
    else
      Int(code);
  }
  void List(const TStringList& sl) {
    Open('[');
    for (const auto& s : sl) Str(s);
    Close(']');
  }

 private:
  // True where the next token takes no comma: at the start, after an opening bracket and after a
  // key's colon.
  bool fresh = true;
  // Must run once for each key or value, before its text. A second call would add a stray comma,
  // which is why Quote leaves it to its callers.
  void Sep() {
    if (!fresh) out += ',';
    fresh = false;
  }
  void Quote(std::string_view s) {
    out += '"';
    AppendJsonEscaped(out, s);
    out += '"';
  }
  // Appends the text as it stands, without quotes or escapes, so it is meant for numbers, true,
  // false and null.
  void Raw(const std::string& s) {
    Sep();
    out += s;
  }
};

// Writes the fields shared by all keys, then those of the first matching type. The key's type is
// not written; a reader takes it from the "type" of the layer around it. A key matching no branch
// still gives a complete object with the shared fields.
void DumpKey(Json& j, const TKinetraKey& k) {
  j.Open('{');
  // The comma operator evaluates its left side first, so the key is written before its value.
  j.Key("frame"), j.Int(k.Frame);
  j.Key("prevTrackAlpha"), j.Float(k.PrevTrackAlpha);
  j.Key("currentTrackAlpha"), j.Float(k.CurrentTrackAlpha);
  j.Key("trackAlphaEasing"), j.Named(kEasingNames, k.TrackAlphaEasing);
  j.Key("trackAlphaPower"), j.Float(k.TrackAlphaPower);
  // Writes the animation fields that the two blend key types have in common. They are passed one
  // by one, so one helper serves both types and their JSON names stay the same.
  auto anim = [&](const std::u16string& animation, bool allow, bool add, MixBlend mix, bool loop, float dur,
                  float lb, float le) {
    j.Key("animation"), j.Str(animation);
    j.Key("animationAllowAlways"), j.Bool(allow);
    j.Key("animationAdd"), j.Bool(add);
    j.Key("animationMixBlend"), j.Named(kMixNames, mix);
    j.Key("animationLoop"), j.Bool(loop);
    j.Key("animationMixDuration"), j.Float(dur);
    j.Key("animationLoopBegin"), j.Float(lb);
    j.Key("animationLoopEnd"), j.Float(le);
  };
  // The first cast that succeeds wins, so a key type derived from another one listed here has to
  // be tested before its base.
  if (auto* b = dynamic_cast<const TKinetraAnimBlend4Key*>(&k)) {
    anim(b->Animation, b->AnimationAllowAlways, b->AnimationAdd, b->AnimationMixBlend, b->AnimationLoop,
         b->AnimationMixDuration, b->AnimationLoopBegin, b->AnimationLoopEnd);
    j.Key("blendAlphaX"), j.Float(b->BlendAlphaX);
    j.Key("blendAlphaY"), j.Float(b->BlendAlphaY);
    j.Key("blendAlphaSpline"), j.Named(kSplineNames, b->BlendAlphaSpline);
    j.Key("blendAlphaEasing"), j.Named(kEasingNames, b->BlendAlphaEasing);
    j.Key("blendAlphaPower"), j.Float(b->BlendAlphaPower);
  } else if (auto* s = dynamic_cast<const TKinetraSeekBlend4Key*>(&k)) {
    anim(s->Animation, s->AnimationAllowAlways, s->AnimationAdd, s->AnimationMixBlend, s->AnimationLoop,
         s->AnimationMixDuration, s->AnimationLoopBegin, s->AnimationLoopEnd);
    j.Key("seekTimeX"), j.Float(s->SeekTimeX);
    j.Key("seekTimeY"), j.Float(s->SeekTimeY);
    j.Key("seekTimeSpline"), j.Named(kSplineNames, s->SeekTimeSpline);
    j.Key("seekTimeEasing"), j.Named(kEasingNames, s->SeekTimeEasing);
    j.Key("seekTimePower"), j.Float(s->SeekTimePower);
  } else if (auto* t = dynamic_cast<const TKinetraTransformKey*>(&k)) {
    j.Key("position"), j.Vec(t->Position);
    j.Key("scale"), j.Vec(t->Scale);
    j.Key("rotate"), j.Vec(t->Rotate);
    j.Key("rotateOrder"), j.Named(kRotateNames, t->RotateOrder);
    j.Key("transSpline"), j.Named(kSplineNames, t->TransSpline);
    j.Key("transformEasing"), j.Named(kEasingNames, t->TransformEasing);
    j.Key("transformPower"), j.Float(t->TransformPower);
    // Colours are written as decimal numbers, not as hex text: 0xFFFFFF appears as 16777215.
    j.Key("mulColor"), j.Int(t->MulColor);
    j.Key("tintColor"), j.Int(t->TintColor);
    j.Key("colorAlpha"), j.Float(t->ColorAlpha);
    j.Key("colorEasing"), j.Named(kEasingNames, t->ColorEasing);
    j.Key("colorPower"), j.Float(t->ColorPower);
  } else if (auto* e = dynamic_cast<const TKinetraEventKey*>(&k)) {
    j.Key("id"), j.Str(e->ID);
    j.Key("eventString"), j.List({e->EventString[0], e->EventString[1]});
    // List takes strings, so this pair of floats is put in brackets by hand.
    j.Key("eventFloat"), j.Open('['), j.Float(e->EventFloat[0]), j.Float(e->EventFloat[1]), j.Close(']');
    j.Key("allowAlways"), j.Bool(e->AllowAlways);
    j.Key("ignitionAlways"), j.Bool(e->IgnitionAlways);
  } else if (auto* p = dynamic_cast<const TKinetraPriorityKey*>(&k)) {
    j.Key("priority"), j.Float(p->Priority);
    j.Key("priorityEasing"), j.Named(kEasingNames, p->PriorityEasing);
    j.Key("priorityPower"), j.Float(p->PriorityPower);
  } else if (auto* st = dynamic_cast<const TKinetraStateKey*>(&k)) {
    j.Key("enable"), j.Bool(st->Enable);
    j.Key("visible"), j.Bool(st->Visible);
  } else if (auto* f = dynamic_cast<const TKinetraPhysicsForceKey*>(&k)) {
    j.Key("objectTarget"), j.Str(f->ObjectTarget);
    j.Key("physicsTarget"), j.Str(f->PhysicsTarget);
    j.Key("forceVector"), j.Vec(f->ForceVector);
    j.Key("forceEasing"), j.Named(kEasingNames, f->ForceEasing);
    j.Key("forcePower"), j.Float(f->ForcePower);
    j.Key("forceSpline"), j.Named(kSplineNames, f->ForceSpline);
    j.Key("wiggleRatio"), j.Float(f->WiggleRatio);
    j.Key("wiggleCycle"), j.Float(f->WiggleCycle);
  }
  j.Close('}');
}

void DumpLayer(Json& j, const TKinetraLayer& l) {
  j.Open('{');
  j.Key("type"), j.Str(TKinetraMisc::LayerTypeToString(l.GetLayerType()));
  j.Key("name"), j.Str(l.Name);
  j.Key("enable"), j.Bool(l.Enable);
  // Written even when the layer has no keys, and kept apart from "keys", so a reader must not take
  // it for the first entry of the list.
  j.Key("prevKey"), DumpKey(j, l.PrevKey());
  j.Key("keys"), j.Open('[');
  for (const auto& k : l.KeyList()) DumpKey(j, *k);
  j.Close(']');
  j.Close('}');
}

// Every field of both kinds: reserve objects carry the settings and
// per-animation objects the keys, but each kind holds the other's fields too.
void DumpObject(Json& j, const TKinetraObject& o) {
  j.Open('{');
  j.Key("type"), j.Str(TKinetraMisc::ObjectTypeToString(o.GetObjectType()));
  {
    j.Key("name"), j.Str(o.Name);
    j.Key("aliasName"), j.Str(o.AliasName);
    j.Key("enable"), j.Bool(o.Enable);
    j.Key("visible"), j.Bool(o.Visible);
    j.Key("offset"), j.Vec(o.Offset);
    j.Key("scale"), j.Vec(o.Scale);
    j.Key("parentObjectIndex"), j.Int(o.ParentObjectIndex);
    j.Key("parentBoneName"), j.Str(o.ParentBoneName);
    j.Key("drawPriority"), j.Float(o.DrawPriority);
    j.Key("settingField"), j.List(o.SettingField());
    j.Key("inputPanelField"), j.List(o.InputPanelField());
    // Adds the settings of the object's own kind; an object of none of these types gets the shared
    // fields and its layers.
    if (auto* s = dynamic_cast<const TKinetraSpineObject*>(&o)) {
      j.Key("spineFilename"), j.Str(s->SpineFilename);
      j.Key("mixDuration"), j.Float(s->MixDuration);
      j.Key("preMultiplyAlpha"), j.Bool(s->PreMultiplyAlpha);
      j.Key("baseScale"), j.Float(s->BaseScale);
      j.Key("defaultSkin"), j.Str(s->DefaultSkin);
    } else if (auto* n = dynamic_cast<const TKinetraNullObject*>(&o)) {
      j.Key("imageFilename"), j.Str(n->ImageFilename);
    } else if (auto* c = dynamic_cast<const TKinetraCameraObject*>(&o)) {
      j.Key("rotateOffset"), j.Vec(c->RotateOffset);
      j.Key("areaBegin"), j.Float(c->AreaBegin);
      j.Key("areaEnd"), j.Float(c->AreaEnd);
    }
  }
  // Written even without layers, as an empty list, so readers can count on the key.
  j.Key("layers"), j.Open('[');
  for (const auto& l : o.LayerList()) DumpLayer(j, *l);
  j.Close(']');
  j.Close('}');
}

// The whole text is built in memory and written in one go at the end. When the rig does not load,
// standard output holds the error lines and no part of a JSON document.
int RunDump(const std::string& path) {
  TKinetra rig;
  if (!LoadRig(path, rig)) return kcli::kInputFailure;
  Json j;
  j.Open('{');
  j.Key("loadVersion"), j.Int(rig.LoadVersion());
  j.Key("framerate"), j.Int(rig.Framerate());
  j.Key("offset"), j.Vec(rig.Offset);
  j.Key("size"), j.Vec(rig.Size);
  j.Key("userMemo"), j.List(rig.UserMemo());
  // The rig's own objects come first. Each animation below then has its own "objects" list,
  // written by the same DumpObject, so both have the same layout.
  j.Key("objects"), j.Open('[');
  for (const auto& o : rig.ObjectList()) DumpObject(j, *o);
  j.Close(']');
  j.Key("animations"), j.Open('[');
  for (const auto& a : rig.AnimationList()) {
    j.Open('{');
    j.Key("name"), j.Str(a->Name);
    j.Key("loopEnable"), j.Bool(a->LoopEnable);
    j.Key("loopBeginFrame"), j.Int(a->LoopBeginFrame());
    j.Key("loopEndFrame"), j.Int(a->LoopEndFrame());
    j.Key("previewBaseAnimation"), j.Str(a->PreviewBaseAnimation);
    j.Key("objects"), j.Open('[');
    for (const auto& o : a->ObjectList()) DumpObject(j, *o);
    j.Close(']');
    j.Close('}');
  }
  j.Close(']');
  j.Close('}');
  // Written by length rather than through a format, so neither a percent sign nor the size of the
  // text matters. The result is not checked here; main tests standard output after the command and
  // turns a failed write into a failure.
  std::fwrite(j.out.data(), 1, j.out.size(), stdout);
  std::fputc('\n', stdout);
  return kcli::kOk;
}

// The lowest number among the setups that use the "rig" group, so this one creates it and its
// description is the one shown; the play command joins later.
kcli::Registrar reg(10, [](CLI::App& root) {
  CLI::App* rig = kcli::Group(root, "rig", "Rig files: check, re-save, dump");
  // Static, because the callbacks run during the parse, after this setup has returned. Check and
  // dump can share `file`, since the group accepts one subcommand per run.
  static std::string file, in, out;

  auto* check = rig->add_subcommand("check", "Load a rig file and report whether it is sound");
  check->add_option("FILE", file, "rig file")->required();
  check->callback([] { kcli::SetExit(RunCheck(file)); });

  auto* resave = rig->add_subcommand("resave", "Load a rig file and write it again with the current writer");
  resave->add_option("IN", in, "rig file to read")->required();
  resave->add_option("OUT", out, "rig file to write")->required();
  resave->callback([] { kcli::SetExit(RunResave(in, out)); });

  auto* dump = rig->add_subcommand("dump", "Print the whole rig as JSON");
  dump->add_option("FILE", file, "rig file")->required();
  dump->callback([] { kcli::SetExit(RunDump(file)); });
});

}  // namespace
