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
