/*
 * Checks the skeleton readers on files and on JSON text written inside the tests. One test loads
 * the skeletons listed beside the fixtures and examples, one examines a mesh fixture in detail,
 * and the others feed short documents to the JSON reader to pin its defaults, scaling, older forms
 * and refusals. The inline documents share a one-region atlas that is kept alive together with the
 * model read from it. A refused document has to give no model and an error that starts with the
 * file name and contains the reason.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "load_helpers.h"

namespace {

// One page, one 32×32 region "r": enough for region and mesh attachments.
std::unique_ptr<Atlas> SmallAtlas() {
  std::string error;
  auto atlas = ReadAtlas(
      "p.png\nsize: 64,64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
      "r\n  rotate: false\n  xy: 0, 0\n  size: 32, 32\n  orig: 32, 32\n  offset: 0, 0\n  index: -1\n",
      "", nullptr, "small.atlas", &error);
  // Throws because the function returns a value, and the ASSERT macros can be used only in
  // functions returning void.
  if (!atlas) throw std::runtime_error(error);
  return atlas;
}

// The atlas is built by its initialiser, so a new JsonLoad is ready for a reader. It is declared
// before the model so that it is destroyed after it.
struct JsonLoad {
  std::unique_ptr<Atlas> atlas = SmallAtlas();
  std::unique_ptr<SkeletonData> data;
  std::string error;
};

// The scale has to be set before the read, as it is applied while the values are read. The name
// "bad.json" is what the refusal test expects at the start of each error.
JsonLoad ReadJson(const std::string& json, float scale = 1) {
  JsonLoad l;
  SkeletonJson reader(*l.atlas);
  reader.scale = scale;
  l.data = reader.ReadSkeletonData(json, "bad.json");
  l.error = reader.Error();
  return l;
}

// Returns the first match, or null if there is none. A negative target accepts any target, which
// suits documents with a single timeline of that type. The pointer leads into the animation's own
// list and is valid only as long as that list.
const Timeline* FindTimeline(const Animation& a, TimelineType type, int target = -1) {
  for (const Timeline& t : a.timelines)
    if (t.type == type && (target < 0 || t.target == target)) return &t;
  return nullptr;
}

template <class T>
const T* As(const Attachment* a) {
  // Gives null for a null pointer as well as for another class, so one null check in a test covers
  // both a missing attachment and one of the wrong type.
  return dynamic_cast<const T*>(a);
}

}  // namespace

// Every skeleton the acceptance cases name, in both formats and both editor lines.
TEST(SkeletonReaders, EveryFixtureAndExampleLoads) {
  int loaded = 0;
  const std::string examples = ExamplesDir();
  for (const std::string& group : {FixturesDir(), examples}) {
    // ExamplesDir may be empty, and then only the fixtures are loaded.
    if (group.empty()) continue;
    for (const auto& dir : std::filesystem::directory_iterator(group)) {
      if (!dir.is_directory()) continue;
      std::istringstream cases(ReadFile(dir.path() / "cases.txt"));
      // Several scripts can use the same skeleton; the set makes each pair of skeleton and atlas
      // load once per directory.
      std::set<std::pair<std::string, std::string>> pairs;
      for (std::string line; std::getline(cases, line);) {
        std::istringstream words(line);
        std::string script, skeleton, atlas;
        // The empty test comes first because line[0] is read right after it. A line with fewer
        // than three words is passed over, and words after the third are ignored.
        if (line.empty() || line[0] == '#' || !(words >> script >> skeleton >> atlas)) continue;
        pairs.emplace(skeleton, atlas);
      }
      // The directory name decides the expected version: those ending in "-37" hold 3.7 exports,
      // the others 3.8.
      const bool v37 = dir.path().filename().string().ends_with("-37");
      for (const auto& [skeleton, atlas] : pairs) {
        auto l = LoadSkeleton(dir.path() / atlas, dir.path() / skeleton);
        ASSERT_NE(l.data, nullptr) << l.error;
        EXPECT_EQ(l.data->spineVersion, v37 ? SpineVersion::V37 : SpineVersion::V38) << skeleton;
        EXPECT_FALSE(l.data->animations.empty()) << skeleton;
        ++loaded;
      }
    }
  }
  // Guards against passing without having loaded anything, for example when cases.txt lists no
  // usable lines. Raise the limits when fixtures are added, and lower them when some are removed.
  EXPECT_GE(loaded, examples.empty() ? 10 : 18);
}

TEST(JsonReader, LinkedMeshesDeformFramesAndCurvesOfTheMeshesFixture) {
  const std::string dir = FixturesDir() + "meshes/";
  auto l = LoadSkeleton(dir + "meshes.atlas", dir + "meshes.json");
  ASSERT_NE(l.data, nullptr) << l.error;
  const SkeletonData& d = *l.data;
  const int flag = d.FindSlot("flag");
  ASSERT_NE(d.defaultSkin, nullptr);
  auto* cloth = As<MeshAttachment>(d.defaultSkin->GetAttachment(flag, "cloth"));
  auto* linked = As<MeshAttachment>(d.defaultSkin->GetAttachment(flag, "cloth-linked"));
  auto* own = As<MeshAttachment>(d.defaultSkin->GetAttachment(flag, "cloth-own"));
  // The casts give null on a missing or different attachment, so this must stop the test before
  // the pointers are used.
  ASSERT_TRUE(cloth && linked && own);
  EXPECT_EQ(cloth->type, AttachmentType::Mesh);
  EXPECT_EQ(linked->type, AttachmentType::LinkedMesh);
  EXPECT_EQ(linked->parentMesh, cloth);
  // A linked mesh normally shares the deform of its parent, so one deform timeline on cloth moves
  // both. The next line shows the opposite setting.
  EXPECT_EQ(linked->deformAttachment, cloth);
  EXPECT_EQ(own->deformAttachment, own);  // "deform": false
  EXPECT_EQ(linked->triangles, cloth->triangles);
  EXPECT_EQ(linked->vertices, cloth->vertices);
  // 15 vertices with an x and a y each.
  EXPECT_EQ(linked->worldVerticesLength, 30);
  // cloth-alt is rotated and stripped (xy 68,2 size 58,40 orig 64,48 offset 4,3 on a
  // 256×128 page): the first vertex (0, 1) lands at u = 111/256, v = 0.5.
  EXPECT_EQ(linked->region->name, "cloth-alt");
  // The region is turned, so u follows the mesh's v. The untrimmed image begins at 68 - (48 - 3 -
  // 40) = 63 and is 48 wide on the page, so v = 1 gives 63 + 48 = 111.
  EXPECT_FLOAT_EQ(linked->uvs[0], 111 / 256.0f);
  // The mesh's u runs backwards along the page's height: the image begins at 2 - (64 - 4 - 58) = 0
  // and is 64 high, so u = 0 lands at its far end, 64 / 128.
  EXPECT_FLOAT_EQ(linked->uvs[1], 0.5f);
  EXPECT_EQ(own->region->page, l.atlas->pages[1].get());

  // A linked mesh in another skin whose parent lives in the default skin.
  const Skin* alt = d.FindSkin("alt");
  ASSERT_NE(alt, nullptr);
  auto* altCloth = As<MeshAttachment>(alt->GetAttachment(flag, "cloth"));
  ASSERT_NE(altCloth, nullptr);
  // The parent is the very object in the default skin, not a copy made for this skin.
  EXPECT_EQ(altCloth->parentMesh, cloth);

  const Animation* wave = d.FindAnimation("wave");
  ASSERT_NE(wave, nullptr);
  EXPECT_FLOAT_EQ(wave->duration, 1.6f);
  const Timeline* deform = FindTimeline(*wave, TimelineType::Deform, flag);
  ASSERT_NE(deform, nullptr);
  EXPECT_EQ(deform->attachment, cloth);
  ASSERT_EQ(deform->deformLength, 30);
  ASSERT_EQ(deform->frameCount, 5);
  // All frames lie in one array with 30 floats each, so frame n begins at n * 30.
  const float* f0 = &deform->deformVertices[0];
  const float* f2 = &deform->deformVertices[2 * 30];
  const float* f4 = &deform->deformVertices[4 * 30];
  for (int i = 0; i < 30; ++i) {
    EXPECT_FLOAT_EQ(f0[i], cloth->vertices[i]) << i;  // no vertices: the setup pose
    EXPECT_FLOAT_EQ(f4[i], cloth->vertices[i]) << i;
  }
  EXPECT_FLOAT_EQ(f2[7], cloth->vertices[7]);  // before the offset
  // For this unweighted mesh the frames hold finished positions: the key's value 5.049 is already
  // added to the setup vertex. Float 9 is the y of vertex 4.
  EXPECT_FLOAT_EQ(f2[9], cloth->vertices[9] + 5.049f);
  EXPECT_NE(deform->propertyId, 0);

  const Timeline* t1 = FindTimeline(*wave, TimelineType::Rotate, d.FindBone("t1"));
  const Timeline* t3 = FindTimeline(*wave, TimelineType::Rotate, d.FindBone("t3"));
  ASSERT_TRUE(t1 && t3);
  EXPECT_EQ(t1->GetCurveType(0), CurveType::Bezier);
  EXPECT_NEAR(t1->CurvePercent(0, 0.5f), 0.5f, 1e-3);  // (0.3, 0, 0.7, 1) is symmetric
  EXPECT_LT(t1->CurvePercent(0, 0.2f), 0.2f);          // eases in
  EXPECT_EQ(t3->GetCurveType(1), CurveType::Stepped);
  // A stepped curve stays at 0 right up to the next frame, even at 0.9 of the way.
  EXPECT_EQ(t3->CurvePercent(1, 0.9f), 0.0f);
  EXPECT_EQ(t3->GetCurveType(0), CurveType::Linear);
  EXPECT_FLOAT_EQ(t3->CurvePercent(0, 0.25f), 0.25f);
}

// One document collects the odd values, and is read at scale 2 so that lengths that are scaled can
// be told from factors that are not.
TEST(JsonReader, ValueRulesOfTheEditorsRuntime) {
  auto l = ReadJson(R"({
    "skeleton": { "spine": "3.8.99", "x": 5 },
    "Bones": [ { "NAME": "root", "name": "ignored", "x": "12", "y": 3, "length": 10 },
               { "name": "b", "parent": "root", "transform": "noScale", "scaleX": 2 } ],
    "slots": [ { "name": "s", "bone": "b", "color": "ff000080", "dark": "00ff00", "attachment": "a", "blend": "screen" },
               { "name": "t", "bone": "root", "color": "ff0000", "attachment": null } ],
    "ik": [ { "name": "k", "bones": ["b"], "target": "root", "bendPositive": false, "softness": 4 } ],
    "skins": [ { "name": "default", "attachments": { "s": { "a": { "path": "r", "width": 16 } } } } ],
    "events": { "e": { "int": 3, "string": "hi", "audio": "x.ogg" } },
    "animations": { "go": {
      "slots": { "s": { "color": [ { "color": "ff00" }, { "time": 1, "color": "00000000", "curve": "stepped" } ] } },
      "bones": { "b": { "translate": [ { "x": 1, "curve": true }, { "time": 2, "x": 4 } ],
                        "scale": [ { "x": 3 } ] } },
      "ik": { "no-such-constraint": [ { "mix": 0.5, "bendPositive": false } ] },
      "drawOrder": [ { "time": 0.5, "offsets": [ { "slot": "s", "offset": 1 } ] }, { "time": 0.75 } ],
      "events": [ { "time": 0.25, "name": "e", "volume": 0.4 } ]
    } }
  })",
                    2.0f);
  ASSERT_NE(l.data, nullptr) << l.error;
  const SkeletonData& d = *l.data;
  EXPECT_FLOAT_EQ(d.x, 5);
  const BoneData& root = d.bones[0];
  EXPECT_EQ(root.name, "root");  // keys are case-insensitive, the first one wins
  EXPECT_EQ(root.x, 0.0f);       // a present non-number reads as 0
  EXPECT_FLOAT_EQ(root.y, 6);    // × scale
  EXPECT_FLOAT_EQ(root.length, 20);
  EXPECT_EQ(d.bones[1].transformMode, TransformMode::NoScale);
  EXPECT_EQ(d.bones[1].scaleX, 2.0f);  // not scaled
  EXPECT_EQ(d.bones[1].scaleY, 1.0f);

  const SlotData& s = d.slots[0];
  // The last two hex digits, 80, are 128.
  EXPECT_FLOAT_EQ(s.color.a, 128 / 255.0f);
  EXPECT_TRUE(s.hasDarkColor);
  EXPECT_FLOAT_EQ(s.darkColor.g, 1);
  EXPECT_EQ(s.blendMode, BlendMode::Screen);
  EXPECT_EQ(d.slots[1].color.a, 0.0f);  // missing alpha reads as -1, clamped
  // An explicit null means that the slot starts without an attachment.
  EXPECT_FALSE(d.slots[1].attachmentName.has_value());

  EXPECT_EQ(d.ikConstraints[0].bendDirection, -1);
  // Softness is a length, so 4 becomes 8.
  EXPECT_FLOAT_EQ(d.ikConstraints[0].softness, 8);
  auto* region = As<RegionAttachment>(d.defaultSkin->GetAttachment(0, "a"));
  ASSERT_NE(region, nullptr);
  EXPECT_FLOAT_EQ(region->width, 32);
  EXPECT_FLOAT_EQ(region->height, 64);  // the default 32, scaled
  // The width is 32 and the region is centred on the bone, so its right edge is at 32 / 2.
  EXPECT_FLOAT_EQ(region->offset[0], 16);  // BR corner
  // The right edge of the 32 pixel region on the 64 pixel page.
  EXPECT_FLOAT_EQ(region->uvs[0], 0.5f);

  const Animation& go = d.animations[0];
  const Timeline* color = FindTimeline(go, TimelineType::Color);
  ASSERT_NE(color, nullptr);
  // A colour frame is time, r, g, b, a. "ff00" supplies only r and g, so index 3, the b of the
  // first frame, is the first unreadable one.
  EXPECT_EQ(color->frames[3], -1.0f);  // timeline frames keep unreadable components
  EXPECT_TRUE(color->curves.empty());  // the last frame's curve is ignored, the first is linear
  const Timeline* translate = FindTimeline(go, TimelineType::Translate);
  EXPECT_EQ(translate->GetCurveType(0), CurveType::Bezier);  // "curve": true is a bezier with cx1 = 0
  EXPECT_FLOAT_EQ(translate->frames[1], 2);                // × scale
  // A translate frame is time, x, y, so index 4 is the x of the second frame: 4 * 2.
  EXPECT_FLOAT_EQ(translate->frames[4], 8);
  const Timeline* scale = FindTimeline(go, TimelineType::Scale);
  EXPECT_EQ(scale->frames[1], 3.0f);  // not scaled
  EXPECT_EQ(scale->frames[2], 1.0f);  // 3.8 default
  const Timeline* ik = FindTimeline(go, TimelineType::IkConstraint);
  ASSERT_NE(ik, nullptr);
  EXPECT_EQ(ik->target, 0);  // an unknown name keys constraint 0
  // Index 3 holds the bend direction, and false gives -1.
  EXPECT_EQ(ik->frames[3], -1.0f);

  const Timeline* order = FindTimeline(go, TimelineType::DrawOrder);
  ASSERT_NE(order, nullptr);
  // Slot 0 moves one place up to position 1, and slot 1 fills the free position 0.
  EXPECT_EQ(order->drawOrders[0], (std::vector<int>{1, 0}));
  // A key without offsets stands for the setup order and is kept as an empty list.
  EXPECT_TRUE(order->drawOrders[1].empty());
  // The latest key in the whole document, the translate key at time 2.
  EXPECT_FLOAT_EQ(go.duration, 2);

  const Timeline* events = FindTimeline(go, TimelineType::Event);
  ASSERT_NE(events, nullptr);
  const Event& e = events->events[0];
  // The key gives neither int nor string, so both are taken from the event's definition.
  EXPECT_EQ(e.intValue, 3);
  EXPECT_EQ(e.stringValue, "hi");
  EXPECT_FLOAT_EQ(e.volume, 0.4f);
  EXPECT_FLOAT_EQ(e.balance, 0.4f);  // read from "volume", as the editor's runtime does
}

TEST(JsonReader, FormsOfThe37Line) {
  // No version string: the skins object tells the 3.7 line.
  auto l = ReadJson(R"({
    "bones": [ { "name": "root" } ],
    "slots": [ { "name": "s", "bone": "root", "attachment": "a" } ],
    "path": [ { "name": "p", "bones": ["root"], "target": "s", "positionMode": "fixed", "position": 3 } ],
    "skins": { "default": { "s": { "a": { "path": "r" }, "box": { "type": "boundingbox", "vertexCount": 2, "vertices": [0, 0, 1, 1] } } } },
    "animations": { "go": {
      "bones": { "root": { "rotate": [ { "angle": 5, "curve": [0.25, 0, 0.75, 1] }, { "time": 1, "angle": 9 } ],
                           "scale": [ { "time": 0 } ] } },
      "paths": { "p": { "position": [ { "position": 2 } ] } }
    } }
  })");
  ASSERT_NE(l.data, nullptr) << l.error;
  const SkeletonData& d = *l.data;
  EXPECT_EQ(d.spineVersion, SpineVersion::V37);
  ASSERT_NE(d.defaultSkin, nullptr);
  EXPECT_NE(d.defaultSkin->GetAttachment(0, "box"), nullptr);
  const Animation& go = d.animations[0];
  // In this line the four control numbers of a curve stand in one array.
  EXPECT_EQ(FindTimeline(go, TimelineType::Rotate)->GetCurveType(0), CurveType::Bezier);
  EXPECT_EQ(FindTimeline(go, TimelineType::Scale)->frames[1], 0.0f);  // 3.7 default
  ASSERT_NE(FindTimeline(go, TimelineType::PathConstraintPosition), nullptr);  // 3.7 key "paths"
}

TEST(JsonReader, DamagedSkeletonsAreRefusedWithTheReason) {
  // Builds a document with one slot and one attachment around the given parts. The extra text is
  // placed after the skins array, so it must begin with its own comma.
  const auto make = [](const std::string& bones, const std::string& attachment, const std::string& extra = "") {
    return R"({ "skeleton": { "spine": "3.8.99" }, "bones": )" + bones +
           R"(, "slots": [ { "name": "s", "bone": "root" } ], "skins": [ { "name": "default", "attachments": { "s": { "a": )" +
           attachment + " } } } ]" + extra + " }";
  };
  const std::string root = R"([ { "name": "root" } ])";
  const std::string region = R"({ "path": "r" })";
  // Three vertices allow the indices 0 to 2, so the 3 is the first one out of range.
  const std::string mesh = R"({ "type": "mesh", "path": "r", "uvs": [0,0, 1,0, 1,1], "vertices": [0,0, 1,0, 1,1], "triangles": [0,1,3] })";
  // 15 numbers against 6 UV floats make the list a weighted one: for each vertex a bone count,
  // then bone index, x, y and weight. The third vertex names bone 7 where only bone 0 exists.
  const std::string weighted =
      R"({ "type": "mesh", "path": "r", "uvs": [0,0, 1,0, 1,1], "vertices": [1, 0, 0,0,1, 1, 0, 1,0,1, 1, 7, 1,1,1], "triangles": [0,1,2] })";
  struct Case {
    std::string json;
    const char* message;
  };
  // Some entries sit just past a limit: a deform offset of 2 with 3 values needs 5 floats where
  // the box has 4, and a draw order offset of 1 has nowhere to go with a single slot. 1e39 is
  // valid JSON but too large for a float. The 3.8.75 entry also carries the bad triangle index yet
  // expects the version message, so the version has to be checked before the skins are read.
  const Case cases[] = {
      {make(root, R"({ "type": "sprite" })"),
       R"(unknown attachment type "sprite" (skin "default", slot "s", attachment "a"))"},
      {make(R"([ { "name": "root", "parent": "b" }, { "name": "b" } ])", region), R"(parent bone not found: "b" (bone "root"))"},
      {make(R"([ { "name": "root", "parent": "root" } ])", region), R"(parent bone not found: "root")"},
      {make("[]", region), "the skeleton has no bones"},
      {make(root, R"({ "path": "nope" })"), R"(region "nope" not found in the atlas (skin "default", slot "s", attachment "a"))"},
      {make(root, mesh), "mesh triangle index 3 out of range"},
      {make(root, weighted), "vertex bone index 7 out of range"},
      {make(root, R"({ "type": "path", "vertexCount": 3, "vertices": [1, 5555555551, 0,0,1, 1, 0, 1,0,1, 1, 0, 1,1,1] })"),
       "vertex bone index 5.5555"},
      {make(root, R"({ "type": "mesh", "path": "r", "uvs": [0,0, 1,1], "vertices": [2, 0], "triangles": [] })"),
       "weighted vertex list is damaged"},
      {make(root, R"({ "type": "linkedmesh", "path": "r", "parent": "missing" })"), R"(parent mesh not found: "missing")"},
      {make(root, region, R"(, "ik": [ { "name": "k", "bones": ["root", "root", "root"], "target": "root" } ])"),
       "an IK constraint needs 1 or 2 bones"},
      {make(root, mesh).replace(make(root, mesh).find("3.8.99"), 6, "3.8.75"), "version 3.8.75, which is not supported"},
      {make(root, region).replace(make(root, region).find("3.8.99"), 6, "4.3.10"),
       R"(unsupported skeleton version "4.3.10" (this build reads Spine 3.7, 3.8, 4.0, 4.1 and 4.2))"},
      {make(root, region).replace(make(root, region).find("3.8.99"), 6, "4.10.1"), R"(version "4.10.1")"},
      {R"({ "skeleton": { "spine": "4.2.22" }, "bones": [ { "name": "root" } ], "skins": { "default": {} } })",
       R"(the skeleton says version "4.2.22" but its skins are laid out as in 3.7 exports)"},
      {make(root, region, R"(, "animations": { "go": { "deform": { "default": { "s": { "a": [ {} ] } } } } })"),
       "deform of an attachment without vertices"},
      {make(root, R"({ "type": "boundingbox", "vertexCount": 2, "vertices": [0,0, 1,1] })",
            R"(, "animations": { "go": { "deform": { "default": { "s": { "a": [ { "offset": 2, "vertices": [1, 2, 3] } ] } } } } })"),
       "deform vertices out of range"},
      {make(root, region, R"(, "animations": { "go": { "drawOrder": [ { "offsets": [ { "slot": "s", "offset": 1 } ] } ] } })"),
       "draw order offset out of range"},
      {make(root, region, R"(, "animations": { "go": { "events": [ { "name": "boom" } ] } })"), R"(event not found: "boom")"},
      {make(root, region, R"(, "animations": { "go": { "bones": { "root": { "wobble": [ {} ] } } } })"),
       R"(unknown bone timeline type "wobble")"},
      {make(root, region, R"(, "animations": { "go": { "bones": { "root": { "rotate": [ { "angle": 1e39 } ] } } } })"),
       "not a finite number"},
      {R"({ "bones": [ { "name": "root" } )", "not valid JSON"},
  };
  for (const Case& c : cases) {
    auto l = ReadJson(c.json);
    EXPECT_EQ(l.data, nullptr) << c.json;
    // Matches only at position 0, so the file name must open the message.
    EXPECT_EQ(l.error.rfind("bad.json: ", 0), 0u) << l.error;
    // The expected text is only a part of the message, which leaves room for the location details
    // around it.
    EXPECT_NE(l.error.find(c.message), std::string::npos) << "wanted: " << c.message << "\ngot: " << l.error;
  }
}
