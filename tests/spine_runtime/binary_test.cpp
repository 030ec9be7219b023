/*
 * Checks the binary skeleton reader from two sides: against the JSON export of the same project,
 * and against a small skeleton built byte by byte. For the first, both exports are read into
 * models and walked in parallel, with rounded numbers compared within a tolerance and names and
 * indices exactly. For the second, a byte writer turns a few adjustable fields into a complete
 * file, which the tests read whole, with one field spoiled, or cut short. A refused read has to
 * give no model and an error naming the file.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "load_helpers.h"
#include "model_compare.h"

namespace {

// ---- the JSON and the binary export of one project give the same model

// The JSON export rounds its numbers (mostly to 2 decimals); the binary keeps floats.
bool Near(float json, float bin) { return std::fabs(json - bin) <= 0.0051f + 2e-5f * std::fabs(bin); }

// On a failure the message evaluates both arguments a second time, so pass plain values without
// side effects.
#define EXPECT_NEAR_EXPORT(a, b, what) EXPECT_TRUE(Near(a, b)) << what << ": json " << (a) << " binary " << (b)

// The size check returns from this helper only; the caller carries on with its next comparison.
void ExpectFloats(const std::vector<float>& a, const std::vector<float>& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR_EXPORT(a[i], b[i], what + "[" + std::to_string(i) + "]");
}

// The blocks are separate ifs, not an else chain, so an attachment that fits several of these
// classes goes through each matching block. The static_casts of b rely on the type check at the
// top, which returns before them when the two types differ.
void ExpectSameAttachment(const Attachment& a, const Attachment& b, const std::string& where) {
  ASSERT_EQ(a.type, b.type) << where;
  EXPECT_EQ(a.name, b.name) << where;
  if (auto* ra = dynamic_cast<const RegionAttachment*>(&a)) {
    auto& rb = static_cast<const RegionAttachment&>(b);
    // Compares the region handles, not their names, so it holds only when both models were read
    // against the same atlas object.
    EXPECT_EQ(ra->region, rb.region) << where;
    // Corners are derived from several rounded numbers.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(ra->offset[i], rb.offset[i], 0.1) << where;
    // Exact, unlike the corners: these come from the shared atlas region and not from rounded
    // export numbers.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ra->uvs[i], rb.uvs[i]) << where;
  }
  if (auto* va = dynamic_cast<const VertexAttachment*>(&a)) {
    auto& vb = static_cast<const VertexAttachment&>(b);
    EXPECT_EQ(va->bones, vb.bones) << where;
    EXPECT_EQ(va->worldVerticesLength, vb.worldVerticesLength) << where;
    ExpectFloats(va->vertices, vb.vertices, where + " vertices");
    // The two models own different objects, so the pointers can't be compared with each other.
    // What must agree is whether each attachment takes its deform from itself or from another one.
    EXPECT_EQ(va->deformAttachment == va, vb.deformAttachment == &vb) << where;
  }
  if (auto* ma = dynamic_cast<const MeshAttachment*>(&a)) {
    auto& mb = static_cast<const MeshAttachment&>(b);
    EXPECT_EQ(ma->region, mb.region) << where;
    EXPECT_EQ(ma->triangles, mb.triangles) << where;
    ExpectFloats(ma->uvs, mb.uvs, where + " uvs");
    // Again only the presence of a parent can be compared, since each parent belongs to its own
    // model.
    EXPECT_EQ(ma->parentMesh != nullptr, mb.parentMesh != nullptr) << where;
  }
  if (auto* pa = dynamic_cast<const PathAttachment*>(&a)) {
    auto& pb = static_cast<const PathAttachment&>(b);
    EXPECT_EQ(pa->closed, pb.closed) << where;
    ExpectFloats(pa->lengths, pb.lengths, where + " lengths");
  }
  if (auto* ca = dynamic_cast<const ClippingAttachment*>(&a)) {
    EXPECT_EQ(ca->endSlot, static_cast<const ClippingAttachment&>(b).endSlot) << where;
  }
}

// The ASSERT lines on counts protect the index loops that follow them: without the early return, a
// shorter b would be read past its end.
void ExpectSameTimeline(const Timeline& a, const Timeline& b, const std::string& where) {
  ASSERT_EQ(a.type, b.type) << where;
  EXPECT_EQ(a.target, b.target) << where;
  // Deform ids number attachments in creation order, which differs between the formats.
  if (a.type != TimelineType::Deform) {
    EXPECT_EQ(a.propertyId, b.propertyId) << where;
  }
  ASSERT_EQ(a.frameCount, b.frameCount) << where;
  ExpectFloats(a.frames, b.frames, where + " frames");
  ASSERT_EQ(a.curves.size(), b.curves.size()) << where;
  // A curve spans the gap from frame f to f + 1, so the last frame has none: 5 frames give 4
  // curves to compare.
  for (int f = 0; f + 1 < a.frameCount; ++f) {
    EXPECT_EQ(a.GetCurveType(f), b.GetCurveType(f)) << where << " frame " << f;
    // Curves are judged by their output at three points, which allows for control points that were
    // rounded in the JSON.
    for (float p : {0.1f, 0.5f, 0.9f}) EXPECT_NEAR(a.CurvePercent(f, p), b.CurvePercent(f, p), 0.01) << where;
  }
  EXPECT_EQ(a.attachmentNames, b.attachmentNames) << where;
  EXPECT_EQ(a.drawOrders, b.drawOrders) << where;
  EXPECT_EQ(a.deformLength, b.deformLength) << where;
  // Unweighted deform frames add the rounded setup vertices to rounded offsets.
  ASSERT_EQ(a.deformVertices.size(), b.deformVertices.size()) << where;
  for (size_t i = 0; i < a.deformVertices.size(); ++i)
    EXPECT_NEAR(a.deformVertices[i], b.deformVertices[i], 0.011 + 2e-5 * std::fabs(b.deformVertices[i])) << where;
  ASSERT_EQ(a.events.size(), b.events.size()) << where;
  for (size_t i = 0; i < a.events.size(); ++i) {
    EXPECT_EQ(a.events[i].data->name, b.events[i].data->name) << where;
    EXPECT_EQ(a.events[i].intValue, b.events[i].intValue) << where;
    // A missing string and an empty one count as equal here.
    EXPECT_EQ(a.events[i].stringValue.value_or(""), b.events[i].stringValue.value_or("")) << where;
  }
}

// The ASSERT lines leave this function at once, so a wrong count hides the differences that later
// sections would report.
void ExpectSameModel(const SkeletonData& j, const SkeletonData& b) {
  EXPECT_EQ(j.spineVersion, b.spineVersion);
  EXPECT_EQ(j.version, b.version);
  spine_test::ForEachPair(j.bones, b.bones, [](const BoneData& x, const BoneData& y) {
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.parent, y.parent);
    EXPECT_EQ(x.transformMode, y.transformMode) << x.name;
    EXPECT_EQ(x.skinRequired, y.skinRequired) << x.name;
    // Only the first entry names std::pair. The list takes its element type from it, and the
    // braced entries after it are converted to that type.
    for (auto [p, q] : {std::pair{x.x, y.x}, {x.y, y.y}, {x.rotation, y.rotation}, {x.scaleX, y.scaleX},
                        {x.scaleY, y.scaleY}, {x.shearX, y.shearX}, {x.shearY, y.shearY}, {x.length, y.length}})
      EXPECT_NEAR_EXPORT(p, q, "bone " + x.name);
  });
  spine_test::ForEachPair(j.slots, b.slots, [](const SlotData& x, const SlotData& y) {
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.bone, y.bone) << x.name;
    EXPECT_EQ(x.attachmentName, y.attachmentName) << x.name;
    EXPECT_EQ(x.blendMode, y.blendMode) << x.name;
    EXPECT_EQ(x.hasDarkColor, y.hasDarkColor) << x.name;
    // Colours need no tolerance: JSON writes them as hex digits and the binary as bytes, so both
    // start from the same whole numbers.
    EXPECT_EQ(x.color.r, y.color.r) << x.name;
    EXPECT_EQ(x.color.a, y.color.a) << x.name;
  });
  ASSERT_EQ(j.ikConstraints.size(), b.ikConstraints.size());
  for (size_t i = 0; i < j.ikConstraints.size(); ++i) {
    EXPECT_EQ(j.ikConstraints[i].bones, b.ikConstraints[i].bones);
    EXPECT_EQ(j.ikConstraints[i].target, b.ikConstraints[i].target);
    EXPECT_EQ(j.ikConstraints[i].bendDirection, b.ikConstraints[i].bendDirection);
    EXPECT_EQ(j.ikConstraints[i].mix, b.ikConstraints[i].mix);
  }
  ASSERT_EQ(j.transformConstraints.size(), b.transformConstraints.size());
  for (size_t i = 0; i < j.transformConstraints.size(); ++i) {
    EXPECT_EQ(j.transformConstraints[i].bones, b.transformConstraints[i].bones);
    EXPECT_NEAR_EXPORT(j.transformConstraints[i].offsetRotation, b.transformConstraints[i].offsetRotation, "transform");
    EXPECT_NEAR_EXPORT(j.transformConstraints[i].translateMix, b.transformConstraints[i].translateMix, "transform");
  }
  ASSERT_EQ(j.pathConstraints.size(), b.pathConstraints.size());
  // ExpectSameAttachment is handed over as the comparison to use on the attachments of the skins.
  spine_test::ExpectSameSkins(j, b, ExpectSameAttachment);
  spine_test::ExpectSameEvents(j, b);
  ASSERT_EQ(j.animations.size(), b.animations.size());
  for (size_t a = 0; a < j.animations.size(); ++a) {
    const Animation &x = j.animations[a], &y = b.animations[a];
    EXPECT_EQ(x.name, y.name);
    EXPECT_NEAR_EXPORT(x.duration, y.duration, x.name);
    ASSERT_EQ(x.timelines.size(), y.timelines.size()) << x.name;
    // JSON gives timelines in document order, the binary in slot and bone order; each
    // drives its own property, so they are matched by what they drive.
    for (size_t t = 0; t < x.timelines.size(); ++t) {
      const Timeline& tj = x.timelines[t];
      // The order of the conditions below matters: the attachment is followed only for Deform
      // timelines, and only after the types were found equal, so neither side's attachment is
      // touched for other timelines.
      const Timeline* tb = nullptr;
      for (const Timeline& c : y.timelines)
        if (c.type == tj.type && c.target == tj.target && c.skin == tj.skin &&
            (c.type != TimelineType::Deform || c.attachment->name == tj.attachment->name))
          tb = &c;
      // Has to be an ASSERT, because the next line dereferences tb.
      ASSERT_NE(tb, nullptr) << x.name << " timeline " << t;
      ExpectSameTimeline(tj, *tb, x.name + " timeline " + std::to_string(t));
    }
  }
}

// ---- a hand-made binary skeleton to damage

class Writer {
 public:
  // Keeps the low 8 bits of v. Like the other writers it returns the object, so that a whole
  // record can be written as one chain.
  Writer& byte(int v) { return bytes_.push_back(uint8_t(v)), *this; }
  // Writes 7 bits at a time, lowest first, and sets the top bit on each byte that has a successor.
  // 300 becomes 0xAC 0x02: the low bits 0x2C with the mark, then 2. The do loop makes sure that 0
  // still writes one byte.
  Writer& varint(uint32_t v) {
    do {
      uint8_t b = v & 0x7F;
      v >>= 7;
      bytes_.push_back(v ? b | 0x80 : b);
    } while (v);
    return *this;
  }
  // Writes the float's bit pattern with the highest byte first: 0.25 is 0x3E800000 and goes out as
  // 3E 80 00 00.
  Writer& real(float f) {
    const uint32_t u = std::bit_cast<uint32_t>(f);
    for (int s = 24; s >= 0; s -= 8) bytes_.push_back(uint8_t(u >> s));
    return *this;
  }
  // The stored length is one more than the number of characters, and no terminator follows:
  // "child" is written as 6 and five letters.
  Writer& string(const std::string& s) {
    varint(uint32_t(s.size() + 1));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  Writer& color() { return byte(255).byte(255).byte(255).byte(255); }
  std::vector<uint8_t> bytes_;
};

// The defaults describe a valid file. A test overrides one field to get a file with exactly one
// fault.
struct Spec {
  // Only the count that is written; MakeSkeleton writes two bones whatever it says.
  uint32_t boneCount = 2;
  uint32_t childParent = 0;
  float rotation = 0;
  int attachmentType = 0;
  uint32_t slotBone = 1;
  uint32_t attachmentCount = 1;
  const char* version = "3.8.99";
};

// A 3.8 skeleton: root, child, one slot with one region attachment "r", one animation.
std::vector<uint8_t> MakeSkeleton(const Spec& s = {}) {
  Writer w;
  w.varint(0).string(s.version).real(0).real(0).real(10).real(10).byte(0);
  w.varint(2).string("r").string("slot");  // string table: 1 = "r", 2 = "slot"
  w.varint(s.boneCount);
  for (uint32_t i = 0; i < 2; ++i) {
    w.string(i == 0 ? "root" : "child");
    // The root is written without a parent field, so the first bone can't be given a wrong parent
    // through Spec.
    if (i > 0) w.varint(s.childParent);
    w.real(i == 1 ? s.rotation : 0).real(0).real(0).real(1).real(1).real(0).real(0).real(0).varint(0).byte(0);
  }
  // The slot writes its name in place, but its attachment as entry 1 of the string table, "r".
  w.varint(1).string("slot").varint(s.slotBone).color().color().varint(1).varint(0);  // slots
  w.varint(0).varint(0).varint(0);                                                    // constraints
  w.varint(1).varint(0).varint(s.attachmentCount);                                    // default skin
  w.varint(1).varint(1).byte(s.attachmentType);
  // The leading 0 leaves the path out, so the region is found by the attachment's name "r", the
  // one region in the atlas of ReadBinary.
  w.varint(0).real(0).real(0).real(0).real(1).real(1).real(32).real(32).color();
  w.varint(0);  // other skins
  w.varint(0);  // events
  w.varint(1).string("spin");
  w.varint(0).varint(1).varint(1).varint(1).byte(0).varint(2);  // bone 1: rotate, 2 frames
  // Frame 0 is time 0, angle 0, then curve type 2 (bezier) with its four control numbers. Frame 1
  // is time 1, angle 90, with no curve after it because it is the last.
  w.real(0).real(0).byte(2).real(0.25f).real(0).real(0.75f).real(1).real(1).real(90);
  // Empty counts for the remaining timeline groups. They belong to the format: leaving off even
  // the last one makes the file a truncated one.
  w.varint(0).varint(0).varint(0).varint(0).varint(0).varint(0);
  return w.bytes_;
}

// The model refers to regions of the atlas, so the atlas is declared first: members are destroyed
// in reverse order and the model goes before it.
struct BinaryLoad {
  std::unique_ptr<Atlas> atlas;
  std::unique_ptr<SkeletonData> data;
  std::string error;
};

BinaryLoad ReadBinary(const std::vector<uint8_t>& bytes) {
  BinaryLoad l;
  std::string error;
  l.atlas = ReadAtlas(
      "p.png\nsize: 64,64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
      "r\n  rotate: false\n  xy: 0, 0\n  size: 32, 32\n  orig: 32, 32\n  offset: 0, 0\n  index: -1\n",
      "", nullptr, "small.atlas", &error);
  // The reader refers to the atlas object on the heap, which stays in place when the result is
  // handed to the caller.
  SkeletonBinary reader(*l.atlas);
  l.data = reader.ReadSkeletonData(bytes.data(), bytes.size(), "bad.skel");
  l.error = reader.Error();
  return l;
}

}  // namespace

TEST(BinaryReader, JsonAndBinaryExportsGiveTheSameModel) {
  SKIP_WITHOUT_SPINE_EXAMPLES();
  for (const char* project : {"spineboy", "spineboy-37", "raptor", "raptor-37"}) {
    SCOPED_TRACE(project);
    const std::string dir = ExamplesDir() + project + "/";
    // Cuts the "-37" off the directory name: "spineboy-37" gives "spineboy". Without a dash find
    // returns npos and substr keeps the whole name.
    const std::string base = std::string(project).substr(0, std::string(project).find('-'));
    const std::string atlas = dir + base + ".atlas";
    auto json = LoadSkeleton(atlas, dir + base + "-pro.json");
    auto bin = LoadSkeleton(atlas, dir + base + "-pro.skel");
    ASSERT_NE(json.data, nullptr) << json.error;
    ASSERT_NE(bin.data, nullptr) << bin.error;
    // Reads the binary again, this time with the JSON model's atlas, because ExpectSameAttachment
    // compares region handles. The load above only shows that the file also reads with an atlas of
    // its own.
    auto binSame = spine_test::ReadSkeleton(*json.atlas, dir + base + "-pro.skel");
    ASSERT_NE(binSame.data, nullptr) << binSame.error;
    ExpectSameModel(*json.data, *binSame.data);
  }
}

// Shows that the unspoiled bytes are accepted. Without this, the refusal tests below could pass on
// a skeleton that was never valid.
TEST(BinaryReader, HandMadeSkeletonReads) {
  auto l = ReadBinary(MakeSkeleton());
  ASSERT_NE(l.data, nullptr) << l.error;
  const SkeletonData& d = *l.data;
  EXPECT_EQ(d.spineVersion, SpineVersion::V38);
  EXPECT_EQ(d.bones[1].parent, 0);
  ASSERT_NE(d.defaultSkin, nullptr);
  EXPECT_EQ(d.slots[0].attachmentName, "r");
  ASSERT_NE(d.defaultSkin->GetAttachment(0, "r"), nullptr);
  const Timeline& t = d.animations[0].timelines[0];
  EXPECT_EQ(t.type, TimelineType::Rotate);
  EXPECT_EQ(t.target, 1);
  EXPECT_EQ(t.GetCurveType(0), CurveType::Bezier);
  // The time of the last rotate frame.
  EXPECT_FLOAT_EQ(d.animations[0].duration, 1);
}

TEST(BinaryReader, DamagedSkeletonsAreRefusedWithTheReason) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Spec spec;
    const char* message;
  };
  // Each entry spoils one field. Index limits are tested at the first bad value, such as slot bone
  // 2 in a skeleton with bones 0 and 1, and counts with numbers far beyond the bytes that follow.
  // The last entry keeps the 3.x byte layout under a 4.1 version string, so the two contradict
  // each other.
  const Case cases[] = {
      {{.childParent = 1}, "parent bone index 1 out of range"},   // its own parent
      {{.childParent = 5}, "parent bone index 5 out of range"},   // a later bone
      {{.boneCount = 0x0FFFFFFF}, "the count of bones exceeds the data"},
      {{.boneCount = 0}, "the skeleton has no bones"},
      {{.rotation = nan}, "not a finite number"},
      {{.attachmentType = 9}, "unknown attachment type 9 (skin \"default\", slot \"slot\", attachment \"r\")"},
      {{.slotBone = 2}, "slot bone index 2 out of range"},
      {{.attachmentCount = 0xFFFFFFFF}, "the count of attachments exceeds the data"},
      {{.version = "3.8.75"}, "version 3.8.75, which is not supported"},
      {{.version = "4.3.00"}, "unsupported skeleton version \"4.3.00\" (this build reads Spine 3.7, 3.8, 4.0, 4.1 and 4.2)"},
      {{.version = "4.1.00"}, "the skeleton says version \"4.1.00\" but its header is laid out as in 3.x exports"},
  };
  for (const Case& c : cases) {
    auto l = ReadBinary(MakeSkeleton(c.spec));
    EXPECT_EQ(l.data, nullptr) << c.message;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(l.error.rfind("bad.skel: ", 0), 0u) << l.error;
    EXPECT_NE(l.error.find(c.message), std::string::npos) << "wanted: " << c.message << "\ngot: " << l.error;
    EXPECT_NE(l.error.find("(at byte "), std::string::npos) << l.error;
  }
}

// Tries each length from 0 to one byte short of the full file.
TEST(BinaryReader, EveryTruncationIsRefused) {
  const std::vector<uint8_t> full = MakeSkeleton();
  for (size_t n = 0; n < full.size(); ++n) {
    // The prefix is copied to a buffer of its own, so a read past n would leave the allocation
    // instead of finding the rest of the valid file.
    auto l = ReadBinary(std::vector<uint8_t>(full.begin(), full.begin() + long(n)));
    EXPECT_EQ(l.data, nullptr) << n;
    EXPECT_NE(l.error.find("bad.skel: "), std::string::npos) << n;
  }
}

// A real export cut at many places: refused, never read past its end.
TEST(BinaryReader, RealExportCutAnywhereIsRefused) {
  SKIP_WITHOUT_SPINE_EXAMPLES();
  const std::string dir = ExamplesDir() + "raptor/";
  const std::string bytes = ReadFile(dir + "raptor-pro.skel");
  auto atlas = spine_test::LoadAtlas(dir + "raptor.atlas");
  // One reader serves all the cuts, so a failed read must leave it usable for the next.
  SkeletonBinary reader(*atlas);
  // Samples the file every 211 bytes, starting with an empty input, instead of trying each length.
  for (size_t n = 0; n < bytes.size(); n += 211) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
    EXPECT_EQ(reader.ReadSkeletonData(cut.data(), cut.size(), "cut.skel"), nullptr) << n;
    EXPECT_NE(reader.Error().find("cut.skel: "), std::string::npos) << n;
  }
}
