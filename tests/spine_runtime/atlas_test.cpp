/*
 * Feeds atlas text, from fixture files and from strings, to the reader and checks the pages,
 * regions and UVs that come out, or the error text when the atlas is refused. Two layouts are
 * covered: the older one, whose lines come in a fixed order, and the keyed one of the 4.x editor.
 * Pixel positions become UVs through the page size, which comes from the atlas or, failing that,
 * from the host's texture callback. Most tests go through Parse; the callback test calls ReadAtlas
 * itself, because it needs a host object and control over when the atlas is destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SpineRuntime.h"
#include "load_helpers.h"

using spine_test::LoadAtlas;

namespace {

// Reads atlas text under the fixed name "test.atlas", which the expected error messages begin
// with. Returns null when the text is refused.
std::unique_ptr<Atlas> Parse(const std::string& text, std::string* error = nullptr) {
  std::string e;
  auto atlas = ReadAtlas(text, "dir", nullptr, "test.atlas", &e);
  // Overwrites the caller's string on success too, so a string used for several calls never shows
  // the message of an earlier one.
  if (error) *error = e;
  return atlas;
}

// The whitespace stripped off a region and its size before packing.
void ExpectWhitespace(const AtlasRegion& r, int offsetX, int offsetY, int originalWidth, int originalHeight) {
  EXPECT_EQ(r.offsetX, offsetX) << r.name;
  EXPECT_EQ(r.offsetY, offsetY) << r.name;
  EXPECT_EQ(r.originalWidth, originalWidth) << r.name;
  EXPECT_EQ(r.originalHeight, originalHeight) << r.name;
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
  // The packed image is 24 by 32 in an original of 30 by 40. With an offset of 2 and 5, that
  // leaves 4 empty pixels across and 3 down on the opposite sides.
  ExpectWhitespace(*turned, 2, 5, 30, 40);
  // Rotated: the packed height runs along u.
  EXPECT_FLOAT_EQ(turned->u, 2 / 128.0f);
  EXPECT_FLOAT_EQ(turned->v, 28 / 128.0f);
  EXPECT_FLOAT_EQ(turned->u2, (2 + 32) / 128.0f);
  EXPECT_FLOAT_EQ(turned->v2, (28 + 24) / 128.0f);

  // This region lies on the second page, so its UVs divide by that page's 64 and not by the 128 of
  // the first.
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
  // Static because the callbacks capture nothing and can reach only static data. They are cleared
  // first, since they would keep their entries if the test ran again in the same process.
  static std::vector<std::string> created;
  static std::vector<AtlasPage*> disposed;
  created.clear();
  disposed.clear();
  RuntimeCallbacks cb;
  cb.createTexture = [](AtlasPage* page, const char* path) {
    created.push_back(path);
    page->rendererObject = page;
    // A size that disagrees with the 64 by 32 in the first page's header. The reader has to put
    // the atlas size back for that page and keep 256 for the second, which has no size line.
    page->width = 256;
    page->height = 256;
  };
  cb.disposeTexture = [](AtlasPage* page) { disposed.push_back(page); };
  SpineImplement(cb);
  SpineInitialize();
  {
    // Only its address matters: the pointer handed to ReadAtlas has to come back as the atlas's
    // rendererObject.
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
    // The path is the folder given to ReadAtlas followed by the page name, one call for each page
    // in file order.
    EXPECT_EQ(created, (std::vector<std::string>{"some/dir/page.png", "some/dir/second.png"}));
    // 16 / 64 = 0.25; with the image's 256 it would be 0.0625. Likewise v2 is (8 + 8) / 32 = 0.5.
    EXPECT_FLOAT_EQ(atlas->regions[0].u, 0.25f);
    EXPECT_FLOAT_EQ(atlas->regions[0].v2, 0.5f);
    EXPECT_EQ(atlas->pages[0]->width, 64);
    EXPECT_FLOAT_EQ(atlas->regions[1].u, 0.25f);  // second.png has no size line
    // Here the image size does count: (32 + 32) / 256 = 0.25.
    EXPECT_FLOAT_EQ(atlas->regions[1].v2, 0.25f);
    EXPECT_TRUE(disposed.empty());
  }
  // The atlas went out of scope with the block above, and that disposed of both textures. It must
  // happen before SpineFinalize, while the callbacks are still in place.
  EXPECT_EQ(disposed.size(), 2u);
  SpineFinalize();
  EXPECT_NE(std::string(SpineGetVersion()), "");
}

// Pins down how the older layout treats shortened, empty and oddly spaced values. Names are
// matched by prefix and the last match wins, so files that lean on this must go on loading the
// same way.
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
  // "MipMap" begins several filter names; the last of them wins, as with "RGB" above.
  EXPECT_EQ(p1.minFilter, AtlasFilter::MipMapLinearLinear);
  EXPECT_EQ(p1.magFilter, AtlasFilter::Linear);
  EXPECT_EQ(p1.uWrap, AtlasWrap::Repeat);
  EXPECT_EQ(p1.vWrap, AtlasWrap::ClampToEdge);

  const AtlasRegion& r90 = atlas->regions[0];
  EXPECT_TRUE(r90.rotate);
  // The split and pad lines are optional and sit between size and orig; the fields after them must
  // still be read from the right lines.
  EXPECT_TRUE(r90.hasSplits);
  EXPECT_TRUE(r90.hasPads);
  EXPECT_EQ(r90.splits[3], 4);
  EXPECT_EQ(r90.pads[0], 5);
  EXPECT_EQ(r90.index, 7);
  // With no page size there is nothing to divide by, so the UVs stay 0 and the atlas is still
  // accepted. The keyed layout refuses such a page.
  EXPECT_EQ(r90.u2, 0.0f);  // page of unknown size

  const AtlasRegion& r180 = atlas->regions[1];
  EXPECT_EQ(r180.name, "r180  ");  // trailing blanks belong to the name, the CR does not
  // A half turn does not swap width and height, so it sets the degrees but leaves rotate false,
  // which stands for the quarter turn only.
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
  // Packed as 10 by 20 on a page of 100 by 50. Turned, the 20 runs along u and the 10 along v,
  // which gives 0.2 for both; unturned it would be 0.1 and 0.4.
  EXPECT_FLOAT_EQ(remp.u2, 20 / 100.0f);
  EXPECT_FLOAT_EQ(remp.v2, 10 / 50.0f);
}

// Only "x", "y" and "xy" switch on repeating. Anything else, even "yx", clamps both ways and is
// not an error.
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
    // A page header without a size line or regions is a complete atlas in this layout, so the
    // repeat line is all that varies.
    auto atlas = Parse(std::string("p.png\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: ") + c.value + "\n");
    ASSERT_NE(atlas, nullptr) << c.value;
    EXPECT_EQ(atlas->pages[0]->uWrap, c.u) << c.value;
    EXPECT_EQ(atlas->pages[0]->vWrap, c.v) << c.value;
  }
}

// Each case breaks one line of the older layout. The reader must return null and name the file,
// and for a malformed line also where it is.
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
    // rfind from position 0 tests that the error starts with the message. The filter case gives
    // only the beginning, so the rest of its text is left open.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
}

// The keyed layout of the 4.x editor: fields in any order, indentation optional,
// rotation in degrees, whitespace stripping in `offsets`, pma and a scale that
// changes nothing, a file header before the first page.
TEST(AtlasReader, KeyedLayoutOfThe4xEditor) {
  std::string error;
  auto atlas = Parse(
      "\n\nformat: ignored\n"
      "one.png\n"
      "\tfilter: Linear, MipMapNearestNearest\n"
      "\tsize: 200,100\n"
      "\tpma: true\n"
      "\tscale: 0.5\n"
      "plain\n"
      "\tbounds: 10, 20, 30, 40\n"
      "turned\r\n"
      "  rotate: 90\n"
      "  bounds: 100, 0, 20, 10\n"
      "  offsets: 1, 2, 24, 16\n"
      "  index: 3\n"
      "half-turn\n"
      "rotate: 180\n"
      "bounds: 0, 50, 20, 10\n"
      "nine\n"
      "\tbounds: 0, 0, 8, 8\n"
      "\tsplit: 1, 2, 3, 4\n"
      "\tpad: 5, 6, 7, 8\n"
      "\trotate: true\n"
      "\n"
      "two.png\n"
      "\tsize: 64, 64\n"
      "\tfilter: Linear ,Linear\n"
      "\trepeat: xy\n"
      "r2\n"
      "\tbounds: 0, 0, 64, 64\n",
      &error);
  ASSERT_NE(atlas, nullptr) << error;
  // The "format: ignored" line before the first page must not be taken for a page of its own.
  ASSERT_EQ(atlas->pages.size(), 2u);
  const AtlasPage& one = *atlas->pages[0];
  EXPECT_EQ(one.name, "one.png");
  EXPECT_TRUE(one.pma);
  // Still the 200 of the size line: the scale of 0.5 is not applied to it.
  EXPECT_EQ(one.width, 200);
  EXPECT_EQ(one.format, AtlasFormat::RGBA8888);  // the default
  EXPECT_EQ(one.minFilter, AtlasFilter::Linear);
  EXPECT_EQ(one.magFilter, AtlasFilter::MipMapNearestNearest);
  EXPECT_EQ(one.uWrap, AtlasWrap::ClampToEdge);
  const AtlasPage& two = *atlas->pages[1];
  EXPECT_FALSE(two.pma);
  EXPECT_EQ(two.minFilter, AtlasFilter::Unknown);  // names match exactly: "Linear " is none
  EXPECT_EQ(two.magFilter, AtlasFilter::Linear);
  EXPECT_EQ(two.uWrap, AtlasWrap::Repeat);
  EXPECT_EQ(two.vWrap, AtlasWrap::Repeat);

  ASSERT_EQ(atlas->regions.size(), 5u);
  const AtlasRegion* plain = atlas->FindRegion("plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->originalWidth, 30);  // no offsets: the packed size
  EXPECT_EQ(plain->originalHeight, 40);
  EXPECT_EQ(plain->index, 0);
  // 10 / 200 = 0.05 across, and (20 + 40) / 100 = 0.6 down to the lower edge.
  EXPECT_FLOAT_EQ(plain->u, 0.05f);
  EXPECT_FLOAT_EQ(plain->v2, 0.6f);
  // Found under the bare name although its line ends in CR LF: the CR is not part of the name here
  // either.
  const AtlasRegion* turned = atlas->FindRegion("turned");
  ASSERT_NE(turned, nullptr);
  EXPECT_TRUE(turned->rotate);
  EXPECT_EQ(turned->degrees, 90);
  // The offsets line holds the offset first and then the original size: 20 by 10 pixels packed out
  // of 24 by 16.
  ExpectWhitespace(*turned, 1, 2, 24, 16);
  EXPECT_EQ(turned->index, 3);
  EXPECT_FLOAT_EQ(turned->u2, (100 + 10) / 200.0f);  // turned: the height runs along u
  EXPECT_FLOAT_EQ(turned->v2, 20 / 100.0f);
  const AtlasRegion* half = atlas->FindRegion("half-turn");
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->degrees, 180);
  EXPECT_FALSE(half->rotate);
  // A half turn keeps the width along u: 20 / 200, where a quarter turn would have used the height
  // of 10.
  EXPECT_FLOAT_EQ(half->u2, 20 / 200.0f);
  const AtlasRegion* nine = atlas->FindRegion("nine");
  ASSERT_NE(nine, nullptr);
  // "rotate: true" is the older spelling and means 90 degrees. It comes after the split and pad
  // lines here, as the order of fields is free.
  EXPECT_EQ(nine->degrees, 90);
  ASSERT_TRUE(nine->hasSplits && nine->hasPads);
  EXPECT_EQ(nine->splits[3], 4);
  EXPECT_EQ(nine->pads[0], 5);
  // The blank line ends the first page, so regions from here on must point to the second.
  EXPECT_EQ(atlas->FindRegion("r2")->page, &two);

  // A page the atlas gives no size for, and no image size from the host either.
  EXPECT_EQ(Parse("p.png\n\tscale: 1\nr\n\tbounds: 0, 0, 1, 1\n", &error), nullptr);
  // The line given is that of the page name, not of the region whose UVs could not be worked out.
  EXPECT_EQ(error, "test.atlas: page \"p.png\" has no size (line 1)");
}

// Runs real exports through the reader and checks that every region has a width and stays inside
// its page, which a misread field or a missed rotation would easily break.
TEST(AtlasReader, EveryRegionOfThe4xExamples) {
  const std::string dir = spine_test::Examples4Dir();
  if (dir.empty()) GTEST_SKIP() << "the Spine 4.x example exports are missing";
  int regions = 0;
  for (const char* project : {"spineboy/spineboy", "spineboy-40/spineboy", "spineboy-41/spineboy", "raptor/raptor",
                              "celestial-circus/celestial-circus"}) {
    auto atlas = LoadAtlas(dir + project + ".atlas");
    ASSERT_EQ(atlas->pages.size(), 1u) << project;
    for (const AtlasRegion& r : atlas->regions) {
      EXPECT_GT(r.width, 0) << r.name;
      // A turned region takes up its height along x, so that is what must fit into the page width.
      EXPECT_LE(r.x + (r.rotate ? r.height : r.width), atlas->pages[0]->width) << r.name;
      EXPECT_LE(r.v2, 1.0f) << r.name;
      ++regions;
    }
  }
  // The total over all five atlases. It catches regions that were skipped or lines wrongly taken
  // for regions, which the checks inside the loop would not notice.
  EXPECT_EQ(regions, 225);
}
