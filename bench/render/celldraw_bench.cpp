// A 1920 x 1080 frame of about 2,000 textured triangles of the sizes a
// skeleton gives, on 2 worker threads: a frame where everything moved, and an
// identical second frame (which should cost a small fraction of the first).
// And a crowd's frame: 16,000 small triangles (2 to 8 pixels, as distant or
// detailed characters give) on one worker, where the set-up per polygon
// outweighs its pixels; the counter is the time per polygon.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ARGB8888CellDrawLib.h"
#include "uMultiCore.h"

namespace {

struct Rig {
  std::unique_ptr<TARGB8888> atlas;
  std::vector<T3DPolygonData> tris;
  explicit Rig(int quads = 1000, float minSize = 20, float maxSize = 140) {
    atlas = std::make_unique<TARGB8888>(false);
    atlas->SetSize(1024, 1024, 0);
    std::mt19937 rng(3);
    TALSGBitmap* b = atlas->Bitmap();
    for (int y = 0; y < 1024; ++y)
      for (int x = 0; x < 1024; ++x)
        b->SetPixel(x, y, (rng() & 0xFFFFFF) | ((x % 128 < 8 || y % 128 < 8) ? 0u : 0xFF000000u));
    b->MakeBorder();
    b->AlphaCheck();
    atlas->AlphaFlagRefresh();
    // 1,000 quads (2,000 triangles): parts of 20 to 140 pixels, turned at random.
    std::uniform_real_distribution<float> cx(100, 1820), cy(80, 1000), size(minSize, maxSize),
        turn(0, 6.2832f), uv(0, 0.85f);
    for (int i = 0; i < quads; ++i) {
      const float x = cx(rng), y = cy(rng), w = size(rng), h = size(rng), a = turn(rng);
      const float u = uv(rng), v = uv(rng);
      const float c = std::cos(a), s = std::sin(a);
      const float dx[4] = {-w / 2, w / 2, w / 2, -w / 2}, dy[4] = {-h / 2, -h / 2, h / 2, h / 2};
      const float us[4] = {u, u + 0.12f, u + 0.12f, u}, vs[4] = {v, v, v + 0.12f, v + 0.12f};
      for (int t = 0; t < 2; ++t) {
        T3DPolygonData p{};
        const int idx[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int k = 0; k < 3; ++k) {
          const int j = idx[t][k];
          p.V[k][0] = x + dx[j] * c - dy[j] * s;
          p.V[k][1] = y + dx[j] * s + dy[j] * c;
          p.V[k][3] = 1;
          p.UV[k][0] = us[j];
          p.UV[k][1] = vs[j];
        }
        p.Point = 3;
        tris.push_back(p);
      }
    }
  }
  void Submit(TARGB8888CellDraw& cd, float shift) const {
    TMatrix4 m = cd.Convert2DMatrix();
    m._41 += shift;
    for (const auto& p : tris)
      cd.PolygonMatrix(m, p, true, false, false, 0, alTexLinear, alAlpha, 0xFFFFFF, 0, 255,
                       atlas.get(), 0, 0);
  }
};

void BM_CellDrawMovedFrame(benchmark::State& st) {
  MultiCoreSetup(2, 2);
  Rig rig;
  TARGB8888CellDraw cd(true, 32768);
  cd.SetSize(1920, 1080);
  int frame = 0;
  for (auto _ : st) {
    // The shift alternates between 0 and 1 instead of growing, so each frame differs from the one
    // before, yet the scene never drifts away over many iterations.
    rig.Submit(cd, (frame++ & 1) ? 1.0f : 0.0f);  // everything moves a pixel
    cd.Rendering(0);
  }
  st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
  MultiCoreFree();
}

void BM_CellDrawIdenticalFrame(benchmark::State& st) {
  MultiCoreSetup(2, 2);
  Rig rig;
  TARGB8888CellDraw cd(true, 32768);
  cd.SetSize(1920, 1080);
  // Drawn before timing starts, so even the first timed frame repeats its predecessor.
  // Resubmitting the triangles still counts in the measured time.
  rig.Submit(cd, 0);
  cd.Rendering(0);
  for (auto _ : st) {
    rig.Submit(cd, 0);
    cd.Rendering(0);
  }
  st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
  MultiCoreFree();
}

void BM_CellDrawSmallPolygons(benchmark::State& st) {
  MultiCoreSetup(1, 1);
  Rig rig(8000, 2, 8);
  TARGB8888CellDraw cd(true, 32768);
  cd.SetSize(1920, 1080);
  int frame = 0;
  for (auto _ : st) {
    rig.Submit(cd, (frame++ & 1) ? 1.0f : 0.0f);
    cd.Rendering(0);
  }
  st.counters["ns_per_polygon"] =
      benchmark::Counter(double(st.iterations()) * double(rig.tris.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  MultiCoreFree();
}

}  // namespace

BENCHMARK(BM_CellDrawSmallPolygons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellDrawMovedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CellDrawIdenticalFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
