/*
 * Turns the bytes of a binary skeleton export into a SkeletonData object, or into a null result
 * with an error text. SkeletonBinary makes one BinaryReader per call, and that reader pulls its
 * values through Input, a bounds-checked cursor that only moves forward. There are no section
 * markers, so each read method must consume exactly the bytes of its section, and some fields
 * exist only for one version or with the nonessential flag. Later sections refer to earlier ones
 * by index: slots to bones, skins to slots, animations to slots, bones, constraints, skins and
 * events. Errors leave the nested calls as exceptions and become text in readSkeletonData.
 */
#include "SkeletonBinary.h"

#include <bit>
#include <cstring>

#include "SkeletonReading.h"

namespace kspine {

using namespace detail;

namespace {

using OptString = std::optional<std::string>;

// Big-endian input that refuses to read past its end; counts are checked against the
// bytes that remain before anything is sized by them.
class Input {
 public:
  Input(const uint8_t* data, size_t length) : begin_(data), p_(data), end_(data + length) {}

  size_t offset() const { return size_t(p_ - begin_); }
  size_t remaining() const { return size_t(end_ - p_); }

  // Compares against the remaining byte count instead of advancing p_ first, so a huge n can't
  // push the pointer past end_.
  void need(size_t n) const {
    if (remaining() < n) fail("the data ends too early");
  }

  uint8_t byte() {
    need(1);
    return *p_++;
  }
  int8_t sbyte() { return int8_t(byte()); }
  bool boolean() { return byte() != 0; }

  int32_t int32() {
    need(4);
    const uint32_t v = uint32_t(p_[0]) << 24 | uint32_t(p_[1]) << 16 | uint32_t(p_[2]) << 8 | uint32_t(p_[3]);
    p_ += 4;
    return int32_t(v);
  }

  float real() { return checkFinite(std::bit_cast<float>(int32()), "the binary data"); }

  // Seven bits per byte, lowest group first; a set high bit means another byte follows. The bytes
  // AC 02 give 0x2C + (2 << 7) = 300. At most five bytes are read, and bits of the fifth that
  // don't fit in 32 are dropped.
  uint32_t varint() {
    uint32_t result = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      const uint8_t b = byte();
      result |= uint32_t(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    return result;
  }

  int32_t signedVarint() {
    const uint32_t u = varint();
    // Zigzag decoding: the lowest bit carries the sign. 4 gives 2, and 3 gives 1 with all bits
    // flipped, which is -2.
    return int32_t((u >> 1) ^ (0u - (u & 1)));
  }

  // A count of elements that take at least `minBytes` each.
  size_t count(size_t minBytes, const char* what) {
    const uint32_t n = varint();
    // Dividing the remaining bytes avoids the overflow that n * minBytes could have. With 10 bytes
    // left and 4 per element, 2 passes and 3 fails. Callers may therefore reserve memory by the
    // result.
    if (n > remaining() / (minBytes ? minBytes : 1)) fail(std::string("the count of ") + what + " exceeds the data");
    return n;
  }

  // An index below `limit`.
  int index(size_t limit, const char* what) {
    const uint32_t n = varint();
    // With a limit of 0 every index fails, so a reference into an empty list is rejected here and
    // not at the lookup.
    if (n >= limit) fail(std::string(what) + " index " + std::to_string(n) + " out of range");
    return int(n);
  }

  OptString string() {
    const uint32_t n = varint();
    // The stored number is the length plus one: 0 means no string, 1 an empty string, and 4 a
    // string of three bytes. Callers rely on the difference between absent and empty.
    if (n == 0) return std::nullopt;
    need(n - 1);
    std::string s(reinterpret_cast<const char*>(p_), n - 1);
    p_ += n - 1;
    return s;
  }

  Color color() {
    need(4);
    Color c{p_[0] / 255.0f, p_[1] / 255.0f, p_[2] / 255.0f, p_[3] / 255.0f};
    p_ += 4;
    return c;
  }

  void skip(size_t n) {
    need(n);
    p_ += n;
  }

 private:
  const uint8_t* begin_;
  const uint8_t* p_;
  const uint8_t* end_;
};

// Reads one skeleton and is used once: read() fills data_ section by section and finally moves it
// out. If a read throws, the unfinished data is destroyed together with the reader.
class BinaryReader {
 public:
  BinaryReader(AttachmentLoader& loader, float scale, const uint8_t* data, size_t length)
      : loader_(loader), scale_(scale), in_(data, length), budget_(length) {}

  size_t offset() const { return in_.offset(); }

  std::unique_ptr<SkeletonData> read() {
    data_ = std::make_unique<SkeletonData>();
    SkeletonData& d = *data_;
    d.hash = in_.string();
    if (d.hash && d.hash->empty()) d.hash.reset();
    d.version = in_.string();
    if (d.version && d.version->empty()) d.version.reset();
    if (d.version) {
      const std::string& v = *d.version;
      // This exact version has to be tested first, since the prefix test below would accept it as
      // 3.8.
      if (v == "3.8.75") fail("skeleton exported with version 3.8.75, which is not supported");
      // The longer prefix must be tested before "3.", which also matches every 3.8 version.
      if (v.rfind("3.8", 0) == 0)
        d.spineVersion = SpineVersion::V38;
      else if (v.rfind("3.", 0) == 0)
        d.spineVersion = SpineVersion::V37;
      else
        fail("unsupported skeleton version " + quote(v) + " (3.7 and 3.8 are read)");
    }
    // Set before any field whose presence depends on the version. Without a version string, the
    // default spineVersion of SkeletonData decides.
    v38_ = d.spineVersion == SpineVersion::V38;
    if (v38_) {
      d.x = in_.real();
      d.y = in_.real();
    }
    d.width = in_.real();
    d.height = in_.real();
    nonessential_ = in_.boolean();
    // These values aren't kept, but they must be read so that the cursor stands at the next
    // section.
    if (nonessential_) {
      in_.real();  // fps
      in_.string();  // images path
      in_.string();  // audio path
    }
    if (v38_) {
      const size_t n = in_.count(1, "strings");
      // An absent entry is stored as an empty string rather than left out, because stringRef finds
      // strings by position. The table must be complete before the slots, the first section to use
      // it.
      d.strings.reserve(n);
      for (size_t i = 0; i < n; ++i) d.strings.push_back(in_.string().value_or(""));
    }
    // The order is that of the data and also of the references: each index is checked against the
    // size of a list that is already filled.
    readBones();
    readSlots();
    readIk();
    readTransform();
    readPath();
    readSkins();
    // A linked mesh names its parent by skin and key, and that parent may come later in the data,
    // so links are resolved once all skins are read. Animations follow, since their deform
    // timelines look at the attachments.
    resolveLinkedMeshes(d, linked_, budget_);
    readEvents();
    const size_t n = in_.count(2, "animations");
    d.animations.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      OptString name = in_.string();
      if (!name) fail("animation without a name");
      readAnimation(std::move(*name));
    }
    return std::move(data_);
  }

 private:
  // 3.8 names many strings by their index in the string table; 3.7 writes them inline.
  OptString stringRef() {
    if (!v38_) return in_.string();
    const uint32_t i = in_.varint();
    // References are one-based, with 0 for no string: 1 names entry 0 of the table.
    if (i == 0) return std::nullopt;
    if (i - 1 >= data_->strings.size()) fail("string index " + std::to_string(i) + " out of range");
    const std::string& s = data_->strings[i - 1];
    // A reference of a byte or so copies the whole string, so repeated references can take far
    // more memory than they occupy in the data. Each copy is charged for that reason.
    budget_.charge(s.size());
    return s;
  }

  // Reads an inline string in both versions, unlike stringRef. An absent name fails, while an
  // empty one is accepted.
  std::string name(const char* what) {
    OptString s = in_.string();
    if (!s) fail(std::string(what) + " without a name");
    return std::move(*s);
  }

  void readBones() {
    SkeletonData& d = *data_;
    // The smallest bone takes 34 bytes: one for the name length, 32 for eight floats and one for
    // the transform mode. The first bone has no parent index, so it can really be that small.
    const size_t n = in_.count(34, "bones");
    if (n == 0) fail("the skeleton has no bones");
    d.bones.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      BoneData b;
      b.index = int(i);
      b.name = name("bone");
      // Parents come first, so an index at or above this bone's is forward or cyclic.
      if (i > 0) b.parent = in_.index(i, "parent bone");
      b.rotation = in_.real();
      // Only lengths and positions take the scale. Rotation, scale and shear don't depend on the
      // size of the skeleton.
      b.x = in_.real() * scale_;
      b.y = in_.real() * scale_;
      b.scaleX = in_.real();
      b.scaleY = in_.real();
      b.shearX = in_.real();
      b.shearY = in_.real();
      b.length = in_.real() * scale_;
      // The limit keeps the cast within the first five values of TransformMode; other enums in the
      // data are bounded the same way.
      b.transformMode = TransformMode(in_.index(5, "transform mode"));
      if (v38_) b.skinRequired = in_.boolean();
      // Present only with the nonessential flag and not kept; without the skip, the next bone
      // would start four bytes too early.
      if (nonessential_) in_.skip(4);
      d.bones.push_back(std::move(b));
    }
  }

  void readSlots() {
    SkeletonData& d = *data_;
    const size_t n = in_.count(11, "slots");
    d.slots.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      SlotData s;
      s.index = int(i);
      s.name = name("slot");
      s.bone = in_.index(d.bones.size(), "slot bone");
      s.color = in_.color();
      in_.need(4);
      // The dark colour is stored with alpha first, unlike color(). The initialisers of one
      // declaration run from left to right, so the four reads keep that order.
      const uint8_t a = in_.byte(), r = in_.byte(), g = in_.byte(), b = in_.byte();
      // Four FF bytes mean that the slot has no dark colour. For any other value the alpha byte is
      // ignored and replaced by 1, so 00 FF FF FF gives an opaque white dark colour.
      if (!(a == 0xFF && r == 0xFF && g == 0xFF && b == 0xFF)) {
        s.hasDarkColor = true;
        s.darkColor = Color{r / 255.0f, g / 255.0f, b / 255.0f, 1};
      }
      s.attachmentName = stringRef();
      s.blendMode = BlendMode(in_.index(4, "blend mode"));
      d.slots.push_back(std::move(s));
    }
  }

  // Reads bone indexes for the three kinds of constraint. The bones are all loaded by then, so
  // each index is checked against the full list; repeated indexes are kept.
  std::vector<int> boneList(const char* what) {
    const size_t n = in_.count(1, what);
    std::vector<int> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(in_.index(data_->bones.size(), "constraint bone"));
    return out;
  }

  void readIk() {
    SkeletonData& d = *data_;
    const size_t n = in_.count(12, "IK constraints");
    d.ikConstraints.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      IkConstraintData c;
      c.name = name("IK constraint");
      c.order = int(in_.varint());
      if (v38_) c.skinRequired = in_.boolean();
      c.bones = boneList("IK bones");
      // The list itself may have any length that fits the data, so the limit for this kind of
      // constraint is checked separately.
      if (c.bones.empty() || c.bones.size() > 2) fail("an IK constraint needs 1 or 2 bones");
      c.target = in_.index(d.bones.size(), "IK target bone");
      c.mix = in_.real();
      // Only 3.8 stores softness; for 3.7 the field keeps its default and no bytes are consumed.
      if (v38_) c.softness = in_.real();
      c.bendDirection = in_.sbyte();
      c.compress = in_.boolean();
      c.stretch = in_.boolean();
      c.uniform = in_.boolean();
      d.ikConstraints.push_back(std::move(c));
    }
  }

  void readTransform() {
    SkeletonData& d = *data_;
    const size_t n = in_.count(45, "transform constraints");
    d.transformConstraints.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      TransformConstraintData c;
      c.name = name("transform constraint");
      c.order = int(in_.varint());
      if (v38_) c.skinRequired = in_.boolean();
      c.bones = boneList("transform bones");
      c.target = in_.index(d.bones.size(), "transform target bone");
      c.local = in_.boolean();
      c.relative = in_.boolean();
      c.offsetRotation = in_.real();
      // Of the offsets, only x and y are distances and get scaled. The four mixes are read as
      // stored.
      c.offsetX = in_.real() * scale_;
      c.offsetY = in_.real() * scale_;
      c.offsetScaleX = in_.real();
      c.offsetScaleY = in_.real();
      c.offsetShearY = in_.real();
      c.rotateMix = in_.real();
      c.translateMix = in_.real();
      c.scaleMix = in_.real();
      c.shearMix = in_.real();
      d.transformConstraints.push_back(std::move(c));
    }
  }

  void readPath() {
    SkeletonData& d = *data_;
    const size_t n = in_.count(26, "path constraints");
    d.pathConstraints.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      PathConstraintData c;
      c.name = name("path constraint");
      c.order = int(in_.varint());
      if (v38_) c.skinRequired = in_.boolean();
      c.bones = boneList("path bones");
      // The target of a path constraint is a slot, unlike the other two kinds, which target a
      // bone.
      c.target = in_.index(d.slots.size(), "path target slot");
      c.positionMode = PositionMode(in_.index(2, "position mode"));
      c.spacingMode = SpacingMode(in_.index(3, "spacing mode"));
      c.rotateMode = RotateMode(in_.index(3, "rotate mode"));
      c.offsetRotation = in_.real();
      c.position = in_.real();
      // A fixed position is a distance and follows the scale; otherwise it is left alone. With a
      // scale of 0.5, a fixed 100 becomes 50. The path timelines in readAnimation must apply the
      // same rule, or animated values won't fit these.
      if (c.positionMode == PositionMode::Fixed) c.position *= scale_;
      c.spacing = in_.real();
      // Spacing is a distance in every mode but Percent, so the test is the reverse of the one for
      // position.
      if (c.spacingMode != SpacingMode::Percent) c.spacing *= scale_;
      c.rotateMix = in_.real();
      c.translateMix = in_.real();
      d.pathConstraints.push_back(std::move(c));
    }
  }

  // ---- skins and attachments

  std::vector<int> indexList(size_t limit, const char* what) {
    const size_t n = in_.count(1, what);
    std::vector<int> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(in_.index(limit, what));
    return out;
  }

  void readSkins() {
    SkeletonData& d = *data_;
    // The default skin comes first and has no name in the data; a slot count of 0 means that there
    // is none. If present it takes index 0, which shifts the skins after it by one, and deform
    // timelines count it too.
    const size_t defaultSlots = in_.count(2, "default skin slots");
    if (defaultSlots > 0) {
      Skin& skin = addSkin("default");
      d.defaultSkin = &skin;
      readSkinSlots(skin, defaultSlots);
    }
    const size_t n = in_.count(2, "skins");
    d.skins.reserve(d.skins.size() + n);
    for (size_t i = 0; i < n; ++i) {
      if (v38_) {
        Skin& skin = addSkin(stringRef().value_or(""));
        // 3.8 lists the bones and constraints that belong to a skin before its slots. All four
        // lists must be read, even when empty, to reach the slot count.
        skin.bones = indexList(d.bones.size(), "skin bone");
        skin.ikConstraints = indexList(d.ikConstraints.size(), "skin IK constraint");
        skin.transformConstraints = indexList(d.transformConstraints.size(), "skin transform constraint");
        skin.pathConstraints = indexList(d.pathConstraints.size(), "skin path constraint");
        readSkinSlots(skin, in_.count(2, "skin slots"));
      } else {
        Skin& skin = addSkin(name("skin"));
        readSkinSlots(skin, in_.count(2, "skin slots"));
      }
    }
  }

  // Skins are allocated one by one and held by pointer, so the returned reference and defaultSkin
  // stay valid when the skins vector grows.
  Skin& addSkin(std::string skinName) {
    auto skin = std::make_unique<Skin>();
    skin->name = std::move(skinName);
    Skin& ref = *skin;
    data_->skins.push_back(std::move(skin));
    return ref;
  }

  void readSkinSlots(Skin& skin, size_t slotCount) {
    for (size_t i = 0; i < slotCount; ++i) {
      const int slot = in_.index(data_->slots.size(), "skin slot");
      const size_t n = in_.count(2, "attachments");
      for (size_t k = 0; k < n; ++k) {
        OptString key = stringRef();
        if (!key) fail("attachment without a key in skin " + quote(skin.name));
        const Place where{skin.name, data_->slots[size_t(slot)].name, *key};
        const Attachment* a = readAttachment(slot, *key, where);
        // The key is moved away only now, after readAttachment has used it as the fallback name
        // and in its messages.
        skin.setAttachment(slot, std::move(*key), a, v38_);
      }
    }
  }

  // Fills one of two layouts. Without weights, bones stays empty and vertices holds x and y per
  // vertex. With weights, bones holds for each vertex a bone count followed by the indexes, and
  // vertices holds x, y and weight for each of those bones. A vertex on two bones adds 3 ints and
  // 6 floats.
  void readVertices(VertexAttachment& a, size_t vertexCount) {
    a.worldVerticesLength = int(vertexCount * 2);
    if (!in_.boolean()) {
      // Checked before the resize, so a vertex count that the data can't back doesn't allocate
      // first.
      in_.need(vertexCount * 8);
      a.vertices.resize(vertexCount * 2);
      for (float& v : a.vertices) v = in_.real() * scale_;
      return;
    }
    a.bones.reserve(vertexCount * 3);
    a.vertices.reserve(vertexCount * 6);
    for (size_t i = 0; i < vertexCount; ++i) {
      // Each bone of a vertex takes at least 13 bytes: one for the index and 12 for x, y and
      // weight.
      const size_t n = in_.count(13, "vertex bones");
      a.bones.push_back(int(n));
      for (size_t k = 0; k < n; ++k) {
        a.bones.push_back(in_.index(data_->bones.size(), "vertex bone"));
        a.vertices.push_back(in_.real() * scale_);
        a.vertices.push_back(in_.real() * scale_);
        a.vertices.push_back(in_.real());
      }
    }
  }

  std::vector<uint16_t> shortArray(const char* what) {
    const size_t n = in_.count(2, what);
    std::vector<uint16_t> out(n);
    for (uint16_t& v : out) {
      // The high byte is read in its own statement because the operands of | have no fixed order
      // of evaluation. The bytes 01 2C then give 300.
      const uint8_t hi = in_.byte();
      v = uint16_t(hi << 8 | in_.byte());
    }
    return out;
  }

  // Reads the name and type common to all attachments, then the fields of that type. An absent
  // name falls back to the key in the skin, and for regions and meshes an absent path falls back
  // to that name.
  const Attachment* readAttachment(int slot, const std::string& key, const Place& where) {
    OptString nameOpt = stringRef();
    std::string attName = nameOpt ? std::move(*nameOpt) : key;
    const uint8_t type = in_.byte();
    switch (AttachmentType(type)) {
      case AttachmentType::Region: {
        auto* a = newAttachment<RegionAttachment>(*data_, attName);
        a->path = stringRef().value_or(attName);
        a->rotation = in_.real();
        a->x = in_.real() * scale_;
        a->y = in_.real() * scale_;
        a->scaleX = in_.real();
        a->scaleY = in_.real();
        a->width = in_.real() * scale_;
        a->height = in_.real() * scale_;
        a->color = in_.color();
        setRegion(loader_, *a, where);
        // Comes last, when the size, position and region it may depend on have been set.
        a->updateOffset();
        return a;
      }
      case AttachmentType::BoundingBox: {
        auto* a = newAttachment<BoundingBoxAttachment>(*data_, attName);
        readVertices(*a, in_.count(8, "vertices"));
        if (nonessential_) in_.skip(4);
        return a;
      }
      case AttachmentType::Mesh: {
        MeshAttachment* m = newMesh(*data_, attName, false);
        m->path = stringRef().value_or(attName);
        m->color = in_.color();
        // The same count sizes the texture coordinates and the vertices, so it is stored once.
        // Eight bytes is the size of one coordinate pair.
        const size_t vertexCount = in_.count(8, "mesh vertices");
        m->regionUVs.resize(vertexCount * 2);
        for (float& v : m->regionUVs) v = in_.real();
        m->triangles = shortArray("triangle indexes");
        readVertices(*m, vertexCount);
        m->hullLength = int(in_.varint());
        if (nonessential_) {
          m->edges = shortArray("edges");
          m->width = in_.real() * scale_;
          m->height = in_.real() * scale_;
        }
        // The mesh is checked as soon as its arrays are complete, before a region is assigned and
        // the texture coordinates are computed from it.
        checkMesh(*m, where);
        setRegion(loader_, *m, where);
        m->updateUVs(data_->spineVersion);
        return m;
      }
      case AttachmentType::LinkedMesh: {
        MeshAttachment* m = newMesh(*data_, attName, true);
        m->path = stringRef().value_or(attName);
        m->color = in_.color();
        OptString skin = stringRef();
        OptString parent = stringRef();
        // The skin may be absent and is handed on that way, but without a parent key there is
        // nothing to link to.
        if (!parent) fail("linked mesh without a parent (" + describe(where) + ")");
        const bool inheritDeform = in_.boolean();
        if (nonessential_) {
          m->width = in_.real() * scale_;
          m->height = in_.real() * scale_;
        }
        setRegion(loader_, *m, where);
        // This mesh has no vertices of its own in the data. The entry keeps what
        // resolveLinkedMeshes needs once all skins are known.
        linked_.push_back(LinkedMeshRef{m, std::move(skin), slot, std::move(*parent), inheritDeform});
        return m;
      }
      case AttachmentType::Path: {
        auto* a = newAttachment<PathAttachment>(*data_, attName);
        a->closed = in_.boolean();
        a->constantSpeed = in_.boolean();
        const size_t vertexCount = in_.count(8, "path vertices");
        readVertices(*a, vertexCount);
        // There is one length per three vertices, so 12 vertices bring 4 lengths. The data holds
        // no separate count for them.
        a->lengths.resize(vertexCount / 3);
        in_.need(a->lengths.size() * 4);
        for (float& l : a->lengths) l = in_.real() * scale_;
        if (nonessential_) in_.skip(4);
        return a;
      }
      case AttachmentType::Point: {
        auto* a = newAttachment<PointAttachment>(*data_, attName);
        a->rotation = in_.real();
        a->x = in_.real() * scale_;
        a->y = in_.real() * scale_;
        if (nonessential_) in_.skip(4);
        return a;
      }
      case AttachmentType::Clipping: {
        auto* a = newAttachment<ClippingAttachment>(*data_, attName);
        a->endSlot = in_.index(data_->slots.size(), "clipping end slot");
        readVertices(*a, in_.count(8, "clipping vertices"));
        if (nonessential_) in_.skip(4);
        return a;
      }
    }
    // A type byte outside the enum matches no case and arrives here, with the place named in the
    // message.
    fail("unknown attachment type " + std::to_string(type) + " (" + describe(where) + ")");
  }

  void readEvents() {
    SkeletonData& d = *data_;
    const size_t n = in_.count(8, "events");
    d.events.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      EventData e;
      OptString eventName = stringRef();
      if (!eventName) fail("event without a name");
      e.name = std::move(*eventName);
      e.intValue = in_.signedVarint();
      e.floatValue = in_.real();
      e.stringValue = in_.string();
      e.audioPath = in_.string();
      // Volume and balance follow only if the audio path is present. An empty path still counts as
      // present, and event frames in readAnimation test the same field to know whether they carry
      // these two values.
      if (e.audioPath) {
        e.volume = in_.real();
        e.balance = in_.real();
      }
      d.events.push_back(std::move(e));
    }
  }

  // ---- animations

  Timeline& newTimeline(Animation& anim, TimelineType type, int target, size_t frameCount) {
    Timeline& t = anim.timelines.emplace_back();
    t.type = type;
    t.target = target;
    t.frameCount = int(frameCount);
    t.frames.resize(frameCount * size_t(frameEntrySize(type)));
    return t;
  }

  void readCurve(Timeline& t, size_t frame) {
    // No curve is stored for the last frame, as nothing follows it. Reading a byte here would
    // shift all later data.
    if (frame + 1 >= size_t(t.frameCount)) return;
    switch (in_.byte()) {
      case 0: break;
      // Type 1 only sets a marker in the first value of the slot, while type 0 leaves the slot as
      // it was. Neither has further bytes.
      case 1: curveSlot(t, frame)[0] = 1; break;
      case 2: {
        const float cx1 = in_.real(), cy1 = in_.real(), cx2 = in_.real(), cy2 = in_.real();
        setBezier(curveSlot(t, frame), cx1, cy1, cx2, cy2);
        break;
      }
      default: fail("unknown curve type");
    }
  }

  // Frames of `floats` values (time included) followed by a curve but the last.
  void readCurveFrames(Timeline& t, int floats, const float* scales) {
    // Every value has its own factor in scales. Entry 0 belongs to the time and must be 1, or a
    // scaled skeleton would also change its speed.
    for (int i = 0; i < t.frameCount; ++i) {
      float* f = &t.frames[size_t(i) * size_t(floats)];
      for (int k = 0; k < floats; ++k) f[k] = in_.real() * scales[k];
      readCurve(t, size_t(i));
    }
  }

  // Reads eight sections in fixed order: slots, bones, the three kinds of constraint, deform, draw
  // order and events. Each begins with a count that is there even when it is 0.
  void readAnimation(std::string animName) {
    SkeletonData& d = *data_;
    Animation anim;
    anim.name = std::move(animName);
    auto& tl = anim.timelines;
    const float one[8] = {1, 1, 1, 1, 1, 1, 1, 1};

    // slots
    for (size_t n = in_.count(2, "slot timelines"), i = 0; i < n; ++i) {
      const int slot = in_.index(d.slots.size(), "timeline slot");
      for (size_t m = in_.count(2, "slot timelines"), j = 0; j < m; ++j) {
        const uint8_t type = in_.byte();
        switch (type) {
          case 0: {
            Timeline& t = newTimeline(anim, TimelineType::Attachment, slot, in_.count(5, "frames"));
            t.attachmentNames.reserve(size_t(t.frameCount));
            for (int f = 0; f < t.frameCount; ++f) {
              t.frames[size_t(f)] = in_.real();
              t.attachmentNames.push_back(stringRef());
            }
            break;
          }
          case 1: {
            Timeline& t = newTimeline(anim, TimelineType::Color, slot, in_.count(8, "frames"));
            for (int f = 0; f < t.frameCount; ++f) {
              float* v = &t.frames[size_t(f) * 5];
              v[0] = in_.real();
              const Color c = in_.color();
              v[1] = c.r, v[2] = c.g, v[3] = c.b, v[4] = c.a;
              readCurve(t, size_t(f));
            }
            break;
          }
          case 2: {
            Timeline& t = newTimeline(anim, TimelineType::TwoColor, slot, in_.count(12, "frames"));
            for (int f = 0; f < t.frameCount; ++f) {
              float* v = &t.frames[size_t(f) * 8];
              v[0] = in_.real();
              const Color c = in_.color();
              v[1] = c.r, v[2] = c.g, v[3] = c.b, v[4] = c.a;
              // The dark colour starts with a byte that isn't used, as in readSlots. A frame holds
              // time, four light and three dark values, hence the step of 8.
              in_.byte();
              v[5] = in_.byte() / 255.0f;
              v[6] = in_.byte() / 255.0f;
              v[7] = in_.byte() / 255.0f;
              readCurve(t, size_t(f));
            }
            break;
          }
          default: fail("unknown slot timeline type " + std::to_string(type));
        }
      }
    }

    // bones
    for (size_t n = in_.count(2, "bone timelines"), i = 0; i < n; ++i) {
      const int bone = in_.index(d.bones.size(), "timeline bone");
      for (size_t m = in_.count(2, "bone timelines"), j = 0; j < m; ++j) {
        const uint8_t type = in_.byte();
        if (type > 3) fail("unknown bone timeline type " + std::to_string(type));
        const TimelineType tt = type == 0 ? TimelineType::Rotate
                                : type == 1 ? TimelineType::Translate
                                : type == 2 ? TimelineType::Scale
                                            : TimelineType::Shear;
        const int floats = frameEntrySize(tt);
        // The minimum includes the curve byte, which the last frame lacks. A complete file still
        // passes, since the counts of the later sections always follow and make up for the missing
        // byte.
        Timeline& t = newTimeline(anim, tt, bone, in_.count(size_t(floats) * 4 + 1, "frames"));
        const float translate[3] = {1, scale_, scale_};
        readCurveFrames(t, floats, tt == TimelineType::Translate ? translate : one);
      }
    }

    // IK
    for (size_t n = in_.count(2, "IK timelines"), i = 0; i < n; ++i) {
      const int index = in_.index(d.ikConstraints.size(), "timeline IK constraint");
      // Three floats, three single bytes and a curve make 16 bytes in 3.8; 3.7 has no softness,
      // which leaves 12.
      Timeline& t = newTimeline(anim, TimelineType::IkConstraint, index, in_.count(v38_ ? 16 : 12, "frames"));
      for (int f = 0; f < t.frameCount; ++f) {
        float* v = &t.frames[size_t(f) * 6];
        v[0] = in_.real();
        v[1] = in_.real();
        // 3.7 frames get a softness of 0, so both versions share one layout of six values.
        v[2] = v38_ ? in_.real() : 0.0f;
        v[3] = in_.sbyte();
        v[4] = in_.boolean() ? 1.0f : 0.0f;
        v[5] = in_.boolean() ? 1.0f : 0.0f;
        readCurve(t, size_t(f));
      }
    }

    // transform constraints
    for (size_t n = in_.count(2, "transform timelines"), i = 0; i < n; ++i) {
      const int index = in_.index(d.transformConstraints.size(), "timeline transform constraint");
      Timeline& t = newTimeline(anim, TimelineType::TransformConstraint, index, in_.count(21, "frames"));
      readCurveFrames(t, 5, one);
    }

    // path constraints
    for (size_t n = in_.count(2, "path timelines"), i = 0; i < n; ++i) {
      const int index = in_.index(d.pathConstraints.size(), "timeline path constraint");
      const PathConstraintData& pc = d.pathConstraints[size_t(index)];
      for (size_t m = in_.count(2, "path timelines"), j = 0; j < m; ++j) {
        const uint8_t type = in_.byte();
        if (type > 2) fail("unknown path timeline type " + std::to_string(type));
        if (type == 2) {
          Timeline& t = newTimeline(anim, TimelineType::PathConstraintMix, index, in_.count(13, "frames"));
          readCurveFrames(t, 3, one);
          continue;
        }
        const bool position = type == 0;
        // Repeats the rule of readPath, so that animated positions and spacings have the same unit
        // as those of the constraint.
        const bool scaled = position ? pc.positionMode == PositionMode::Fixed : pc.spacingMode != SpacingMode::Percent;
        Timeline& t = newTimeline(anim, position ? TimelineType::PathConstraintPosition : TimelineType::PathConstraintSpacing,
                                  index, in_.count(9, "frames"));
        const float scales[2] = {1, scaled ? scale_ : 1.0f};
        readCurveFrames(t, 2, scales);
      }
    }

    // deform
    for (size_t n = in_.count(2, "deform skins"), i = 0; i < n; ++i) {
      const int skinIndex = in_.index(d.skins.size(), "deform skin");
      const Skin& skin = *d.skins[size_t(skinIndex)];
      for (size_t m = in_.count(2, "deform slots"), j = 0; j < m; ++j) {
        const int slot = in_.index(d.slots.size(), "deform slot");
        for (size_t k = 0, kn = in_.count(2, "deform attachments"); k < kn; ++k) {
          OptString key = stringRef();
          const Attachment* a = key ? skin.getAttachment(slot, *key) : nullptr;
          if (!a) fail("deform attachment not found: " + quote(key.value_or("")) + " (animation " + quote(anim.name) + ")");
          if (!a->isVertexAttachment()) fail("deform of an attachment without vertices: " + quote(*key));
          // The cast relies on the isVertexAttachment test just above.
          const auto& va = static_cast<const VertexAttachment&>(*a);
          Timeline& t = newTimeline(anim, TimelineType::Deform, slot, in_.count(5, "frames"));
          t.attachment = &va;
          t.skin = skinIndex;
          t.deformLength = deformLength(va);
          const size_t len = size_t(t.deformLength);
          // A frame without offsets takes about 6 bytes but expands to the full length. With 2000
          // floats and 100 frames, some 600 bytes become 800,000, so the budget is charged before
          // the memory is taken.
          budget_.charge(size_t(t.frameCount) * len * sizeof(float));
          t.deformVertices.assign(size_t(t.frameCount) * len, 0.0f);
          for (int f = 0; f < t.frameCount; ++f) {
            t.frames[size_t(f)] = in_.real();
            float* out = t.deformVertices.data() + size_t(f) * len;
            // Despite its name this is the number of floats stored, not a position. When it is 0,
            // no start follows.
            const uint32_t end = in_.varint();
            if (end > 0) {
              const uint32_t start = in_.varint();
              // Testing start first keeps len - start from wrapping below zero. With a length of 8
              // and a start of 6, a count of 2 passes and 3 fails. Floats outside the run keep the
              // zeros from assign.
              if (start > len || end > len - start) fail("deform vertices out of range (" + quote(*key) + ")");
              in_.need(size_t(end) * 4);
              for (uint32_t v = start; v < start + end; ++v) out[v] = in_.real() * scale_;
            }
            completeDeformFrame(va, out, end > 0);
            readCurve(t, size_t(f));
          }
        }
      }
    }

    // draw order
    if (const size_t frames = in_.count(5, "draw order frames"); frames > 0) {
      // A frame with a single offset can expand to one int per slot, so the full size is charged
      // up front.
      budget_.charge(frames * d.slots.size() * sizeof(int));
      Timeline& t = newTimeline(anim, TimelineType::DrawOrder, -1, frames);
      t.drawOrders.reserve(frames);
      std::vector<std::pair<int, int>> offsets;
      for (size_t f = 0; f < frames; ++f) {
        t.frames[f] = in_.real();
        const size_t n = in_.count(2, "draw order offsets");
        offsets.clear();
        for (size_t i = 0; i < n; ++i) {
          const int slot = in_.index(d.slots.size(), "draw order slot");
          // Offsets can be negative and are stored as plain 32-bit values, not zigzag: five bytes
          // that decode to FFFFFFFF mean -1.
          offsets.emplace_back(slot, int32_t(in_.varint()));
        }
        // A frame without offsets is stored as an empty list and not as a written-out order, so
        // readers of drawOrders must handle both.
        if (n == 0)
          t.drawOrders.emplace_back();
        else
          t.drawOrders.push_back(buildDrawOrder(int(d.slots.size()), offsets));
      }
    }

    // events
    if (const size_t frames = in_.count(11, "event frames"); frames > 0) {
      Timeline& t = newTimeline(anim, TimelineType::Event, -1, frames);
      t.events.reserve(frames);
      for (size_t f = 0; f < frames; ++f) {
        Event e;
        e.time = in_.real();
        const EventData& ed = d.events[size_t(in_.index(d.events.size(), "event"))];
        // Points into d.events, which is complete and no longer grows. Moving the unique_ptr out
        // of read() doesn't move the vector, so the pointer stays valid.
        e.data = &ed;
        e.intValue = in_.signedVarint();
        e.floatValue = in_.real();
        // The flag tells whether the frame has its own string, which may itself be absent;
        // otherwise the event's string is copied. That copy costs one byte of input, hence the
        // charge below.
        e.stringValue = in_.boolean() ? in_.string() : ed.stringValue;
        if (e.stringValue) budget_.charge(e.stringValue->size());
        if (ed.audioPath) {
          e.volume = in_.real();
          e.balance = in_.real();
        }
        t.frames[f] = e.time;
        t.events.push_back(std::move(e));
      }
    }

    // Timelines without frames could never apply.
    std::erase_if(tl, [](const Timeline& t) { return t.frameCount == 0; });
    finishAnimation(anim);
    d.animations.push_back(std::move(anim));
  }

  AttachmentLoader& loader_;
  float scale_;
  Input in_;
  ExpansionBudget budget_;
  std::unique_ptr<SkeletonData> data_;
  // Filled by readAttachment and used up once in read(), after the last skin.
  std::vector<LinkedMeshRef> linked_;
  bool v38_ = true;
  bool nonessential_ = false;
};

}  // namespace

// loader_ takes its pointer from ownLoader_, which works because the class declares ownLoader_
// first and members are initialised in that order.
SkeletonBinary::SkeletonBinary(const Atlas& atlas)
    : ownLoader_(std::make_unique<AtlasAttachmentLoader>(atlas)), loader_(ownLoader_.get()) {}

SkeletonBinary::~SkeletonBinary() = default;

std::unique_ptr<SkeletonData> SkeletonBinary::readSkeletonData(const uint8_t* data, size_t length,
                                                               std::string_view fileName) {
  error_.clear();
  // Created outside the try block so that the handler can still ask for the offset. That offset is
  // where reading stopped, which may lie just after the bad value.
  BinaryReader reader(*loader_, scale, data, length);
  try {
    return reader.read();
  } catch (const ReadError& e) {
    error_ = std::string(fileName) + ": " + e.message + " (at byte " + std::to_string(reader.offset()) + ")";
  } catch (const std::bad_alloc&) {
    error_ = std::string(fileName) + ": out of memory";
  }
  return nullptr;
}

}  // namespace kspine
