// What the preview plays: the selected animation on the edit track (edit mode)
// or up to eight animations chosen by name on the test tracks (test mode),
// the instances' input values handed to the runtime, and the runtime stepped
// per tick. During an export the tracks keep the speed they were entered with.
#pragma once

#include "uPreviewView.h"
#include "uProjectCommon.h"

#include <array>
#include <string>
#include <vector>

class TPreviewPlayback {
 public:
  static constexpr int kTestTrackCount = 8;
  static constexpr int EditTrackIndex = 4;

  TPreviewPlayback(TProject& project, const TPreviewView& view);

  bool IsPlay() const { return fIsPlay; }
  bool IsFirstFrame() const { return fIsFirstFrame; }
  int PlayAnimationIndex() const { return fPlayAnimationIndex; }
  bool ExportMode() const { return fExportMode; }
  void SetExportMode(bool on) { fExportMode = on; }

  const std::u16string& TestTrackName(int i) const;
  void SetTestTrackName(int i, const std::u16string& name);
  void ChangeTestTrack(int i, const std::u16string& name, bool autoFade);
  std::vector<std::u16string> TestTrackItems() const;
  bool HasTestTrack() const;
  // Every box back to "none", then play at top.
  void ClearTestTracks();
  // Test boxes that name no animation of the rig back to "none".
  void DropUnknownTestTracks();
  bool IsAnimationName(const std::u16string& name) const;

  void ApplyInputValues();
  void UpdatePreview(double deltatime, bool stopAnimation, bool stopPhysics);
  void PreviewPlay();
  void PreviewPause();
  void PreviewPlayAtTop();
  void PreviewSeek(double time);
  void TogglePlay();
  void PrepareEditTrack();

 private:
  TProjectFile* File() const;
  void StartTrack(int index);
  void PauseTrack(int index);
  void WarmUp(TProjectFile& f);

  TProject& fProject;
  const TPreviewView& fView;
  bool fIsPlay = false;
  int fPlayAnimationIndex = 0;
  bool fIsFirstFrame = true;
  bool fExportMode = false;
  std::array<std::u16string, kTestTrackCount> fTestTrack;
};
