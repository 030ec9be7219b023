// The seam between the export run and whatever plays the rig. The document's
// preview engine implements it in export mode; tests and benchmarks use the
// shape source below. The run drives the renderer and everything after the
// draw (rendering on the background, taking the output format, encoding,
// writing), so a source only steps its state and submits polygons; it may lend
// the renderer it keeps for export, else the run makes its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ARGB8888CellDrawLib.h"

class TExportFrameSource {
 public:
  virtual ~TExportFrameSource() = default;

  // The canvas in whole pixels (floor of the rig canvas size).
  virtual int CanvasWidth() const = 0;
  virtual int CanvasHeight() const = 0;
  // The rig's own frame rate ("base framerate").
  virtual int BaseFramerate() const = 0;
  // The folder of the rig file, "/"-terminated; relative output folders hang here.
  virtual std::string RigFolder() const = 0;
  // False when nothing would play (no test track chosen).
  virtual bool HasTestTrack() const = 0;

  // Remembers the current inputs of the named object and answers its index,
  // -1 when no object has that name.
  virtual int MemoryInputValues(const std::string& objectName) = 0;
  virtual int InputPresetCount(int objectIndex) const = 0;
  virtual std::string InputPresetName(int objectIndex, int presetIndex) const = 0;
  virtual void LoadInputPreset(int presetIndex, int objectIndex) = 0;
  // Puts back what MemoryInputValues remembered (nothing when it remembered nothing).
  virtual void RestoreInputValues() = 0;

  // Test mode, tracks from the top, then one step of startTime seconds.
  virtual void SetupExport(double startTime) = 0;
  // Applies the inputs and advances runtime and instances by deltaTime seconds.
  virtual void UpdateExport(double deltaTime) = 0;
  // Submits every visible object's polygons for the current state. The renderer
  // is sized to the canvas; its Convert2DMatrix maps canvas pixels to the screen.
  // Submitting only: the run takes the frame before on the worker pool
  // meanwhile, so nothing here may render or use the pool.
  virtual void DrawExport(TARGB8888CellDraw& renderer) = 0;
  // Leaves export mode (back to test mode).
  virtual void FinishExport(bool cancel) = 0;
  // The renderer the source keeps for export, if any: the run draws into it
  // (after SetupExport, until FinishExport) instead of making its own.
  virtual TARGB8888CellDraw* ExportRenderer() { return nullptr; }
};

// A source without a rig: a textured quad that slides and turns and a
// translucent triangle that grows, all a function of the time since the start,
// with input presets that tint the quad. Deterministic, for tests and benchmarks.
class TExportShapeSource : public TExportFrameSource {
 public:
  TExportShapeSource(int width, int height, int baseFramerate = 30, std::string rigFolder = "./");
  ~TExportShapeSource() override;

  int CanvasWidth() const override { return fWidth; }
  int CanvasHeight() const override { return fHeight; }
  int BaseFramerate() const override { return fBaseFramerate; }
  std::string RigFolder() const override { return fRigFolder; }
  bool HasTestTrack() const override { return TestTrack; }
  int MemoryInputValues(const std::string& objectName) override;
  int InputPresetCount(int objectIndex) const override;
  std::string InputPresetName(int objectIndex, int presetIndex) const override;
  void LoadInputPreset(int presetIndex, int objectIndex) override;
  void RestoreInputValues() override;
  void SetupExport(double startTime) override;
  void UpdateExport(double deltaTime) override;
  void DrawExport(TARGB8888CellDraw& renderer) override;
  void FinishExport(bool cancel) override;

  bool TestTrack = true;
  // The one object that has presets, and their names.
  std::string PresetObject = "shape";
  std::vector<std::string> PresetNames = {"red", "green", "blue"};
  // The input the presets drive (a tint index); -1 = the source's own default.
  int Input = -1;
  // What the run did, for checks.
  double Time = 0;
  bool ExportMode = false;
  int RestoreCount = 0;

 private:
  int fWidth, fHeight, fBaseFramerate;
  std::string fRigFolder;
  int fSavedInput = -1;
  bool fRemembered = false;
  std::unique_ptr<TARGB8888> fTexture;
};
