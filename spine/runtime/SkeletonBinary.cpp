// One reader for the binary layouts of every line. 3.7 and 3.8 start with the hash as a
// string, 4.x with 8 raw hash bytes; after the header the sections come in the same order,
// the records growing fields from line to line (4.2 packs optional ones behind flag
// bytes). Animations differ most: 3.x stores one curve per frame, 4.x one per value in
// absolute points, with more timeline kinds.
#include "SkeletonBinary.h"

#include <algorithm>

#include "BinaryInput.h"
#include "SkeletonReading.h"

namespace kspine {

using namespace detail;

namespace {

using T = TimelineType;

// 4.x exports start with 8 raw hash bytes and then the version ("4.2.22"); 3.x ones
// with the hash as a string.
bool HasHeader4(const uint8_t* data, size_t length) {
  // Twelve bytes cover the 8 hash bytes, the length byte and the three version characters tested
  // at the end, so the reads of data[8] to data[11] stay inside the input whatever the length byte
  // says.
  if (length < 12) return false;
  const size_t n = data[8];  // the version's varint length + 1
  // A length byte of 0 stands for no string and 1 for an empty one, so a version needs at least 2.
  // For "4.2.22" the byte is 7 and the version ends at 9 + 7 - 1 = 15 bytes, which the input must
  // hold.
  if (n < 2 || n > 32 || 9 + n - 1 > length) return false;
  return data[9] == '4' && data[10] == '.' && data[11] >= '0' && data[11] <= '9';
}

// What the lines call the parts of an attachment timeline in messages: 3.x only keys
// deform there, 4.x deform and sequences.
struct AttachmentTimelineTexts {
  // The members are filled by position in the two tables below, so their order matters. They point
  // at string literals and need no owner; notFound ends in a colon and a space because the quoted
  // key is appended to it.
  const char *skins, *skin, *slots, *slot, *attachments, *notFound;
};
constexpr AttachmentTimelineTexts kDeformTexts3{"deform skins", "deform skin", "deform slots",
                                                "deform slot",  "deform attachments", "deform attachment not found: "};
constexpr AttachmentTimelineTexts kAttachmentTexts4{"attachment timeline skins", "attachment timeline skin",
                                                    "attachment timeline slots", "attachment timeline slot",
                                                    "attachment timelines",      "attachment not found: "};

// Reads one skeleton front to back from an Input that the caller owns. ReadHeader fixes the line
// flags that the later section readers branch on, and the records carry no lengths, so a field
// read or skipped for the wrong line shifts everything after it. Indexes are checked against the
// lists read so far, which ties the code to the order of the sections. Bad input leaves by an
// exception thrown through Read; the half-built data belongs to the reader and goes with it.
class BinaryReader {
 public:
  // The budget starts from the bytes left before anything is read, so what the data may expand to
  // is tied to the size of the file. It is charged where a few bytes of input can ask for much
  // more memory.
  BinaryReader(AttachmentLoader& loader, float scale, Input& in, bool header4)
      : loader_(loader), scale_(scale), in_(in), budget_(in.Remaining()), header4_(header4) {}

  // Bones come before slots and constraints, and these before skins, because each later section
  // refers to the earlier ones by index. Animations come last: they look up attachments in the
  // skins and keep pointers into the events.
  std::unique_ptr<SkeletonData> Read() {
    data_ = std::make_unique<SkeletonData>();
    SkeletonData& d = *data_;
    ReadHeader();
    ReadBones();
    ReadSlots();
    ReadIk();
    ReadTransform();
    ReadPath();
    if (v42_) ReadPhysics();
    ReadSkins();
    // Linked meshes wait until the last skin is read, since a parent may sit in a skin that comes
    // later. They must be resolved before the animations, whose deform timelines take their frame
    // length from the attachment.
    ResolveLinkedMeshes(d, linked_, budget_);
    ReadEvents();
    const size_t n = in_.Count(2, "animations");
    d.animations.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      std::string name = Name("animation");
      if (v4_)
        ReadAnimation4(std::move(name));
      else
        ReadAnimation3(std::move(name));
    }
    // data_ is a member, so it has to be moved explicitly; the reader holds no skeleton
    // afterwards.
    return std::move(data_);
  }

 private:
  // Has to run first: it settles the line, whether nonessential fields are present and the string
  // table, and the other readers depend on these three.
  void ReadHeader() {
    SkeletonData& d = *data_;
    if (header4_) {
      in_.Need(8);
      uint8_t hash[8];
      for (uint8_t& b : hash) b = in_.Byte();
      d.hash = Base64(hash);
      d.version = in_.String();
      const std::optional<SpineVersion> line = d.version ? LineOfVersion(*d.version) : std::nullopt;
      // A 4.x header must name a line that can be read. The dereference below relies on
      // RefuseVersion not returning.
      if (!line) RefuseVersion(d.version.value_or(""));
      d.spineVersion = *line;
    } else {
      d.hash = in_.String();
      // An empty hash or version string in a 3.x header counts as absent, the same as a null one.
      if (d.hash && d.hash->empty()) d.hash.reset();
      d.version = in_.String();
      if (d.version && d.version->empty()) d.version.reset();
      // Without a version the spineVersion that SkeletonData starts with stays in force, and the
      // check below is skipped as there is nothing to compare.
      if (d.version) d.spineVersion = LineToRead(*d.version);
    }
    // The layout was guessed from the raw bytes before the version was parsed. If the two
    // disagree, the fields already read came from the wrong places, so reading stops here rather
    // than going on out of step.
    if (d.version && IsV4(d.spineVersion) != header4_)
      Fail("the skeleton says version " + Quote(*d.version) + " but its header is laid out as in " +
           (header4_ ? "4.x" : "3.x") + " exports");
    // Cached once because the flags are tested for nearly each record. Exactly one of v37_, v40_,
    // v41_ and v42_ can be true; with all four false the line is 3.8 as far as this reader goes.
    v37_ = d.spineVersion == SpineVersion::V37;
    v4_ = IsV4(d.spineVersion);
    v40_ = d.spineVersion == SpineVersion::V40;
    v41_ = d.spineVersion == SpineVersion::V41;
    v42_ = d.spineVersion == SpineVersion::V42;
    if (!v37_) {
      d.x = in_.Real();
      d.y = in_.Real();
    }
    d.width = in_.Real();
    d.height = in_.Real();
    if (v42_) d.referenceScale = Scaled();
    // Remembered for the whole read: bones, slots, skins, attachments and meshes carry extra
    // editor fields when it is set, and these must be consumed even where their values are
    // dropped.
    nonessential_ = in_.Boolean();
    if (nonessential_) {
      in_.Real();    // fps
      in_.String();  // images path
      in_.String();  // audio path
    }
    if (!v37_) {
      const size_t n = in_.Count(1, "strings");
      d.strings.reserve(n);
      // A null entry is stored as an empty string instead of being left out, so that the positions
      // still match the indexes StringRef reads.
      for (size_t i = 0; i < n; ++i) d.strings.push_back(in_.String().value_or(""));
    }
  }

  // The JSON export writes the same 8 bytes as unpadded base64.
  static std::string Base64(const uint8_t (&b)[8]) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The accumulator is never cleared: old bits move out at the top, and the mask by 63 picks the
    // six wanted. At most 12 bits are pending at a time, so 32 are plenty.
    uint32_t acc = 0;
    int bits = 0;
    for (uint8_t byte : b) {
      acc = acc << 8 | byte;
      bits += 8;
      while (bits >= 6) out += kDigits[(acc >> (bits -= 6)) & 63];
    }
    // Eight bytes are 64 bits: ten digits take 60, and the 4 left over are shifted up by 2 to make
    // an eleventh digit. No padding signs follow.
    if (bits > 0) out += kDigits[(acc << (6 - bits)) & 63];
    return out;
  }

  // 3.8 and later name many strings by their index in the string table; 3.7 writes them inline.
  OptString StringRef() {
    if (v37_) return in_.String();
    // The stored number is the index plus one: 0 means no string, 1 the first entry of the table.
    // The range check can therefore subtract 1 without wrapping.
    const uint32_t i = in_.Varint();
    if (i == 0) return std::nullopt;
    if (i - 1 >= data_->strings.size()) Fail("string index " + std::to_string(i) + " out of range");
    const std::string& s = data_->strings[i - 1];
    // The file holds the string once, but each reference makes a copy, so one or two bytes of
    // input can cost the length of a long string. The copy is charged for that reason.
    budget_.Charge(s.size());
    return s;
  }

  // For names that have to be there: a null string fails with `what` in the message, while an
  // empty one is accepted.
  std::string Name(const char* what) {
    OptString s = in_.String();
    if (!s) Fail(std::string(what) + " without a name");
    return std::move(*s);
  }

  // Forced inline, as Input's reads are: it runs for most numbers of a file.
  [[gnu::always_inline]] float Scaled() { return in_.Real() * scale_; }

  // A float when `present`, else 0: how 4.2 leaves out default values.
  float Optional(bool present, float scale = 1) { return present ? in_.Real() * scale : 0.0f; }

  // `indexWhat` names a bad index in the message, `what` a bad count.
  std::vector<int> IndexList(size_t limit, const char* what, const char* indexWhat = nullptr) {
    // An entry takes at least one byte, which is the bound Count gets. An empty list is allowed
    // here; a caller that needs entries, such as ReadIk, checks for itself.
    const size_t n = in_.Count(1, what);
    std::vector<int> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(in_.Index(limit, indexWhat ? indexWhat : what));
    return out;
  }
  // Both lines read the same list and differ only in the messages: 4.x uses one text for a bad
  // count and a bad index, 3.x has a separate text for the index.
  std::vector<int> ConstraintBones(const char* bones4, const char* bones3) {
    return v4_ ? IndexList(data_->bones.size(), bones4) : IndexList(data_->bones.size(), bones3, "constraint bone");
  }

  void ReadBones() {
    SkeletonData& d = *data_;
    // The smallest bone is the root, which stores no parent: one byte for the name, eight floats
    // and one byte for the transform mode make 34. The skin flag brings it to 35 in 4.x; 3.8 has
    // the flag as well, and 34 still holds as a lower bound.
    const size_t n = in_.Count(v4_ ? 35 : 34, "bones");
    if (n == 0) Fail("the skeleton has no bones");
    d.bones.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      BoneData b;
      // The index equals the position in d.bones, which is what parents, slots and constraints
      // refer to. Bone 0 has no parent field in the file and keeps the default.
      b.index = int(i);
      b.name = Name("bone");
      // Parents come first, so an index at or above this bone's is forward or cyclic.
      if (i > 0) b.parent = in_.Index(i, "parent bone");
      b.rotation = in_.Real();
      b.x = Scaled();
      b.y = Scaled();
      b.scaleX = in_.Real();
      b.scaleY = in_.Real();
      b.shearX = in_.Real();
      b.shearY = in_.Real();
      b.length = Scaled();
      if (v4_) {
        const uint32_t mode = in_.Varint();
        // 4.2 refuses an unknown mode, while 4.0 and 4.1 fall back to Normal on the next line.
        // Mode 7 thus fails in a 4.2 file and reads as Normal in a 4.1 one.
        if (v42_ && mode > 4) Fail("inherit mode " + std::to_string(mode) + " out of range");
        b.transformMode = mode <= 4 ? TransformMode(mode) : TransformMode::Normal;
      } else {
        // 3.x takes the same five modes, but a number of 5 or more is an error there and has no
        // fallback.
        b.transformMode = TransformMode(in_.Index(5, "transform mode"));
      }
      if (!v37_) b.skinRequired = in_.Boolean();
      if (nonessential_) {
        in_.Skip(4);  // colour
        if (v42_) {
          in_.String();   // icon
          in_.Boolean();  // visible
        }
      }
      d.bones.push_back(std::move(b));
    }
  }

  void ReadSlots() {
    SkeletonData& d = *data_;
    const size_t n = in_.Count(11, "slots");
    d.slots.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      SlotData s;
      s.index = int(i);
      s.name = Name("slot");
      s.bone = in_.Index(d.bones.size(), "slot bone");
      s.color = in_.ReadColor();
      in_.Need(4);
      // The bytes come in the order a, r, g, b, and four times 0xFF means that the slot has no
      // dark colour. White as a real dark colour is told apart by its first byte: 00 FF FF FF sets
      // hasDarkColor. Separate declarators are evaluated left to right, which keeps the byte
      // order.
      const uint8_t a = in_.Byte(), r = in_.Byte(), g = in_.Byte(), b = in_.Byte();
      if (!(a == 0xFF && r == 0xFF && g == 0xFF && b == 0xFF)) {
        s.hasDarkColor = true;
        // The stored first byte serves only the test above; the alpha kept is always 1.
        s.darkColor = Color{r / 255.0f, g / 255.0f, b / 255.0f, 1};
      }
      // May be null, for a slot that names no attachment in the setup pose.
      s.attachmentName = StringRef();
      s.blendMode = BlendMode(in_.Index(4, "blend mode"));
      if (v42_ && nonessential_) in_.Boolean();  // visible
      d.slots.push_back(std::move(s));
    }
  }

  // Every constraint opens with its name and order; `read` takes the rest of the record.
  template <class Data, class F>
  void ReadConstraints(std::vector<Data>& out, size_t minBytes, const char* plural, const char* kind, F&& read) {
    // minBytes is the least a record of this kind takes in the file, so that the count can be
    // checked against the input before room is reserved for it.
    const size_t n = in_.Count(minBytes, plural);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      Data c;
      c.name = Name(kind);
      // The order number is only stored; the constraints stay in file order, because skins and
      // timelines refer to them by their position in the list.
      c.order = int(in_.Varint());
      read(c);
      out.push_back(std::move(c));
    }
  }

  // 4.2 moves the flag into the record's flag byte.
  bool SkinRequiredByte() { return !v37_ && !v42_ && in_.Boolean(); }

  void ReadIk() {
    SkeletonData& d = *data_;
    ReadConstraints(d.ikConstraints, v4_ ? 6 : 12, "IK constraints", "IK constraint", [&](IkConstraintData& c) {
      // Reads nothing in 3.7 and 4.2. In 4.2 the value comes from the flag byte further down and
      // overwrites this one.
      c.skinRequired = SkinRequiredByte();
      c.bones = ConstraintBones("IK bone", "IK bones");
      if (c.bones.empty() || c.bones.size() > 2) Fail("an IK constraint needs 1 or 2 bones");
      c.target = in_.Index(d.bones.size(), "IK target bone");
      if (v42_) {
        // The mix takes two bits: without 32 it is 0, with 32 alone it is 1, and with 32 and 64 a
        // float follows. Flags of 34 (32 + 2) give a mix of 1 and a bend direction of 1 and read
        // no more bytes. The mix comes before the softness in the file, so the order of these two
        // lines counts.
        const uint8_t flags = in_.Byte();
        c.skinRequired = flags & 1;
        c.bendDirection = flags & 2 ? 1 : -1;
        c.compress = flags & 4;
        c.stretch = flags & 8;
        c.uniform = flags & 16;
        c.mix = flags & 32 ? (flags & 64 ? in_.Real() : 1.0f) : 0.0f;
        c.softness = flags & 128 ? Scaled() : 0.0f;
        return;
      }
      c.mix = in_.Real();
      // 3.7 stores no softness at all, so nothing may be read for it there or the bend direction
      // would be taken from the wrong byte.
      if (v4_)
        c.softness = Scaled();
      else if (!v37_)
        c.softness = in_.Real();
      // A signed byte holds the direction itself, where 4.2 has a single bit for plus or minus 1.
      c.bendDirection = in_.Sbyte();
      c.compress = in_.Boolean();
      c.stretch = in_.Boolean();
      c.uniform = in_.Boolean();
    });
  }

  void ReadTransform() {
    SkeletonData& d = *data_;
    ReadConstraints(d.transformConstraints, v4_ ? 5 : 45, "transform constraints", "transform constraint",
                    [&](TransformConstraintData& c) {
                      c.skinRequired = SkinRequiredByte();
                      c.bones = ConstraintBones("transform bone", "transform bones");
                      c.target = in_.Index(d.bones.size(), "transform target bone");
                      if (v42_)
                        ReadTransformFlagged(c);
                      else
                        ReadTransformPlain(c);
                    });
  }

  // The floats follow in the order of the flag bits, and the second flag byte comes only after the
  // floats of the first, so the two cannot be read together. With a = 24 (8 + 16) just the
  // rotation and the x offset are in the file, and the other offsets of this byte become 0. Only x
  // and y are lengths and take the scale.
  void ReadTransformFlagged(TransformConstraintData& c) {
    const uint8_t a = in_.Byte();
    c.skinRequired = a & 1;
    c.local = a & 2;
    c.relative = a & 4;
    c.offsetRotation = Optional(a & 8);
    c.offsetX = Optional(a & 16, scale_);
    c.offsetY = Optional(a & 32, scale_);
    c.offsetScaleX = Optional(a & 64);
    c.offsetScaleY = Optional(a & 128);
    const uint8_t b = in_.Byte();
    c.offsetShearY = Optional(b & 1);
    // A mix whose bit is clear is 0 here, unlike in the IK and physics records, where a clear bit
    // can stand for 1.
    c.rotateMix = Optional(b & 2);
    c.translateMix = Optional(b & 4);
    c.mixY = Optional(b & 8);
    c.scaleMix = Optional(b & 16);
    c.mixScaleY = Optional(b & 32);
    c.shearMix = Optional(b & 64);
  }

  // Before 4.2 every field is written; 3.x has one mix for x and y and one for both scales.
  void ReadTransformPlain(TransformConstraintData& c) {
    c.local = in_.Boolean();
    c.relative = in_.Boolean();
    c.offsetRotation = in_.Real();
    c.offsetX = Scaled();
    c.offsetY = Scaled();
    c.offsetScaleX = in_.Real();
    c.offsetScaleY = in_.Real();
    c.offsetShearY = in_.Real();
    c.rotateMix = in_.Real();
    c.translateMix = in_.Real();
    // The 3.x copies need the mix on the line before, so translateMix and scaleMix have to be read
    // first. After this, code that applies the constraint can treat the lines alike.
    c.mixY = v4_ ? in_.Real() : c.translateMix;
    c.scaleMix = in_.Real();
    c.mixScaleY = v4_ ? in_.Real() : c.scaleMix;
    c.shearMix = in_.Real();
  }

  void ReadPath() {
    SkeletonData& d = *data_;
    ReadConstraints(d.pathConstraints, v4_ ? 20 : 26, "path constraints", "path constraint", [&](PathConstraintData& c) {
      // Path records keep a separate byte for this flag in 4.2 too, which is why SkinRequiredByte,
      // which skips 4.2, does not fit here.
      if (!v37_) c.skinRequired = in_.Boolean();
      c.bones = ConstraintBones("path bone", "path bones");
      c.target = in_.Index(d.slots.size(), "path target slot");
      uint32_t rotate = 0;
      if (v42_) {
        // Example: 149 is 10010101 in binary. Bit 0 gives position mode 1, the next two bits
        // spacing mode 2, the two after these rotate mode 2, and the top bit says that an offset
        // rotation follows. Two bits can also hold 3, so the rotate mode still needs the check
        // below.
        const uint8_t flags = in_.Byte();
        c.positionMode = PositionMode(flags & 1);
        c.spacingMode = SpacingMode((flags >> 1) & 3);
        rotate = (flags >> 3) & 3;
        c.offsetRotation = Optional(flags & 128);
      } else {
        c.positionMode = PositionMode(in_.Index(2, "position mode"));
        c.spacingMode = SpacingMode(in_.Index(v4_ ? 4 : 3, "spacing mode"));
        // The 3.x index is checked as it is read. The 4.x varint is taken unchecked and tested
        // after the offset, so that an error is reported at the later byte position.
        rotate = v4_ ? in_.Varint() : uint32_t(in_.Index(3, "rotate mode"));
        c.offsetRotation = in_.Real();
      }
      // Checked once the record's offset is read, where 4.x reports it.
      if (rotate > 2) Fail("rotate mode " + std::to_string(rotate) + " out of range");
      c.rotateMode = RotateMode(rotate);
      c.position = in_.Real();
      // A Fixed position is a distance along the path and follows the load scale; otherwise the
      // number is a proportion and must stay as it is.
      if (c.positionMode == PositionMode::Fixed) c.position *= scale_;
      c.spacing = in_.Real();
      // The same split for spacing: Length and Fixed are distances. The timeline readers apply the
      // same two rules, so that keyed values and setup values share one unit.
      if (c.spacingMode == SpacingMode::Length || c.spacingMode == SpacingMode::Fixed) c.spacing *= scale_;
      c.rotateMix = in_.Real();
      c.translateMix = in_.Real();
      // 3.x has one translate mix for both axes, and y copies the one just read.
      c.mixY = v4_ ? in_.Real() : c.translateMix;
    });
  }

  void ReadPhysics() {
    SkeletonData& d = *data_;
    ReadConstraints(d.physicsConstraints, 25, "physics constraints", "physics constraint", [&](PhysicsConstraintData& c) {
      c.bone = in_.Index(d.bones.size(), "physics bone");
      // The bits cover fields that lie apart: 2 to 32 stand for floats that follow at once, 64 for
      // the limit and 128 for the inverse mass, which comes only after the damping. The reads must
      // keep this order.
      const uint8_t a = in_.Byte();
      c.skinRequired = a & 1;
      c.x = Optional(a & 2);
      c.y = Optional(a & 4);
      c.rotate = Optional(a & 8);
      c.scaleX = Optional(a & 16);
      c.shearX = Optional(a & 32);
      // The default limit is scaled like a stored one: at a load scale of 0.5 it becomes 2500.
      c.limit = (a & 64 ? in_.Real() : 5000.0f) * scale_;
      const uint8_t fps = in_.Byte();
      // Zero is refused because the step is the reciprocal. A byte of 60 gives a step of 1/60
      // second, and 255 is the finest that can be stored.
      if (fps == 0) Fail("physics steps per second must be at least 1 (physics constraint " + Quote(c.name) + ")");
      c.step = 1.0f / float(fps);
      c.inertia = in_.Real();
      c.strength = in_.Real();
      c.damping = in_.Real();
      c.massInverse = a & 128 ? in_.Real() : 1.0f;
      c.wind = in_.Real();
      c.gravity = in_.Real();
      // A second flag byte follows the floats. Its low seven bits are plain switches, and the top
      // bit says whether a mix is stored; without it the mix is 1.
      const uint8_t b = in_.Byte();
      c.inertiaGlobal = b & 1;
      c.strengthGlobal = b & 2;
      c.dampingGlobal = b & 4;
      c.massGlobal = b & 8;
      c.windGlobal = b & 16;
      c.gravityGlobal = b & 32;
      c.mixGlobal = b & 64;
      c.mix = b & 128 ? in_.Real() : 1.0f;
    });
  }

  // ---- skins and attachments

  void ReadSkins() {
    SkeletonData& d = *data_;
    // The default skin comes first and stores no name and no lists of bones or constraints. A
    // count of 0 means there is none, and defaultSkin is left as it was.
    const size_t defaultSlots = in_.Count(2, "default skin slots");
    if (defaultSlots > 0) {
      Skin& skin = AddSkin("default");
      d.defaultSkin = &skin;
      ReadSkinSlots(skin, defaultSlots);
    }
    const size_t n = in_.Count(v4_ ? 5 : 2, "skins");
    // Reserving may move the vector's storage, but the elements are owning pointers to the skins,
    // so defaultSkin still points at its skin.
    d.skins.reserve(d.skins.size() + n);
    for (size_t i = 0; i < n; ++i) {
      // 3.7 and 4.2 write the name inline and fail when it is missing; the lines between take it
      // from the string table and turn a missing one into an empty name.
      Skin& skin = AddSkin(v37_ || v42_ ? Name("skin") : StringRef().value_or(""));
      if (v42_ && nonessential_) in_.Skip(4);  // colour
      if (!v37_) {
        // These lists are checked against constraint lists that are complete by now. Their order
        // is that of the file, with the physics list last and in 4.2 only.
        skin.bones = IndexList(d.bones.size(), "skin bone");
        skin.ikConstraints = IndexList(d.ikConstraints.size(), "skin IK constraint");
        skin.transformConstraints = IndexList(d.transformConstraints.size(), "skin transform constraint");
        skin.pathConstraints = IndexList(d.pathConstraints.size(), "skin path constraint");
        if (v42_) skin.physicsConstraints = IndexList(d.physicsConstraints.size(), "skin physics constraint");
      }
      ReadSkinSlots(skin, in_.Count(2, "skin slots"));
    }
  }

  // The skin lives on the heap, so the returned reference outlasts later growth of the list. Its
  // position in the list is the number that attachment timelines use, with the default skin at 0
  // when there is one.
  Skin& AddSkin(std::string skinName) {
    auto skin = std::make_unique<Skin>();
    skin->name = std::move(skinName);
    Skin& ref = *skin;
    data_->skins.push_back(std::move(skin));
    return ref;
  }

  // An attachment is filed under its slot and its key. The key can differ from the attachment's
  // own name: ReadAttachment takes the key as the name when the record has none of its own.
  void ReadSkinSlots(Skin& skin, size_t slotCount) {
    for (size_t i = 0; i < slotCount; ++i) {
      const int slot = in_.Index(data_->slots.size(), "skin slot");
      const size_t n = in_.Count(2, "attachments");
      for (size_t k = 0; k < n; ++k) {
        OptString key = StringRef();
        if (!key) Fail("attachment without a key in skin " + Quote(skin.name));
        const Place where{skin.name, data_->slots[size_t(slot)].name, *key};
        const Attachment* a = ReadAttachment(slot, *key, where);
        // The key is moved only now, because `where` and ReadAttachment still needed it above.
        skin.SetAttachment(slot, std::move(*key), a, !v37_);
      }
    }
  }

  // Plain x, y pairs or per vertex its bones with x, y, weight each.
  void ReadVertices(VertexAttachment& a, bool weighted, size_t vertexCount) {
    // Counts floats, two per vertex, whether or not the vertices are weighted; the size of
    // `vertices` differs from it for weighted ones.
    a.worldVerticesLength = int(vertexCount * 2);
    if (!weighted) {
      // An unweighted vertex is two floats, 8 bytes. Asking for all of them first means a short
      // file fails before the vector is sized.
      in_.Need(vertexCount * 8);
      a.vertices.resize(vertexCount * 2);
      for (float& v : a.vertices) v = Scaled();
      return;
    }
    // Room for two bones per vertex as an estimate: one count and two indexes in `bones`, two
    // times x, y and weight in `vertices`. More bones just make the vectors grow.
    a.bones.reserve(vertexCount * 3);
    a.vertices.reserve(vertexCount * 6);
    for (size_t i = 0; i < vertexCount; ++i) {
      const size_t n = in_.Count(13, "vertex bones");
      // `bones` mixes counts and indexes: a vertex tied to bones 4 and 7 adds 2, 4, 7 there and
      // six floats to `vertices`. Readers have to walk both lists together from the start. The
      // weight is a proportion and is not scaled.
      a.bones.push_back(int(n));
      for (size_t k = 0; k < n; ++k) {
        a.bones.push_back(in_.Index(data_->bones.size(), "vertex bone"));
        a.vertices.push_back(Scaled());
        a.vertices.push_back(Scaled());
        a.vertices.push_back(in_.Real());
      }
    }
  }
  // The vertex count, then the list; before 4.2 the data says whether it is weighted,
  // 4.2 says so in the attachment's flags.
  void ReadVertices(VertexAttachment& a, const char* what, std::optional<bool> weightedFlag) {
    // The count gets a statement of its own because it precedes the weighted byte in the file, and
    // the order in which call arguments are evaluated is not fixed.
    const size_t count = in_.Count(8, what);
    ReadVertices(a, weightedFlag ? *weightedFlag : in_.Boolean(), count);
  }

  uint16_t Short() {
    // High byte first. It needs its own statement, since the operands of | may be evaluated in
    // either order; the bytes 01 02 give 258.
    const uint8_t hi = in_.Byte();
    return uint16_t(hi << 8 | in_.Byte());
  }
  // 3.x index lists: counted shorts, checked with the mesh as a whole.
  std::vector<uint16_t> ShortArray(const char* what) {
    std::vector<uint16_t> out(in_.Count(2, what));
    for (uint16_t& v : out) v = Short();
    return out;
  }
  std::vector<uint16_t> Indexes(size_t n, size_t limit, const char* what) {
    // Charged before the vector is allocated, because the count may be derived, as for the
    // triangles of a 4.2 mesh, and not backed by bytes that were already checked.
    budget_.Charge(n * 2);
    std::vector<uint16_t> out(n);
    for (uint16_t& v : out) {
      // 4.2 stores an index as a varint and 4.0 and 4.1 as two bytes, so both are compared as
      // 32-bit numbers with the limit before being narrowed to 16 bits.
      const uint32_t i = v42_ ? in_.Varint() : Short();
      if (i >= limit) Fail(std::string(what) + " " + std::to_string(i) + " out of range");
      v = uint16_t(i);
    }
    return out;
  }
  std::vector<uint16_t> CountedIndexes(size_t limit, const char* what, const char* what3) {
    if (!v4_) return ShortArray(what3);
    return Indexes(in_.Count(v42_ ? 1 : 2, what), limit, what);
  }

  std::unique_ptr<Sequence> ReadSequence(bool present, const std::string& path, const Place& where) {
    if (!present) return nullptr;
    auto seq = std::make_unique<Sequence>();
    const uint32_t count = in_.Varint();
    // At least one frame is needed, or the count - 1 used below as the highest setup index would
    // wrap around.
    if (count < 1 || count > (1u << 16)) Fail("a sequence needs 1 to 65536 frames (" + Describe(where) + ")");
    seq->start = int32_t(in_.Varint());
    // Clamped to a small number of digits instead of refused; the setup index on the next line is
    // likewise pulled back to the last frame, so with 8 frames a stored 12 becomes 7.
    seq->digits = int(std::min<uint32_t>(in_.Varint(), 32));
    seq->setupIndex = int(std::min<uint32_t>(in_.Varint(), count - 1));
    // Numbered in reading order from a counter in the skeleton data, so that no two sequences of
    // one skeleton share an id.
    seq->id = data_->sequenceCount++;
    // A few bytes of input can ask for 65536 region pointers, 512 KiB with 8-byte pointers, so the
    // list is charged before it is allocated.
    budget_.Charge(size_t(count) * sizeof(void*));
    seq->regions.resize(count);
    ResolveSequence(loader_, *seq, path, where);
    return seq;
  }
  // 4.1 flags a sequence after the record's fields.
  std::unique_ptr<Sequence> ReadTrailingSequence(const std::string& path, const Place& where) {
    // No byte is read outside 4.1: the older lines have no sequences here, and 4.2 has flagged its
    // own before the fields.
    return v41_ ? ReadSequence(in_.Boolean(), path, where) : nullptr;
  }

  template <class A>
  void PlaceRegion(A& a, const Place& where) {
    // An attachment with a sequence shows the region of its setup frame; any other has its region
    // looked up by the loader. Path and sequence must therefore be set before this is called.
    if (a.sequence)
      SetRegion(a, SetupRegion(*a.sequence));
    else
      SetRegion(loader_, a, where);
  }

  void SkipColor() {
    if (nonessential_) in_.Skip(4);
  }

  // 4.2 flags which of the path, the colour and the sequence follow.
  template <class A>
  void ReadPathColorSequence(A& a, const std::string& attName, uint8_t flags, const Place& where) {
    // The path has to be settled before the sequence, which finds its regions through it. Without
    // bit 32 the colour keeps the value the attachment was created with.
    a.path = flags & 16 ? StringRef().value_or(attName) : attName;
    if (flags & 32) a.color = in_.ReadColor();
    a.sequence = ReadSequence(flags & 64, a.path, where);
  }

  const Attachment* ReadAttachment(int slot, const std::string& key, const Place& where) {
    uint8_t flags = 0;
    // The key is the fallback for the name, and the name in turn is the fallback for the path.
    std::string attName = key;
    if (v42_) {
      // 4.2 puts the flags before the name, since bit 8 says whether a name follows; earlier lines
      // write the name reference first and then a plain type byte.
      flags = in_.Byte();
      if (flags & 8) attName = StringRef().value_or(key);
    } else {
      attName = StringRef().value_or(key);
      flags = in_.Byte();
    }
    // In 4.2 the low three bits are the type and bit 8 the name, and the upper four mean something
    // else for each type. Flags of 26 (16 + 8 + 2) are type 2 with a name of its own and bit 16
    // left for that type to read.
    const int type = v42_ ? flags & 7 : flags;
    // `bit` is false before 4.2, where the whole byte is the type. `weighted` returns no value
    // there, which makes ReadVertices take the flag from the data.
    const auto bit = [&](int b) { return v42_ && (flags & b); };
    const auto weighted = [&](int b) { return v42_ ? std::optional<bool>(flags & b) : std::nullopt; };
    switch (AttachmentType(type)) {
      case AttachmentType::Region: {
        auto* a = NewAttachment<RegionAttachment>(*data_, attName);
        if (v42_) {
          ReadPathColorSequence(*a, attName, flags, where);
          a->rotation = Optional(bit(128));
        } else {
          a->path = StringRef().value_or(attName);
          a->rotation = in_.Real();
        }
        a->x = Scaled();
        a->y = Scaled();
        a->scaleX = in_.Real();
        a->scaleY = in_.Real();
        a->width = Scaled();
        a->height = Scaled();
        // Before 4.2 the colour follows the size, and 4.1 puts the sequence after it. The region
        // can only be placed after this point, and UpdateOffset comes last, when size, scale and
        // region are all set.
        if (!v42_) {
          a->color = in_.ReadColor();
          a->sequence = ReadTrailingSequence(a->path, where);
        }
        PlaceRegion(*a, where);
        a->UpdateOffset();
        return a;
      }
      case AttachmentType::BoundingBox: {
        auto* a = NewAttachment<BoundingBoxAttachment>(*data_, attName);
        ReadVertices(*a, "vertices", weighted(16));
        SkipColor();
        return a;
      }
      case AttachmentType::Mesh: {
        MeshAttachment* m = NewMesh(*data_, attName, false);
        if (v42_)
          ReadMesh42(*m, attName, flags, where);
        else
          ReadMesh(*m, attName, where);
        // The mesh is checked before its UVs are computed. For 3.x this is the first range check
        // of its triangle indexes, which ShortArray takes as they come.
        CheckMesh(*m, where);
        PlaceRegion(*m, where);
        m->UpdateUVs(data_->spineVersion);
        return m;
      }
      case AttachmentType::LinkedMesh: {
        MeshAttachment* m = NewMesh(*data_, attName, true);
        // The parent's skin is known by index in 4.2 and by name before that. Both start out
        // unset, and each line fills in its own.
        LinkedMeshRef ref{m, -1, std::nullopt, slot, {}, true};
        if (v42_) {
          ReadPathColorSequence(*m, attName, flags, where);
          ref.inheritDeform = bit(128);
          // Capped so that the conversion to int cannot turn a huge number negative, where -1
          // means that no index was given.
          ref.skinIndex = int(std::min<uint32_t>(in_.Varint(), 1u << 30));
        } else {
          m->path = StringRef().value_or(attName);
          m->color = in_.ReadColor();
          ref.skin = StringRef();
        }
        OptString parent = StringRef();
        if (!parent) Fail("linked mesh without a parent (" + Describe(where) + ")");
        ref.parent = std::move(*parent);
        // 4.2 has taken both from the flags already; earlier lines store them after the parent.
        if (!v42_) {
          ref.inheritDeform = in_.Boolean();
          m->sequence = ReadTrailingSequence(m->path, where);
        }
        if (nonessential_) {
          m->width = Scaled();
          m->height = Scaled();
        }
        PlaceRegion(*m, where);
        // The record has no vertices, UVs or triangles, so the mesh stays incomplete until
        // ResolveLinkedMeshes has run. That is also why UpdateUVs is not called here as it is for
        // a plain mesh.
        linked_.push_back(std::move(ref));
        return m;
      }
      case AttachmentType::Path: {
        auto* a = NewAttachment<PathAttachment>(*data_, attName);
        a->closed = v42_ ? bit(16) : in_.Boolean();
        a->constantSpeed = v42_ ? bit(32) : in_.Boolean();
        const size_t vertexCount = in_.Count(8, "path vertices");
        ReadVertices(*a, v42_ ? bit(64) : in_.Boolean(), vertexCount);
        // One length is stored for three vertices: 9 vertices are followed by 3 floats. The
        // lengths are distances, hence the scale.
        a->lengths.resize(vertexCount / 3);
        in_.Need(a->lengths.size() * 4);
        for (float& l : a->lengths) l = Scaled();
        SkipColor();
        return a;
      }
      case AttachmentType::Point: {
        auto* a = NewAttachment<PointAttachment>(*data_, attName);
        a->rotation = in_.Real();
        a->x = Scaled();
        a->y = Scaled();
        SkipColor();
        return a;
      }
      case AttachmentType::Clipping: {
        auto* a = NewAttachment<ClippingAttachment>(*data_, attName);
        a->endSlot = in_.Index(data_->slots.size(), "clipping end slot");
        ReadVertices(*a, v4_ ? "vertices" : "clipping vertices", weighted(16));
        SkipColor();
        return a;
      }
    }
    // Reached for a type that no case handles, since each case returns. Fail has to throw, as
    // there is nothing to return here.
    Fail("unknown attachment type " + std::to_string(type) + " (" + Describe(where) + ")");
  }

  // The single vertex count serves both the UVs and the vertices, which is why the overload taking
  // a count is called. UVs and triangles come before the vertices here; 4.2 writes the vertices
  // first.
  void ReadMesh(MeshAttachment& m, const std::string& attName, const Place& where) {
    m.path = StringRef().value_or(attName);
    m.color = in_.ReadColor();
    const size_t vertexCount = in_.Count(8, "mesh vertices");
    ReadUVs(m, vertexCount);
    m.triangles = CountedIndexes(vertexCount, "mesh triangle index", "triangle indexes");
    ReadVertices(m, in_.Boolean(), vertexCount);
    m.hullLength = int(in_.Varint());
    m.sequence = ReadTrailingSequence(m.path, where);
    if (nonessential_) {
      m.edges = CountedIndexes(65536, "mesh edge index", "edges");
      m.width = Scaled();
      m.height = Scaled();
    }
  }

  void ReadMesh42(MeshAttachment& m, const std::string& attName, uint8_t flags, const Place& where) {
    ReadPathColorSequence(m, attName, flags, where);
    const uint32_t hull = in_.Varint();
    const size_t vertexCount = in_.Count(8, "mesh vertices");
    ReadVertices(m, flags & 128, vertexCount);
    ReadUVs(m, vertexCount);
    // The triangle count follows from the hull and the inner vertices.
    const long long triangles = (long long)(vertexCount * 2) - hull - 2;
    // Two triangles come from a plain quad: 4 vertices with a hull of 4 give 8 - 4 - 2 = 2. One
    // inner vertex more gives 10 - 4 - 2 = 4. The sum is signed so that a hull too large for the
    // vertices shows as a negative number instead of wrapping.
    if (hull > vertexCount || triangles < 0) Fail("mesh hull does not fit its vertices (" + Describe(where) + ")");
    m.triangles = Indexes(size_t(triangles) * 3, vertexCount, "mesh triangle index");
    m.hullLength = int(hull);
    if (nonessential_) {
      m.edges = Indexes(in_.Count(1, "edges"), 65536, "mesh edge index");
      m.width = in_.Real();
      m.height = in_.Real();
    }
  }

  void ReadUVs(MeshAttachment& m, size_t vertexCount) {
    // 4.x checks the whole list first; 3.x reports the end where the data runs out.
    if (v4_) in_.Need(vertexCount * 8);
    m.regionUVs.resize(vertexCount * 2);
    for (float& v : m.regionUVs) v = in_.Real();
  }

  void ReadEvents() {
    SkeletonData& d = *data_;
    const size_t n = in_.Count(8, "events");
    d.events.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      EventData e;
      // 4.2 writes event names inline again, as 3.7 does; the lines between use the string table.
      OptString eventName = v42_ ? in_.String() : StringRef();
      if (!eventName) Fail("event without a name");
      e.name = std::move(*eventName);
      e.intValue = in_.SignedVarint();
      e.floatValue = in_.Real();
      e.stringValue = in_.String();
      e.audioPath = in_.String();
      // Volume and balance are in the file only when there is an audio path. ReadEventTimeline
      // repeats this test on the same event, and the two must agree or the keys are read out of
      // step.
      if (e.audioPath) {
        e.volume = in_.Real();
        e.balance = in_.Real();
      }
      d.events.push_back(std::move(e));
    }
  }

  // ---- animations, the parts every line shares

  // `beziers` (4.x): the count the file declares, which sizes the curve table once.
  // Flattened so that the table set-up is not left to calls the compiler would not inline
  // in a reader this large.
  [[gnu::flatten]] Timeline& NewTimeline(Animation& anim, TimelineType type, int target, size_t frameCount,
                                         int beziers = 0) {
    // 3.x lets a timeline without frames through, and ReadAnimation3 drops it at the end. For 4.x
    // it is an error, which lets ReadDeformTimeline write to frame 0 without asking.
    if (!v4_) return AddTimeline(anim, type, target, frameCount, data_->spineVersion);
    if (frameCount == 0) Fail("a timeline without frames");
    Timeline& t = AddTimeline(anim, type, target, frameCount, data_->spineVersion);
    // The table holds one entry per frame and then kBezierSize4 floats for each bezier. This only
    // reserves room; InitCurves4 sets the entries that SetStepped4 and the bezier calls change
    // later.
    if (LayoutOf(type, data_->spineVersion).curves) {
      // Each bezier takes 16 bytes of the file, which bounds what a hostile count reserves.
      t.curves.reserve(frameCount + std::min(size_t(beziers), in_.Remaining() / 16) * kBezierSize4);
      InitCurves4(t);
    }
    // The reference leads into the animation's list of timelines, so it is good only until the
    // next one is added. Callers fill a timeline completely before they start another.
    return t;
  }

  // Timelines of one kind of target: per target its index, then its timelines, each
  // opening with its type byte.
  template <class F>
  void ForEachTargetTimeline(const char* timelines, size_t targets, const char* target, F&& read) {
    for (size_t n = in_.Count(2, timelines), i = 0; i < n; ++i) {
      const int index = in_.Index(targets, target);
      // Nothing in the file says how long a timeline is, so `read` has to consume exactly the rest
      // of it, or fail.
      for (size_t m = in_.Count(2, timelines), j = 0; j < m; ++j) read(index, in_.Byte());
    }
  }

  // Timelines keyed per skin, slot and attachment (by its key in the skin); `read` takes
  // the timeline from its first byte.
  template <class F>
  void ForEachAttachmentTimeline(const AttachmentTimelineTexts& texts, const std::string& where, F&& read) {
    const SkeletonData& d = *data_;
    for (size_t n = in_.Count(2, texts.skins), i = 0; i < n; ++i) {
      // The number counts positions in d.skins, the default skin included when there is one.
      const int skinIndex = in_.Index(d.skins.size(), texts.skin);
      const Skin& skin = *d.skins[size_t(skinIndex)];
      for (size_t m = in_.Count(2, texts.slots), j = 0; j < m; ++j) {
        const int slot = in_.Index(d.slots.size(), texts.slot);
        for (size_t k = 0, kn = in_.Count(2, texts.attachments); k < kn; ++k) {
          OptString key = StringRef();
          // The attachment is looked up in the skin the timeline names. A missing key and an
          // unknown one both end in the same message, with a missing key shown as an empty name.
          const Attachment* a = key ? skin.GetAttachment(slot, *key) : nullptr;
          if (!a) Fail(texts.notFound + Quote(key.value_or("")) + " (" + where + ")");
          read(*a, *key, slot, skinIndex);
        }
      }
    }
  }

  // Deform frames start zeroed, hold the stored values at their offset and then take
  // their final form.
  const VertexAttachment& StartDeform(Timeline& t, const Attachment& a, int skinIndex) {
    // The cast is valid only for attachments with vertices; both callers test IsVertexAttachment
    // before they get here.
    const auto& va = static_cast<const VertexAttachment&>(a);
    t.attachment = &va;
    t.skin = skinIndex;
    t.deformLength = DeformLength(va);
    const size_t len = size_t(t.deformLength);
    // Frames are stored in full, although the file may give a frame as a single zero byte. 100
    // frames of 200 floats take 80000 bytes, so the block is charged first.
    budget_.Charge(size_t(t.frameCount) * len * sizeof(float));
    t.deformVertices.assign(size_t(t.frameCount) * len, 0.0f);
    return va;
  }
  // `name`: what a message calls the attachment.
  void ReadDeformFrame(const VertexAttachment& va, Timeline& t, int frame, const std::string& name) {
    const size_t len = size_t(t.deformLength);
    float* out = t.deformVertices.data() + size_t(frame) * len;
    // A count of 0 means that the frame stores no values and no start either.
    const uint32_t count = in_.Varint();
    if (count > 0) {
      const uint32_t start = in_.Varint();
      // start is compared first so that len - start cannot wrap. With 8 floats and a start of 6, a
      // count of 2 fits and a count of 3 fails. After this start + count is at most len, so the
      // loop stays inside the frame.
      if (start > len || count > len - start) Fail("deform vertices out of range (" + Quote(name) + ")");
      in_.Need(size_t(count) * 4);
      for (uint32_t v = start; v < start + count; ++v) out[v] = Scaled();
    }
    CompleteDeformFrame(va, out, count > 0);
  }

  void ReadEventTimeline(Animation& anim) {
    const SkeletonData& d = *data_;
    const size_t frames = in_.Count(v4_ ? 7 : 11, "event frames");
    // The count is in the file even when there are no events. Leaving here keeps an empty timeline
    // out of the animation and away from NewTimeline, which refuses one in 4.x.
    if (frames == 0) return;
    Timeline& t = NewTimeline(anim, T::Event, -1, frames);
    t.events.reserve(frames);
    for (size_t f = 0; f < frames; ++f) {
      Event e;
      e.time = in_.Real();
      const EventData& ed = d.events[size_t(in_.Index(d.events.size(), "event"))];
      // The pointer stays valid because d.events was completed before the first animation and does
      // not grow any more.
      e.data = &ed;
      e.intValue = in_.SignedVarint();
      e.floatValue = in_.Real();
      if (v42_) {
        e.stringValue = in_.String();
        // In 4.2 a null string means the event's own. Earlier lines put a flag in front, and a
        // flagged string is taken as it is, null included.
        if (!e.stringValue) e.stringValue = ed.stringValue;
      } else {
        e.stringValue = in_.Boolean() ? in_.String() : ed.stringValue;
      }
      // Many keys can copy the same default text, which the file stores only once, so each copy is
      // charged.
      if (e.stringValue) budget_.Charge(e.stringValue->size());
      if (ed.audioPath) {
        e.volume = in_.Real();
        e.balance = in_.Real();
      }
      // The time is kept in the event and in the frame table as well, so this timeline has its
      // times where the others have them. Both lists must stay the same length.
      t.Frame(int(f))[0] = e.time;
      t.events.push_back(std::move(e));
    }
  }

  void ReadDrawOrderTimeline(Animation& anim) {
    const SkeletonData& d = *data_;
    const size_t frames = in_.Count(5, "draw order frames");
    if (frames == 0) return;
    // A frame without moves takes five bytes, but one with a single move grows to a full list of
    // slots. 10 frames of 50 slots are charged as 500 ints.
    budget_.Charge(frames * d.slots.size() * sizeof(int));
    Timeline& t = AddTimeline(anim, T::DrawOrder, -1, frames, d.spineVersion);
    t.drawOrders.reserve(frames);
    std::vector<std::pair<int, int>> offsets;
    for (size_t f = 0; f < frames; ++f) {
      t.Frame(int(f))[0] = in_.Real();
      const size_t n = in_.Count(2, "draw order offsets");
      offsets.clear();
      for (size_t i = 0; i < n; ++i) {
        const int slot = in_.Index(d.slots.size(), "draw order slot");
        // The offset is signed: the varint's 32 bits are reinterpreted, so 0xFFFFFFFF becomes -1.
        offsets.emplace_back(slot, int32_t(in_.Varint()));
      }
      // A frame without offsets gets an empty order in place of a full list, which keeps
      // drawOrders in step with the frame times.
      if (n == 0)
        t.drawOrders.emplace_back();
      else
        t.drawOrders.push_back(BuildDrawOrder(int(d.slots.size()), offsets));
    }
  }

  bool PathSpacingScaled(const PathConstraintData& pc) const {
    return pc.spacingMode == SpacingMode::Length || pc.spacingMode == SpacingMode::Fixed;
  }

  // ---- 3.x animations: one curve per frame, normalised

  void ReadCurve3(Timeline& t, size_t frame) {
    // The last frame has no segment after it and no curve byte in the file, so reading one would
    // swallow the start of the next record.
    if (frame + 1 >= size_t(t.frameCount)) return;
    switch (in_.Byte()) {
      case 0: break;
      // A first number of 1 marks the segment as stepped; type 0 leaves the slot as it was set up.
      case 1: CurveSlot(t, frame)[0] = 1; break;
      case 2: {
        // Read into variables first because call arguments have no fixed order of evaluation,
        // while declarators run left to right.
        const float cx1 = in_.Real(), cy1 = in_.Real(), cx2 = in_.Real(), cy2 = in_.Real();
        SetBezier(CurveSlot(t, frame), cx1, cy1, cx2, cy2);
        break;
      }
      default: Fail("unknown curve type");
    }
  }

  // Frames of `entries` numbers (time included), each but the last followed by a curve;
  // colour channels are bytes.
  void ReadCurveFrames3(Timeline& t, const float* scales) {
    // `scales` needs one number per entry, with the first for the time. Callers pass 1 there so
    // that the load scale does not stretch the animation.
    for (int i = 0; i < t.frameCount; ++i) {
      float* f = t.Frame(i);
      for (int k = 0; k < t.entries; ++k) f[k] = in_.Real() * scales[k];
      ReadCurve3(t, size_t(i));
    }
  }
  void ReadColorFrames3(Timeline& t, bool dark) {
    for (int f = 0; f < t.frameCount; ++f) {
      float* v = t.Frame(f);
      v[0] = in_.Real();
      const Color c = in_.ReadColor();
      v[1] = c.r, v[2] = c.g, v[3] = c.b, v[4] = c.a;
      if (dark) {
        // The dark colour is stored as four bytes, like in the slots, and its first byte is not
        // used.
        in_.Byte();
        v[5] = in_.Byte() / 255.0f;
        v[6] = in_.Byte() / 255.0f;
        v[7] = in_.Byte() / 255.0f;
      }
      ReadCurve3(t, size_t(f));
    }
  }

  void ReadAnimation3(std::string animName) {
    SkeletonData& d = *data_;
    Animation anim;
    anim.name = std::move(animName);
    const std::string where = "animation " + Quote(anim.name);
    const float one[8] = {1, 1, 1, 1, 1, 1, 1, 1};

    ForEachTargetTimeline("slot timelines", d.slots.size(), "timeline slot", [&](int slot, uint8_t type) {
      if (type == 0) {
        Timeline& t = NewTimeline(anim, T::Attachment, slot, in_.Count(5, "frames"));
        ReadAttachmentFrames(t);
      } else if (type == 1 || type == 2) {
        Timeline& t = NewTimeline(anim, type == 1 ? T::Color : T::TwoColor, slot, in_.Count(type == 1 ? 8 : 12, "frames"));
        ReadColorFrames3(t, type == 2);
      } else {
        Fail("unknown slot timeline type " + std::to_string(type));
      }
    });

    ForEachTargetTimeline("bone timelines", d.bones.size(), "timeline bone", [&](int bone, uint8_t type) {
      // The type byte is the index into this table, so the order of the entries is part of the
      // file format.
      static constexpr T kinds[] = {T::Rotate, T::Translate, T::Scale, T::Shear};
      if (type > 3) Fail("unknown bone timeline type " + std::to_string(type));
      const T kind = kinds[type];
      const int floats = LayoutOf(kind, d.spineVersion).entries;
      Timeline& t = NewTimeline(anim, kind, bone, in_.Count(size_t(floats) * 4 + 1, "frames"));
      const float translate[3] = {1, scale_, scale_};
      ReadCurveFrames3(t, kind == T::Translate ? translate : one);
    });

    for (size_t n = in_.Count(2, "IK timelines"), i = 0; i < n; ++i) {
      const int index = in_.Index(d.ikConstraints.size(), "timeline IK constraint");
      // A frame is time, mix, a signed byte, two flags and a curve byte: 4 + 4 + 1 + 2 + 1 = 12.
      // The softness of 3.8 adds 4.
      Timeline& t = NewTimeline(anim, T::IkConstraint, index, in_.Count(v37_ ? 12 : 16, "frames"));
      for (int f = 0; f < t.frameCount; ++f) {
        float* v = t.Frame(f);
        v[0] = in_.Real();
        v[1] = in_.Real();
        // 3.7 frames get a softness of 0, so that the frame layout is the same for both lines.
        v[2] = v37_ ? 0.0f : in_.Real();
        v[3] = in_.Sbyte();
        v[4] = in_.Boolean() ? 1.0f : 0.0f;
        v[5] = in_.Boolean() ? 1.0f : 0.0f;
        ReadCurve3(t, size_t(f));
      }
    }

    for (size_t n = in_.Count(2, "transform timelines"), i = 0; i < n; ++i) {
      const int index = in_.Index(d.transformConstraints.size(), "timeline transform constraint");
      Timeline& t = NewTimeline(anim, T::TransformConstraint, index, in_.Count(21, "frames"));
      ReadCurveFrames3(t, one);
    }

    ForEachTargetTimeline("path timelines", d.pathConstraints.size(), "timeline path constraint",
                          [&](int index, uint8_t type) {
                            const PathConstraintData& pc = d.pathConstraints[size_t(index)];
                            if (type > 2) Fail("unknown path timeline type " + std::to_string(type));
                            if (type == 2) {
                              Timeline& t = NewTimeline(anim, T::PathConstraintMix, index, in_.Count(13, "frames"));
                              ReadCurveFrames3(t, one);
                              return;
                            }
                            const bool position = type == 0;
                            // Keys are scaled under the same conditions as the setup values in
                            // ReadPath; otherwise a keyed distance and the setup distance would be
                            // in different units.
                            const bool scaled = position ? pc.positionMode == PositionMode::Fixed : PathSpacingScaled(pc);
                            Timeline& t = NewTimeline(anim, position ? T::PathConstraintPosition : T::PathConstraintSpacing,
                                                      index, in_.Count(9, "frames"));
                            const float scales[2] = {1, scaled ? scale_ : 1.0f};
                            ReadCurveFrames3(t, scales);
                          });

    ForEachAttachmentTimeline(kDeformTexts3, where, [&](const Attachment& a, const std::string& key, int slot,
                                                        int skinIndex) {
      // Tested before StartDeform, which casts without asking.
      if (!a.IsVertexAttachment()) Fail("deform of an attachment without vertices: " + Quote(key));
      Timeline& t = NewTimeline(anim, T::Deform, slot, in_.Count(5, "frames"));
      const VertexAttachment& va = StartDeform(t, a, skinIndex);
      for (int f = 0; f < t.frameCount; ++f) {
        t.frames[size_t(f)] = in_.Real();
        ReadDeformFrame(va, t, f, key);
        ReadCurve3(t, size_t(f));
      }
    });

    ReadDrawOrderTimeline(anim);
    ReadEventTimeline(anim);

    // Timelines without frames could never apply.
    std::erase_if(anim.timelines, [](const Timeline& t) { return t.frameCount == 0; });
    FinishAnimation(anim, d.spineVersion);
    d.animations.push_back(std::move(anim));
  }

  void ReadAttachmentFrames(Timeline& t) {
    // One name per frame. A null name is kept as a key of its own, for a slot that is emptied at
    // that time.
    t.attachmentNames.reserve(size_t(t.frameCount));
    for (int f = 0; f < t.frameCount; ++f) {
      t.Frame(f)[0] = in_.Real();
      t.attachmentNames.push_back(StringRef());
    }
  }

  // ---- 4.x animations: per-value curves in absolute points, more timeline kinds

  // The curve code stored with frame `k` shapes the segment from frame k - 1 to k.
  void ReadCurve4(Timeline& t, int k, const float* scales, int& beziers) {
    // Codes other than 1 and 2 change nothing, so the segment keeps what InitCurves4 gave it.
    // Callers pass k of 1 or more, because the segment changed is k - 1.
    const uint8_t code = in_.Byte();
    if (code == 1) {
      SetStepped4(t, k - 1);
    } else if (code == 2) {
      ReadBeziers(t, k, scales, beziers);
    }
  }

  void ReadBeziers(Timeline& t, int k, const float* scales, int& beziers) {
    const int values = LayoutOf(t.type, data_->spineVersion).values;
    // Each curved segment uses one bezier per value. With two values and 6 declared beziers three
    // segments can be curved; a fourth brings the count to -2 and fails.
    if ((beziers -= values) < 0) Fail("more curves than the timeline declares");
    budget_.Charge(size_t(values) * kBezierSize4 * sizeof(float));
    // Both end points go into the curve, so the time and the curved values of frame k must be in
    // the table before this is called.
    const float* f0 = t.Frame(k - 1);
    const float* f1 = t.Frame(k);
    for (int j = 0; j < values; ++j) {
      float c[4];
      in_.Reals(c, 4);
      // The control points alternate time and value. Only the values are scaled, with the same
      // factor as the frame's value, so that the curve meets the keys at both ends.
      AddBezier4(t, k - 1, j, f0[0], f0[1 + j], c[0], c[1] * scales[j], c[2], c[3] * scales[j], f1[0], f1[1 + j]);
    }
  }

  // The frame count and the declared bezier count open every 4.x curve timeline.
  Timeline& NewCurveTimeline4(Animation& anim, TimelineType type, int target, size_t minFrameBytes, int& beziers) {
    const size_t frames = in_.Count(minFrameBytes, "frames");
    // The cap keeps the number positive as an int. It is a declared figure: NewTimeline limits
    // what it may reserve, and ReadBeziers counts it down.
    beziers = int(std::min<uint32_t>(in_.Varint(), 1u << 30));
    return NewTimeline(anim, type, target, frames, beziers);
  }

  // Frames of `values` numbers after the time, each but the first followed by the curve
  // leading to it; values are multiplied by `scale` (curve points too). Colour channels
  // are bytes. A flag rather than a reader function: the read of every value stays inline.
  void ReadCurveTimeline(Animation& anim, TimelineType type, int target, float scale = 1, bool colorBytes = false) {
    int beziers = 0;
    Timeline& t = NewCurveTimeline4(anim, type, target, 5, beziers);
    const int values = t.entries - 1;
    // Seven is the most values a frame has here: a two-colour frame holds four channels of light
    // and three of dark.
    float scales[7];
    std::fill(scales, scales + 7, scale);
    for (int k = 0; k < t.frameCount; ++k) {
      float* f = t.Frame(k);
      f[0] = in_.Real();
      for (int j = 0; j < values; ++j) f[1 + j] = (colorBytes ? in_.Byte() / 255.0f : in_.Real()) * scale;
      if (k > 0) ReadCurve4(t, k, scales, beziers);
    }
  }

  // A timeline of frames that hold only a time and `read`'s values.
  template <class F>
  void ReadDiscreteTimeline(Animation& anim, TimelineType type, int target, size_t minFrameBytes, F&& read) {
    // These frames have no curve code between them. `read` gets the frame with its time already
    // set and fills the entries from 1 on.
    Timeline& t = NewTimeline(anim, type, target, in_.Count(minFrameBytes, "frames"));
    for (int f = 0; f < t.frameCount; ++f) {
      t.Frame(f)[0] = in_.Real();
      read(t.Frame(f));
    }
  }

  void ReadAnimation4(std::string animName) {
    SkeletonData& d = *data_;
    Animation anim;
    anim.name = std::move(animName);
    const std::string where = "animation " + Quote(anim.name);
    // The declared timeline count sizes the list once (each timeline takes a few bytes).
    anim.timelines.reserve(std::min<size_t>(in_.Varint(), in_.Remaining() / 4));

    ForEachTargetTimeline("slot timelines", d.slots.size(), "timeline slot", [&](int slot, uint8_t type) {
      if (type == 0) {
        Timeline& t = NewTimeline(anim, T::Attachment, slot, in_.Count(5, "frames"));
        ReadAttachmentFrames(t);
        return;
      }
      // Type 0 was handled above, so the table starts at type 1 and the index is one less than the
      // type.
      static constexpr T kinds[] = {T::Color, T::Rgb, T::TwoColor, T::Rgb2, T::Alpha};
      if (type > 5) Fail("invalid timeline type for a slot: " + std::to_string(type) + " (" + where + ")");
      ReadCurveTimeline(anim, kinds[type - 1], slot, 1, true);
    });

    ForEachTargetTimeline("bone timelines", d.bones.size(), "timeline bone", [&](int bone, uint8_t type) {
      // Before 4.2 a type 10 is not special and ends in the range error below.
      if (type == 10 && v42_) {
        ReadDiscreteTimeline(anim, T::Inherit, bone, 5, [&](float* f) {
          const uint8_t mode = in_.Byte();
          if (mode > 4) Fail("inherit mode " + std::to_string(mode) + " out of range (" + where + ")");
          f[1] = mode;
        });
        return;
      }
      static constexpr T kinds[] = {T::Rotate, T::Translate, T::TranslateX, T::TranslateY, T::Scale,
                                    T::ScaleX, T::ScaleY,    T::Shear,      T::ShearX,     T::ShearY};
      if (type > 9) Fail("invalid timeline type for a bone: " + std::to_string(type) + " (" + where + ")");
      const T kind = kinds[type];
      const bool translate = kind == T::Translate || kind == T::TranslateX || kind == T::TranslateY;
      ReadCurveTimeline(anim, kind, bone, translate ? scale_ : 1.0f);
    });

    for (size_t n = in_.Count(2, "IK timelines"), i = 0; i < n; ++i) {
      const int index = in_.Index(d.ikConstraints.size(), "timeline IK constraint");
      ReadIkTimeline(anim, index);
    }

    for (size_t n = in_.Count(2, "transform timelines"), i = 0; i < n; ++i) {
      const int index = in_.Index(d.transformConstraints.size(), "timeline transform constraint");
      ReadCurveTimeline(anim, T::TransformConstraint, index);
    }

    ForEachTargetTimeline("path timelines", d.pathConstraints.size(), "timeline path constraint",
                          [&](int index, uint8_t type) {
                            const PathConstraintData& pc = d.pathConstraints[size_t(index)];
                            if (type == 0)
                              ReadCurveTimeline(anim, T::PathConstraintPosition, index,
                                                pc.positionMode == PositionMode::Fixed ? scale_ : 1.0f);
                            else if (type == 1)
                              ReadCurveTimeline(anim, T::PathConstraintSpacing, index,
                                                PathSpacingScaled(pc) ? scale_ : 1.0f);
                            else if (type == 2)
                              ReadCurveTimeline(anim, T::PathConstraintMix, index);
                            else
                              Fail("invalid path timeline type " + std::to_string(type) + " (" + where + ")");
                          });

    if (v42_)
      // 0 keys every constraint, k the constraint k - 1.
      ForEachTargetTimeline("physics timelines", d.physicsConstraints.size() + 1, "timeline physics constraint",
                            [&](int target, uint8_t type) {
                              // With three constraints the stored numbers run from 0 to 3 and
                              // become -1 to 2; -1 is kept as the timeline's target and stands for
                              // all of them.
                              const int index = target - 1;
                              if (type == 8) {
                                ReadDiscreteTimeline(anim, T::PhysicsReset, index, 4, [](float*) {});
                                return;
                              }
                              // The entry at 3 only fills the gap in the numbering: type 3 is
                              // refused below, and resets arrive as type 8.
                              static constexpr T kinds[] = {T::PhysicsInertia, T::PhysicsStrength, T::PhysicsDamping,
                                                            T::PhysicsReset,   T::PhysicsMass,     T::PhysicsWind,
                                                            T::PhysicsGravity, T::PhysicsMix};
                              if (type > 7 || type == 3)
                                Fail("invalid physics timeline type " + std::to_string(type) + " (" + where + ")");
                              ReadCurveTimeline(anim, kinds[type], index);
                            });

    ForEachAttachmentTimeline(kAttachmentTexts4, where, [&](const Attachment& a, const std::string&, int slot,
                                                            int skinIndex) {
      // 4.0 has no type byte here, as it keys nothing but deform; reading one would take the first
      // byte of the frame count.
      const uint8_t type = v40_ ? 0 : in_.Byte();
      if (type == 0)
        ReadDeformTimeline(anim, a, slot, skinIndex, where);
      else if (type == 1)
        ReadSequenceTimeline(anim, a, slot, where);
      else
        Fail("invalid attachment timeline type " + std::to_string(type) + " (" + where + ")");
    });

    ReadDrawOrderTimeline(anim);
    ReadEventTimeline(anim);

    FinishAnimation(anim, d.spineVersion);
    d.animations.push_back(std::move(anim));
  }

  void ReadIkTimeline(Animation& anim, int index) {
    int beziers = 0;
    Timeline& t = NewCurveTimeline4(anim, T::IkConstraint, index, v42_ ? 5 : 11, beziers);
    // Two factors for the two curved values, mix and softness; the direction and the switches that
    // follow them have no curves.
    const float scales[2] = {1, scale_};
    for (int k = 0; k < t.frameCount; ++k) {
      float* f = t.Frame(k);
      if (v42_) {
        // The flags come before the time and replace the separate curve code: 64 makes the segment
        // before this frame stepped, 128 curves it, and 64 wins if both are set. Flags of 13 (8 +
        // 4 + 1) give a mix of 1, a stored softness and a direction of 1.
        const uint8_t flags = in_.Byte();
        f[0] = in_.Real();
        f[1] = flags & 1 ? (flags & 2 ? in_.Real() : 1.0f) : 0.0f;
        f[2] = flags & 4 ? Scaled() : 0.0f;
        f[3] = flags & 8 ? 1.0f : -1.0f;
        f[4] = flags & 16 ? 1.0f : 0.0f;
        f[5] = flags & 32 ? 1.0f : 0.0f;
        if (k > 0) {
          if (flags & 64)
            SetStepped4(t, k - 1);
          else if (flags & 128)
            ReadBeziers(t, k, scales, beziers);
        }
        continue;
      }
      f[0] = in_.Real();
      f[1] = in_.Real();
      f[2] = Scaled();
      // In these lines the curve sits between the softness and the direction in the file, so the
      // reads around it cannot be grouped.
      if (k > 0) ReadCurve4(t, k, scales, beziers);
      f[3] = in_.Sbyte();
      f[4] = in_.Boolean() ? 1.0f : 0.0f;
      f[5] = in_.Boolean() ? 1.0f : 0.0f;
    }
  }

  void ReadDeformTimeline(Animation& anim, const Attachment& a, int slot, int skinIndex, const std::string& where) {
    if (!a.IsVertexAttachment()) Fail("deform of an attachment without vertices: " + Quote(a.name) + " (" + where + ")");
    int beziers = 0;
    Timeline& t = NewCurveTimeline4(anim, T::Deform, slot, 5, beziers);
    const VertexAttachment& va = StartDeform(t, a, skinIndex);
    // The first time stands alone in front. After that each round reads the vertices of frame k,
    // then the time of k + 1 and the curve between the two, and the last frame ends after its
    // vertices.
    t.Frame(0)[0] = in_.Real();
    for (int k = 0; k < t.frameCount; ++k) {
      ReadDeformFrame(va, t, k, a.name);
      if (k + 1 == t.frameCount) break;
      // The next frame's time comes before the curve that leads to it.
      t.Frame(k + 1)[0] = in_.Real();
      const uint8_t code = in_.Byte();
      if (code == 1) {
        SetStepped4(t, k);
      } else if (code == 2) {
        // A deform segment uses one bezier however many vertices it moves.
        if (--beziers < 0) Fail("more curves than the timeline declares");
        const float cx1 = in_.Real(), cy1 = in_.Real(), cx2 = in_.Real(), cy2 = in_.Real();
        // The curve shapes the blend from one frame to the next and not a coordinate, so its
        // values are left unscaled; its times are absolute and lie between the two frame times.
        AddPercentBezier4(t, k, t.Frame(k)[0], cx1, cy1, cx2, cy2, t.Frame(k + 1)[0]);
      }
    }
  }

  void ReadSequenceTimeline(Animation& anim, const Attachment& a, int slot, const std::string& where) {
    const Sequence* seq = SequenceOf(&a);
    if (!seq) Fail("sequence keys for an attachment without a sequence: " + Quote(a.name) + " (" + where + ")");
    Timeline& t = NewTimeline(anim, T::Sequence, slot, in_.Count(12, "frames"));
    t.sequenceAttachment = &a;
    for (int k = 0; k < t.frameCount; ++k) {
      float* f = t.Frame(k);
      f[0] = in_.Real();
      const int32_t modeAndIndex = in_.Int32();
      // The low four bits are the mode, up to 6, and the rest is the frame index: 35 is mode 3 at
      // index 2. The packed number is checked here and stored undivided in the frame.
      if ((modeAndIndex & 15) > 6 || modeAndIndex < 0 || (modeAndIndex >> 4) > (1 << 20))
        Fail("invalid sequence key (" + where + ")");
      f[1] = float(modeAndIndex);
      f[2] = in_.Real();
    }
  }

  AttachmentLoader& loader_;
  float scale_;
  // Owned by ReadSkeletonData, which still needs its position after a failure.
  Input& in_;
  ExpansionBudget budget_;
  std::unique_ptr<SkeletonData> data_;
  // Filled while skins are read and used once by Read; the entries point to meshes that belong to
  // data_.
  std::vector<LinkedMeshRef> linked_;
  const bool header4_;
  // Not meaningful until ReadHeader has set them.
  bool v37_ = false, v4_ = false, v40_ = false, v41_ = false, v42_ = false;
  bool nonessential_ = false;
};

}  // namespace

std::unique_ptr<SkeletonData> SkeletonBinary::ReadSkeletonData(const uint8_t* data, size_t length,
                                                               std::string_view fileName) {
  error_.clear();
  // Declared outside the try block so that the handler can still ask for the offset.
  Input in(data, length);
  try {
    BinaryReader reader(*loader_, scale, in, HasHeader4(data, length));
    return reader.Read();
  } catch (const ReadError& e) {
    // The offset is where reading stopped, which is usually just after the value that was refused.
    error_ = std::string(fileName) + ": " + e.message + " (at byte " + std::to_string(in.Offset()) + ")";
  } catch (const std::bad_alloc&) {
    error_ = std::string(fileName) + ": out of memory";
  }
  // Null goes together with a filled error_, which was cleared at the start, so a text from an
  // earlier call cannot be mistaken for this one.
  return nullptr;
}

}  // namespace kspine
