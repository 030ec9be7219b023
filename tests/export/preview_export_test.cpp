// The export run over the preview engine: presets as runs, inputs put back,
// an unknown preset target that must not put back older inputs, and the
// start-up rig's files whatever the number of workers.
#include "export_fixtures.h"

#include "uExportRun.h"
#include "uMultiCore.h"
#include "uPreviewEngine.h"
#include "uPreviewExportSource.h"
#include "uUtf.h"

namespace {

class PreviewExport : public ExportFolder {
 protected:
  TProject project{false};
  TProjectFile& f = *project.CurrentFile();
  TPreviewEngine engine{project};
  TPreviewExportSource source{engine};

  void SetUp() override {
    ExportFolder::SetUp();
    f.Clear();
    f.Anim().Size = {64, 48, 0};
    f.Anim().Offset = {-32, -24, 0};
    f.InputPreset() = {u"low=0:0.1", u"mid=0:0.2", u"high=0:0.3"};
    engine.SetTestTrackName(0, f.Anim().Animation(0).Name);
  }
  TProjectInstance& Instance() { return *f.GetObjectInstance(0); }
  TExportResult Run(const std::string& target) {
    TExportSettings s;
    s.Format = efBitmapARGB;
    s.TotalFrame = 2;
    s.FileTemplate = "p{presetno}_{preset}_{frame}";
    s.OutputPath = Dir();
    s.PresetEnable = true;
    s.PresetTarget = target;
    return TExportRun(source, s).Execute();
  }
};

TEST_F(PreviewExport, EveryPresetIsARunAndTheInputsComeBack) {
  Instance().InputX[0] = 0.9f;
  const TExportResult r = Run(ToUtf8(f.Anim().Object(0).Name));
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Runs, 3);
  EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"p0_low_0000.bmp", "p0_low_0001.bmp", "p1_mid_0000.bmp",
                                                      "p1_mid_0001.bmp", "p2_high_0000.bmp", "p2_high_0001.bmp"}));
  EXPECT_FLOAT_EQ(Instance().InputX[0], 0.9f);
  EXPECT_FALSE(engine.ExportMode());
  EXPECT_EQ(engine.PreviewMode(), pmTest);

  // A target that names no object renders once and leaves today's inputs alone
  // (not the ones the first export remembered).
  Instance().InputX[0] = 0.5f;
  const TExportResult again = Run("ghost");
  ASSERT_TRUE(again.Ok) << again.Error;
  EXPECT_EQ(again.Runs, 1);
  EXPECT_FLOAT_EQ(Instance().InputX[0], 0.5f);
}

// The render workers and the encoders both follow the thread count; the
// files do not, in colour and in coverage, straight and premultiplied, nor
// whether frames render on the pool or whole on the encoders.
TEST_F(ExportFolder, StartupRigFilesAreTheSameOnOneTwoAndEightWorkers) {
  InstallSpineRenderers();
  TProject project{false};
  TProjectFile& f = *project.CurrentFile();
  f.SetFilename(FromUtf8(std::string(KINETRA_SOURCE_DIR) + "/data/startup/startup.kinetra"));
  ASSERT_TRUE(f.LoadFromBinary());
  f.Anim().Size = {320, 256, 0};
  f.Anim().Offset = {-160, -40, 0};
  TPreviewEngine engine{project};
  engine.SetTestTrackName(0, f.Anim().Animation(0).Name);
  TPreviewExportSource source{engine};
  for (TExportARGBFormat argb : {argbPMA, argbBleed}) {
    std::vector<std::vector<uint8_t>> first;
    for (int threads : {1, 2, 8})
      for (bool whole : {false, true}) {
        MultiCoreSetup(threads, threads);
        TExportSettings s;
        s.Format = efPngARGB;
        s.ARGBFormat = argb;
        s.TotalFrame = 6;
        s.Threads = threads;
        s.WholeFramesOnEncoders = whole;
        s.OutputPath = Dir() + std::to_string(int(argb)) + "_" + std::to_string(threads) + (whole ? "w" : "");
        const TExportResult r = TExportRun(source, s).Execute();
        ASSERT_TRUE(r.Ok) << r.Error;
        ASSERT_EQ(r.Files.size(), 6u);
        std::vector<std::vector<uint8_t>> files;
        for (const auto& name : r.Files) files.push_back(ReadBytes(name));
        if (first.empty()) {
          first = files;
          const TPixelImage img = DecodeFile(r.Files[0]);
          EXPECT_TRUE(std::any_of(img.Pixels.begin(), img.Pixels.end(), [](uint32_t p) { return p >> 24; }))
              << "the rig drew nothing: the comparison would prove little";
        } else {
          for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(files[i], first[i]) << "frame " << i << " on " << threads << " workers, argb " << int(argb)
                                          << ", whole " << whole;
        }
      }
  }
  MultiCoreFree();
  SetSpineRendererBinding({});
}

}  // namespace
