// The export's frames from the preview engine: the rig of the project's
// current file, played in test mode on the engine's test tracks with the
// instances' input values, exactly as the editor's preview plays it.
#pragma once

#include "uExportFrameSource.h"

class TPreviewEngine;

class TPreviewExportSource : public TExportFrameSource {
 public:
  explicit TPreviewExportSource(TPreviewEngine& engine) : fEngine(engine) {}

  int CanvasWidth() const override;
  int CanvasHeight() const override;
  int BaseFramerate() const override;
  std::string RigFolder() const override;
  bool HasTestTrack() const override;
  int MemoryInputValues(const std::string& objectName) override;
  int InputPresetCount(int objectIndex) const override;
  std::string InputPresetName(int objectIndex, int presetIndex) const override;
  void LoadInputPreset(int presetIndex, int objectIndex) override;
  void RestoreInputValues() override;
  void SetupExport(double startTime) override;
  void UpdateExport(double deltaTime) override;
  void DrawExport(TARGB8888CellDraw& renderer) override;
  void FinishExport(bool cancel) override;
  TARGB8888CellDraw* ExportRenderer() override;

 private:
  TPreviewEngine& fEngine;
  // Whether MemoryInputValues found its object: restoring otherwise would put
  // back values remembered by an earlier export over the current ones.
  bool fRemembered = false;
};
