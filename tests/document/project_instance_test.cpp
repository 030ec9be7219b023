// Drawable instances: what a Spine object loads next to the rig, and what
// each kind of instance tells when its files are missing or damaged.
#include "ARGB8888CellDrawLib.h"
#include "ARGB8888Lib.h"
#include "doc_fixture.h"
#include "uSpineObject.h"
#include "uTextureCache.h"

using namespace doctest;

namespace {

// Path without an extension; the rig below appends .json, .atlas and .png to it.
const std::string kFixture = std::string(KINETRA_TEST_DATA) + "/spine/fixtures/hierarchy/hierarchy";

// A rig folder holding the fixture skeleton as hero.json with hero.atlas and
// its page; `edit` changes the copies before the rig is opened.
struct SpineRig {
  // Members are built in this order and destroyed in reverse, so the recording host is there
  // before the project and outlasts it. `f` refers into `project` and has to stay below it.
  RecordingHost host;
  ScratchDir dir;
  TProject project{false};
  TProjectFile& f = *project.CurrentFile();
  SpineRig() {
    WriteBytes(dir / "hero.json", ReadBytes(kFixture + ".json"));
    WriteBytes(dir / "hero.atlas", ReadBytes(kFixture + ".atlas"));
    // The page keeps its fixture name while the other two files are renamed to hero. Tests that
    // spoil the page must therefore touch hierarchy.png.
    WriteBytes(dir / "hierarchy.png", ReadBytes(kFixture + ".png"));
  }
  // Kept apart from the constructor so that a test can delete or overwrite the copies first. The
  // rig's filename is set before the rebuild because hero.json is a relative name, looked up in
  // the rig's folder. The cast at the end is unchecked and relies on object 0 being a Spine object
  // after Clear.
  TProjectInstanceSpine& Open() {
    f.Clear();
    f.SetFilename(FromUtf8(dir / "rig.kinetra"));
    static_cast<TKinetraSpineObject&>(f.Anim().Object(0)).SpineFilename = u"hero.json";
    f.Anim().Object(0).Change();
    f.RebuildInstance(true);
    return *static_cast<TProjectInstanceSpine*>(f.GetObjectInstance(0));
  }
};

TEST(ProjectInstance, SpineLoadsSkeletonAtlasAndPages) {
  SpineRig r;
  TProjectInstanceSpine& s = r.Open();
  ASSERT_TRUE(s.Spine()->Loaded()) << ToUtf8(s.LoadReport());
  EXPECT_EQ(s.TexturesLoaded(), 1);
  EXPECT_EQ(s.TexturesFailed(), 0);
  EXPECT_FALSE(r.f.GetInstanceAnimationList().empty());
  // Drawing submits polygons to the cell draw.
  TARGB8888CellDraw draw(false, 4096);
  draw.SetSize(64, 64);
  // DrawSetup comes before Draw, and the surface needs its size before Rendering turns the
  // submitted polygons into pixels.
  s.DrawSetup(&r.f.Anim().Object(0));
  s.Draw(&draw, Matrix4{}, 255, 0xFFFFFF, 0, true, false);
  draw.Rendering(0);
}

// Instances of one skeleton share its decoded pages; a page changed on disk is
// decoded afresh on reload, and the last instance to go frees them.
TEST(ProjectInstance, InstancesOfOneSkeletonShareTheirPages) {
  TTextureCache& cache = TTextureCache::Shared();
  const int before = cache.Textures();
  {
    SpineRig r;
    const int decodes = cache.Decodes();
    r.Open();
    for (int i = 1; i < 4; ++i) {
      r.f.AddObject(i, anoSpine);
      static_cast<TKinetraSpineObject&>(r.f.Anim().Object(i)).SpineFilename = u"hero.json";
      r.f.Anim().Object(i).Change();
    }
    r.f.RebuildInstance(true);
    auto page = [&](int i) {
      auto* s = static_cast<TProjectInstanceSpine*>(r.f.GetObjectInstance(i));
      EXPECT_TRUE(s->Spine()->Loaded()) << i;
      EXPECT_EQ(s->TexturesLoaded(), 1) << i;
      return s->Spine()->Atlas()->pages[0]->rendererObject;
    };
    for (int i = 1; i < 4; ++i) EXPECT_EQ(page(i), page(0)) << i;
    EXPECT_EQ(cache.Decodes(), decodes + 1);
    EXPECT_EQ(cache.Textures(), before + 1);

    // A bigger file is another content stamp: the next load decodes it again.
    std::string png = ReadBytes(r.dir / "hierarchy.png");
    WriteBytes(r.dir / "hierarchy.png", png + std::string(16, '\0'));
    r.f.RebuildInstance(true);
    EXPECT_EQ(cache.Decodes(), decodes + 2);
    EXPECT_EQ(cache.Textures(), before + 1);  // the old decode went with its last holder
  }
  EXPECT_EQ(cache.Textures(), before);
}

// Every case gets a new rig, so damage done for one cannot reach the next, and the edit runs
// before Open reads the folder.
TEST(ProjectInstance, MissingAndDamagedFilesAreNamedAndLoadNothing) {
  struct Case {
    const char* name;
    std::function<void(SpineRig&)> edit;
    // Start of the expected log line, matched letter for letter, so the spelling here has to
    // follow the program's messages.
    const char* line;
  } cases[] = {
      {"skeleton missing", [](SpineRig& r) { std::filesystem::remove(r.dir / "hero.json"); },
       "error : Spine : can not found skeleton file : "},
      {"atlas missing", [](SpineRig& r) { std::filesystem::remove(r.dir / "hero.atlas"); },
       "error : Spine : can not found atlas file : "},
      {"skeleton damaged", [](SpineRig& r) { WriteBytes(r.dir / "hero.json", "{\"bones\": [ 12,"); },
       "error : Spine : con not load file : "},
      {"atlas damaged", [](SpineRig& r) { WriteBytes(r.dir / "hero.atlas", std::string(300, '\x01')); },
       "error : Spine : con not load file : "},
  };
  for (const Case& c : cases) {
    SpineRig r;
    c.edit(r);
    TProjectInstanceSpine& s = r.Open();
    EXPECT_FALSE(s.Spine()->Loaded()) << c.name;
    ASSERT_EQ(r.host.Count(c.line), 1) << c.name;
    for (const auto& l : r.host.lines) {
      if (l.find(c.line) != std::string::npos) {
        // The line names the skeleton even when the atlas is at fault, so hero.json is expected in
        // all four cases.
        EXPECT_NE(l.find("hero.json"), std::string::npos) << l;
      }
    }
    // Drawing an unloaded instance draws nothing and does not fail.
    TARGB8888CellDraw draw(false, 64);
    s.Draw(&draw, Matrix4{}, 255, 0xFFFFFF, 0, true, false);
  }
}

// A bad page is milder than a bad atlas: the skeleton still counts as loaded, one texture is
// reported as failed, and the page receives a substitute image.
TEST(ProjectInstance, BadPagesGetTheErrorTexture) {
  for (bool damaged : {false, true}) {
    SpineRig r;
    if (damaged)
      WriteBytes(r.dir / "hierarchy.png", "\x89PNG broken");
    else
      std::filesystem::remove(r.dir / "hierarchy.png");
    TProjectInstanceSpine& s = r.Open();
    EXPECT_TRUE(s.Spine()->Loaded());
    EXPECT_EQ(s.TexturesFailed(), 1);
    EXPECT_EQ(r.host.Count(damaged ? "spine.createtexture : file format error : " : "spine.createtexture : file not found : "),
              1);
    // The Spine runtime keeps the page's texture as an untyped pointer, so the cast must name the
    // type that the texture loader stored there.
    auto* page = static_cast<TARGB8888*>(s.Spine()->Atlas()->pages[0]->rendererObject);
    ASSERT_NE(page, nullptr);
    EXPECT_GT(page->Width(), 0) << "errortexture.png next to the program";
  }
}

TEST(ProjectInstance, BothAtlasNamesWarnAndTheTextOneWins) {
  SpineRig r;
  // The good atlas is copied before the original is overwritten. With only the .atlas.txt
  // readable, a loaded skeleton proves which of the two was used.
  WriteBytes(r.dir / "hero.atlas.txt", ReadBytes(r.dir / "hero.atlas"));
  WriteBytes(r.dir / "hero.atlas", "damaged");
  TProjectInstanceSpine& s = r.Open();
  EXPECT_TRUE(s.Spine()->Loaded());
  EXPECT_EQ(r.host.boxes, std::vector<std::string>{"Spine : Detect 2 atlas flies(.atlas & .atlas.txt). Please delete one."});
  // The same file again without reload is not loaded again.
  const size_t lines = r.host.lines.size();
  r.f.RebuildInstance(false);
  EXPECT_EQ(r.host.lines.size(), lines);
  r.f.RebuildInstance(true);
  EXPECT_GT(r.host.lines.size(), lines);
}

TEST(ProjectInstance, NullObjectsDrawTheirImageOrASquare) {
  RecordingHost host;
  ScratchDir dir;
  TARGB8888 img;
  img.SetSize(64, 32, 0xFF00FF00);
  std::vector<uint8_t> png;
  ASSERT_TRUE(img.SavePngToStream(png, 6, awAuto));
  WriteBytes(dir / "img.png", std::string(png.begin(), png.end()));
  TProject p(false);
  TProjectFile& f = *p.CurrentFile();
  f.Clear();
  f.SetFilename(FromUtf8(dir / "rig.kinetra"));
  f.AddObject(0, anoNull);
  // Index 1, because Clear leaves object 0 in place. The pointer is used across the rebuilds
  // below, which relies on them updating this instance rather than replacing it.
  auto* inst = static_cast<TProjectInstanceNull*>(f.GetObjectInstance(1));
  EXPECT_EQ(inst->ImageTexture(), nullptr);
  static_cast<TKinetraNullObject&>(f.Anim().Object(1)).ImageFilename = u"img.png";
  f.RebuildInstance(false);
  ASSERT_NE(inst->ImageTexture(), nullptr);
  EXPECT_EQ(inst->ImageTexture()->Width(), 64);
  static_cast<TKinetraNullObject&>(f.Anim().Object(1)).ImageFilename = u"missing.png";
  // A changed name is picked up without a forced reload. The failed load drops the earlier texture
  // instead of keeping it, and shows no message box.
  f.RebuildInstance(false);
  EXPECT_EQ(inst->ImageTexture(), nullptr);
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
