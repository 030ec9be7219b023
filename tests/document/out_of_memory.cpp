// Images that cannot be allocated: every large allocation past a budget
// fails, as it would on a machine that is out of memory, so each copy an
// image load makes is seen failing in turn.
#include "ARGB8888Lib.h"
#include "doc_fixture.h"
#include "uImageCodec.h"
#include "uSpineObject.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

using namespace doctest;

namespace {

// Replaces the program's global allocation operators so that throwing requests of 1 MiB or more
// draw on a shared budget, gLargeLeft, and fail once it is used up, while smaller ones go straight
// to malloc. The tests write their large PNG with the budget unlimited, set it just before a load
// and lift it right after, so that only the load is starved. One test raises the budget until a
// load succeeds; the other keeps it too small and looks at the texture used instead.
constexpr size_t kLarge = size_t(1) << 20;
constexpr long kUnlimited = std::numeric_limits<long>::max();
std::atomic<long> gLargeLeft{kUnlimited};

void* Allocate(size_t n) {
  if (n >= kLarge) {
    long left = gLargeLeft.load();
    // On success left keeps the value from before the decrement. With a budget of 1 the first
    // large request sees 1 and passes; the next sees 0, leaves -1 behind and throws, as do later
    // ones. kUnlimited is never counted down.
    while (left != kUnlimited && !gLargeLeft.compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 0) throw std::bad_alloc();
  }
  // malloc(0) may return null, which operator new must not, so an empty request asks for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
// The nothrow forms bypass the budget and report a real failure as null.
void* operator new(size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
// All the replaced new forms take their memory from malloc, so every delete form has to hand it to
// free.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

// A 1024 x 1024 page: a few kilobytes of file, 4 MiB of pixels, more for its
// surface and reductions.
void WriteLargePng(const std::string& path) {
  TPixelImage img;
  std::string reason;
  ASSERT_TRUE(AllocatePixelImage(img, 1024, 1024, reason)) << reason;
  // One solid colour compresses to far less than kLarge, so it is the decoded pixels, not the
  // file's bytes, that need a large allocation.
  std::fill(img.Pixels.begin(), img.Pixels.end(), 0xFF336699u);
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodePng(img, 6, true, png));
  WriteBytes(path, std::string(png.begin(), png.end()));
}

TEST(OutOfMemory, EachAllocationOfAnImageLoadFailsCleanly) {
  ScratchDir dir;
  const std::string path = dir / "page.png";
  WriteLargePng(path);
  int allowed = 0;
  for (;; ++allowed) {
    // Ends the search if a load never succeeds, whatever its budget.
    ASSERT_LT(allowed, 16);
    TARGB8888 tex(false);
    gLargeLeft = allowed;
    const bool loaded = tex.LoadFromFile(path);
    // Lifted before the checks, so that their own allocations cannot fail.
    gLargeLeft = kUnlimited;
    if (loaded) {
      EXPECT_FALSE(tex.OutOfMemory);
      EXPECT_EQ(tex.Width(), 1024);
      break;
    }
    EXPECT_TRUE(tex.OutOfMemory) << allowed << ' ' << tex.LastError;
    EXPECT_NE(tex.LastError.find("not enough memory"), std::string::npos) << tex.LastError;
    EXPECT_EQ(tex.Width(), 0);
  }
  // The decoder's pixels and at least the surface after them.
  EXPECT_GE(allowed, 2);
}

TEST(OutOfMemory, APageThatCannotBeAllocatedGetsTheErrorTexture) {
  const std::string fixture = std::string(KINETRA_TEST_DATA) + "/spine/fixtures/hierarchy/hierarchy";
  RecordingHost host;
  ScratchDir dir;
  WriteBytes(dir / "hero.json", ReadBytes(fixture + ".json"));
  WriteBytes(dir / "hero.atlas", ReadBytes(fixture + ".atlas"));
  WriteLargePng(dir / "hierarchy.png");
  // The test above needs a budget of at least 2, so 0 and 1 both fail the page, at its first and
  // its second large allocation.
  for (int allowed : {0, 1}) {
    host.lines.clear();
    TProject project(false);
    TProjectFile& f = *project.CurrentFile();
    f.Clear();
    f.SetFilename(FromUtf8(dir / "rig.kinetra"));
    static_cast<TKinetraSpineObject&>(f.Anim().Object(0)).SpineFilename = u"hero.json";
    f.Anim().Object(0).Change();
    gLargeLeft = allowed;
    f.RebuildInstance(true);
    gLargeLeft = kUnlimited;
    auto& s = *static_cast<TProjectInstanceSpine*>(f.GetObjectInstance(0));
    // The skeleton must still load: a page without memory costs only its texture.
    ASSERT_TRUE(s.Spine()->Loaded()) << ToUtf8(s.LoadReport());
    EXPECT_EQ(s.TexturesFailed(), 1) << allowed;
    EXPECT_EQ(host.Count("spine.createtexture : not enough memory : "), 1) << allowed;
    auto* page = static_cast<TARGB8888*>(s.Spine()->Atlas()->pages[0]->rendererObject);
    ASSERT_NE(page, nullptr);
    EXPECT_GT(page->Width(), 0) << "errortexture.png next to the program";
    // The real page is 1024 wide, so a smaller width shows that another texture took its place.
    EXPECT_LT(page->Width(), 1024);
  }
}

}  // namespace
