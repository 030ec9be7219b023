/*
 * Turns the JSON text of a skeleton into a SkeletonData with its bones, slots, constraints, skins,
 * events and animations. readSkeletonData parses the text into a simdjson document and gives its
 * root to a JsonReader, which walks the sections in dependency order, since later ones refer to
 * earlier ones by name and store indexes or pointers. The format version is settled first, because
 * it decides which keys are read, which defaults hold and how skins and curves are laid out. Small
 * helpers look up keys and convert values, lenient for numbers and strict for containers. A
 * ReadError raised anywhere below becomes the error text and a null result.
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

namespace {

// Folds only the ASCII letters, so "ScaleX" equals "scalex" while all other bytes must match
// exactly. Comparing sizes first is what allows b to be indexed with a's range.
bool keyEquals(std::string_view a, std::string_view b) {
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
std::optional<element> find(object o, std::string_view key) {
  // A linear scan over the fields. The element returned is a view into the parser's document, not
  // a copy, so it must not outlive the parser.
  for (auto field : o)
    if (keyEquals(field.key, key)) return field.value;
  return std::nullopt;
}

// simdjson gives whole numbers an integer type, unsigned when they exceed the signed range, and
// others DOUBLE. 1 and 1.0 thus differ in type, and all three must count as numbers.
bool isNumber(element e) {
  const auto t = e.type();
  return t == element_type::DOUBLE || t == element_type::INT64 || t == element_type::UINT64;
}

// A present value of another type reads as 0, as the editor's runtimes do.
float asFloat(element e) {
  if (!isNumber(e)) return 0;
  // Narrowing comes before the check on purpose of range: 1e300 is finite as a double but becomes
  // infinite as a float, and checkFinite gets the narrowed value. The unchecked get is allowed
  // because isNumber has already passed.
  return checkFinite(float(double(e.get_double().value_unsafe())), "a JSON number");
}

int asInt(element e) {
  // Booleans become 1 or 0 here, which is what lets getBool go through getInt.
  if (e.type() == element_type::BOOL) return e.get_bool().value_unsafe() ? 1 : 0;
  if (!isNumber(e)) return 0;
  const double d = e.get_double().value_unsafe();
  // Converting a double outside the int range is undefined, so this test must precede the cast.
  // Written as a negation it would reject NaN too. Both bounds are strict, so -2147483648 itself
  // fails. Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (!(d > -2147483648.0 && d < 2147483648.0)) fail("integer out of range in the JSON text");
  return int(d);
}

// The default stands in only for an absent key. A key that is present as null reads as 0, so
// "scaleX": null gives 0 even where the default is 1.
float getFloat(object o, std::string_view key, float def) {
  auto e = find(o, key);
  return e ? asFloat(*e) : def;
}

int getInt(object o, std::string_view key, int def) {
  auto e = find(o, key);
  return e ? asInt(*e) : def;
}

// Any nonzero integer counts as true. A value of 0.5 is cut to 0 and so is false, and a string
// such as "true" is false as well because asInt reads it as 0.
bool getBool(object o, std::string_view key, bool def) { return getInt(o, key, def ? 1 : 0) != 0; }

using OptString = std::optional<std::string>;

// Absent gives the default; present but not a string gives none.
OptString getString(object o, std::string_view key, const OptString& def = std::nullopt) {
  auto e = find(o, key);
  if (!e) return def;
  if (e->type() != element_type::STRING) return std::nullopt;
  // Copies the text out of the document, so the result stays valid after the parser is gone.
  return std::string(e->get_string().value_unsafe());
}

// Absent and null both mean "no list". Any other type fails instead of passing for an empty list,
// unlike the lenient number readers.
std::optional<array> getArray(object o, std::string_view key) {
  auto e = find(o, key);
  if (!e || e->type() == element_type::NULL_VALUE) return std::nullopt;
  if (e->type() != element_type::ARRAY) fail(quote(key) + " is not an array");
  return e->get_array().value_unsafe();
}

// Follows the same rule as getArray: absent or null gives none, a wrong type fails.
std::optional<object> getObject(object o, std::string_view key) {
  auto e = find(o, key);
  if (!e || e->type() == element_type::NULL_VALUE) return std::nullopt;
  if (e->type() != element_type::OBJECT) fail(quote(key) + " is not an object");
  return e->get_object().value_unsafe();
}

// For values already known to be present, so null fails here too, where getObject would treat it
// as absent. The text in what opens the error message.
object asObject(element e, const std::string& what) {
  if (e.type() != element_type::OBJECT) fail(what + " is not an object");
  return e.get_object().value_unsafe();
}

array asArray(element e, const std::string& what) {
  if (e.type() != element_type::ARRAY) fail(what + " is not an array");
  return e.get_array().value_unsafe();
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Component k of an RRGGBBAA text; -1 when missing or not hex.
float colorComponent(std::string_view s, int k) {
  // Half the length is the number of complete digit pairs. "FF8000" has 3, so asking for k = 3
  // gives -1, and a single odd digit at the end is ignored.
  if (size_t(k) >= s.size() / 2) return -1;
  const int hi = hexDigit(s[2 * k]), lo = hexDigit(s[2 * k + 1]);
  if (hi < 0 || lo < 0) return -1;
  // Maps 00..FF to 0..1. For "80" the digits are 8 and 0, so 8 * 16 + 0 = 128 and the result is
  // about 0.502.
  return float(hi * 16 + lo) / 255.0f;
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Clamping turns the -1 of a missing or damaged component into 0. "FF8000" gives red 1, green
// about 0.502, blue 0 and alpha 0, not an opaque colour. Colour timelines call colorComponent
// directly and keep the -1.
Color clampedColor(std::string_view s) {
  return Color{clamp01(colorComponent(s, 0)), clamp01(colorComponent(s, 1)), clamp01(colorComponent(s, 2)),
               clamp01(colorComponent(s, 3))};
}

// Only an absent or non-string colour gets the default Color. A string that is present goes
// through clampedColor, however short it is.
Color attachmentColor(object o) {
  auto c = getString(o, "color");
  return c ? clampedColor(*c) : Color{};
}

// Holds the state of one read. data_ is filled section by section, linked_ collects meshes that
// wait for their parent, and budget_ counts memory that grows beyond the size of the text. linked_
// and budget_ are not reset by read(), so each skeleton needs its own reader.
class JsonReader {
 public:
  JsonReader(AttachmentLoader& loader, float scale, size_t inputSize)
      : loader_(loader), scale_(scale), budget_(inputSize) {}

  std::unique_ptr<SkeletonData> read(object root) {
    data_ = std::make_unique<SkeletonData>();
    // Must run before the other sections, since v37() relies on the version found here.
    readSkeleton(root);
    // Bones come before slots, slots before path constraints, and all constraints before the
    // skins, because each step turns names into indexes of lists that must already be filled.
    readBones(root);
    readSlots(root);
    readIk(root);
    readTransform(root);
    readPath(root);
    readSkins(root);
    // Waits until all skins are read, since a linked mesh may name a parent in a later skin. It
    // comes before the animations because deform timelines size their buffers from the
    // attachments.
    resolveLinkedMeshes(*data_, linked_, budget_);
    // Has to finish before any animation is read: event keys store pointers to elements of
    // data_->events, and a later push_back could move those elements.
    readEvents(root);
    if (auto anims = getObject(root, "animations"))
      for (auto field : *anims) readAnimation(std::string(field.key), asObject(field.value, "animation"));
    // A member is not moved from implicitly on return, and a unique_ptr cannot be copied, so the
    // move must be written out.
    return std::move(data_);
  }

 private:
  // Dereferences data_, so it may be called only once read() has created it. Anything that is not
  // V37 follows the 3.8 rules.
  bool v37() const { return data_->spineVersion == SpineVersion::V37; }

  void readSkeleton(object root) {
    SkeletonData& d = *data_;
    auto skins = find(root, "skins");
    // Without a version string the form of the skins tells the line.
    if (skins && skins->type() == element_type::OBJECT) d.spineVersion = SpineVersion::V37;
    auto s = getObject(root, "skeleton");
    // A file without this section is accepted and keeps the version inferred from the form of its
    // skins.
    if (!s) return;
    d.hash = getString(*s, "hash");
    d.version = getString(*s, "spine");
    // An empty version text counts as absent and leaves the inferred version in place.
    if (d.version && !d.version->empty()) {
      const std::string& v = *d.version;
      // This exact match must come before the prefix tests, because "3.8.75" also starts with
      // "3.8".
      if (v == "3.8.75") fail("skeleton exported with version 3.8.75, which is not supported");
      // rfind with position 0 is a prefix test. The order matters, since "3.8.99" also starts with
      // "3.". Any other 3.x text takes the 3.7 path. The result replaces the guess from the skins,
      // so a 3.8 file whose skins are an object fails later in readSkins.
      if (v.rfind("3.8", 0) == 0)
        d.spineVersion = SpineVersion::V38;
      else if (v.rfind("3.", 0) == 0)
        d.spineVersion = SpineVersion::V37;
      else
        fail("unsupported skeleton version " + quote(v) + " (3.7 and 3.8 are read)");
    }
    if (!v37()) {
      d.x = getFloat(*s, "x", 0);
      d.y = getFloat(*s, "y", 0);
    }
    // The bounds are stored in the units of the file; scale_ is not applied to them here.
    d.width = getFloat(*s, "width", 0);
    d.height = getFloat(*s, "height", 0);
  }

  std::string requiredName(object o, const std::string& what) {
    auto n = getString(o, "name");
    // getString gives none both for a missing name and for one that is not a string, so both fail.
    // An empty string passes.
    if (!n) fail(what + " without a name");
    return *n;
  }

  // Resolves a bone name or fails, so callers may use the result as an index without checking it.
  // A missing name and an unknown one take the same path, and where tells the user which item held
  // the reference.
  int boneIndex(const OptString& name, const std::string& where) {
    const int i = name ? data_->findBone(*name) : -1;
    if (i < 0) fail("bone not found: " + quote(name.value_or("")) + " (" + where + ")");
    return i;
  }

  int slotIndex(const OptString& name, const std::string& where) {
    const int i = name ? data_->findSlot(*name) : -1;
    if (i < 0) fail("slot not found: " + quote(name.value_or("")) + " (" + where + ")");
    return i;
  }

  void readBones(object root) {
    auto bones = getArray(root, "bones");
    // Bones are the one section a skeleton cannot do without; the other readers return quietly
    // when theirs is absent.
    if (!bones || bones->size() == 0) fail("the skeleton has no bones");
    for (element e : *bones) {
      object b = asObject(e, "bone");
      BoneData bd;
      // The size before push_back is the position this bone will take, so index and position in
      // data_->bones agree. Parents, slots and constraints rely on that.
      bd.index = int(data_->bones.size());
      bd.name = requiredName(b, "bone " + std::to_string(bd.index));
      // A bone without a parent text keeps the default of BoneData, and this is not limited to the
      // first bone.
      if (auto parent = getString(b, "parent")) {
        // Only bones read so far are found: forward and cyclic parents fail here.
        bd.parent = data_->findBone(*parent);
        if (bd.parent < 0) fail("parent bone not found: " + quote(*parent) + " (bone " + quote(bd.name) + ")");
      }
      // Lengths and positions follow scale_. Angles, scale factors and shear do not depend on the
      // unit and are stored as read.
      bd.length = getFloat(b, "length", 0) * scale_;
      bd.x = getFloat(b, "x", 0) * scale_;
      bd.y = getFloat(b, "y", 0) * scale_;
      bd.rotation = getFloat(b, "rotation", 0);
      bd.scaleX = getFloat(b, "scaleX", 1);
      bd.scaleY = getFloat(b, "scaleY", 1);
      bd.shearX = getFloat(b, "shearX", 0);
      bd.shearY = getFloat(b, "shearY", 0);
      // "normal" matches none of the branches and leaves the default mode of BoneData, as does an
      // unknown text. Values are compared case-sensitively, unlike keys.
      const std::string mode = getString(b, "transform").value_or("normal");
      if (mode == "onlyTranslation")
        bd.transformMode = TransformMode::OnlyTranslation;
      else if (mode == "noRotationOrReflection")
        bd.transformMode = TransformMode::NoRotationOrReflection;
      else if (mode == "noScale")
        bd.transformMode = TransformMode::NoScale;
      else if (mode == "noScaleOrReflection")
        bd.transformMode = TransformMode::NoScaleOrReflection;
      if (!v37()) bd.skinRequired = getBool(b, "skin", false);
      data_->bones.push_back(std::move(bd));
    }
  }

  void readSlots(object root) {
    auto slots = getArray(root, "slots");
    if (!slots) return;
    for (element e : *slots) {
      object s = asObject(e, "slot");
      SlotData sd;
      sd.index = int(data_->slots.size());
      sd.name = requiredName(s, "slot " + std::to_string(sd.index));
      sd.bone = boneIndex(getString(s, "bone"), "slot " + quote(sd.name));
      if (auto c = getString(s, "color")) sd.color = clampedColor(*c);
      if (auto dark = getString(s, "dark")) {
        // Set as soon as the key holds a string, even a damaged one, whose unreadable components
        // become 0. The dark colour has no alpha in the file, so that component is fixed at 0.
        sd.hasDarkColor = true;
        sd.darkColor = Color{clamp01(colorComponent(*dark, 0)), clamp01(colorComponent(*dark, 1)),
                             clamp01(colorComponent(*dark, 2)), 0};
      }
      // Kept as a name, not resolved, because the skins have not been read at this point and each
      // skin may hold its own attachment under that name.
      sd.attachmentName = getString(s, "attachment");
      if (auto blend = getString(s, "blend")) {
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

  // An absent list gives an empty vector, and the caller decides whether that is acceptable:
  // readIk rejects it, while the other constraints and the skins take it.
  std::vector<int> constraintBones(object c, const std::string& where) {
    std::vector<int> out;
    if (auto bones = getArray(c, "bones"))
      for (element b : *bones) {
        // Stays unset when the entry is not a string, so boneIndex fails with the usual message
        // and place.
        OptString name;
        if (b.type() == element_type::STRING) name = std::string(b.get_string().value_unsafe());
        out.push_back(boneIndex(name, where));
      }
    return out;
  }

  void readIk(object root) {
    auto list = getArray(root, "ik");
    if (!list) return;
    for (element e : *list) {
      object c = asObject(e, "IK constraint");
      IkConstraintData d;
      d.name = requiredName(c, "IK constraint");
      const std::string where = "IK constraint " + quote(d.name);
      d.order = getInt(c, "order", 0);
      if (!v37()) d.skinRequired = getBool(c, "skin", false);
      d.bones = constraintBones(c, where);
      // The empty case is reached when the "bones" key is absent, since constraintBones does not
      // fail on that.
      if (d.bones.empty() || d.bones.size() > 2) fail("an IK constraint needs 1 or 2 bones (" + where + ")");
      d.target = boneIndex(getString(c, "target"), where);
      // Stored as a sign: 1 for a positive bend, which is also the default, and -1 otherwise. IK
      // timelines use the same form.
      d.bendDirection = getBool(c, "bendPositive", true) ? 1 : -1;
      d.compress = getBool(c, "compress", false);
      d.stretch = getBool(c, "stretch", false);
      d.uniform = getBool(c, "uniform", false);
      d.mix = getFloat(c, "mix", 1);
      // Softness is a distance, so it follows scale_. A 3.7 file leaves the default.
      if (!v37()) d.softness = getFloat(c, "softness", 0) * scale_;
      data_->ikConstraints.push_back(std::move(d));
    }
  }

  void readTransform(object root) {
    auto list = getArray(root, "transform");
    if (!list) return;
    for (element e : *list) {
      object c = asObject(e, "transform constraint");
      TransformConstraintData d;
      d.name = requiredName(c, "transform constraint");
      const std::string where = "transform constraint " + quote(d.name);
      d.order = getInt(c, "order", 0);
      if (!v37()) d.skinRequired = getBool(c, "skin", false);
      d.bones = constraintBones(c, where);
      d.target = boneIndex(getString(c, "target"), where);
      d.local = getBool(c, "local", false);
      d.relative = getBool(c, "relative", false);
      d.offsetRotation = getFloat(c, "rotation", 0);
      d.offsetX = getFloat(c, "x", 0) * scale_;
      d.offsetY = getFloat(c, "y", 0) * scale_;
      // Scale offsets default to 0, whereas the scale of a bone defaults to 1.
      d.offsetScaleX = getFloat(c, "scaleX", 0);
      d.offsetScaleY = getFloat(c, "scaleY", 0);
      d.offsetShearY = getFloat(c, "shearY", 0);
      d.rotateMix = getFloat(c, "rotateMix", 1);
      d.translateMix = getFloat(c, "translateMix", 1);
      d.scaleMix = getFloat(c, "scaleMix", 1);
      d.shearMix = getFloat(c, "shearMix", 1);
      data_->transformConstraints.push_back(std::move(d));
    }
  }

  void readPath(object root) {
    auto list = getArray(root, "path");
    if (!list) return;
    for (element e : *list) {
      object c = asObject(e, "path constraint");
      PathConstraintData d;
      d.name = requiredName(c, "path constraint");
      const std::string where = "path constraint " + quote(d.name);
      d.order = getInt(c, "order", 0);
      if (!v37()) d.skinRequired = getBool(c, "skin", false);
      d.bones = constraintBones(c, where);
      // The target here is a slot, not a bone as for IK and transform constraints, so slotIndex
      // does the lookup.
      d.target = slotIndex(getString(c, "target"), where);
      const std::string pos = getString(c, "positionMode").value_or("percent");
      d.positionMode = pos == "fixed" ? PositionMode::Fixed : PositionMode::Percent;
      const std::string spacing = getString(c, "spacingMode").value_or("length");
      d.spacingMode = spacing == "fixed"     ? SpacingMode::Fixed
                      : spacing == "percent" ? SpacingMode::Percent
                                             : SpacingMode::Length;
      const std::string rot = getString(c, "rotateMode").value_or("tangent");
      d.rotateMode = rot == "chain" ? RotateMode::Chain : rot == "chainScale" ? RotateMode::ChainScale : RotateMode::Tangent;
      d.offsetRotation = getFloat(c, "rotation", 0);
      d.position = getFloat(c, "position", 0);
      // A fixed position is a distance, a percent position is a fraction of the path. With scale_
      // 0.5 a fixed 100 becomes 50, while a percent 0.25 stays 0.25. The mode must therefore be
      // known before this line.
      if (d.positionMode == PositionMode::Fixed) d.position *= scale_;
      d.spacing = getFloat(c, "spacing", 0);
      // Both Length and Fixed spacing are distances and get scaled; only Percent stays as read.
      // The timelines in readAnimation repeat this rule and must be kept in step with it.
      if (d.spacingMode != SpacingMode::Percent) d.spacing *= scale_;
      d.rotateMix = getFloat(c, "rotateMix", 1);
      d.translateMix = getFloat(c, "translateMix", 1);
      data_->pathConstraints.push_back(std::move(d));
    }
  }

  // ---- skins and attachments

  void readSkins(object root) {
    // Uses find and not getArray because the expected type depends on the version: an object keyed
    // by skin name in 3.7, an array of skin objects in 3.8.
    auto skins = find(root, "skins");
    if (!skins || skins->type() == element_type::NULL_VALUE) return;
    if (v37()) {
      object map = asObject(*skins, "\"skins\" of a 3.7 skeleton");
      for (auto field : map) {
        Skin& skin = addSkin(std::string(field.key));
        readSkinAttachments(skin, asObject(field.value, "skin " + quote(skin.name)));
      }
      return;
    }
    array list = asArray(*skins, "\"skins\" of a 3.8 skeleton");
    for (element e : list) {
      object s = asObject(e, "skin");
      // A skin without a usable name is accepted and called "", unlike bones and slots, where
      // requiredName fails.
      Skin& skin = addSkin(getString(s, "name", std::string()).value_or(""));
      const std::string where = "skin " + quote(skin.name);
      // Only the 3.8 form lists bones and constraints per skin. All of them have been read by now,
      // so the names can be resolved at once.
      skin.bones = constraintBones(s, where);
      skin.ikConstraints = namedIndexes(s, "ik", where, [&](std::string_view n) { return data_->findIkConstraint(n); });
      skin.transformConstraints =
          namedIndexes(s, "transform", where, [&](std::string_view n) { return data_->findTransformConstraint(n); });
      skin.pathConstraints =
          namedIndexes(s, "path", where, [&](std::string_view n) { return data_->findPathConstraint(n); });
      if (auto attachments = getObject(s, "attachments")) readSkinAttachments(skin, *attachments);
    }
  }

  // Turns a list of constraint names into indexes with the lookup passed in, which returns a
  // negative value for an unknown name. Here that fails, whereas IK and transform timelines of an
  // animation fall back to index 0.
  template <class Find>
  std::vector<int> namedIndexes(object o, std::string_view key, const std::string& where, Find findIndex) {
    std::vector<int> out;
    if (auto list = getArray(o, key))
      for (element e : *list) {
        const int i = e.type() == element_type::STRING ? findIndex(e.get_string().value_unsafe()) : -1;
        if (i < 0) fail(std::string(key) + " constraint not found (" + where + ")");
        out.push_back(i);
      }
    return out;
  }

  // The returned reference stays valid while more skins are added, because the vector holds
  // unique_ptrs: when it grows the pointers move, not the skins.
  Skin& addSkin(std::string name) {
    auto skin = std::make_unique<Skin>();
    skin->name = std::move(name);
    Skin& ref = *skin;
    data_->skins.push_back(std::move(skin));
    // The first skin with this exact name becomes the default; a later one of the same name is
    // still stored but does not replace it.
    if (ref.name == "default" && !data_->defaultSkin) data_->defaultSkin = &ref;
    return ref;
  }

  // Walks two levels, slot name and then attachment key. The key is what the skin is searched by
  // later, for example by deform timelines; the attachment's own name may differ from it.
  void readSkinAttachments(Skin& skin, object slots) {
    for (auto slotField : slots) {
      const int slot = slotIndex(std::string(slotField.key), "skin " + quote(skin.name));
      for (auto entry : asObject(slotField.value, "slot " + quote(slotField.key) + " of skin " + quote(skin.name))) {
        const std::string key(entry.key);
        const Place where{skin.name, slotField.key, key};
        if (entry.value.type() != element_type::OBJECT) fail(describe(where) + " is not an object");
        const Attachment* a = readAttachment(entry.value.get_object().value_unsafe(), slot, key, where);
        skin.setAttachment(slot, key, a, !v37());
      }
    }
  }

  // Reads plain or weighted vertices, told apart only by the length of the list. verticesLength
  // counts two floats per vertex, so callers must know the vertex count beforehand.
  void readVertices(object map, VertexAttachment& a, size_t verticesLength, const Place& where) {
    auto list = getArray(map, "vertices");
    if (!list) fail("missing vertices (" + describe(where) + ")");
    a.worldVerticesLength = int(verticesLength);
    const size_t n = list->size();
    // Four vertices give verticesLength 8, and a list of 8 numbers is plain x, y pairs. In
    // weighted form a vertex takes 1 + 4 * bones numbers, so the same four with one bone each take
    // 20.
    if (n == verticesLength) {
      a.vertices.reserve(n);
      for (element e : *list) a.vertices.push_back(asFloat(e) * scale_);
      return;
    }
    std::vector<float> raw;
    raw.reserve(n);
    // Kept unscaled, because the list mixes bone counts, bone indexes and weights with the
    // coordinates; only the latter are scaled below.
    for (element e : *list) raw.push_back(asFloat(e));
    size_t vertexCount = 0;
    for (size_t i = 0; i < n; ++vertexCount) {
      const float count = raw[i++];
      // After i++ there are n - i numbers left and each bone takes 4. With n = 9 and i = 1, 8 are
      // left, so 2 bones pass and 3 fail. This keeps raw[i + 3] inside the list and the cast to
      // int in range.
      if (!(count >= 0) || count > float(n - i) / 4) fail("weighted vertex list is damaged (" + describe(where) + ")");
      const int boneCount = int(count);
      // Splits the list in two: bones gets each count followed by its indexes, vertices gets x, y,
      // weight triples. With scale_ 2 the vertex 2, 0, 10, 5, 0.25, 1, -4, 3, 0.75 adds 2, 0, 1 to
      // bones and 20, 10, 0.25, -8, 6, 0.75 to vertices.
      a.bones.push_back(boneCount);
      for (int k = 0; k < boneCount; ++k, i += 4) {
        a.bones.push_back(int(raw[i]));
        a.vertices.push_back(raw[i + 1] * scale_);
        a.vertices.push_back(raw[i + 2] * scale_);
        a.vertices.push_back(raw[i + 3]);
      }
    }
    // The list carries no vertex total of its own, so it is held against the caller's count here:
    // a verticesLength of 8 needs exactly 4 weighted vertices.
    if (vertexCount * 2 != verticesLength) fail("weighted vertex list does not match the vertex count (" + describe(where) + ")");
    // The loop copied the bone indexes just as the file gives them, so they are checked against
    // the number of bones read.
    checkWeightedBones(a, int(data_->bones.size()), where);
  }

  int vertexCount(object map, const Place& where) {
    const int n = getInt(map, "vertexCount", 0);
    // A negative count would turn into a huge size_t when callers double it. The upper limit of
    // 16777216 keeps the doubled value, 33554432, well inside the int used for
    // worldVerticesLength.
    if (n < 0 || n > (1 << 24)) fail("invalid vertex count (" + describe(where) + ")");
    return n;
  }

  // Builds one attachment by type. An absent type means "region" and an absent name means the key
  // in the skin. setRegion fills in the image for regions and meshes through the loader; the other
  // types need none.
  const Attachment* readAttachment(object map, int slot, const std::string& key, const Place& where) {
    const OptString typeName = getString(map, "type", std::string("region"));
    const OptString nameOpt = getString(map, "name", key);
    // Because a default was passed in, none can only mean that the key is present with a value
    // that is not a string. The same holds for the name below.
    if (!typeName) fail("attachment type is not a string (" + describe(where) + ")");
    if (!nameOpt) fail("attachment name is not a string (" + describe(where) + ")");
    const std::string& name = *nameOpt;
    const std::string& type = *typeName;
    if (type == "region") {
      auto* a = newAttachment<RegionAttachment>(*data_, name);
      a->path = getString(map, "path", name).value_or(name);
      a->x = getFloat(map, "x", 0) * scale_;
      a->y = getFloat(map, "y", 0) * scale_;
      a->scaleX = getFloat(map, "scaleX", 1);
      a->scaleY = getFloat(map, "scaleY", 1);
      a->rotation = getFloat(map, "rotation", 0);
      // The default size of 32 is in file units and is scaled like a size that was read: with
      // scale_ 0.5 it becomes 16.
      a->width = getFloat(map, "width", 32) * scale_;
      a->height = getFloat(map, "height", 32) * scale_;
      a->color = attachmentColor(map);
      setRegion(loader_, *a, where);
      // Comes last, after position, size, rotation and region have been set.
      a->updateOffset();
      return a;
    }
    if (type == "mesh" || type == "linkedmesh") {
      const OptString parent = getString(map, "parent");
      // A "parent" key makes a mesh linked even when its type is "mesh". A linked mesh whose
      // parent is absent or not a string fails below.
      const bool linked = find(map, "parent").has_value() || type == "linkedmesh";
      MeshAttachment* m = newMesh(*data_, name, linked);
      m->path = getString(map, "path", name).value_or(name);
      m->color = attachmentColor(map);
      m->width = getFloat(map, "width", 32) * scale_;
      m->height = getFloat(map, "height", 32) * scale_;
      setRegion(loader_, *m, where);
      if (linked) {
        if (!parent) fail("linked mesh without a parent (" + describe(where) + ")");
        // Only notes the link and returns, without reading uvs, vertices or triangles. The parent
        // may not exist yet, so read() resolves all entries after the last skin.
        linked_.push_back(LinkedMeshRef{m, getString(map, "skin"), slot, *parent, getBool(map, "deform", true)});
        return m;
      }
      auto uvs = getArray(map, "uvs");
      if (!uvs) fail("mesh without uvs (" + describe(where) + ")");
      m->regionUVs.reserve(uvs->size());
      for (element e : *uvs) m->regionUVs.push_back(asFloat(e));
      // Needs the uvs first: there is one u, v pair per vertex, so their count equals the length
      // of the x, y data and tells plain from weighted vertices.
      readVertices(map, *m, m->regionUVs.size(), where);
      auto triangles = getArray(map, "triangles");
      if (!triangles) fail("mesh without triangles (" + describe(where) + ")");
      m->triangles.reserve(triangles->size());
      for (element e : *triangles) m->triangles.push_back(uint16_t(asInt(e)));
      m->hullLength = getInt(map, "hull", 0);
      if (auto edges = getArray(map, "edges"))
        for (element e : *edges) m->edges.push_back(uint16_t(asInt(e)));
      // Runs once uvs, vertices, triangles, hull and edges are all in place, and before updateUVs
      // works on the mesh.
      checkMesh(*m, where);
      m->updateUVs(data_->spineVersion);
      return m;
    }
    if (type == "boundingbox") {
      auto* a = newAttachment<BoundingBoxAttachment>(*data_, name);
      readVertices(map, *a, size_t(vertexCount(map, where)) * 2, where);
      return a;
    }
    if (type == "path") {
      auto* a = newAttachment<PathAttachment>(*data_, name);
      a->closed = getBool(map, "closed", false);
      a->constantSpeed = getBool(map, "constantSpeed", true);
      const int count = vertexCount(map, where);
      readVertices(map, *a, size_t(count) * 2, where);
      auto lengths = getArray(map, "lengths");
      // One length is expected for every three vertices, so a count of 12 needs 4. Too few fail;
      // the loop below stops at that number and ignores the rest.
      if (!lengths || lengths->size() < size_t(count / 3)) fail("path lengths missing (" + describe(where) + ")");
      for (element e : *lengths) {
        if (a->lengths.size() == size_t(count / 3)) break;
        a->lengths.push_back(asFloat(e) * scale_);
      }
      return a;
    }
    if (type == "point") {
      auto* a = newAttachment<PointAttachment>(*data_, name);
      a->x = getFloat(map, "x", 0) * scale_;
      a->y = getFloat(map, "y", 0) * scale_;
      a->rotation = getFloat(map, "rotation", 0);
      a->color = attachmentColor(map);
      return a;
    }
    if (type == "clipping") {
      auto* a = newAttachment<ClippingAttachment>(*data_, name);
      // An unknown end slot does not fail here, unlike other slot references: the result of
      // findSlot is stored as it is.
      if (auto end = getString(map, "end")) a->endSlot = data_->findSlot(*end);
      readVertices(map, *a, size_t(vertexCount(map, where)) * 2, where);
      return a;
    }
    fail("unknown attachment type " + quote(type) + " (" + describe(where) + ")");
  }

  void readEvents(object root) {
    auto events = getObject(root, "events");
    if (!events) return;
    for (auto field : *events) {
      object e = asObject(field.value, "event " + quote(field.key));
      EventData d;
      d.name = std::string(field.key);
      d.intValue = getInt(e, "int", 0);
      d.floatValue = getFloat(e, "float", 0);
      d.stringValue = getString(e, "string");
      d.audioPath = getString(e, "audio");
      // Volume and balance are read only for events with audio; others keep the defaults of
      // EventData. Event keys in animations follow the same rule.
      if (d.audioPath) {
        d.volume = getFloat(e, "volume", 1);
        d.balance = getFloat(e, "balance", 0);
      }
      data_->events.push_back(std::move(d));
    }
  }

  // ---- animations

  static Timeline newTimeline(TimelineType type, int target, size_t frameCount) {
    Timeline t;
    t.type = type;
    t.target = target;
    t.frameCount = int(frameCount);
    // All frames share one flat array with the time first in each entry. The strides written out
    // in readAnimation, such as 2 for rotate, 3 for translate, 5 for colour and 8 for two colours,
    // have to equal frameEntrySize for the type.
    t.frames.assign(frameCount * size_t(frameEntrySize(type)), 0.0f);
    return t;
  }

  // A curve on the last frame has no following frame to run to and is ignored.
  void readCurve(object frame, Timeline& t, size_t index) {
    if (index + 1 >= size_t(t.frameCount)) return;
    auto curve = find(frame, "curve");
    if (!curve) return;
    float* c = curveSlot(t, index);
    if (curve->type() == element_type::STRING && curve->get_string().value_unsafe() == "stepped") {
      // A 1 in the first value marks the curve as stepped; no Bézier values are stored.
      c[0] = 1;
      return;
    }
    // In 3.7 "curve" is an array of four control values. In 3.8 it is the first value itself, with
    // the others beside it in the frame as c2, c3 and c4.
    if (v37()) {
      if (curve->type() != element_type::ARRAY) return;  // linear: the slot stays 0
      array a = curve->get_array().value_unsafe();
      if (a.size() < 4) fail("bezier curve needs 4 values");
      float v[4];
      size_t i = 0;
      for (element e : a) {
        // Entries beyond the fourth are ignored, which also keeps v from being overrun.
        if (i == 4) break;
        v[i++] = asFloat(e);
      }
      setBezier(c, v[0], v[1], v[2], v[3]);
      return;
    }
    // Missing parts default to 0, 1 and 1. A frame with "curve": 0.25 and "c3": 0.75 gives the
    // control points (0.25, 0) and (0.75, 1).
    setBezier(c, asFloat(*curve), getFloat(frame, "c2", 0), getFloat(frame, "c3", 1), getFloat(frame, "c4", 1));
  }

  // Frames of one timeline; empty timelines are dropped since they could never apply.
  static std::vector<object> frameList(element e, const std::string& where) {
    // Collecting the frames first gives callers the count to size the timeline with, and access by
    // index. The objects are light views into the document, not copies of it.
    std::vector<object> out;
    for (element f : asArray(e, where)) out.push_back(asObject(f, "frame of " + where));
    return out;
  }

  // Builds the animation in a local value and adds it to data_ only at the end. Targets are stored
  // as indexes, so slots, bones, constraints, skins and events must all be complete.
  void readAnimation(std::string name, object map) {
    Animation anim;
    anim.name = std::move(name);
    const std::string where = "animation " + quote(anim.name);
    auto& tl = anim.timelines;

    if (auto slots = getObject(map, "slots"))
      for (auto slotField : *slots) {
        const int slot = slotIndex(std::string(slotField.key), where);
        for (auto tf : asObject(slotField.value, "slot timelines of " + where)) {
          const std::string kind(tf.key);
          auto frames = frameList(tf.value, kind + " timeline of " + where);
          if (frames.empty()) continue;
          if (kind == "attachment") {
            Timeline t = newTimeline(TimelineType::Attachment, slot, frames.size());
            for (size_t i = 0; i < frames.size(); ++i) {
              t.frames[i] = getFloat(frames[i], "time", 0);
              // One entry per frame, so that names and times share an index. A null or missing
              // name is stored as none.
              t.attachmentNames.push_back(getString(frames[i], "name"));
            }
            tl.push_back(std::move(t));
          } else if (kind == "color") {
            Timeline t = newTimeline(TimelineType::Color, slot, frames.size());
            for (size_t i = 0; i < frames.size(); ++i) {
              float* f = &t.frames[i * 5];
              f[0] = getFloat(frames[i], "time", 0);
              const std::string c = getString(frames[i], "color").value_or("");
              // Not clamped, unlike the colours of slots and attachments: a missing or unreadable
              // component stays -1 in the frame.
              for (int k = 0; k < 4; ++k) f[1 + k] = colorComponent(c, k);
              readCurve(frames[i], t, i);
            }
            tl.push_back(std::move(t));
          } else if (kind == "twoColor") {
            Timeline t = newTimeline(TimelineType::TwoColor, slot, frames.size());
            for (size_t i = 0; i < frames.size(); ++i) {
              // Eight floats per frame: time, four light components, then three dark ones without
              // alpha.
              float* f = &t.frames[i * 8];
              f[0] = getFloat(frames[i], "time", 0);
              const std::string light = getString(frames[i], "light").value_or("");
              const std::string dark = getString(frames[i], "dark").value_or("");
              for (int k = 0; k < 4; ++k) f[1 + k] = colorComponent(light, k);
              for (int k = 0; k < 3; ++k) f[5 + k] = colorComponent(dark, k);
              readCurve(frames[i], t, i);
            }
            tl.push_back(std::move(t));
          } else {
            fail("unknown slot timeline type " + quote(kind) + " (" + where + ")");
          }
        }
      }

    if (auto bones = getObject(map, "bones"))
      for (auto boneField : *bones) {
        const int bone = boneIndex(std::string(boneField.key), where);
        for (auto tf : asObject(boneField.value, "bone timelines of " + where)) {
          const std::string kind(tf.key);
          auto frames = frameList(tf.value, kind + " timeline of " + where);
          if (frames.empty()) continue;
          if (kind == "rotate") {
            Timeline t = newTimeline(TimelineType::Rotate, bone, frames.size());
            for (size_t i = 0; i < frames.size(); ++i) {
              t.frames[i * 2] = getFloat(frames[i], "time", 0);
              t.frames[i * 2 + 1] = getFloat(frames[i], "angle", 0);
              readCurve(frames[i], t, i);
            }
            tl.push_back(std::move(t));
          } else if (kind == "translate" || kind == "scale" || kind == "shear") {
            const TimelineType type = kind == "translate" ? TimelineType::Translate
                                      : kind == "scale"   ? TimelineType::Scale
                                                          : TimelineType::Shear;
            // Only translation is a distance; scale factors and shear angles must not follow
            // scale_.
            const float scale = type == TimelineType::Translate ? scale_ : 1.0f;
            // A missing axis of a scale key means 1 in 3.8 files but 0 in 3.7 files. For translate
            // and shear it is 0 in both.
            const float def = type == TimelineType::Scale && !v37() ? 1.0f : 0.0f;
            Timeline t = newTimeline(type, bone, frames.size());
            for (size_t i = 0; i < frames.size(); ++i) {
              t.frames[i * 3] = getFloat(frames[i], "time", 0);
              t.frames[i * 3 + 1] = getFloat(frames[i], "x", def) * scale;
              t.frames[i * 3 + 2] = getFloat(frames[i], "y", def) * scale;
              readCurve(frames[i], t, i);
            }
            tl.push_back(std::move(t));
          } else {
            fail("unknown bone timeline type " + quote(kind) + " (" + where + ")");
          }
        }
      }

    if (auto ik = getObject(map, "ik"))
      for (auto field : *ik) {
        const int index = quirkConstraintIndex(data_->findIkConstraint(field.key), data_->ikConstraints.size(),
                                               "IK", field.key, where);
        auto frames = frameList(field.value, "IK timeline of " + where);
        if (frames.empty()) continue;
        Timeline t = newTimeline(TimelineType::IkConstraint, index, frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
          // Six floats per frame: time, mix, softness, bend sign, compress and stretch. The
          // softness place exists for 3.7 as well and holds 0 there, so the layout does not depend
          // on the version.
          float* f = &t.frames[i * 6];
          f[0] = getFloat(frames[i], "time", 0);
          f[1] = getFloat(frames[i], "mix", 1);
          f[2] = v37() ? 0.0f : getFloat(frames[i], "softness", 0) * scale_;
          f[3] = getBool(frames[i], "bendPositive", true) ? 1.0f : -1.0f;
          f[4] = getBool(frames[i], "compress", false) ? 1.0f : 0.0f;
          f[5] = getBool(frames[i], "stretch", false) ? 1.0f : 0.0f;
          readCurve(frames[i], t, i);
        }
        tl.push_back(std::move(t));
      }

    if (auto tc = getObject(map, "transform"))
      for (auto field : *tc) {
        const int index = quirkConstraintIndex(data_->findTransformConstraint(field.key),
                                               data_->transformConstraints.size(), "transform", field.key, where);
        auto frames = frameList(field.value, "transform timeline of " + where);
        if (frames.empty()) continue;
        Timeline t = newTimeline(TimelineType::TransformConstraint, index, frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
          float* f = &t.frames[i * 5];
          f[0] = getFloat(frames[i], "time", 0);
          f[1] = getFloat(frames[i], "rotateMix", 1);
          f[2] = getFloat(frames[i], "translateMix", 1);
          f[3] = getFloat(frames[i], "scaleMix", 1);
          f[4] = getFloat(frames[i], "shearMix", 1);
          readCurve(frames[i], t, i);
        }
        tl.push_back(std::move(t));
      }

    // The section has a different name in each version, and looking under the wrong one would
    // silently drop the path timelines.
    if (auto paths = getObject(map, v37() ? "paths" : "path"))
      for (auto field : *paths) {
        const int index = data_->findPathConstraint(field.key);
        if (index < 0) fail("path constraint not found: " + quote(field.key) + " (" + where + ")");
        const PathConstraintData& pc = data_->pathConstraints[size_t(index)];
        for (auto tf : asObject(field.value, "path timelines of " + where)) {
          const std::string kind(tf.key);
          // Unknown kinds are skipped here, while unknown slot and bone timelines fail. Testing
          // this before frameList means that their content is not looked at.
          if (kind != "position" && kind != "spacing" && kind != "mix") continue;
          auto frames = frameList(tf.value, kind + " timeline of " + where);
          if (frames.empty()) continue;
          if (kind == "mix") {
            Timeline t = newTimeline(TimelineType::PathConstraintMix, index, frames.size());
            for (size_t i = 0; i < frames.size(); ++i) {
              t.frames[i * 3] = getFloat(frames[i], "time", 0);
              t.frames[i * 3 + 1] = getFloat(frames[i], "rotateMix", 1);
              t.frames[i * 3 + 2] = getFloat(frames[i], "translateMix", 1);
              readCurve(frames[i], t, i);
            }
            tl.push_back(std::move(t));
            continue;
          }
          const bool position = kind == "position";
          // Mirrors readPath: a key is scaled just when the setup value of the same constraint is
          // a distance, so that both stay in the same unit.
          const bool scaled = position ? pc.positionMode == PositionMode::Fixed : pc.spacingMode != SpacingMode::Percent;
          Timeline t = newTimeline(position ? TimelineType::PathConstraintPosition : TimelineType::PathConstraintSpacing,
                                   index, frames.size());
          for (size_t i = 0; i < frames.size(); ++i) {
            t.frames[i * 2] = getFloat(frames[i], "time", 0);
            // The value sits under a key with the same name as the timeline, "position" or
            // "spacing".
            t.frames[i * 2 + 1] = getFloat(frames[i], kind, 0) * (scaled ? scale_ : 1.0f);
            readCurve(frames[i], t, i);
          }
          tl.push_back(std::move(t));
        }
      }

    if (auto deform = getObject(map, "deform"))
      for (auto skinField : *deform) {
        const int skinIndex = data_->findSkinIndex(skinField.key);
        if (skinIndex < 0) fail("skin not found: " + quote(skinField.key) + " (deform of " + where + ")");
        const Skin& skin = *data_->skins[size_t(skinIndex)];
        for (auto slotField : asObject(skinField.value, "deform of " + where)) {
          const int slot = slotIndex(std::string(slotField.key), "deform of " + where);
          for (auto attField : asObject(slotField.value, "deform of " + where)) {
            const std::string at = "deform of " + quote(attField.key) + " in " + where;
            // Looks the attachment up under the slot and key used by readSkinAttachments, and only
            // in the named skin.
            const Attachment* a = skin.getAttachment(slot, attField.key);
            if (!a) fail("deform attachment not found: " + quote(attField.key) + " (" + where + ")");
            // This check is what permits the static_cast that follows.
            if (!a->isVertexAttachment()) fail("deform of an attachment without vertices (" + at + ")");
            const auto& va = static_cast<const VertexAttachment&>(*a);
            auto frames = frameList(attField.value, at);
            if (frames.empty()) continue;
            Timeline t = newTimeline(TimelineType::Deform, slot, frames.size());
            t.attachment = &va;
            t.skin = skinIndex;
            t.deformLength = deformLength(va);
            // Charged before the allocation, because every frame gets a full set of floats however
            // few the file lists. 100 frames of 2000 floats need 800000 bytes, though each frame
            // may be a few characters of text.
            budget_.charge(frames.size() * size_t(t.deformLength) * sizeof(float));
            t.deformVertices.assign(frames.size() * size_t(t.deformLength), 0.0f);
            for (size_t i = 0; i < frames.size(); ++i) {
              t.frames[i] = getFloat(frames[i], "time", 0);
              // Points at this frame's stretch of the shared buffer. The buffer has its final size
              // already, so the pointer stays valid through the loop.
              float* out = t.deformVertices.data() + i * size_t(t.deformLength);
              auto verts = getArray(frames[i], "vertices");
              if (verts) {
                const int offset = getInt(frames[i], "offset", 0);
                // The sign is tested first, since a negative offset would wrap when cast to
                // size_t. With deformLength 8 and offset 6, two values fit and three fail.
                if (offset < 0 || size_t(offset) + verts->size() > size_t(t.deformLength))
                  fail("deform vertices out of range (" + at + ")");
                size_t k = size_t(offset);
                // Only the listed stretch is written and the rest stays 0. With offset 2, scale_
                // 0.5 and the values 4 and -6, out[2] becomes 2 and out[3] becomes -3.
                for (element e : *verts) out[k++] = asFloat(e) * scale_;
              }
              // Called for frames without a vertex list too, with the flag telling the two cases
              // apart.
              completeDeformFrame(va, out, verts.has_value());
              readCurve(frames[i], t, i);
            }
            tl.push_back(std::move(t));
          }
        }
      }

    if (auto drawOrder = getArray(map, "drawOrder")) {
      const size_t count = drawOrder->size();
      if (count > 0) {
        Timeline t = newTimeline(TimelineType::DrawOrder, -1, count);
        // Each frame with offsets expands to an entry for every slot, however few slots it moves.
        // 50 frames over 40 slots are charged as 2000 ints.
        budget_.charge(count * data_->slots.size() * sizeof(int));
        size_t i = 0;
        for (element fe : *drawOrder) {
          object f = asObject(fe, "draw order frame of " + where);
          t.frames[i++] = getFloat(f, "time", 0);
          auto offsets = getArray(f, "offsets");
          if (!offsets) {
            // An empty order is still stored, so that drawOrders keeps one entry per frame and
            // shares its index with the times.
            t.drawOrders.emplace_back();
            continue;
          }
          std::vector<std::pair<int, int>> pairs;
          for (element oe : *offsets) {
            object o = asObject(oe, "draw order offset of " + where);
            // The file names only the slots that move and by how much; buildDrawOrder makes the
            // full order from these pairs and the slot count.
            pairs.emplace_back(slotIndex(getString(o, "slot"), "draw order of " + where), getInt(o, "offset", 0));
          }
          t.drawOrders.push_back(buildDrawOrder(int(data_->slots.size()), pairs));
        }
        tl.push_back(std::move(t));
      }
    }

    if (auto events = getArray(map, "events")) {
      const size_t count = events->size();
      if (count > 0) {
        Timeline t = newTimeline(TimelineType::Event, -1, count);
        size_t i = 0;
        for (element fe : *events) {
          object f = asObject(fe, "event key of " + where);
          const OptString name = getString(f, "name");
          const int index = name ? data_->findEvent(*name) : -1;
          if (index < 0) fail("event not found: " + quote(name.value_or("")) + " (" + where + ")");
          // Its address is kept in the event, which is valid because data_->events no longer
          // changes once animations are being read.
          const EventData& ed = data_->events[size_t(index)];
          Event ev;
          ev.data = &ed;
          ev.time = getFloat(f, "time", 0);
          // Values the key leaves out come from the event's definition, so each key ends up
          // complete in itself.
          ev.intValue = getInt(f, "int", ed.intValue);
          ev.floatValue = getFloat(f, "float", ed.floatValue);
          ev.stringValue = getString(f, "string", ed.stringValue);
          // A string inherited from the definition is copied into every key that omits its own, so
          // the total can far exceed the text: 1000 characters over 500 keys make 500000.
          if (ev.stringValue) budget_.charge(ev.stringValue->size());
          if (ed.audioPath) {
            ev.volume = getFloat(f, "volume", 1);
            ev.balance = getFloat(f, "volume", 0);  // the editor's runtime reads balance from this key
          }
          t.frames[i++] = ev.time;
          t.events.push_back(std::move(ev));
        }
        tl.push_back(std::move(t));
      }
    }

    // Needs the complete set of timelines, so it comes after the last section and before the
    // animation is moved into data_.
    finishAnimation(anim);
    data_->animations.push_back(std::move(anim));
  }

  // An unknown IK or transform constraint name keys constraint 0, as in the editor's runtime.
  static int quirkConstraintIndex(int index, size_t count, const char* kind, std::string_view name,
                                  const std::string& where) {
    if (index >= 0) return index;
    // Index 0 exists only when there is at least one constraint, so with an empty list the unknown
    // name has to fail.
    if (count == 0) fail(std::string(kind) + " constraint not found: " + quote(name) + " (" + where + ")");
    return 0;
  }

  // Held by reference, so the loader must outlive the reader.
  AttachmentLoader& loader_;
  float scale_;
  ExpansionBudget budget_;
  std::unique_ptr<SkeletonData> data_;
  // Filled by readAttachment and used once by read(). The entries point at meshes created during
  // the same read.
  std::vector<LinkedMeshRef> linked_;
};

}  // namespace

// The initialiser of loader_ reads ownLoader_, so the class must declare ownLoader_ first: members
// are initialised in the order of declaration, not in the order written here.
SkeletonJson::SkeletonJson(const Atlas& atlas)
    : ownLoader_(std::make_unique<AtlasAttachmentLoader>(atlas)), loader_(ownLoader_.get()) {}

SkeletonJson::~SkeletonJson() = default;

// Returns the skeleton, or null with the reason in error_, prefixed with fileName. The old error
// is cleared at the start, so after a success the text is empty.
std::unique_ptr<SkeletonData> SkeletonJson::readSkeletonData(std::string_view json, std::string_view fileName) {
  error_.clear();
  // Ends the text at the first NUL, so a buffer with a terminator or zero bytes after the JSON
  // still parses.
  if (const size_t nul = json.find('\0'); nul != std::string_view::npos) json = json.substr(0, nul);
  // A UTF-8 byte order mark is not part of the JSON grammar, so it is removed before parsing.
  if (json.size() >= 3 && std::memcmp(json.data(), "\xEF\xBB\xBF", 3) == 0) json.remove_prefix(3);
  // simdjson may read some bytes past the end of its input. The padded copy provides that room,
  // which a plain string_view does not promise.
  const simdjson::padded_string padded(json);
  // The parser owns the document that all elements point into, so it has to live until the reader
  // is done. Strings meant for the skeleton are copied out on the way.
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
    // The size after trimming goes to the reader's budget, so bytes beyond the first NUL do not
    // count.
    JsonReader reader(*loader_, scale, json.size());
    return reader.read(root.get_object().value_unsafe());
  } catch (const ReadError& e) {
    // By now the reader has been destroyed together with its partly filled data_, so the caller
    // gets either a whole skeleton or null.
    error_ = std::string(fileName) + ": " + e.message;
  } catch (const std::bad_alloc&) {
    error_ = std::string(fileName) + ": out of memory";
  }
  return nullptr;
}

}  // namespace kspine
