// Shared helpers of the export tests: a scratch folder per test, settings,
// file lists, and decoding what the run wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "uExportRun.h"
#include "uImageCodec.h"

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed afterwards.
class ExportFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          ("kinetra_export_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
           std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }
  std::string Dir() const { return dir.string() + "/"; }

  fs::path dir;
};

inline std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline TPixelImage DecodeFile(const fs::path& p) {
  const std::vector<uint8_t> b = ReadBytes(p);
  TPixelImage img;
  std::string reason;
  const std::string ext = p.extension().string();
  const bool ok = ext == ".png"   ? DecodePng(b.data(), b.size(), img, reason)
                  : ext == ".bmp" ? DecodeBmp(b.data(), b.size(), img, reason)
                                  : DecodeJpeg(b.data(), b.size(), img, reason);
  EXPECT_TRUE(ok) << p << ": " << reason;
  return img;
}

// Frames in which parts stand still: a translucent square in the top rows
// moves every third frame and a triangle in the bottom rows changes colour
// every fourth, so a run keeps some rows of its frame buffers and converts others.
class StillAndMovingSource : public TExportShapeSource {
 public:
  using TExportShapeSource::TExportShapeSource;
  void SetupExport(double startTime) override {
    TExportShapeSource::SetupExport(startTime);
    fFrame = -1;
  }
  void UpdateExport(double deltaTime) override {
    TExportShapeSource::UpdateExport(deltaTime);
    ++fFrame;
  }
  void DrawExport(TARGB8888CellDraw& r) override {
    const float w = float(CanvasWidth()), h = float(CanvasHeight()), x = 3.0f + 5.0f * float(fFrame / 3);
    const float square[4][2] = {{x, 4}, {x + 20, 6}, {x + 18, h * 0.3f}, {x - 2, h * 0.3f - 3}};
    const float triangle[4][2] = {{2, h - 2}, {w - 2, h - 2}, {w * 0.5f, h * 0.7f}};
    Fill(r, square, 4, 0xFF8040, 200);
    Fill(r, triangle, 3, 0x20C0FF ^ uint32_t(fFrame / 4) * 0x404040u, 120);
  }

  // The frames of `count` steps rendered one after the other by one renderer,
  // in the ARGB format the run writes.
  std::vector<std::vector<uint32_t>> Frames(int count, bool bleed) {
    TARGB8888CellDraw r(true, 1024);
    r.SetSize(CanvasWidth(), CanvasHeight());
    r.SetRenderingAlpha(true);
    r.SetRenderingAlphaBleedMode(bleed);
    SetupExport(0);
    std::vector<std::vector<uint32_t>> frames;
    for (int i = 0; i < count; ++i) {
      UpdateExport(i ? 1.0 / 30 : 0);
      DrawExport(r);
      r.Rendering(0);
      frames.push_back(r.GetAlphaBitmap(aofARGB)->Bitmap()->ExtractPixels());
    }
    FinishExport(false);
    return frames;
  }

 private:
  static void Fill(TARGB8888CellDraw& r, const float (*xy)[2], int n, uint32_t colour, uint32_t alpha) {
    T3DPolygonData p{};
    for (int i = 0; i < n; ++i) {
      p.V[i][0] = xy[i][0];
      p.V[i][1] = xy[i][1];
      p.V[i][3] = 1;
    }
    p.Point = n;
    r.PolygonMatrix(r.Convert2DMatrix(), p, true, false, false, 0, alTexPoint, alAlpha, colour, 0, alpha,
                    nullptr, 0, 1);
  }
  int fFrame = -1;
};

// A short 30 fps run on two encoder threads into `out`.
inline TExportSettings Settings(const std::string& out, TExportFormat f = efPngRGB, int frames = 4) {
  TExportSettings s;
  s.Format = f;
  s.Framerate = 30;
  s.TotalFrame = frames;
  s.OutputPath = out;
  s.Threads = 2;
  return s;
}

// The same, run once for every input preset of the shape source's object.
inline TExportSettings PresetSettings(const std::string& out, TExportFormat f, int frames) {
  TExportSettings s = Settings(out, f, frames);
  s.PresetEnable = true;
  s.PresetTarget = "shape";
  return s;
}
