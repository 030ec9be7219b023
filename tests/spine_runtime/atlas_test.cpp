#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SpineRuntime.h"
#include "load_helpers.h"

using namespace kspine;
using spine_test::LoadAtlas;
using spine_test::FixturesDir;

namespace {

std::unique_ptr<Atlas> Parse(const std::string& text, std::string* error = nullptr) {
  std::string e;
  auto atlas = ReadAtlas(text, "dir", nullptr, "test.atlas", &e);
  if (error) *error = e;
  return atlas;
}

const char* kPageHeader = "page.png\nsize: 64,32\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";

}  // namespace

TEST(AtlasReader, FixtureWithTwoPagesAndRotatedStrippedRegions) {
  auto atlas = LoadAtlas(FixturesDir() + "atlasregions/atlasregions.atlas");
  ASSERT_EQ(atlas->pages.size(), 2u);
  ASSERT_EQ(atlas->regions.size(), 7u);
  const AtlasPage& p1 = *atlas->pages[0];
  EXPECT_EQ(p1.name, "atlasregions.png");
  EXPECT_EQ(p1.width, 128);
  EXPECT_EQ(p1.format, AtlasFormat::RGBA8888);
  // "MipMapLinearLinear," loses its last character and still resolves by prefix.
  EXPECT_EQ(p1.minFilter, AtlasFilter::MipMapLinearLinear);
  EXPECT_EQ(p1.magFilter, AtlasFilter::MipMapNearestNearest);
  EXPECT_EQ(atlas->pages[1]->magFilter, AtlasFilter::Nearest);

  const AtlasRegion* turned = atlas->FindRegion("turned-trimmed");
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(turned->page, &p1);
  EXPECT_TRUE(turned->rotate);
  EXPECT_EQ(turned->degrees, 90);
  EXPECT_EQ(turned->offsetX, 2);
  EXPECT_EQ(turned->offsetY, 5);
  EXPECT_EQ(turned->originalWidth, 30);
  EXPECT_EQ(turned->originalHeight, 40);
  // Rotated: the packed height runs along u.
  EXPECT_FLOAT_EQ(turned->u, 2 / 128.0f);
  EXPECT_FLOAT_EQ(turned->v, 28 / 128.0f);
  EXPECT_FLOAT_EQ(turned->u2, (2 + 32) / 128.0f);
  EXPECT_FLOAT_EQ(turned->v2, (28 + 24) / 128.0f);

  const AtlasRegion* b = atlas->FindRegion("p2-b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->page, atlas->pages[1].get());
  EXPECT_FALSE(b->rotate);
  EXPECT_FLOAT_EQ(b->u2, 44 / 64.0f);
  EXPECT_FLOAT_EQ(b->v2, 18 / 64.0f);
  EXPECT_EQ(atlas->FindRegion("missing"), nullptr);
}

// A downscaled page image (256 square for the 64×32 page) must not move the
// UVs; its size counts only for a page whose atlas gives none.
TEST(AtlasReader, TextureCallbacksSeeEveryPageAndTheAtlasPageSizeDrivesTheUVs) {
  static std::vector<std::string> created;
  static std::vector<AtlasPage*> disposed;
  created.clear();
  disposed.clear();
  RuntimeCallbacks cb;
  cb.createTexture = [](AtlasPage* page, const char* path) {
    created.push_back(path);
    page->rendererObject = page;
    page->width = 256;
    page->height = 256;
  };
  cb.disposeTexture = [](AtlasPage* page) { disposed.push_back(page); };
  SpineImplement(cb);
  SpineInitialize();
  {
    int host = 0;
    std::string error;
    auto atlas = ReadAtlas(std::string(kPageHeader) +
                               "r\n  rotate: false\n  xy: 16, 8\n  size: 16, 8\n  orig: 16, 8\n"
                               "  offset: 0, 0\n  index: -1\n\nsecond.png\nformat: RGBA8888\n"
                               "filter: Linear,Linear\nrepeat: none\n"
                               "q\n  rotate: false\n  xy: 64, 32\n  size: 64, 32\n  orig: 64, 32\n"
                               "  offset: 0, 0\n  index: -1\n",
                           "some/dir/", &host, "cb.atlas", &error);
    ASSERT_NE(atlas, nullptr) << error;
    EXPECT_EQ(atlas->rendererObject, &host);
    EXPECT_EQ(created, (std::vector<std::string>{"some/dir/page.png", "some/dir/second.png"}));
    EXPECT_FLOAT_EQ(atlas->regions[0].u, 0.25f);
    EXPECT_FLOAT_EQ(atlas->regions[0].v2, 0.5f);
    EXPECT_EQ(atlas->pages[0]->width, 64);
    EXPECT_FLOAT_EQ(atlas->regions[1].u, 0.25f);  // second.png has no size line
    EXPECT_FLOAT_EQ(atlas->regions[1].v2, 0.25f);
    EXPECT_TRUE(disposed.empty());
  }
  EXPECT_EQ(disposed.size(), 2u);
  SpineFinalize();
  EXPECT_NE(std::string(SpineGetVersion()), "");
}

TEST(AtlasReader, LineQuirksOfTheEditorsRuntime) {
  std::string error;
  auto atlas = Parse(
      "p1.png\nformat: RGB\nfilter: MipMap,Linear\nrepeat: x\n"
      "r90\n  rotate: 90\n  xy: 1, 2\n  size: 3, 4\n  split: 1, 2, 3, 4\n  pad: 5, 6, 7, 8\n  orig: 3, 4\n"
      "  offset: 0, 0\n  index: 7\n"
      "r180  \r\n  rotate: 180\n  xy: 10,20\n  size: 30,40\n  orig: 30,40\n  offset: 1,2\n  index: -1\n"
      "\np2.png\nsize: 100,50\nformat: Alpha\nfilter: ,Nearest\nrepeat: xy\n"
      "remp\n  rotate:\n  xy: 0, 0\n  size: 10, 20\n  orig: 10, 20\n  offset: 0, 0\n  index: -1\n",
      &error);
  ASSERT_NE(atlas, nullptr) << error;
  const AtlasPage& p1 = *atlas->pages[0];
  EXPECT_EQ(p1.width, 0);  // no size line: the header goes straight to the format
  EXPECT_EQ(p1.format, AtlasFormat::RGBA8888);  // "RGB" is a prefix of the last matching name
  EXPECT_EQ(p1.minFilter, AtlasFilter::MipMapLinearLinear);
  EXPECT_EQ(p1.magFilter, AtlasFilter::Linear);
  EXPECT_EQ(p1.uWrap, AtlasWrap::Repeat);
  EXPECT_EQ(p1.vWrap, AtlasWrap::ClampToEdge);

  const AtlasRegion& r90 = atlas->regions[0];
  EXPECT_TRUE(r90.rotate);
  EXPECT_TRUE(r90.hasSplits);
  EXPECT_TRUE(r90.hasPads);
  EXPECT_EQ(r90.splits[3], 4);
  EXPECT_EQ(r90.pads[0], 5);
  EXPECT_EQ(r90.index, 7);
  EXPECT_EQ(r90.u2, 0.0f);  // page of unknown size

  const AtlasRegion& r180 = atlas->regions[1];
  EXPECT_EQ(r180.name, "r180  ");  // trailing blanks belong to the name, the CR does not
  EXPECT_EQ(r180.degrees, 180);
  EXPECT_FALSE(r180.rotate);
  EXPECT_EQ(r180.offsetY, 2);

  const AtlasPage& p2 = *atlas->pages[1];
  EXPECT_EQ(p2.format, AtlasFormat::Alpha);
  EXPECT_EQ(p2.minFilter, AtlasFilter::MipMapLinearLinear);  // an empty name matches the last entry
  EXPECT_EQ(p2.magFilter, AtlasFilter::Nearest);
  EXPECT_EQ(p2.uWrap, AtlasWrap::Repeat);
  EXPECT_EQ(p2.vWrap, AtlasWrap::Repeat);
  const AtlasRegion& remp = atlas->regions[2];
  EXPECT_TRUE(remp.rotate);  // an empty value is a prefix of "true"
  EXPECT_FLOAT_EQ(remp.u2, 20 / 100.0f);
  EXPECT_FLOAT_EQ(remp.v2, 10 / 50.0f);
}

TEST(AtlasReader, RepeatValues) {
  struct Case {
    const char* value;
    AtlasWrap u, v;
  };
  const Case cases[] = {{"none", AtlasWrap::ClampToEdge, AtlasWrap::ClampToEdge},
                        {"", AtlasWrap::ClampToEdge, AtlasWrap::ClampToEdge},
                        {"x", AtlasWrap::Repeat, AtlasWrap::ClampToEdge},
                        {"y", AtlasWrap::ClampToEdge, AtlasWrap::Repeat},
                        {"xy", AtlasWrap::Repeat, AtlasWrap::Repeat},
                        {"yx", AtlasWrap::ClampToEdge, AtlasWrap::ClampToEdge}};
  for (const Case& c : cases) {
    auto atlas = Parse(std::string("p.png\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: ") + c.value + "\n");
    ASSERT_NE(atlas, nullptr) << c.value;
    EXPECT_EQ(atlas->pages[0]->uWrap, c.u) << c.value;
    EXPECT_EQ(atlas->pages[0]->vWrap, c.v) << c.value;
  }
}

TEST(AtlasReader, DamagedAtlasesAreRefusedWithFileAndLine) {
  const std::string region = "r\n  rotate: false\n";
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {kPageHeader + region + "  xy 1, 2\n", "test.atlas: expected a \"key: value\" line (line 8)"},
      {kPageHeader + region + "  xy: 1, 2\n", "test.atlas: unexpected end of the atlas"},
      {kPageHeader + region + "  xy: 1\n", "test.atlas: the xy line needs two values (line 8)"},
      {kPageHeader + region + "  xy: 1, 2\n  size: 1, 2\n  orig: 1, 2, 3\n",
       "test.atlas: the orig line needs two values (line 10)"},
      {"p.png\nformat: RGBA8888\nfilter: Linear\nrepeat: none\n", "test.atlas: the filter line needs"},
      {"p.png\n", "test.atlas: unexpected end of the atlas"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Parse(c.text, &error), nullptr) << c.text;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
}
