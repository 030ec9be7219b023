// The preview's damage tracking: every pixel of the view surface that changes
// from one render to the next lies in a tile the tracker marked, while the
// start-up rig plays, pauses, zooms, pans, changes mode and size.
#include "doc_fixture.h"
#include "uPreviewEngine.h"
#include "uViewDamage.h"

#include <array>
#include <functional>

using namespace doctest;

namespace {

const std::string kStartupRig = std::string(KINETRA_SOURCE_DIR) + "/data/startup/startup.kinetra";

std::vector<uint8_t> MarkedPixels(const TViewDamage& d) {
  std::vector<uint8_t> m(size_t(d.Width()) * size_t(d.Height()), 0);
  d.ForEachRect([&](int x, int y, int w, int h) {
    for (int j = y; j < y + h; ++j) std::fill_n(&m[size_t(j) * size_t(d.Width()) + size_t(x)], w, uint8_t(1));
  });
  return m;
}

}  // namespace

TEST(ViewDamage, MarksEveryChangedPixel) {
  RecordingHost host;
  InstallSpineRenderers();
  TProject project(false);
  TProjectFile& f = *project.CurrentFile();
  f.SetFilename(FromUtf8(kStartupRig));
  ASSERT_TRUE(f.LoadFromBinary());
  TPreviewEngine e(project);
  e.InitializePreviewParam();
  e.SetPreviewMode(pmTest, true);
  e.SetTestTrackName(0, f.Anim().Animation(0).Name);
  e.CenterOnCanvas();
  e.PreviewPlayAtTop();

  TViewDamage damage;
  int w = 640, h = 480;
  e.UpdatePreview(0);
  e.RenderView(w, h);
  damage.Track(e.ViewRenderer());
  EXPECT_EQ(damage.Share(), 1.0) << "the first frame is new everywhere";

  // What a frame marks: nothing, part of the surface (the rig covers well
  // under half of it), or all of it (a new background or size).
  enum { none, part, all };
  const double step = 1.0 / 60;
  const struct {
    const char* what;
    std::function<void()> change;
    double dt;
    int marks;
  } frames[] = {
      {"play", [] {}, step, part},
      {"play", [] {}, step, part},
      {"pause", [&] { e.PreviewPause(); }, 0, none},
      {"paused, the physics settle", [] {}, step, part},
      {"pan", [&] { e.SetCam(17, -9); }, 0, part},
      {"zoom", [&] { e.ZoomIn(); }, 0, part},
      {"play", [&] { e.PreviewPlayAtTop(); }, step, part},
      {"play", [] {}, step, part},
      {"edit mode", [&] { e.SetPreviewMode(pmEdit, true); }, step, all},
      {"resize", [&] { w = 500, h = 620; }, step, all},
  };
  for (const auto& fr : frames) {
    const std::vector<uint32_t> before = e.ViewSurface().ExtractPixels();
    const int bw = e.ViewSurface().Width();
    fr.change();
    e.UpdatePreview(fr.dt);
    e.RenderView(w, h);
    damage.Clear();
    damage.Track(e.ViewRenderer());
    const TALSGBitmap& s = e.ViewSurface();
    ASSERT_EQ(damage.Width(), s.Width());
    ASSERT_EQ(damage.Height(), s.Height());
    const double share = damage.Share();
    if (fr.marks == none) EXPECT_TRUE(damage.IsEmpty()) << fr.what;
    if (fr.marks == part) EXPECT_TRUE(share > 0 && share < 0.6) << fr.what << ": " << share;
    if (fr.marks == all) EXPECT_EQ(share, 1.0) << fr.what;
    if (bw != s.Width()) continue;
    const std::vector<uint32_t> after = s.ExtractPixels();
    const std::vector<uint8_t> marked = MarkedPixels(damage);
    int unmarked = 0;
    for (size_t i = 0; i < after.size(); ++i) unmarked += after[i] != before[i] && !marked[i];
    EXPECT_EQ(unmarked, 0) << fr.what;
  }
  SetSpineRendererBinding({});
}

TEST(ViewDamage, TileRunsAreClippedAndSeparate) {
  TViewDamage d;
  TARGB8888CellDraw r(false, 16);
  r.SetSize(40, 36);
  r.Rendering(0);
  d.Track(r);
  d.Clear();
  EXPECT_TRUE(d.IsEmpty());
  d.AddRect(-5, 30, 3, 99);   // clipped to the left column, bottom row
  d.AddRect(20, 0, 40, 1);    // right two columns of the top row
  d.AddRect(40, 0, 50, 10);   // wholly outside
  std::vector<std::array<int, 4>> runs;
  d.ForEachRect([&](int x, int y, int w, int h) { runs.push_back({x, y, w, h}); });
  const std::vector<std::array<int, 4>> want = {{16, 0, 24, 16}, {0, 16, 16, 16}, {0, 32, 16, 4}};
  EXPECT_EQ(runs, want);
  EXPECT_DOUBLE_EQ(d.Share(), (24.0 * 16 + 16 * 16 + 16 * 4) / (40 * 36));
}
