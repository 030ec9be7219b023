/*
 * Builds a SkeletonData from skeleton JSON text of the 3.7, 3.8 and 4.x lines. ReadSkeletonData
 * parses the text into a simdjson tree, and a JsonReader used once walks it. The header comes
 * first because the version line it sets decides which keys and layouts the later steps expect.
 * Bones, slots, constraints, skins and events follow in an order that lets each step look up names
 * already read, and animations come last. A ReadError thrown on the way ends the read and becomes
 * the error text.
 */
#include "SkeletonJson.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "SkeletonReading.h"

namespace kspine {

using namespace detail;
using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;
using namespace std::string_view_literals;

namespace {

// Only ASCII letters are folded; other bytes, including those of UTF-8 sequences, must match
// exactly.
bool KeyEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Keys match case-insensitively, the first in document order wins.
std::optional<element> Find(object o, std::string_view key) {
  // A linear scan over the fields, so each lookup costs time in proportion to the size of the
  // object.
  for (auto field : o)
    if (KeyEquals(field.key, key)) return field.value;
  return std::nullopt;
}

bool IsNumber(element e) {
  const auto t = e.type();
  return t == element_type::DOUBLE || t == element_type::INT64 || t == element_type::UINT64;
}

// A present value of another type reads as 0, as the editor's runtimes do.
float AsFloat(element e) {
  if (!IsNumber(e)) return 0;
  // The check runs after narrowing to float, so a double such as 1e39, which is finite but beyond
  // float range, is tested as the infinity it turns into.
  return CheckFinite(float(double(e.get_double().value_unsafe())), "a JSON number");
}

int AsInt(element e) {
  // Booleans count as 1 and 0 here, which is what lets GetBool work through GetInt.
  if (e.type() == element_type::BOOL) return e.get_bool().value_unsafe() ? 1 : 0;
  if (!IsNumber(e)) return 0;
  const double d = e.get_double().value_unsafe();
  // Tested before the cast, because converting an out-of-range double to int is undefined.
  // Fractions within range are cut toward zero, so 2.9 gives 2.
  if (!(d > -2147483648.0 && d < 2147483648.0)) Fail("integer out of range in the JSON text");
  return int(d);
}

float GetFloat(object o, std::string_view key, float def) {
  auto e = Find(o, key);
  // The default stands in only for an absent key. A key that is present with null or a string
  // reads as 0, even where def is 1.
  return e ? AsFloat(*e) : def;
}

int GetInt(object o, std::string_view key, int def) {
  auto e = Find(o, key);
  return e ? AsInt(*e) : def;
}

// Accepts true and false as well as numbers, where anything that does not truncate to 0 is true. A
// string or null reads as false even when the default is true.
bool GetBool(object o, std::string_view key, bool def) { return GetInt(o, key, def ? 1 : 0) != 0; }

using OptString = std::optional<std::string>;

// Absent gives the default; present but not a string gives none.
OptString GetString(object o, std::string_view key, const OptString& def = std::nullopt) {
  auto e = Find(o, key);
  if (!e) return def;
  if (e->type() != element_type::STRING) return std::nullopt;
  return std::string(e->get_string().value_unsafe());
}

std::optional<array> GetArray(object o, std::string_view key) {
  auto e = Find(o, key);
  // An explicit null counts as absent, while any other type that is not an array is an error.
  // GetObject follows the same rule.
  if (!e || e->type() == element_type::NULL_VALUE) return std::nullopt;
  if (e->type() != element_type::ARRAY) Fail(Quote(key) + " is not an array");
  return e->get_array().value_unsafe();
}

std::optional<object> GetObject(object o, std::string_view key) {
  auto e = Find(o, key);
  if (!e || e->type() == element_type::NULL_VALUE) return std::nullopt;
  if (e->type() != element_type::OBJECT) Fail(Quote(key) + " is not an object");
  return e->get_object().value_unsafe();
}

object AsObject(element e, const std::string& what) {
  if (e.type() != element_type::OBJECT) Fail(what + " is not an object");
  return e.get_object().value_unsafe();
}

array AsArray(element e, const std::string& what) {
  if (e.type() != element_type::ARRAY) Fail(what + " is not an array");
  return e.get_array().value_unsafe();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Component k of an RRGGBBAA text; -1 when missing or not hex.
float ColorComponent(std::string_view s, int k) {
  // Each component takes two characters, so a trailing odd digit is ignored. In "ff8000" component
  // 1 is 0x80 = 128, giving 128 / 255 = 0.502, and component 3 is missing and gives -1.
  if (size_t(k) >= s.size() / 2) return -1;
  const int hi = HexDigit(s[2 * k]), lo = HexDigit(s[2 * k + 1]);
  if (hi < 0 || lo < 0) return -1;
  return float(hi * 16 + lo) / 255.0f;
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

Color ClampedColor(std::string_view s) {
  // Clamping turns the -1 of a missing or unreadable pair into 0. Timeline colours go through
  // Channels instead, which keeps the -1.
  return Color{Clamp01(ColorComponent(s, 0)), Clamp01(ColorComponent(s, 1)), Clamp01(ColorComponent(s, 2)),
               Clamp01(ColorComponent(s, 3))};
}

Color AttachmentColor(object o) {
  auto c = GetString(o, "color");
  return c ? ClampedColor(*c) : Color{};
}

// Holds the state of a single read. V37, V4 and Line look at data_->spineVersion, so they mean
// nothing until ReadSkeleton has run, and most other methods branch on them.
class JsonReader {
 public:
  // The size of the input seeds budget_, which is charged wherever a few characters of text can
  // ask for a large allocation, such as the frame count of a sequence.
  JsonReader(AttachmentLoader& loader, float scale, size_t inputSize)
      : loader_(loader), scale_(scale), budget_(inputSize) {}

  std::unique_ptr<SkeletonData> Read(object root) {
    data_ = std::make_unique<SkeletonData>();
    // Must come first: the scaling of later values is fixed, but their key names and defaults
    // depend on the line found here.
    ReadSkeleton(root);
    ReadBones(root);
    ReadSlots(root);
    // Constraints follow bones and slots because they store indexes into both lists. They come
    // before skins and animations, which look constraints up by name.
    ReadConstraints(root, "ik", "IK constraint", data_->ikConstraints, &JsonReader::ReadIk);
    ReadConstraints(root, "transform", "transform constraint", data_->transformConstraints, &JsonReader::ReadTransform);
    ReadConstraints(root, "path", "path constraint", data_->pathConstraints, &JsonReader::ReadPath);
    if (data_->spineVersion == SpineVersion::V42)
      ReadConstraints(root, "physics", "physics constraint", data_->physicsConstraints, &JsonReader::ReadPhysics);
    ReadSkins(root);
    // Waits until all skins are read, since a linked mesh may name a parent that appears later in
    // the document.
    ResolveLinkedMeshes(*data_, linked_, budget_);
    // Events come before animations, whose event keys look up their data by name and keep pointers
    // to it.
    ReadEvents(root);
    if (auto anims = GetObject(root, "animations"))
      for (auto field : *anims) {
        object map = AsObject(field.value, "animation");
        ReadAnimation(std::string(field.key), map);
      }
    // Hands over ownership and leaves data_ null, so a reader can't be asked to read again. After
    // a failure the partly built data is freed along with the reader.
    return std::move(data_);
  }

 private:
  bool V37() const { return data_->spineVersion == SpineVersion::V37; }
  bool V4() const { return IsV4(data_->spineVersion); }
  SpineVersion Line() const { return data_->spineVersion; }

  void ReadSkeleton(object root) {
    SkeletonData& d = *data_;
    auto skins = Find(root, "skins");
    // Without a version string the form of the skins tells the line (3.7 or 3.8).
    const bool skinsByName = skins && skins->type() == element_type::OBJECT;
    // A provisional choice: a version string in the header replaces it below. Skins in any other
    // form, or none at all, leave the default line in place.
    if (skinsByName) d.spineVersion = SpineVersion::V37;
    auto s = GetObject(root, "skeleton");
    if (!s) return;
    d.hash = GetString(*s, "hash");
    d.version = GetString(*s, "spine");
    if (d.version && !d.version->empty()) {
      const std::string& v = *d.version;
      d.spineVersion = LineToRead(v);
      // A version the layout contradicts is refused rather than read as garbage.
      if (skins && skins->type() != element_type::NULL_VALUE && skinsByName != V37())
        Fail("the skeleton says version " + Quote(v) + " but its skins are laid out as in " +
             (skinsByName ? "3.7" : "3.8 and later") + " exports");
    }
    if (!V37()) {
      d.x = GetFloat(*s, "x", 0);
      d.y = GetFloat(*s, "y", 0);
    }
    d.width = GetFloat(*s, "width", 0);
    d.height = GetFloat(*s, "height", 0);
    // Multiplied by scale_ like the lengths, default included: at scale 0.5 an absent key gives
    // 50.
    if (Line() == SpineVersion::V42) d.referenceScale = GetFloat(*s, "referenceScale", 100) * scale_;
  }

  std::string RequiredName(object o, const std::string& what) {
    auto n = GetString(o, "name");
    // Fails when the name is absent or not a string; an empty string is accepted.
    if (!n) Fail(what + " without a name");
    return *n;
  }

  int BoneIndex(const OptString& name, const std::string& where) {
    // A missing name and an unknown one take the same path: both end as -1 and fail, so callers
    // can pass the result of GetString straight in and get back a valid index.
    const int i = name ? data_->FindBone(*name) : -1;
    if (i < 0) Fail("bone not found: " + Quote(name.value_or("")) + " (" + where + ")");
    return i;
  }

  int SlotIndex(const OptString& name, const std::string& where) {
    const int i = name ? data_->FindSlot(*name) : -1;
    if (i < 0) Fail("slot not found: " + Quote(name.value_or("")) + " (" + where + ")");
    return i;
  }

  void ReadBones(object root) {
    auto bones = GetArray(root, "bones");
    if (!bones || bones->size() == 0) Fail("the skeleton has no bones");
    for (element e : *bones) {
      object b = AsObject(e, "bone");
      BoneData bd;
      // The index equals the position in data_->bones, which holds because each bone is appended
      // at the end of its own pass.
      bd.index = int(data_->bones.size());
      bd.name = RequiredName(b, "bone " + std::to_string(bd.index));
      // A parent that is absent or not a string leaves bd.parent at its default, with no error.
      if (auto parent = GetString(b, "parent")) {
        // Only bones read so far are found: forward and cyclic parents fail here.
        bd.parent = data_->FindBone(*parent);
        if (bd.parent < 0) Fail("parent bone not found: " + Quote(*parent) + " (bone " + Quote(bd.name) + ")");
      }
      // Lengths and positions take the load scale; rotation, scale and shear have no length in
      // them and stay as written. At scale 0.5 an x of 100 becomes 50, while a scaleX of 2 stays
      // 2.
      bd.length = GetFloat(b, "length", 0) * scale_;
      bd.x = GetFloat(b, "x", 0) * scale_;
      bd.y = GetFloat(b, "y", 0) * scale_;
      bd.rotation = GetFloat(b, "rotation", 0);
      bd.scaleX = GetFloat(b, "scaleX", 1);
      bd.scaleY = GetFloat(b, "scaleY", 1);
      bd.shearX = GetFloat(b, "shearX", 0);
      bd.shearY = GetFloat(b, "shearY", 0);
      // 4.2 renamed the key; each line reads only its own.
      bd.transformMode =
          InheritOf(GetString(b, Line() == SpineVersion::V42 ? "inherit" : "transform").value_or("normal"));
      if (!V37()) bd.skinRequired = GetBool(b, "skin", false);
      data_->bones.push_back(std::move(bd));
    }
  }

  void ReadSlots(object root) {
    auto slots = GetArray(root, "slots");
    if (!slots) return;
    for (element e : *slots) {
      object s = AsObject(e, "slot");
      SlotData sd;
      sd.index = int(data_->slots.size());
      sd.name = RequiredName(s, "slot " + std::to_string(sd.index));
      sd.bone = BoneIndex(GetString(s, "bone"), "slot " + Quote(sd.name));
      if (auto c = GetString(s, "color")) sd.color = ClampedColor(*c);
      // The flag is set by the mere presence of a string, so a black dark colour still counts as
      // one. Only three components are read, and the alpha is fixed at 0.
      if (auto dark = GetString(s, "dark")) {
        sd.hasDarkColor = true;
        sd.darkColor = Color{Clamp01(ColorComponent(*dark, 0)), Clamp01(ColorComponent(*dark, 1)),
                             Clamp01(ColorComponent(*dark, 2)), 0};
      }
      sd.attachmentName = GetString(s, "attachment");
      // A name other than these three, "normal" included, keeps the default blend mode. The
      // comparison is case-sensitive, unlike the lookup of keys.
      if (auto blend = GetString(s, "blend")) {
        if (*blend == "additive")
          sd.blendMode = BlendMode::Additive;
        else if (*blend == "multiply")
          sd.blendMode = BlendMode::Multiply;
        else if (*blend == "screen")
          sd.blendMode = BlendMode::Screen;
      }
      data_->slots.push_back(std::move(sd));
    }
  }

  std::vector<int> ConstraintBones(object c, const std::string& where) {
    std::vector<int> out;
    // No list gives an empty result and leaves the decision to the caller: ReadIk refuses it, the
    // others accept it. Skins use this for their own bones too.
    if (auto bones = GetArray(c, "bones"))
      for (element b : *bones) {
        OptString name;
        // An entry that is not a string leaves name empty, so BoneIndex reports it as a bone that
        // was not found.
        if (b.type() == element_type::STRING) name = std::string(b.get_string().value_unsafe());
        out.push_back(BoneIndex(name, where));
      }
    return out;
  }

  // A list of constraint objects that open with the same fields; `read(c, d, where)` takes
  // the rest of each, `where` naming the constraint as messages do.
  template <class Data>
  void ReadConstraints(object root, std::string_view key, const std::string& kind, std::vector<Data>& out,
                       void (JsonReader::*read)(object, Data&, const std::string&)) {
    auto list = GetArray(root, key);
    if (!list) return;
    for (element e : *list) {
      object c = AsObject(e, kind);
      Data d;
      d.name = RequiredName(c, kind);
      // The shared fields are set before the member function runs. The constraint joins `out` only
      // once it is complete, so its position there is the index that skins and timelines store.
      d.order = GetInt(c, "order", 0);
      if (!V37()) d.skinRequired = GetBool(c, "skin", false);
      (this->*read)(c, d, kind + " " + Quote(d.name));
      out.push_back(std::move(d));
    }
  }

  void ReadIk(object c, IkConstraintData& d, const std::string& where) {
    d.bones = ConstraintBones(c, where);
    // Checked here because ConstraintBones accepts a list of any length, including none.
    if (d.bones.empty() || d.bones.size() > 2) Fail("an IK constraint needs 1 or 2 bones (" + where + ")");
    d.target = BoneIndex(GetString(c, "target"), where);
    // Stored as a sign, 1 or -1, the same form that the IK timeline writes into its frames.
    d.bendDirection = GetBool(c, "bendPositive", true) ? 1 : -1;
    d.compress = GetBool(c, "compress", false);
    d.stretch = GetBool(c, "stretch", false);
    d.uniform = GetBool(c, "uniform", false);
    d.mix = GetFloat(c, "mix", 1);
    // Softness is a length, so it takes the load scale. The 3.7 line has no such key and keeps the
    // default.
    if (!V37()) d.softness = GetFloat(c, "softness", 0) * scale_;
  }

  void ReadTransform(object c, TransformConstraintData& d, const std::string& where) {
    d.bones = ConstraintBones(c, where);
    d.target = BoneIndex(GetString(c, "target"), where);
    d.local = GetBool(c, "local", false);
    d.relative = GetBool(c, "relative", false);
    d.offsetRotation = GetFloat(c, "rotation", 0);
    d.offsetX = GetFloat(c, "x", 0) * scale_;
    d.offsetY = GetFloat(c, "y", 0) * scale_;
    d.offsetScaleX = GetFloat(c, "scaleX", 0);
    d.offsetScaleY = GetFloat(c, "scaleY", 0);
    d.offsetShearY = GetFloat(c, "shearY", 0);
    // The 4.x lines give each axis its own mix, while 3.x shares one between x and y. Both
    // branches fill the same six fields.
    if (V4()) {
      d.rotateMix = GetFloat(c, "mixRotate", 1);
      d.translateMix = GetFloat(c, "mixX", 1);
      // An absent mixY follows mixX, so mixX has to be read first: mixX 0.5 alone gives 0.5 on
      // both axes. mixScaleY follows mixScaleX in the same way.
      d.mixY = GetFloat(c, "mixY", d.translateMix);
      d.scaleMix = GetFloat(c, "mixScaleX", 1);
      d.mixScaleY = GetFloat(c, "mixScaleY", d.scaleMix);
      d.shearMix = GetFloat(c, "mixShearY", 1);
    } else {
      d.rotateMix = GetFloat(c, "rotateMix", 1);
      d.translateMix = GetFloat(c, "translateMix", 1);
      d.scaleMix = GetFloat(c, "scaleMix", 1);
      d.shearMix = GetFloat(c, "shearMix", 1);
      // Copies the shared 3.x mix to the y field, so both axes carry the same value.
      d.mixY = d.translateMix;
      d.mixScaleY = d.scaleMix;
    }
  }

  void ReadPath(object c, PathConstraintData& d, const std::string& where) {
    d.bones = ConstraintBones(c, where);
    // The target of a path constraint is a slot, unlike IK and transform constraints, which name a
    // bone.
    d.target = SlotIndex(GetString(c, "target"), where);
    const std::string pos = GetString(c, "positionMode").value_or("percent");
    const std::string spacing = GetString(c, "spacingMode").value_or("length");
    if (V4()) {
      // An unknown name is the mode at the other end of each list, as in the editor's runtime.
      d.positionMode = pos == "percent" ? PositionMode::Percent : PositionMode::Fixed;
      d.spacingMode = spacing == "length"    ? SpacingMode::Length
                      : spacing == "fixed"   ? SpacingMode::Fixed
                      : spacing == "percent" ? SpacingMode::Percent
                                             : SpacingMode::Proportional;
    } else {
      // In 3.x an unknown name falls back to the same mode as an absent key, Percent for the
      // position and Length for the spacing.
      d.positionMode = pos == "fixed" ? PositionMode::Fixed : PositionMode::Percent;
      d.spacingMode = spacing == "fixed"     ? SpacingMode::Fixed
                      : spacing == "percent" ? SpacingMode::Percent
                                             : SpacingMode::Length;
    }
    const std::string rot = GetString(c, "rotateMode").value_or("tangent");
    d.rotateMode = rot == "chain"        ? RotateMode::Chain
                   : rot == "chainScale" ? RotateMode::ChainScale
                                         : RotateMode::Tangent;
    d.offsetRotation = GetFloat(c, "rotation", 0);
    d.position = GetFloat(c, "position", 0);
    // Only a fixed position is a distance. At scale 0.5 a fixed 200 becomes 100, while a percent
    // position of 0.25 stays 0.25. ReadAnimation applies the same test to the timeline values, and
    // the two must stay in step.
    if (d.positionMode == PositionMode::Fixed) d.position *= scale_;
    d.spacing = GetFloat(c, "spacing", 0);
    // Length and Fixed spacing are distances; Percent and Proportional are ratios and are left
    // alone.
    if (d.spacingMode == SpacingMode::Length || d.spacingMode == SpacingMode::Fixed)
      d.spacing *= scale_;
    if (V4()) {
      d.rotateMix = GetFloat(c, "mixRotate", 1);
      d.translateMix = GetFloat(c, "mixX", 1);
      d.mixY = GetFloat(c, "mixY", d.translateMix);
    } else {
      d.rotateMix = GetFloat(c, "rotateMix", 1);
      d.translateMix = GetFloat(c, "translateMix", 1);
      d.mixY = d.translateMix;
    }
  }

  void ReadPhysics(object c, PhysicsConstraintData& d, const std::string& where) {
    d.bone = BoneIndex(GetString(c, "bone"), where);
    d.x = GetFloat(c, "x", 0);
    d.y = GetFloat(c, "y", 0);
    d.rotate = GetFloat(c, "rotate", 0);
    d.scaleX = GetFloat(c, "scaleX", 0);
    d.shearX = GetFloat(c, "shearX", 0);
    d.limit = GetFloat(c, "limit", 5000) * scale_;
    const int fps = GetInt(c, "fps", 60);
    // Keeps the division below away from zero and the step positive. The default of 60 gives a
    // step of 1/60, about 0.0167 seconds.
    if (fps < 1) Fail("physics steps per second must be at least 1 (" + where + ")");
    d.step = 1.0f / float(fps);
    d.inertia = GetFloat(c, "inertia", 1);
    d.strength = GetFloat(c, "strength", 100);
    d.damping = GetFloat(c, "damping", 1);
    const float mass = GetFloat(c, "mass", 1);
    // Zero and negative masses are refused because only the inverse is stored: a mass of 2 is kept
    // as 0.5.
    if (!(mass > 0)) Fail("physics mass must be above 0 (" + where + ")");
    d.massInverse = 1 / mass;
    d.wind = GetFloat(c, "wind", 0);
    d.gravity = GetFloat(c, "gravity", 0);
    d.mix = GetFloat(c, "mix", 1);
    d.inertiaGlobal = GetBool(c, "inertiaGlobal", false);
    d.strengthGlobal = GetBool(c, "strengthGlobal", false);
    d.dampingGlobal = GetBool(c, "dampingGlobal", false);
    d.massGlobal = GetBool(c, "massGlobal", false);
    d.windGlobal = GetBool(c, "windGlobal", false);
    d.gravityGlobal = GetBool(c, "gravityGlobal", false);
    d.mixGlobal = GetBool(c, "mixGlobal", false);
  }

  // ---- skins and attachments

  void ReadSkins(object root) {
    // Looked up with Find instead of GetArray because the expected type depends on the line: an
    // object keyed by skin name in 3.7, a list of objects afterwards.
    auto skins = Find(root, "skins");
    if (!skins || skins->type() == element_type::NULL_VALUE) return;
    if (V37()) {
      object map = AsObject(*skins, "\"skins\" of a 3.7 skeleton");
      for (auto field : map) {
        Skin& skin = AddSkin(std::string(field.key));
        ReadSkinAttachments(skin, AsObject(field.value, "skin " + Quote(skin.name)));
      }
      return;
    }
    array list = AsArray(*skins, "\"skins\" of a 3.8 or later skeleton");
    for (element e : list) {
      object s = AsObject(e, "skin");
      // A skin without a usable name gets an empty one instead of failing, unlike bones, slots and
      // constraints.
      Skin& skin = AddSkin(GetString(s, "name", std::string()).value_or(""));
      const std::string where = "skin " + Quote(skin.name);
      skin.bones = ConstraintBones(s, where);
      // Constraint names turn into indexes right away, which works because Read has filled the
      // constraint lists before the skins.
      skin.ikConstraints = NamedIndexes(s, "ik", where, [&](std::string_view n) { return data_->FindIkConstraint(n); });
      skin.transformConstraints =
          NamedIndexes(s, "transform", where, [&](std::string_view n) { return data_->FindTransformConstraint(n); });
      skin.pathConstraints =
          NamedIndexes(s, "path", where, [&](std::string_view n) { return data_->FindPathConstraint(n); });
      skin.physicsConstraints =
          NamedIndexes(s, "physics", where, [&](std::string_view n) { return data_->FindPhysicsConstraint(n); });
      if (auto attachments = GetObject(s, "attachments")) ReadSkinAttachments(skin, *attachments);
    }
  }

  template <class Find>
  std::vector<int> NamedIndexes(object o, std::string_view key, const std::string& where, Find findIndex) {
    std::vector<int> out;
    if (auto list = GetArray(o, key))
      for (element e : *list) {
        // An entry that is not a string becomes -1 and fails with the same message as an unknown
        // name.
        const int i = e.type() == element_type::STRING ? findIndex(e.get_string().value_unsafe()) : -1;
        if (i < 0) Fail(std::string(key) + " constraint not found (" + where + ")");
        out.push_back(i);
      }
    return out;
  }

  Skin& AddSkin(std::string name) {
    auto skin = std::make_unique<Skin>();
    skin->name = std::move(name);
    // Skins are held by pointer, so this reference and defaultSkin stay valid when the vector
    // grows.
    Skin& ref = *skin;
    data_->skins.push_back(std::move(skin));
    // The first skin named "default" wins; a later one of the same name is still added to the
    // list.
    if (ref.name == "default" && !data_->defaultSkin) data_->defaultSkin = &ref;
    return ref;
  }

  void ReadSkinAttachments(Skin& skin, object slots) {
    for (auto slotField : slots) {
      // Slots are matched by name, so an unknown slot stops the whole load.
      const int slot = SlotIndex(std::string(slotField.key), "skin " + Quote(skin.name));
      for (auto entry : AsObject(slotField.value, "slot " + Quote(slotField.key) + " of skin " + Quote(skin.name))) {
        // The key identifies the attachment within the slot. It also serves as the attachment's
        // name when the entry has no name of its own.
        const std::string key(entry.key);
        const Place where{skin.name, slotField.key, key};
        if (entry.value.type() != element_type::OBJECT) Fail(Describe(where) + " is not an object");
        const Attachment* a = ReadAttachment(entry.value.get_object().value_unsafe(), slot, key, where);
        skin.SetAttachment(slot, key, a, !V37());
      }
    }
  }

  void ReadVertices(object map, VertexAttachment& a, size_t verticesLength, const Place& where) {
    auto list = GetArray(map, "vertices");
    if (!list) Fail("missing vertices (" + Describe(where) + ")");
    a.worldVerticesLength = int(verticesLength);
    const size_t n = list->size();
    // The count alone tells the two layouts apart. With exactly two numbers per vertex they are
    // plain x, y pairs; any other count is read as weighted. A mesh of 4 vertices has a plain
    // length of 8, while one bone on each vertex takes 4 * (1 + 4) = 20.
    if (n == verticesLength) {
      a.vertices.reserve(n);
      for (element e : *list) a.vertices.push_back(AsFloat(e) * scale_);
      return;
    }
    std::vector<float> raw;
    raw.reserve(n);
    for (element e : *list) raw.push_back(AsFloat(e));
    size_t vertexCount = 0;
    for (size_t i = 0; i < n; ++vertexCount) {
      // Each weighted vertex is a bone count followed by that many groups of four: bone index, x,
      // y and weight.
      const float count = raw[i++];
      // Ensures that the groups announced fit in what is left of the list, so the reads below stay
      // inside it. With 6 numbers in all, 5 remain after the count and 5 / 4 = 1.25, so a count of
      // 2 fails. The negated comparison also catches NaN.
      if (!(count >= 0) || count > float(n - i) / 4) Fail("weighted vertex list is damaged (" + Describe(where) + ")");
      const int boneCount = int(count);
      // a.bones takes each vertex's count followed by its bone indexes, while a.vertices takes x,
      // y and weight for each of those bones.
      a.bones.push_back(boneCount);
      for (int k = 0; k < boneCount; ++k, i += 4) {
        // Checked as a float: a huge index would overflow the conversion to int.
        if (!(raw[i] >= 0 && raw[i] < float(data_->bones.size())))
          Fail("vertex bone index " + FormatNumber(raw[i]) + " out of range (" + Describe(where) + ")");
        a.bones.push_back(int(raw[i]));
        a.vertices.push_back(raw[i + 1] * scale_);
        a.vertices.push_back(raw[i + 2] * scale_);
        // The weight is a ratio, so unlike x and y it is not scaled.
        a.vertices.push_back(raw[i + 3]);
      }
    }
    // The vertices found must match the length the caller expects, which for a mesh is the number
    // of its UV values.
    if (vertexCount * 2 != verticesLength) Fail("weighted vertex list does not match the vertex count (" + Describe(where) + ")");
    CheckWeightedBones(a, int(data_->bones.size()), where);
  }

  // 4.1+: a numbered series of regions in place of the single one.
  std::unique_ptr<Sequence> ReadSequence(object map, const std::string& path, const Place& where) {
    // Relies on the SpineVersion values being declared in order of release. A null result tells
    // the caller to load a single region instead.
    if (Line() < SpineVersion::V41) return nullptr;
    auto o = GetObject(map, "sequence");
    if (!o) return nullptr;
    auto seq = std::make_unique<Sequence>();
    const int count = GetInt(*o, "count", 0);
    // Bounds the allocation that follows, as the count is a bare number that the size of the text
    // does not limit.
    if (count < 1 || count > (1 << 16)) Fail("a sequence needs 1 to 65536 frames (" + Describe(where) + ")");
    seq->start = GetInt(*o, "start", 1);
    seq->digits = std::clamp(GetInt(*o, "digits", 0), 0, 32);
    // Exporters name the setup frame either way.
    seq->setupIndex = GetInt(*o, "setupIndex", GetInt(*o, "setup", 0));
    // Numbers the sequences in reading order across the whole skeleton, so no two share an id.
    seq->id = data_->sequenceCount++;
    // Charged before the resize, so an excessive count can be refused before the memory is taken.
    budget_.Charge(size_t(count) * sizeof(void*));
    seq->regions.resize(size_t(count));
    ResolveSequence(loader_, *seq, path, where);
    return seq;
  }

  int VertexCount(object map, const Place& where) {
    const int n = GetInt(map, "vertexCount", 0);
    // The upper limit of 2^24 leaves room for the callers, which double the count into a number of
    // floats stored as an int.
    if (n < 0 || n > (1 << 24)) Fail("invalid vertex count (" + Describe(where) + ")");
    return n;
  }

  const Attachment* ReadAttachment(object map, int slot, const std::string& key, const Place& where) {
    // An absent type means a region and an absent name means the key. A value of the wrong type
    // gives none, which is told apart from absence and refused below.
    const OptString typeName = GetString(map, "type", std::string("region"));
    const OptString nameOpt = GetString(map, "name", key);
    if (!typeName) Fail("attachment type is not a string (" + Describe(where) + ")");
    if (!nameOpt) Fail("attachment name is not a string (" + Describe(where) + ")");
    const std::string& name = *nameOpt;
    const std::string& type = *typeName;
    if (type == "region") {
      auto* a = NewAttachment<RegionAttachment>(*data_, name);
      // The path falls back to the name whether the key is absent or holds something other than a
      // string.
      a->path = GetString(map, "path", name).value_or(name);
      a->x = GetFloat(map, "x", 0) * scale_;
      a->y = GetFloat(map, "y", 0) * scale_;
      a->scaleX = GetFloat(map, "scaleX", 1);
      a->scaleY = GetFloat(map, "scaleY", 1);
      a->rotation = GetFloat(map, "rotation", 0);
      a->width = GetFloat(map, "width", 32) * scale_;
      a->height = GetFloat(map, "height", 32) * scale_;
      a->color = AttachmentColor(map);
      // A sequence takes precedence: the attachment then shows the region of its setup frame, and
      // no single region is loaded for the path.
      a->sequence = ReadSequence(map, a->path, where);
      if (a->sequence)
        SetRegion(*a, SetupRegion(*a->sequence));
      else
        SetRegion(loader_, *a, where);
      // Runs last because it works from the position, size and region set above.
      a->UpdateOffset();
      return a;
    }
    if (type == "mesh" || type == "linkedmesh") {
      const OptString parent = GetString(map, "parent");
      // The presence of the key is enough to make a mesh linked, whatever its value. A parent that
      // is not a string is then refused further down instead of being read as a plain mesh.
      const bool linked = Find(map, "parent").has_value() || type == "linkedmesh";
      MeshAttachment* m = NewMesh(*data_, name, linked);
      m->path = GetString(map, "path", name).value_or(name);
      m->color = AttachmentColor(map);
      m->width = GetFloat(map, "width", 32) * scale_;
      m->height = GetFloat(map, "height", 32) * scale_;
      m->sequence = ReadSequence(map, m->path, where);
      if (m->sequence)
        SetRegion(*m, SetupRegion(*m->sequence));
      else
        SetRegion(loader_, *m, where);
      if (linked) {
        if (!parent) Fail("linked mesh without a parent (" + Describe(where) + ")");
        // The flag is called "timelines" from 4.1 on and "deform" before that, 4.0 included. It
        // defaults to true.
        const bool inherit = GetBool(map, V4() && Line() != SpineVersion::V40 ? "timelines" : "deform", true);
        // Only a note for later: this mesh has no geometry of its own yet, and ResolveLinkedMeshes
        // completes it once every skin is read.
        linked_.push_back(LinkedMeshRef{m, -1, GetString(map, "skin"), slot, *parent, inherit});
        return m;
      }
      auto uvs = GetArray(map, "uvs");
      if (!uvs) Fail("mesh without uvs (" + Describe(where) + ")");
      m->regionUVs.reserve(uvs->size());
      for (element e : *uvs) m->regionUVs.push_back(AsFloat(e));
      // The expected vertex length comes from the UVs, as both hold two numbers per vertex. The
      // UVs therefore have to be read first.
      ReadVertices(map, *m, m->regionUVs.size(), where);
      auto triangles = GetArray(map, "triangles");
      if (!triangles) Fail("mesh without triangles (" + Describe(where) + ")");
      m->triangles.reserve(triangles->size());
      for (element e : *triangles) m->triangles.push_back(uint16_t(AsInt(e)));
      m->hullLength = GetInt(map, "hull", 0);
      if (auto edges = GetArray(map, "edges"))
        for (element e : *edges) m->edges.push_back(uint16_t(AsInt(e)));
      // Checks the mesh as a whole once its UVs, vertices, triangles, hull and edges are in place,
      // and before UpdateUVs works on it.
      CheckMesh(*m, where);
      m->UpdateUVs(data_->spineVersion);
      return m;
    }
    if (type == "boundingbox") {
      auto* a = NewAttachment<BoundingBoxAttachment>(*data_, name);
      ReadVertices(map, *a, size_t(VertexCount(map, where)) * 2, where);
      return a;
    }
    if (type == "path") {
      auto* a = NewAttachment<PathAttachment>(*data_, name);
      a->closed = GetBool(map, "closed", false);
      a->constantSpeed = GetBool(map, "constantSpeed", true);
      const int count = VertexCount(map, where);
      ReadVertices(map, *a, size_t(count) * 2, where);
      auto lengths = GetArray(map, "lengths");
      // One length for every three vertices: 12 vertices need 4 lengths. Fewer is an error, and
      // extra ones are ignored by the loop below.
      if (!lengths || lengths->size() < size_t(count / 3)) Fail("path lengths missing (" + Describe(where) + ")");
      for (element e : *lengths) {
        if (a->lengths.size() == size_t(count / 3)) break;
        a->lengths.push_back(AsFloat(e) * scale_);
      }
      return a;
    }
    if (type == "point") {
      auto* a = NewAttachment<PointAttachment>(*data_, name);
      a->x = GetFloat(map, "x", 0) * scale_;
      a->y = GetFloat(map, "y", 0) * scale_;
      a->rotation = GetFloat(map, "rotation", 0);
      a->color = AttachmentColor(map);
      return a;
    }
    if (type == "clipping") {
      auto* a = NewAttachment<ClippingAttachment>(*data_, name);
      // An unknown end slot is not an error here, unlike other slot names. FindSlot then gives a
      // negative index, which matches no slot.
      if (auto end = GetString(map, "end")) a->endSlot = data_->FindSlot(*end);
      ReadVertices(map, *a, size_t(VertexCount(map, where)) * 2, where);
      return a;
    }
    Fail("unknown attachment type " + Quote(type) + " (" + Describe(where) + ")");
  }

  void ReadEvents(object root) {
    auto events = GetObject(root, "events");
    if (!events) return;
    for (auto field : *events) {
      object e = AsObject(field.value, "event " + Quote(field.key));
      EventData d;
      d.name = std::string(field.key);
      d.intValue = GetInt(e, "int", 0);
      d.floatValue = GetFloat(e, "float", 0);
      d.stringValue = GetString(e, "string");
      d.audioPath = GetString(e, "audio");
      // Volume and balance are read only for an event with an audio path; otherwise they keep
      // their defaults.
      if (d.audioPath) {
        d.volume = GetFloat(e, "volume", 1);
        d.balance = GetFloat(e, "balance", 0);
      }
      data_->events.push_back(std::move(d));
    }
  }

  // ---- animations

  // Inlined by force, as is ReadCurve: the reader is too large for the compiler to take
  // these per-timeline and per-frame steps inline by itself.
  [[gnu::always_inline]] Timeline NewTimeline(TimelineType type, int target, size_t frameCount) const {
    Timeline t;
    t.type = type;
    t.target = target;
    t.frameCount = int(frameCount);
    t.entries = LayoutOf(type, data_->spineVersion).entries;
    // Zeroed frames matter: a 3.x curve slot left at 0 means linear, so ReadCurve can simply
    // return when a frame has no curve.
    t.frames.assign(frameCount * size_t(t.entries), 0.0f);
    return t;
  }

  // A curve on the last frame has no following frame to run to and is ignored.
  [[gnu::always_inline]] void ReadCurve(object frame, Timeline& t, size_t index) {
    if (index + 1 >= size_t(t.frameCount)) return;
    auto curve = Find(frame, "curve");
    if (!curve) return;
    float* c = CurveSlot(t, index);
    if (curve->type() == element_type::STRING && curve->get_string().value_unsafe() == "stepped") {
      // The first number of the slot marks the kind of curve: 1 is stepped, and 0, the initial
      // value, is linear.
      c[0] = 1;
      return;
    }
    if (V37()) {
      if (curve->type() != element_type::ARRAY) return;  // linear: the slot stays 0
      array a = curve->get_array().value_unsafe();
      // In 3.7 the curve is an array of four control values. Further entries are ignored.
      if (a.size() < 4) Fail("bezier curve needs 4 values");
      float v[4];
      size_t i = 0;
      for (element e : a) {
        if (i == 4) break;
        v[i++] = AsFloat(e);
      }
      SetBezier(c, v[0], v[1], v[2], v[3]);
      return;
    }
    // From 3.8 on the four values are separate keys, the first being "curve" itself. A frame with
    // curve 0.25 and c3 0.75 gives the control points (0.25, 0) and (0.75, 1), as c2 defaults to 0
    // and c4 to 1.
    SetBezier(c, AsFloat(*curve), GetFloat(frame, "c2", 0), GetFloat(frame, "c3", 1), GetFloat(frame, "c4", 1));
  }

  // Frames of one timeline; empty timelines are dropped since they could never apply.
  static std::vector<object> FrameList(element e, const std::string& where) {
    std::vector<object> out;
    for (element f : AsArray(e, where)) out.push_back(AsObject(f, "frame of " + where));
    return out;
  }

  // Timelines grouped by target: `key` -> target name -> timeline kind -> frames. A kind
  // `wanted` refuses is passed over unread; an empty frame list makes no timeline.
  template <class IndexOf, class Wanted, class F>
  void ForEachTargetTimeline(object map, std::string_view key, const char* group, const std::string& where,
                             IndexOf indexOf, Wanted wanted, F&& read) {
    auto targets = GetObject(map, key);
    if (!targets) return;
    for (auto field : *targets) {
      // Resolved before the kinds are looked at, so an unknown target fails even when it has no
      // timelines.
      const int index = indexOf(field.key);
      for (auto tf : AsObject(field.value, std::string(group) + " timelines of " + where)) {
        const std::string kind(tf.key);
        if (!wanted(kind)) continue;
        const std::string at = kind + " timeline of " + where;
        auto frames = FrameList(tf.value, at);
        if (frames.empty()) continue;
        read(index, kind, frames, at);
      }
    }
  }
  static bool AnyKind(const std::string&) { return true; }

  // Constraint timelines: `key` -> constraint name -> frames.
  template <class IndexOf, class F>
  void ForEachConstraintTimeline(object map, std::string_view key, const char* kind, const std::string& where,
                                 IndexOf indexOf, F&& read) {
    auto constraints = GetObject(map, key);
    if (!constraints) return;
    for (auto field : *constraints) {
      const int index = indexOf(field.key);
      const std::string at = std::string(kind) + " timeline of " + where;
      auto frames = FrameList(field.value, at);
      if (!frames.empty()) read(index, frames, at);
    }
  }

  // Keys of attachments: skin name -> slot name -> attachment key -> `read`'s part.
  // `group` names the nesting in messages, `skinWhere` an unknown skin's place.
  template <class F>
  void ForEachAttachmentTimeline(object skins, const std::string& group, const std::string& skinWhere,
                                 const char* notFound, const std::string& where, F&& read) {
    for (auto skinField : skins) {
      // The skin's position is kept as well as the skin itself, because deform timelines store the
      // index.
      const int skinIndex = data_->FindSkinIndex(skinField.key);
      if (skinIndex < 0) Fail("skin not found: " + Quote(skinField.key) + " (" + skinWhere + ")");
      const Skin& skin = *data_->skins[size_t(skinIndex)];
      for (auto slotField : AsObject(skinField.value, group)) {
        const int slot = SlotIndex(std::string(slotField.key), group);
        for (auto attField : AsObject(slotField.value, group)) {
          // Looks only in the skin that the keys are filed under; an attachment found only in
          // another skin is reported as missing.
          const Attachment* a = skin.GetAttachment(slot, attField.key);
          if (!a) Fail(notFound + Quote(attField.key) + " (" + where + ")");
          read(*a, attField.key, attField.value, slot, skinIndex);
        }
      }
    }
  }

  // One reader for every line: the timeline kinds and the frame keys differ, and 4.x
  // stores per-value curves in absolute points (see CurveTimeline).
  void ReadAnimation(std::string name, object map) {
    // Built as a local and added to data_ only when it is complete. Timelines are appended section
    // by section: slots, bones, constraints, attachments, draw order, events.
    Animation anim;
    anim.name = std::move(name);
    const std::string where = "animation " + Quote(anim.name);
    using T = TimelineType;
    const bool v4 = V4();

    ForEachTargetTimeline(
        map, "slots", "slot", where, [&](std::string_view n) { return SlotIndex(std::string(n), where); }, AnyKind,
        [&](int slot, const std::string& kind, const std::vector<object>& frames, const std::string& at) {
          if (kind == "attachment") {
            Timeline t = NewTimeline(T::Attachment, slot, frames.size());
            for (size_t i = 0; i < frames.size(); ++i) {
              t.Frame(int(i))[0] = GetFloat(frames[i], "time", 0);
              // One entry per frame, also when the name is absent, so that the names stay parallel
              // to the frames.
              t.attachmentNames.push_back(GetString(frames[i], "name"));
            }
            anim.timelines.push_back(std::move(t));
          } else if (kind == (v4 ? "rgba"sv : "color"sv)) {
            CurveTimeline(anim, T::Color, slot, frames, at,
                          [&](object f, float* v) { Channels(GetString(f, "color"), 4, v); });
          } else if (kind == (v4 ? "rgba2"sv : "twoColor"sv) || (v4 && kind == "rgb2")) {
            // The light colour comes first and the dark one follows directly. With alpha that is 4
            // + 3 = 7 values, the most any timeline here fills, and "rgb2" has 3 + 3.
            const int light = kind == "rgb2" ? 3 : 4;
            CurveTimeline(anim, light == 4 ? T::TwoColor : T::Rgb2, slot, frames, at, [&](object f, float* v) {
              Channels(GetString(f, "light"), light, v);
              Channels(GetString(f, "dark"), 3, v + light);
            });
          } else if (v4 && kind == "rgb") {
            CurveTimeline(anim, T::Rgb, slot, frames, at,
                          [&](object f, float* v) { Channels(GetString(f, "color"), 3, v); });
          } else if (v4 && kind == "alpha") {
            ValueTimeline(anim, T::Alpha, slot, frames, at, "value", 0, 1);
          } else {
            Fail((v4 ? "invalid timeline type for a slot: " : "unknown slot timeline type ") + Quote(kind) + " (" +
                 where + ")");
          }
        });

    ForEachTargetTimeline(
        map, "bones", "bone", where, [&](std::string_view n) { return BoneIndex(std::string(n), where); }, AnyKind,
        [&](int bone, const std::string& kind, const std::vector<object>& frames, const std::string& at) {
          struct Kind {
            std::string_view name;
            T type;
            float def;
            bool scaled;
          };
          static const Kind pairs[] = {
              {"translate", T::Translate, 0, true}, {"scale", T::Scale, 1, false}, {"shear", T::Shear, 0, false}};
          static const Kind singles[] = {{"rotate", T::Rotate, 0, false},        {"translatex", T::TranslateX, 0, true},
                                         {"translatey", T::TranslateY, 0, true}, {"scalex", T::ScaleX, 1, false},
                                         {"scaley", T::ScaleY, 1, false},        {"shearx", T::ShearX, 0, false},
                                         {"sheary", T::ShearY, 0, false}};
          const auto pair =
              std::find_if(std::begin(pairs), std::end(pairs), [&](const Kind& p) { return kind == p.name; });
          // 3.x keys only the rotation by itself.
          const Kind* singlesEnd = v4 ? std::end(singles) : std::begin(singles) + 1;
          const auto single =
              std::find_if(std::begin(singles), singlesEnd, [&](const Kind& p) { return kind == p.name; });
          if (pair != std::end(pairs)) {
            const float scale = pair->scaled ? scale_ : 1.0f;
            // The same default applies to both axes, so in 3.7 a scale frame that gives only x has
            // a y of 0, where later lines have 1.
            const float def = V37() ? 0.0f : pair->def;  // 3.7 leaves an absent scale at 0
            CurveTimeline(anim, pair->type, bone, frames, at,
                          [&](object f, float* v) {
                            v[0] = GetFloat(f, "x", def) * scale;
                            v[1] = GetFloat(f, "y", def) * scale;
                          },
                          {scale, scale});
          } else if (single != singlesEnd) {
            // The 3.x lines keep the rotation under "angle", while in 4.x every timeline with a
            // single value uses "value".
            ValueTimeline(anim, single->type, bone, frames, at, v4 ? "value" : "angle", single->def,
                          single->scaled ? scale_ : 1.0f);
          } else if (kind == "inherit" && Line() == SpineVersion::V42) {
            Timeline t = NewTimeline(T::Inherit, bone, frames.size());
            for (size_t i = 0; i < frames.size(); ++i) {
              float* f = t.Frame(int(i));
              f[0] = GetFloat(frames[i], "time", 0);
              // The mode is stored as a number in the frame. No curve is read, since modes switch
              // and are not blended.
              f[1] = float(int(InheritOf(GetString(frames[i], "inherit").value_or("normal"))));
            }
            anim.timelines.push_back(std::move(t));
          } else {
            Fail((v4 ? "invalid timeline type for a bone: " : "unknown bone timeline type ") + Quote(kind) + " (" +
                 where + ")");
          }
        });

    ForEachConstraintTimeline(
        map, "ik", "IK", where,
        [&](std::string_view n) {
          return TimelineConstraint(data_->FindIkConstraint(n), data_->ikConstraints.size(), "IK", n, where);
        },
        [&](int index, const std::vector<object>& frames, const std::string& at) {
          // Flags are stored as floats beside the mix and the softness. The scales given at the
          // end keep the 4.x curve points of softness in the same unit as its values.
          CurveTimeline(anim, T::IkConstraint, index, frames, at,
                        [&](object f, float* v) {
                          v[0] = GetFloat(f, "mix", 1);
                          v[1] = V37() ? 0.0f : GetFloat(f, "softness", 0) * scale_;
                          v[2] = GetBool(f, "bendPositive", true) ? 1.0f : -1.0f;
                          v[3] = GetBool(f, "compress", false) ? 1.0f : 0.0f;
                          v[4] = GetBool(f, "stretch", false) ? 1.0f : 0.0f;
                        },
                        {1, scale_});
        });

    ForEachConstraintTimeline(
        map, "transform", "transform", where,
        [&](std::string_view n) {
          return TimelineConstraint(data_->FindTransformConstraint(n), data_->transformConstraints.size(), "transform",
                                    n, where);
        },
        [&](int index, const std::vector<object>& frames, const std::string& at) {
          CurveTimeline(anim, T::TransformConstraint, index, frames, at, [&](object f, float* v) {
            if (!v4) {
              v[0] = GetFloat(f, "rotateMix", 1);
              v[1] = GetFloat(f, "translateMix", 1);
              v[2] = GetFloat(f, "scaleMix", 1);
              v[3] = GetFloat(f, "shearMix", 1);
              return;
            }
            v[0] = GetFloat(f, "mixRotate", 1);
            v[1] = GetFloat(f, "mixX", 1);
            // Falls back to the x value just written to v[1], so the order of these lines matters.
            // v[4] depends on v[3] in the same way.
            v[2] = GetFloat(f, "mixY", v[1]);
            v[3] = GetFloat(f, "mixScaleX", 1);
            v[4] = GetFloat(f, "mixScaleY", v[3]);
            v[5] = GetFloat(f, "mixShearY", 1);
          });
        });

    ForEachTargetTimeline(
        map, V37() ? "paths" : "path", "path", where,
        [&](std::string_view n) { return ConstraintIndex(data_->FindPathConstraint(n), "path", n, where); },
        [](const std::string& kind) { return kind == "position" || kind == "spacing" || kind == "mix"; },
        [&](int index, const std::string& kind, const std::vector<object>& frames, const std::string& at) {
          const PathConstraintData& pc = data_->pathConstraints[size_t(index)];
          if (kind == "mix") {
            CurveTimeline(anim, T::PathConstraintMix, index, frames, at, [&](object f, float* v) {
              v[0] = GetFloat(f, v4 ? "mixRotate" : "rotateMix", 1);
              v[1] = GetFloat(f, v4 ? "mixX" : "translateMix", 1);
              if (v4) v[2] = GetFloat(f, "mixY", v[1]);
            });
            return;
          }
          const bool position = kind == "position";
          // The constraint's own modes decide whether the keyed numbers are distances. This
          // repeats the rule that ReadPath uses for the setup values.
          const bool scaled = position ? pc.positionMode == PositionMode::Fixed
                                       : pc.spacingMode == SpacingMode::Length || pc.spacingMode == SpacingMode::Fixed;
          // In 3.x the value sits under a key with the same name as the timeline itself,
          // "position" or "spacing".
          ValueTimeline(anim, position ? T::PathConstraintPosition : T::PathConstraintSpacing, index, frames, at,
                        v4 ? std::string_view("value") : std::string_view(kind), 0, scaled ? scale_ : 1.0f);
        });

    if (Line() == SpineVersion::V42) {
      static const std::pair<std::string_view, T> kinds[] = {
          {"inertia", T::PhysicsInertia}, {"strength", T::PhysicsStrength}, {"damping", T::PhysicsDamping},
          {"mass", T::PhysicsMass},       {"wind", T::PhysicsWind},         {"gravity", T::PhysicsGravity},
          {"mix", T::PhysicsMix},         {"reset", T::PhysicsReset}};
      const auto kindOf = [&](const std::string& kind) {
        return std::find_if(std::begin(kinds), std::end(kinds), [&](auto& p) { return kind == p.first; });
      };
      ForEachTargetTimeline(
          map, "physics", "physics", where,
          // The empty name keys every physics constraint at once.
          [&](std::string_view n) {
            return n.empty() ? -1 : ConstraintIndex(data_->FindPhysicsConstraint(n), "physics", n, where);
          },
          [&](const std::string& kind) { return kindOf(kind) != std::end(kinds); },
          [&](int index, const std::string& kind, const std::vector<object>& frames, const std::string& at) {
            // The search can't come back empty, since the filter above has already let through
            // only the kinds in the table.
            const T type = kindOf(kind)->second;
            if (type != T::PhysicsReset) {
              ValueTimeline(anim, type, index, frames, at, "value", 0, 1);
              return;
            }
            // Reset frames carry a time and nothing else, so they need neither values nor curves.
            Timeline t = NewTimeline(T::PhysicsReset, index, frames.size());
            for (size_t i = 0; i < frames.size(); ++i) t.Frame(int(i))[0] = GetFloat(frames[i], "time", 0);
            anim.timelines.push_back(std::move(t));
          });
    }

    if (!v4) {
      if (auto deform = GetObject(map, "deform"))
        ForEachAttachmentTimeline(*deform, "deform of " + where, "deform of " + where,
                                  "deform attachment not found: ", where,
                                  [&](const Attachment& a, std::string_view key, element keys, int slot, int skin) {
                                    const std::string at = "deform of " + Quote(key) + " in " + where;
                                    // ReadDeform casts to VertexAttachment without a check of its
                                    // own, so both ways into it test this first.
                                    if (!a.IsVertexAttachment())
                                      Fail("deform of an attachment without vertices (" + at + ")");
                                    ReadDeform(anim, a, slot, skin, FrameList(keys, at), at);
                                  });
    } else {
      // 4.0 keys deform directly; 4.1 and later group deform and sequence keys by attachment.
      const bool grouped = Line() != SpineVersion::V40;
      if (auto keyed = GetObject(map, grouped ? "attachments" : "deform"))
        ForEachAttachmentTimeline(
            *keyed, "attachment timelines of " + where, where, "attachment not found: ", where,
            [&](const Attachment& a, std::string_view key, element keys, int slot, int skin) {
              if (!grouped) {
                ReadDeform4(anim, a, slot, skin, FrameList(keys, "deform of " + where), where);
                return;
              }
              // Kinds other than deform and sequence are passed over without an error.
              for (auto tf : AsObject(keys, "timelines of " + Quote(key) + " in " + where)) {
                const std::string kind(tf.key);
                if (kind == "deform")
                  ReadDeform4(anim, a, slot, skin, FrameList(tf.value, "deform of " + where), where);
                else if (kind == "sequence")
                  ReadSequenceTimeline(anim, a, slot, FrameList(tf.value, "sequence of " + where), where);
              }
            });
    }

    ReadDrawOrderAndEvents(anim, map, where);
    // Runs once all timelines are in place and before the animation is stored.
    FinishAnimation(anim, Line());
    data_->animations.push_back(std::move(anim));
  }

  // The same in every line; empty lists make no timeline.
  void ReadDrawOrderAndEvents(Animation& anim, object map, const std::string& where) {
    if (auto drawOrder = GetArray(map, "drawOrder")) {
      const size_t count = drawOrder->size();
      if (count > 0) {
        // Draw order concerns all slots at once, so there is no single target and -1 is stored.
        // Event timelines do the same.
        Timeline t = NewTimeline(TimelineType::DrawOrder, -1, count);
        // Each frame may grow to a full list of slots from only a few offsets. With 100 frames and
        // 50 slots that is 5000 ints.
        budget_.Charge(count * data_->slots.size() * sizeof(int));
        size_t i = 0;
        for (element fe : *drawOrder) {
          object f = AsObject(fe, "draw order frame of " + where);
          t.frames[i++] = GetFloat(f, "time", 0);
          auto offsets = GetArray(f, "offsets");
          if (!offsets) {
            // An empty entry stands for a frame without offsets and keeps drawOrders parallel to
            // the frames.
            t.drawOrders.emplace_back();
            continue;
          }
          std::vector<std::pair<int, int>> pairs;
          for (element oe : *offsets) {
            object o = AsObject(oe, "draw order offset of " + where);
            pairs.emplace_back(SlotIndex(GetString(o, "slot"), "draw order of " + where), GetInt(o, "offset", 0));
          }
          // Offsets are relative moves of single slots; BuildDrawOrder turns them into an order
          // for the full number of slots.
          t.drawOrders.push_back(BuildDrawOrder(int(data_->slots.size()), pairs));
        }
        anim.timelines.push_back(std::move(t));
      }
    }

    if (auto events = GetArray(map, "events")) {
      const size_t count = events->size();
      if (count > 0) {
        Timeline t = NewTimeline(TimelineType::Event, -1, count);
        size_t i = 0;
        for (element fe : *events) {
          object f = AsObject(fe, "event key of " + where);
          const OptString name = GetString(f, "name");
          const int index = name ? data_->FindEvent(*name) : -1;
          if (index < 0) Fail("event not found: " + Quote(name.value_or("")) + " (" + where + ")");
          const EventData& ed = data_->events[size_t(index)];
          Event ev;
          // Points into data_->events, so that vector must not grow once animations are being
          // read.
          ev.data = &ed;
          ev.time = GetFloat(f, "time", 0);
          // A key that leaves out a value takes the one from the event's definition; the float and
          // the string do the same.
          ev.intValue = GetInt(f, "int", ed.intValue);
          ev.floatValue = GetFloat(f, "float", ed.floatValue);
          ev.stringValue = GetString(f, "string", ed.stringValue);
          // The string may be the event's default, copied into every key that omits its own, so a
          // long text can multiply far beyond the size of the input.
          if (ev.stringValue) budget_.Charge(ev.stringValue->size());
          if (ed.audioPath) {
            ev.volume = GetFloat(f, "volume", 1);
            ev.balance = GetFloat(f, "volume", 0);  // the editor's runtime reads balance from this key
          }
          t.frames[i++] = ev.time;
          t.events.push_back(std::move(ev));
        }
        anim.timelines.push_back(std::move(t));
      }
    }

  }

  // ---- timeline bodies (4.x curves: per value, in absolute points)

  // The curve of the segment from frame `i` to the next; the last frame's is ignored.
  void ReadCurve4(object frame, Timeline& t, int i, const std::string& where) {
    // The last frame has no following frame, and the code below reads frame i + 1.
    if (i + 1 >= t.frameCount) return;
    auto curve = Find(frame, "curve");
    if (!curve) return;
    if (curve->type() == element_type::STRING && curve->get_string().value_unsafe() == "stepped") {
      SetStepped4(t, i);
      return;
    }
    // Stricter than the 3.x reader: anything but "stepped" or an array is an error.
    if (curve->type() != element_type::ARRAY) Fail("invalid curve (" + where + ")");
    const array a = curve->get_array().value_unsafe();
    const FrameLayout& layout = LayoutOf(t.type, Line());
    const size_t values = layout.values;
    // Every value has its own curve of four numbers, so a timeline with two values needs 8.
    // Numbers beyond that are ignored.
    if (a.size() < values * 4) Fail("invalid curve: " + std::to_string(values * 4) + " numbers needed (" + where + ")");
    // Room for 7 values, the size of a two-colour frame and of curveScale_. A layout with more
    // values would need both enlarged.
    float c[4 * 7];
    size_t n = 0;
    for (element e : a) {
      if (n == values * 4) break;
      c[n++] = AsFloat(e);
    }
    budget_.Charge(values * kBezierSize4 * sizeof(float));
    const float* f0 = t.Frame(i);
    const float* f1 = t.Frame(i + 1);
    // A deform frame has no single value to draw a curve through, so its four numbers are passed
    // on with the two frame times only.
    if (t.type == TimelineType::Deform) {
      AddPercentBezier4(t, i, f0[0], c[0], c[1], c[2], c[3], f1[0]);
      return;
    }
    for (size_t k = 0; k < values; ++k) {
      const float* p = c + 4 * k;
      // Control points alternate time and value, and only the values are scaled. With scale 0.5,
      // keys of 100 and 200 are stored as 50 and 100, so a control value of 150 has to become 75
      // to lie between them.
      AddBezier4(t, i, int(k), f0[0], f0[1 + k], p[0], p[1] * curveScale_[k], p[2], p[3] * curveScale_[k], f1[0],
                 f1[1 + k]);
    }
  }

  // A timeline whose frames hold a time and `fill`'s values, each segment with its curve:
  // 3.x reads a frame's curve with the frame, 4.x once the next frame is known. `scales`
  // (4.x) multiply each value's curve points as the values themselves were.
  template <class Fill>
  void CurveTimeline(Animation& anim, TimelineType type, int target, const std::vector<object>& frames,
                     const std::string& where, Fill fill, std::initializer_list<float> scales = {}) {
    const bool v4 = V4();
    Timeline t = NewTimeline(type, target, frames.size());
    if (v4) InitCurves4(t);
    for (size_t i = 0; i < frames.size(); ++i) {
      float* f = t.Frame(int(i));
      f[0] = GetFloat(frames[i], "time", 0);
      // The values start right behind the time, which takes the first place of the frame.
      fill(frames[i], f + 1);
      if (!v4) ReadCurve(frames[i], t, i);
    }
    if (v4) {
      // curveScale_ is shared by all timelines, so it is reset first; otherwise the scales of an
      // earlier timeline would carry over into one that gives none.
      std::fill(std::begin(curveScale_), std::end(curveScale_), 1.0f);
      std::copy(scales.begin(), scales.end(), curveScale_);
      // A second pass, because a 4.x segment needs the time and values of the frame after it,
      // which the first pass has filled by now.
      for (size_t i = 0; i + 1 < frames.size(); ++i) ReadCurve4(frames[i], t, int(i), where);
    }
    anim.timelines.push_back(std::move(t));
  }

  // One value per frame under `key`.
  void ValueTimeline(Animation& anim, TimelineType type, int target, const std::vector<object>& frames,
                     const std::string& where, std::string_view key, float def, float scale) {
    // The scale is applied to the value and also passed on for the curve points, so both stay in
    // the same unit.
    CurveTimeline(
        anim, type, target, frames, where, [&](object f, float* v) { v[0] = GetFloat(f, key, def) * scale; }, {scale});
  }

  static TransformMode InheritOf(const std::string& mode) {
    if (mode == "onlyTranslation") return TransformMode::OnlyTranslation;
    if (mode == "noRotationOrReflection") return TransformMode::NoRotationOrReflection;
    if (mode == "noScale") return TransformMode::NoScale;
    if (mode == "noScaleOrReflection") return TransformMode::NoScaleOrReflection;
    // An unknown name counts as normal. The comparison is case-sensitive.
    return TransformMode::Normal;
  }

  // Colour text into channels (a missing pair reads as -1 and is clamped when applied).
  static void Channels(const OptString& text, int count, float* out) {
    const std::string c = text.value_or("");
    // Absent text gives -1 in every channel. With a count of 4, "ff8000" gives 1, 0.502, 0 and -1.
    for (int k = 0; k < count; ++k) out[k] = ColorComponent(c, k);
  }

  void ReadDeform4(Animation& anim, const Attachment& a, int slot, int skinIndex, const std::vector<object>& frames,
                   const std::string& where) {
    const std::string at = "deform of " + Quote(a.name) + " in " + where;
    if (!a.IsVertexAttachment()) Fail("deform of an attachment without vertices (" + at + ")");
    ReadDeform(anim, a, slot, skinIndex, frames, at);
  }

  // Deform frames start zeroed and hold the stored values at their offset; curves as in CurveTimeline.
  void ReadDeform(Animation& anim, const Attachment& a, int slot, int skinIndex, const std::vector<object>& frames,
                  const std::string& at) {
    if (frames.empty()) return;
    const bool v4 = V4();
    const auto& va = static_cast<const VertexAttachment&>(a);
    Timeline t = NewTimeline(TimelineType::Deform, slot, frames.size());
    if (v4) InitCurves4(t);
    t.attachment = &va;
    t.skin = skinIndex;
    t.deformLength = DeformLength(va);
    // Every frame is stored at full length even if the text gives only a few numbers or none, so
    // the cost is charged before the allocation.
    budget_.Charge(frames.size() * size_t(t.deformLength) * sizeof(float));
    t.deformVertices.assign(frames.size() * size_t(t.deformLength), 0.0f);
    for (size_t i = 0; i < frames.size(); ++i) {
      t.Frame(int(i))[0] = GetFloat(frames[i], "time", 0);
      // Each frame owns a slice of deformLength floats; frame 2 of a timeline with length 8 starts
      // at 16.
      ReadDeformFrame(frames[i], va, t.deformVertices.data() + i * size_t(t.deformLength), t.deformLength, at);
      if (!v4) ReadCurve(frames[i], t, i);
    }
    if (v4)
      for (size_t i = 0; i + 1 < frames.size(); ++i) ReadCurve4(frames[i], t, int(i), at);
    anim.timelines.push_back(std::move(t));
  }

  void ReadDeformFrame(object frame, const VertexAttachment& va, float* out, int length, const std::string& at) {
    auto verts = GetArray(frame, "vertices");
    if (verts) {
      const int offset = GetInt(frame, "offset", 0);
      // The offset counts floats, not vertices. With a length of 8, offset 4 leaves room for 4
      // numbers and a fifth fails. The sign is tested first, since a negative offset would turn
      // into a huge size_t.
      if (offset < 0 || size_t(offset) + verts->size() > size_t(length)) Fail("deform vertices out of range (" + at + ")");
      size_t k = size_t(offset);
      for (element e : *verts) out[k++] = AsFloat(e) * scale_;
    }
    // Called for frames without vertices as well, and told which case it is.
    CompleteDeformFrame(va, out, verts.has_value());
  }

  void ReadSequenceTimeline(Animation& anim, const Attachment& a, int slot, const std::vector<object>& frames,
                            const std::string& where) {
    const Sequence* seq = SequenceOf(&a);
    if (!seq) Fail("sequence keys for an attachment without a sequence: " + Quote(a.name) + " (" + where + ")");
    if (frames.empty()) return;
    static const char* const modes[] = {"hold", "once", "loop", "pingpong", "onceReverse", "loopReverse",
                                        "pingpongReverse"};
    Timeline t = NewTimeline(TimelineType::Sequence, slot, frames.size());
    t.sequenceAttachment = &a;
    // Lives outside the loop because a frame without a delay repeats that of the frame before:
    // delays of 0.1, none, 0.2 are stored as 0.1, 0.1, 0.2.
    float delay = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      float* f = t.Frame(int(i));
      f[0] = GetFloat(frames[i], "time", 0);
      const std::string mode = GetString(frames[i], "mode").value_or("hold");
      // An unknown mode stays at 0, which is "hold". The position in the table is the stored code,
      // so the order of the names is part of the format of the frames.
      int code = 0;
      for (int m = 0; m < 7; ++m)
        if (mode == modes[m]) code = m;
      const int index = std::clamp(GetInt(frames[i], "index", 0), 0, 1 << 20);
      // The mode takes the low 4 bits and the frame index those above: index 3 with "loop" gives 3
      // * 16 + 2 = 50. The clamp above keeps the shift within an int.
      f[1] = float(code | index << 4);
      delay = GetFloat(frames[i], "delay", delay);
      f[2] = delay;
    }
    anim.timelines.push_back(std::move(t));
  }

  static int ConstraintIndex(int index, const char* kind, std::string_view name, const std::string& where) {
    if (index < 0) Fail(std::string(kind) + " constraint not found: " + Quote(name) + " (" + where + ")");
    return index;
  }

  // 3.x: an unknown IK or transform constraint name keys constraint 0, as in the editor's runtime.
  int TimelineConstraint(int index, size_t count, const char* kind, std::string_view name,
                         const std::string& where) const {
    // With no constraints at all there is no constraint 0 to fall back on, so the unknown name
    // fails in 3.x too.
    if (V4() || index >= 0 || count == 0) return ConstraintIndex(index, kind, name, where);
    return 0;
  }

  AttachmentLoader& loader_;
  float scale_;
  // Factors for the curve points of the timeline being read, one per value; set by CurveTimeline
  // and used by ReadCurve4.
  float curveScale_[7] = {1, 1, 1, 1, 1, 1, 1};
  ExpansionBudget budget_;
  std::unique_ptr<SkeletonData> data_;
  // Linked meshes met while reading skins, kept until ResolveLinkedMeshes can find their parents.
  std::vector<LinkedMeshRef> linked_;
};

}  // namespace

std::unique_ptr<SkeletonData> SkeletonJson::ReadSkeletonData(std::string_view json, std::string_view fileName) {
  // Cleared first, so an error from an earlier call does not outlive a successful read.
  error_.clear();
  // The text ends at the first zero byte, which allows for buffers that include their terminator
  // or padding. Anything after it is ignored.
  if (const size_t nul = json.find('\0'); nul != std::string_view::npos) json = json.substr(0, nul);
  if (json.size() >= 3 && std::memcmp(json.data(), "\xEF\xBB\xBF", 3) == 0) json.remove_prefix(3);
  // simdjson reads a little past the end of its input, so the text is copied into a buffer with
  // the padding it needs.
  const simdjson::padded_string padded(json);
  // The tree lives inside the parser, and every element and object the reader handles points into
  // it, so the parser has to outlive the read.
  simdjson::dom::parser parser;
  element root;
  if (auto err = parser.parse(padded).get(root)) {
    error_ = std::string(fileName) + ": not valid JSON (" + simdjson::error_message(err) + ")";
    return nullptr;
  }
  if (root.type() != element_type::OBJECT) {
    error_ = std::string(fileName) + ": the JSON text is not an object";
    return nullptr;
  }
  try {
    // The size passed as the budget's base is that of the trimmed text, not of the buffer the
    // caller handed in.
    JsonReader reader(*loader_, scale, json.size());
    return reader.Read(root.get_object().value_unsafe());
  } catch (const ReadError& e) {
    error_ = std::string(fileName) + ": " + e.message;
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported like a format error, so the caller gets null and a message
    // instead of an exception.
    error_ = std::string(fileName) + ": out of memory";
  }
  return nullptr;
}

}  // namespace kspine
