// The export run over the preview engine: presets as runs, inputs put back,
// and an unknown preset target that must not put back older inputs.
#include "export_fixtures.h"

#include "uExportRun.h"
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

}  // namespace
