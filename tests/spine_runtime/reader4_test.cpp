// The 4.0, 4.1 and 4.2 readers on the real exports: each JSON export and the binary
// export of the same project must describe the same skeleton (the JSON rounds its
// numbers, so values match within its precision).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>

#include "load_helpers.h"
#include "model_compare.h"

namespace {

// One example project and the version its exports must report. Paths are built as directory +
// folder + "/" + name, so the second row of the table reads "spineboy-41/spineboy.atlas" and
// "spineboy-41/spineboy-pro.json".
struct Project {
  const char* folder;
  const char* name;
  SpineVersion version;
};

// Three tests loop over this table. A new row needs an .atlas, a -pro.json and a -pro.skel file in
// its folder, because between them the loops open all three.
const Project kProjects[] = {{"spineboy", "spineboy", SpineVersion::V42},
                             {"spineboy-41", "spineboy", SpineVersion::V41},
                             {"spineboy-40", "spineboy", SpineVersion::V40},
                             {"raptor", "raptor", SpineVersion::V42},
                             {"celestial-circus", "celestial-circus", SpineVersion::V42}};

// The JSON export rounds to two decimals.
constexpr float kTol = 0.0051f;

// The allowed gap grows with the value once that passes 100: with a tol of 0.0051, a value of 50
// may differ by 0.0051 and a value of 500 by 0.0255. A failed ASSERT leaves only this helper, so
// the caller goes on with its other checks.
void ExpectNear(const std::vector<float>& a, const std::vector<float>& b, float tol, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], tol * std::max(1.0f, std::fabs(b[i]) / 100)) << what << " [" << i << "]";
}

// Gives the name part of the key that pairs timelines in ExpectSameSkeleton. The two models hold
// separate attachment objects, so pointers cannot serve as a key. The text belongs to the
// attachment and must not outlive it; a timeline with neither kind of attachment gives "".
const char* AttachmentName(const Timeline& t) {
  if (t.attachment) return t.attachment->name.c_str();
  if (t.sequenceAttachment) return t.sequenceAttachment->name.c_str();
  return "";
}

void ExpectSameAttachment(const Attachment& j, const Attachment& b, const std::string& where) {
  // This has to stop the function on a mismatch: the casts below choose the class from `j` alone
  // and apply it to `b` as well.
  ASSERT_EQ(j.type, b.type) << where;
  EXPECT_EQ(j.name, b.name) << where;
  if (j.IsVertexAttachment()) {
    const auto& vj = static_cast<const VertexAttachment&>(j);
    const auto& vb = static_cast<const VertexAttachment&>(b);
    EXPECT_EQ(vj.bones, vb.bones) << where;
    ExpectNear(vj.vertices, vb.vertices, kTol, where + " vertices");
    EXPECT_EQ(vj.worldVerticesLength, vb.worldVerticesLength) << where;
    // The pointers lead into two different models and can never be equal, so what is compared is
    // whether each attachment is its own deform attachment or refers to another one.
    EXPECT_EQ(vj.deformAttachment == &vj, vb.deformAttachment == &vb) << where;
  }
  if (j.type == AttachmentType::Mesh || j.type == AttachmentType::LinkedMesh) {
    const auto& mj = static_cast<const MeshAttachment&>(j);
    const auto& mb = static_cast<const MeshAttachment&>(b);
    EXPECT_EQ(mj.path, mb.path) << where;
    EXPECT_EQ(mj.triangles, mb.triangles) << where;
    ExpectNear(mj.uvs, mb.uvs, 0.0001f, where + " uvs");
    EXPECT_EQ(mj.region, mb.region) << where;
  }
  if (j.type == AttachmentType::Region) {
    const auto& rj = static_cast<const RegionAttachment&>(j);
    const auto& rb = static_cast<const RegionAttachment&>(b);
    EXPECT_EQ(rj.region, rb.region) << where;
    // The eight corner coordinates follow from several rounded numbers (position, scale, rotation,
    // size) whose errors add up, hence four times the usual tolerance, 0.0204 for values up to
    // 100.
    ExpectNear(std::vector<float>(rj.offset, rj.offset + 8), std::vector<float>(rb.offset, rb.offset + 8), kTol * 4,
               where + " offset");
    EXPECT_NEAR(rj.color.a, rb.color.a, 0.0001f) << where;
  }
  if (j.type == AttachmentType::Clipping) {
    EXPECT_EQ(static_cast<const ClippingAttachment&>(j).endSlot, static_cast<const ClippingAttachment&>(b).endSlot);
  }
}

// A bezier of the JSON export and of the binary one: the same sample points within
// the JSON's rounding.
void ExpectSameCurves(const Timeline& j, const Timeline& b, int values, const std::string& where) {
  // The first frameCount entries of `curves` hold one number per frame: below 2 it is a plain
  // curve type, from 2 up it is 2 plus the index where the frame's bezier samples start in the
  // same list. An entry of 4 thus means samples from index 2.
  for (int f = 0; f < j.frameCount; ++f) {
    const float cj = j.curves[size_t(f)], cb = b.curves[size_t(f)];
    if (cj >= 2 && cb >= 2) {
      // Each value of the frame has its own run of kBezierSize4 numbers, one after the other. Only
      // the samples are compared, not cj with cb, so the blocks may start at different places in
      // the two exports.
      for (int k = 0; k < values * kBezierSize4; ++k) {
        const float pj = j.curves[size_t(cj - 2) + k], pb = b.curves[size_t(cb - 2) + k];
        ASSERT_NEAR(pj, pb, 0.011f * std::max(1.0f, std::fabs(pb) / 100)) << where << " frame " << f << " point " << k;
      }
      continue;
    }
    // A segment between equal values may be stepped in one export and linear in the other.
    const bool flat = std::equal(j.Frame(f) + 1, j.Frame(f) + j.entries, j.Frame(f + 1 < j.frameCount ? f + 1 : f) + 1);
    // Flatness is judged on the frame's numbers after the first one, which is its time. The last
    // frame has no successor and is compared with itself, so it counts as flat and its curve entry
    // is not checked.
    if (!flat) {
      EXPECT_EQ(cj, cb) << where << " frame " << f;
    }
  }
}

// Bones, slots, constraints, skins and events are paired by position, animations by name and
// timelines by key. The list checks come first because bone, slot and event indices compared
// further down mean the same thing only if those lists agree.
void ExpectSameSkeleton(const SkeletonData& j, const SkeletonData& b) {
  EXPECT_EQ(j.spineVersion, b.spineVersion);
  EXPECT_EQ(j.hash, b.hash);
  EXPECT_NEAR(j.referenceScale, b.referenceScale, kTol);
  spine_test::ForEachPair(j.bones, b.bones, [](const BoneData& x, const BoneData& y) {
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.parent, y.parent);
    EXPECT_EQ(x.transformMode, y.transformMode) << x.name;
    EXPECT_EQ(x.skinRequired, y.skinRequired) << x.name;
    // The numbers go in as one list, so a failure names the field by its place: "bone hip [2]"
    // would be the rotation and [7] the length. Both lists must keep the same order.
    ExpectNear({x.x, x.y, x.rotation, x.scaleX, x.scaleY, x.shearX, x.shearY, x.length},
               {y.x, y.y, y.rotation, y.scaleX, y.scaleY, y.shearX, y.shearY, y.length}, kTol, "bone " + x.name);
  });
  spine_test::ForEachPair(j.slots, b.slots, [](const SlotData& x, const SlotData& y) {
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.bone, y.bone);
    EXPECT_EQ(x.attachmentName, y.attachmentName) << x.name;
    EXPECT_EQ(x.blendMode, y.blendMode) << x.name;
    EXPECT_EQ(x.hasDarkColor, y.hasDarkColor) << x.name;
  });
  spine_test::ForEachPair(j.ikConstraints, b.ikConstraints, [](const IkConstraintData& x, const IkConstraintData& y) {
    EXPECT_EQ(x.bones, y.bones);
    if (x.bones.size() > 1) {
      EXPECT_EQ(x.bendDirection, y.bendDirection) << x.name;  // one bone: unused, not exported
    }
    EXPECT_EQ(std::tie(x.target, x.compress, x.stretch, x.uniform, x.order), std::tie(y.target, y.compress, y.stretch, y.uniform, y.order));
    ExpectNear({x.mix, x.softness}, {y.mix, y.softness}, kTol, "IK " + x.name);
  });
  spine_test::ForEachPair(j.transformConstraints, b.transformConstraints,
                          [](const TransformConstraintData& x, const TransformConstraintData& y) {
    EXPECT_EQ(std::tie(x.bones, x.target, x.local, x.relative), std::tie(y.bones, y.target, y.local, y.relative));
    ExpectNear({x.rotateMix, x.translateMix, x.mixY, x.scaleMix, x.mixScaleY, x.shearMix, x.offsetRotation, x.offsetX,
                x.offsetY, x.offsetScaleX, x.offsetScaleY, x.offsetShearY},
               {y.rotateMix, y.translateMix, y.mixY, y.scaleMix, y.mixScaleY, y.shearMix, y.offsetRotation, y.offsetX,
                y.offsetY, y.offsetScaleX, y.offsetScaleY, y.offsetShearY},
               kTol, "transform " + x.name);
  });
  spine_test::ForEachPair(j.physicsConstraints, b.physicsConstraints,
                          [](const PhysicsConstraintData& x, const PhysicsConstraintData& y) {
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.bone, y.bone);
    EXPECT_EQ(std::tie(x.inertiaGlobal, x.strengthGlobal, x.dampingGlobal, x.massGlobal, x.windGlobal, x.gravityGlobal,
                       x.mixGlobal, x.skinRequired),
              std::tie(y.inertiaGlobal, y.strengthGlobal, y.dampingGlobal, y.massGlobal, y.windGlobal, y.gravityGlobal,
                       y.mixGlobal, y.skinRequired));
    ExpectNear({x.x, x.y, x.rotate, x.scaleX, x.shearX, x.limit, x.step, x.inertia, x.strength, x.damping,
                x.massInverse, x.wind, x.gravity, x.mix},
               {y.x, y.y, y.rotate, y.scaleX, y.shearX, y.limit, y.step, y.inertia, y.strength, y.damping,
                y.massInverse, y.wind, y.gravity, y.mix},
               kTol, "physics " + x.name);
  });
  // ExpectSameAttachment returns early on a type mismatch, but that ends only the one attachment;
  // the remaining entries of the skin are still compared.
  spine_test::ExpectSameSkins(j, b, ExpectSameAttachment);
  spine_test::ExpectSameEvents(j, b);
  ASSERT_EQ(j.animations.size(), b.animations.size());
  for (const Animation& aj : j.animations) {
    const Animation* ab = b.FindAnimation(aj.name);
    ASSERT_NE(ab, nullptr) << aj.name;
    EXPECT_NEAR(aj.duration, ab->duration, kTol) << aj.name;
    ASSERT_EQ(aj.timelines.size(), ab->timelines.size()) << aj.name;
    using Key = std::tuple<TimelineType, int, std::string>;
    // The two exports may list an animation's timelines in different orders, so they are looked up
    // by type, target and attachment name. The name is needed because one slot can have a deform
    // timeline for each of several attachments. The map only points into `ab`, which must stay
    // unchanged meanwhile.
    std::map<Key, const Timeline*> byKey;
    for (const Timeline& t : ab->timelines) byKey[{t.type, t.target, AttachmentName(t)}] = &t;
    for (const Timeline& tj : aj.timelines) {
      const std::string where = aj.name + " timeline " + std::to_string(int(tj.type)) + "/" + std::to_string(tj.target);
      auto it = byKey.find({tj.type, tj.target, AttachmentName(tj)});
      ASSERT_NE(it, byKey.end()) << where;
      const Timeline& tb = *it->second;
      EXPECT_EQ(tj.entries, tb.entries) << where;
      EXPECT_EQ(tj.propertyIdCount, tb.propertyIdCount) << where;
      EXPECT_EQ(tj.propertyIds[0], tb.propertyIds[0]) << where;
      ExpectNear(tj.frames, tb.frames, kTol, where + " frames");
      ExpectNear(tj.deformVertices, tb.deformVertices, kTol, where + " deform");
      EXPECT_EQ(tj.attachmentNames, tb.attachmentNames) << where;
      EXPECT_EQ(tj.drawOrders, tb.drawOrders) << where;
      ASSERT_EQ(tj.events.size(), tb.events.size()) << where;
      for (size_t e = 0; e < tj.events.size(); ++e) {
        // Each event key points into its own model's event list. The binary pointer is turned into
        // an index and looked up in the JSON list: a key on the third binary event gives index 2
        // and must match &j.events[2].
        EXPECT_EQ(tj.events[e].data, &j.events[size_t(tb.events[e].data - b.events.data())]) << where;
        EXPECT_EQ(tj.events[e].intValue, tb.events[e].intValue) << where;
      }
      if (LayoutOf(tj.type, j.spineVersion).curves) {
        // ExpectSameCurves reads one entry per frame, so that many must exist. The list may be
        // longer, since bezier samples follow the entries: two frames and one single-value bezier
        // make 2 + 18 = 20 numbers.
        ASSERT_EQ(tj.curves.size() >= size_t(tj.frameCount), true) << where;
        ExpectSameCurves(tj, tb, LayoutOf(tj.type, j.spineVersion).values, where);
      }
    }
  }
}

}  // namespace

TEST(Reader4, JsonAndBinaryExportsDescribeTheSameSkeleton) {
  const std::string dir = Examples4Dir();
  if (dir.empty()) GTEST_SKIP() << "the Spine 4.x example exports are missing";
  for (const Project& p : kProjects) {
    // The messages of the comparison helpers name bones, skins or animations but not the project,
    // and spineboy occurs three times, so the folder is added to every failure in this pass.
    SCOPED_TRACE(p.folder);
    const std::string base = dir + p.folder + "/";
    auto json = LoadSkeleton(base + p.name + ".atlas", base + p.name + "-pro.json");
    ASSERT_NE(json.data, nullptr) << json.error;
    // The path has no ".json" in it, which makes ReadSkeleton choose the binary reader. This model
    // uses the atlas owned by `json`, so `json` must live as long as the comparison.
    auto binary = spine_test::ReadSkeleton(*json.atlas, base + p.name + "-pro.skel");
    ASSERT_NE(binary.data, nullptr) << binary.error;
    ExpectSameSkeleton(*json.data, *binary.data);
  }
}

TEST(Reader4, EveryJsonExportLoadsWithItsLine) {
  const std::string dir = Examples4Dir();
  if (dir.empty()) GTEST_SKIP() << "the Spine 4.x example exports are missing";
  for (const Project& p : kProjects) {
    const std::string base = dir + p.folder + "/";
    auto l = LoadSkeleton(base + p.name + ".atlas", base + p.name + "-pro.json");
    ASSERT_NE(l.data, nullptr) << l.error;
    EXPECT_EQ(l.data->spineVersion, p.version) << p.folder;
    EXPECT_FALSE(l.data->animations.empty()) << p.folder;
  }
}

namespace {

// `attachments` must be a whole JSON object, the content of slot "s" in the default skin. `extra`
// lands at the top level right after the skins array, so it has to begin with a comma.
std::string Json42(const std::string& attachments, const std::string& extra = "") {
  return R"({ "skeleton": { "spine": "4.2.22" }, "bones": [ { "name": "root" } ],
    "slots": [ { "name": "s", "bone": "root" } ],
    "skins": [ { "name": "default", "attachments": { "s": )" +
         attachments + " } } ]" + extra + " }";
}

// Returns "" when the file is accepted, which then fails the caller's check for the "bad.json: "
// prefix. The atlas has "r" and "r1" but no "r2", so a sequence of three frames on path "r",
// counted from 1, finds its first region and stops at the second.
std::string ReadJsonError(const std::string& json) {
  std::string error;
  auto atlas = ReadAtlas("p.png\n\tsize: 64, 64\n\tscale: 1\nr\n\tbounds: 0, 0, 8, 8\nr1\n\tbounds: 8, 0, 8, 8\n", "",
                         nullptr, "small.atlas", &error);
  SkeletonJson reader(*atlas);
  auto data = reader.ReadSkeletonData(json, "bad.json");
  return data ? "" : reader.Error();
}

}  // namespace

// Damaged or hostile 4.x files are refused with the reason, never followed.
TEST(Reader4, DamagedJsonIsRefusedWithTheReason) {
  const std::string region = R"({ "a": { "path": "r" } })";
  // Opens two levels, "animations" and the value of "go", and closes neither: each case supplies
  // the object for "go" and one more closing brace.
  const std::string anim = R"(, "animations": { "go": )";
  // Each case should break one thing only, so that the message can have one cause. The translate
  // case, for example, has two values needing four curve numbers each, 8 in all, and gives 4.
  const struct {
    std::string json;
    const char* message;
  } cases[] = {
      {Json42(region, anim + R"({ "bones": { "root": { "rotate": [ { "curve": 3 }, { "time": 1 } ] } } } })"),
       "invalid curve"},
      {Json42(region, anim + R"({ "bones": { "root": { "translate": [ { "curve": [0, 0, 1, 1] }, { "time": 1 } ] } } } })"),
       "invalid curve: 8 numbers needed"},
      {Json42(region, anim + R"({ "slots": { "s": { "color": [ {} ] } } } })"),
       R"(invalid timeline type for a slot: "color")"},
      {Json42(region, anim + R"({ "ik": { "nope": [ {} ] } } })"), R"(IK constraint not found: "nope")"},
      {Json42(region, anim + R"({ "attachments": { "default": { "s": { "a": { "deform": [ {} ] } } } } } })"),
       "deform of an attachment without vertices"},
      {Json42(region, anim + R"({ "attachments": { "default": { "s": { "a": { "sequence": [ {} ] } } } } } })"),
       "sequence keys for an attachment without a sequence"},
      {Json42(region, anim + R"({ "attachments": { "other": {} } } })"), R"(skin not found: "other")"},
      {Json42(R"({ "a": { "path": "r", "sequence": { "count": 0 } } })"), "a sequence needs 1 to 65536 frames"},
      {Json42(R"({ "a": { "path": "r", "sequence": { "count": 3 } } })"), R"(region "r2" not found)"},
      {Json42(region, R"(, "physics": [ { "name": "p", "bone": "root", "fps": 0 } ])"),
       "physics steps per second must be at least 1"},
      {Json42(region, R"(, "physics": [ { "name": "p", "bone": "root", "mass": 0 } ])"), "physics mass must be above 0"},
      {Json42(R"({ "a": { "type": "linkedmesh", "path": "r", "parent": "b" },
                  "b": { "type": "linkedmesh", "path": "r", "parent": "a" } })"),
       "linked meshes are each other's parents"},
  };
  for (const auto& c : cases) {
    const std::string error = ReadJsonError(c.json);
    // Searching with rfind from position 0 can match only at the very start, so this tests that
    // the error begins with the file name handed to the reader.
    EXPECT_EQ(error.rfind("bad.json: ", 0), 0u) << c.json << "\n" << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << "wanted: " << c.message << "\ngot: " << error;
  }
  // Sound readings where the editor's runtime fails: empty key lists make no timeline,
  // a linked parent is resolved first, a sequence names its regions with padded numbers.
  std::string error;
  auto atlas = ReadAtlas("p.png\n\tsize: 64, 64\n\tscale: 1\nf01\n\tbounds: 0, 0, 8, 8\nf02\n\tbounds: 8, 0, 8, 8\n", "",
                         nullptr, "small.atlas", &error);
  SkeletonJson reader(*atlas);
  auto data = reader.ReadSkeletonData(
      Json42(R"({ "m": { "type": "mesh", "path": "f01", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2],
                         "vertices": [0,0, 1,0, 0,1] },
                  "l2": { "type": "linkedmesh", "path": "f01", "parent": "l1" },
                  "l1": { "type": "linkedmesh", "path": "f01", "parent": "m" },
                  "q": { "path": "f", "sequence": { "count": 2, "digits": 2, "setupIndex": 1 } } })",
             anim + R"({ "slots": { "s": { "rgba": [], "alpha": [] } }, "events": [] } })"),
      "ok.json");
  ASSERT_NE(data, nullptr) << reader.Error();
  EXPECT_TRUE(data->animations[0].timelines.empty());
  const Skin& skin = *data->defaultSkin;
  // "l2" is listed before its parent "l1", which is itself linked to "m". The three triangle
  // indices of "m" must arrive through both links.
  EXPECT_EQ(static_cast<const MeshAttachment*>(skin.GetAttachment(0, "l2"))->triangles.size(), 3u);
  const auto* q = static_cast<const RegionAttachment*>(skin.GetAttachment(0, "q"));
  ASSERT_TRUE(q->sequence);
  // Names count from 1 and are padded to two digits, giving "f01" and "f02", while setupIndex
  // counts from 0, so 1 selects the second region.
  EXPECT_EQ(q->sequence->regions[0]->name, "f01");
  EXPECT_EQ(q->region->name, "f02");  // the setup frame
}

// Every prefix of a 4.x binary export is refused with a message (and read within its bytes).
TEST(Reader4, TruncatedBinaryIsRefusedAtEveryLength) {
  const std::string dir = Examples4Dir();
  if (dir.empty()) GTEST_SKIP() << "the Spine 4.x example exports are missing";
  for (const Project& p : kProjects) {
    const std::string base = dir + p.folder + "/";
    std::string error;
    auto atlas = spine_test::LoadAtlas(base + p.name + ".atlas");
    const std::string bytes = spine_test::ReadFile(base + p.name + "-pro.skel");
    // The step grows with the length to keep the run short: lengths 0 to 16 are each tried, then
    // 18, 20 and so on, and near 1600 the step is about 100. The full length is left out, as that
    // file is valid.
    for (size_t cut = 0; cut < bytes.size(); cut += 1 + cut / 16) {
      SkeletonBinary reader(*atlas);
      // A copy of exactly `cut` bytes, so that a read past the end is caught.
      const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
      EXPECT_EQ(reader.ReadSkeletonData(part.data(), part.size(), "cut.skel"), nullptr) << p.folder << " " << cut;
      EXPECT_EQ(reader.Error().rfind("cut.skel: ", 0), 0u) << reader.Error();
    }
  }
}

TEST(Reader4, BinaryVersionsOutsideTheReadLinesAreRefused) {
  const std::string dir = Examples4Dir();
  if (dir.empty()) GTEST_SKIP() << "the Spine 4.x example exports are missing";
  auto atlas = spine_test::LoadAtlas(dir + "spineboy/spineboy.atlas");
  std::string bytes = spine_test::ReadFile(dir + "spineboy/spineboy-pro.skel");
  // The edit below overwrites these six bytes in place, so the version must really stand here. The
  // replacements are also six characters long, which keeps the stored string length right and
  // every later byte where it was.
  ASSERT_EQ(bytes.substr(9, 6), "4.2.22");
  const struct {
    const char* version;
    const char* message;
  } cases[] = {{"4.3.01", R"(unsupported skeleton version "4.3.01" (this build reads Spine 3.7, 3.8, 4.0, 4.1 and 4.2))"},
               {"4.9.99", R"(unsupported skeleton version "4.9.99")"}};
  for (const auto& c : cases) {
    std::string edited = bytes;
    edited.replace(9, 6, c.version);
    SkeletonBinary reader(*atlas);
    EXPECT_EQ(reader.ReadSkeletonData(reinterpret_cast<const uint8_t*>(edited.data()), edited.size(), "v.skel"),
              nullptr);
    EXPECT_NE(reader.Error().find(c.message), std::string::npos) << reader.Error();
  }
}

#include "SkeletonReading.h"

// A 4.x bezier's samples round as their formulas are written. The expected values were
// worked out step by step in single and double precision outside the compiler; g++ 12's
// block vectoriser moved them by an ulp or two for inputs like these.
TEST(Bezier4, SamplesRoundAsWritten) {
  Timeline t;
  t.frameCount = 2;
  // The per-frame entries must exist before a bezier is added, because its samples are appended
  // behind them and its start is written into the frame's entry.
  t.curves.assign(2, 0.0f);
  detail::AddBezier4(t, 0, 0, -0x1.4be978p+6f, 0x1.f12f5p+8f, 0x1.b8a628p+7f, 0x1.b08ebp+8f, -0x1.f3e2b8p+8f,
                     -0x1.73e024p+8f, -0x1.8b55b8p+7f, 0x1.f30a6p+8f);
  // Nine points as x, y pairs; the curve's two end points are not among them. Hexadecimal literals
  // give the exact bits, with no decimal rounding.
  const float expected[18] = {-0x1.4a58dp+4f,  0x1.ca048p+8f,   -0x1.dcd4cp+2f,  0x1.84f3f4p+8f, -0x1.f1d1f4p+4f,
                              0x1.307b5ap+8f,  -0x1.3d7184p+6f, 0x1.b630bcp+7f,  -0x1.17d51p+7f, 0x1.26915ep+7f,
                              -0x1.910204p+7f, 0x1.9e27e8p+6f,  -0x1.f1b28p+7f,  0x1.9967bp+6f,  -0x1.10acbp+8f,
                              0x1.3c6c66p+7f,  -0x1.03b4c2p+8f, 0x1.1d9c7cp+8f};
  ASSERT_EQ(t.curves.size(), 2u + 18u);
  EXPECT_EQ(t.curves[0], 4.0f);  // 2 + where its block starts
  // Compared exactly on purpose: a tolerance would hide the last-bit differences this test is
  // there to catch.
  for (int i = 0; i < 18; ++i) EXPECT_EQ(t.curves[size_t(2 + i)], expected[i]) << "sample value " << i;
}
