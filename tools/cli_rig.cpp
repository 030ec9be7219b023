// kinetra-cli rig check / resave / dump: the rig loader and writer from outside.
#include "cli.h"

#include "Kinetra.h"
#include "KinetraKeyFields.h"
#include "KinetraObjectFields.h"
#include "uUtf.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <utility>

namespace {

// Loads PATH into `rig`; on failure prints the contract's error lines and
// answers false.
bool LoadRig(const std::string& path, TKinetra& rig) {
  // Loading has two stages with their own errors: reading the file, which is given the rig
  // format's magic and answers a reason, and parsing the bytes, which leaves its message in
  // LastError. Both print to standard output, where the results of the commands go too.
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

// "ok" is printed only once the whole rig has loaded, so a caller can judge by the first line or
// by the exit code.
int RunCheck(const std::string& path) {
  TKinetra rig;
  if (!LoadRig(path, rig)) return kcli::kInputFailure;
  // Layers and keys are counted over the objects of each animation. Layers held by the rig's own
  // object list are not included, although RunDump prints them.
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

// The rig is first written into memory and only then to OUT, so a rig that cannot be serialised
// leaves an existing OUT untouched.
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
// In these tables, as in the easing names above, the position is the stored code: 2 prints
// "ansHermite" here. A new enumerator must be added at its own value, or every later name shifts.
const char* const kSplineNames[] = {"ansLinear", "ansBSpline", "ansHermite", "ansBezier"};
const char* const kRotateNames[] = {"anrPass", "anrXYZ", "anrXZY", "anrYXZ", "anrYZX", "anrZXY", "anrZYX"};
const char* const kMixNames[] = {"anmReplace", "anmAdd"};

// Builds JSON text by appending, with one flag to place the commas. Open '{', Key "a", Int 1, Key
// "b", Int 2, Close '}' gives {"a":1,"b":2}: only the second key finds the flag cleared. Nesting
// is not checked, so callers must pair each Open with its Close and put a Key before each value
// inside an object.
class Json {
 public:
  std::string out;

  void Open(char c) {
    Sep();
    out += c;
    fresh = true;
  }
  // Clearing the flag makes whatever follows the closed container start with a comma, also when
  // the container was empty.
  void Close(char c) {
    out += c;
    fresh = false;
  }
  // The flag is set again after the colon, so the value that follows is not parted from its key by
  // a comma.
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
  void Float(float v) {
    // JSON has no spelling for infinity or for an undefined number, so these become null and the
    // output stays parseable.
    if (!std::isfinite(v)) return Raw("null");
    Raw(TKinetraMisc::FloatToText(v));
  }
  void Vec(const Vector3& v) {
    Open('[');
    Float(v.x);
    Float(v.y);
    Float(v.z);
    Close(']');
  }
  // N is deduced from the table, so the bound follows its length. A code outside the table is
  // written as a number, which keeps the value visible: 4 in the spline table prints 4.
  template <size_t N>
  void Named(const char* const (&names)[N], int32_t code) {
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
  // True when the next item needs no comma: at the start, after an opening bracket and after a
  // key.
  bool fresh = true;
  void Sep() {
    if (!fresh) out += ',';
    fresh = false;
  }
  // Quote leaves the comma to its callers, Key and Str, which have both called Sep before it.
  void Quote(std::string_view s) {
    out += '"';
    AppendJsonEscaped(out, s);
    out += '"';
  }
  void Raw(const std::string& s) {
    Sep();
    out += s;
  }
};

// The dump's name of a field: its member in lower camel case, a vector's or
// array's parts under the name of the whole ("Position.x" -> "position").
std::string DumpName(std::string_view member) {
  // Without a dot or bracket, find_first_of answers npos and substr keeps the whole name.
  member = member.substr(0, member.find_first_of(".["));
  // Lowering only the first letter would give "iD".
  if (member == "ID") return "id";
  std::string n(member);
  // `member` must not be empty here. The cast is needed because tolower is undefined for negative
  // char values.
  n[0] = char(std::tolower(static_cast<unsigned char>(n[0])));
  return n;
}

// A key's or an object's field, from its table's kind.
template <class Record, class Field>
void DumpValue(Json& j, const Record& r, const Field& f) {
  using namespace KinetraFieldTable;
  // Text has its own getter and leaves first; the other kinds come through one double, which holds
  // any int32 or float exactly, so the casts below lose nothing.
  if (f.kind == fkText) return j.Str(f.getText(r));
  const double v = f.get(r);
  switch (f.kind) {
    case fkFloat: return j.Float(float(v));
    case fkBool: return j.Bool(v != 0);
    case fkEasing: return j.Named(kEasingNames, int32_t(v));
    case fkSpline: return j.Named(kSplineNames, int32_t(v));
    case fkRotation: return j.Named(kRotateNames, int32_t(v));
    case fkMix: return j.Named(kMixNames, int32_t(v));
    default: return j.Int(int32_t(v));
  }
}

// One name of the dump: a field, or the parts of a vector or an array as one
// JSON array.
template <class Record, class Field>
void DumpGroup(Json& j, const Record& r, std::span<const Field> parts) {
  j.Key(DumpName(parts[0].member).c_str());
  // The first part's spelling decides, not the number of parts, so an array of one element is
  // still written as an array. Position.x, Position.y and Position.z holding 1, 2 and 3 give
  // "position":[1,2,3].
  const bool whole = parts[0].member.find_first_of(".[") != std::string_view::npos;
  if (whole) j.Open('[');
  for (const Field& f : parts) DumpValue(j, r, f);
  if (whole) j.Close(']');
}

// Fields the dump has always put ahead of the name the record holds just
// before them: the transform key's tint colour ahead of its alpha, a Spine
// object's texture mode ahead of its base scale.
bool DumpedAhead(std::string_view member, std::string_view before) {
  // The two columns are spelt differently on purpose: the first is compared with the raw member
  // name, the second with the output of DumpName.
  constexpr std::pair<std::string_view, std::string_view> kAhead[] = {
      {"TintColor", "colorAlpha"},
      {"PreMultiplyAlpha", "baseScale"},
  };
  return std::ranges::find(kAhead, std::pair{member, before}) != std::end(kAhead);
}

// Every field of the record in record order, from its class's field table.
template <class Record, class Table>
void DumpFields(Json& j, const Record& r, const Table& table) {
  // Neighbouring fields with the same dump name form one group. Grouping looks only at neighbours,
  // so the parts of a vector must stand together in the table, or their name would appear twice in
  // the object.
  const std::span fields(table);
  for (size_t i = 0; i < fields.size();) {
    const std::string name = DumpName(fields[i].member);
    size_t end = i + 1;
    while (end < fields.size() && DumpName(fields[end].member) == name) ++end;
    const auto group = fields.subspan(i, end - i);
    // The field after the group is moved ahead of it: with colorAlpha at i and TintColor at end,
    // tintColor is written first and then colorAlpha. Exactly one field is moved, and i steps past
    // both so that it is not written again.
    if (end < fields.size() && DumpedAhead(fields[end].member, name)) {
      DumpGroup(j, r, fields.subspan(end, 1));
      DumpGroup(j, r, group);
      i = end + 1;
      continue;
    }
    DumpGroup(j, r, group);
    i = end;
  }
}

// The common fields and those of the layer's type land side by side in one flat object, so their
// names must not clash.
void DumpKey(Json& j, const TKinetraKey& k) {
  j.Open('{');
  DumpFields(j, k, KinetraKeyFields::kCommonFields);
  DumpFields(j, k, KinetraKeyFields::FieldsOf(k.GetLayerType()));
  j.Close('}');
}

void DumpLayer(Json& j, const TKinetraLayer& l) {
  j.Open('{');
  j.Key("type"), j.Str(TKinetraMisc::LayerTypeToString(l.GetLayerType()));
  j.Key("name"), j.Str(l.Name);
  j.Key("enable"), j.Bool(l.Enable);
  // The previous key is a record of its own and is written apart from the list of keys.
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
  DumpFields(j, o, KinetraObjectFields::kBaseFields);
  // The two lists are not in the field tables, so they are written by hand between the base fields
  // and those of the object's type.
  j.Key("settingField"), j.List(o.SettingField());
  j.Key("inputPanelField"), j.List(o.InputPanelField());
  DumpFields(j, o, KinetraObjectFields::FieldsOf(o.GetObjectType()));
  j.Key("layers"), j.Open('[');
  for (const auto& l : o.LayerList()) DumpLayer(j, *l);
  j.Close(']');
  j.Close('}');
}

int RunDump(const std::string& path) {
  TKinetra rig;
  if (!LoadRig(path, rig)) return kcli::kInputFailure;
  // The whole text is built in memory after the rig has loaded, so a load failure never leaves
  // half a document on standard output.
  Json j;
  j.Open('{');
  j.Key("loadVersion"), j.Int(rig.LoadVersion());
  j.Key("framerate"), j.Int(rig.Framerate());
  j.Key("offset"), j.Vec(rig.Offset);
  j.Key("size"), j.Vec(rig.Size);
  j.Key("userMemo"), j.List(rig.UserMemo());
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
  // The result of the write is not looked at here; main checks the stream once the command has
  // ended.
  std::fwrite(j.out.data(), 1, j.out.size(), stdout);
  std::fputc('\n', stdout);
  return kcli::kOk;
}

// `file` serves both check and dump, which is possible because the group takes exactly one
// subcommand per run. The 10 puts this group ahead of those with higher numbers.
kcli::Registrar reg(10, [](CLI::App& root) {
  CLI::App* rig = kcli::Group(root, "rig", "Rig files: check, re-save, dump");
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
