/*
 * Answers the export's questions and passes its setup, update, draw and finish calls on to the
 * preview engine. The project file is fetched from the engine on every call, and each query has a
 * fallback for when there is none. Input presets work as a bracket: MemoryInputValues comes first,
 * LoadInputPreset may then change the values, and RestoreInputValues ends it.
 */
#include "uPreviewExportSource.h"

#include "uPreviewEngine.h"
#include "uUtf.h"

namespace {

TProjectFile* FileOf(const TPreviewEngine& e) { return e.File(); }

// A preset line is "NAME=0:x,1:y,...".
std::u16string PresetName(const std::u16string& line) { return line.substr(0, line.find(u'=')); }

}  // namespace

int TPreviewExportSource::CanvasWidth() const { return fEngine.CanvasWidth(); }
int TPreviewExportSource::CanvasHeight() const { return fEngine.CanvasHeight(); }

int TPreviewExportSource::BaseFramerate() const {
  TProjectFile* f = FileOf(fEngine);
  return f ? f->Anim().Framerate() : 30;
}

std::string TPreviewExportSource::RigFolder() const {
  TProjectFile* f = FileOf(fEngine);
  return f ? ToUtf8(f->FilePath()) : "./";
}

bool TPreviewExportSource::HasTestTrack() const { return fEngine.HasTestTrack(); }

int TPreviewExportSource::MemoryInputValues(const std::string& objectName) {
  TProjectFile* f = FileOf(fEngine);
  // A result of -1 also clears the flag left by an earlier call, so a later restore does nothing.
  const int index = f ? f->MemoryInputValues(FromUtf8(objectName)) : -1;
  fRemembered = index >= 0;
  return index;
}

int TPreviewExportSource::InputPresetCount(int objectIndex) const {
  TProjectFile* f = FileOf(fEngine);
  // Presets belong to the file, so the count is the same for every non-negative object index; the
  // -1 of a failed MemoryInputValues gives 0.
  return f && objectIndex >= 0 ? int(f->InputPreset().size()) : 0;
}

std::string TPreviewExportSource::InputPresetName(int objectIndex, int presetIndex) const {
  TProjectFile* f = FileOf(fEngine);
  if (!f || objectIndex < 0 || presetIndex < 0 || presetIndex >= int(f->InputPreset().size())) return {};
  // A line without '=' is its own name, since find then returns npos and substr keeps everything.
  return ToUtf8(PresetName(f->InputPreset()[size_t(presetIndex)]));
}

void TPreviewExportSource::LoadInputPreset(int presetIndex, int objectIndex) {
  if (TProjectFile* f = FileOf(fEngine)) f->LoadInputPreset(presetIndex, objectIndex);
}

void TPreviewExportSource::RestoreInputValues() {
  TProjectFile* f = FileOf(fEngine);
  if (f && fRemembered) f->RestoreInputValues();
  // Cleared so that a second call does not restore again.
  fRemembered = false;
}

void TPreviewExportSource::SetupExport(double startTime) { fEngine.SetupExport(startTime, false); }
void TPreviewExportSource::UpdateExport(double deltaTime) { fEngine.UpdateExport(deltaTime); }
void TPreviewExportSource::DrawExport(TARGB8888CellDraw& renderer) { fEngine.DrawExport(renderer); }
void TPreviewExportSource::FinishExport(bool cancel) { fEngine.FinishExport(cancel); }
TARGB8888CellDraw* TPreviewExportSource::ExportRenderer() { return &fEngine.ExportRenderer(); }
