/*
 * Chooses what the runtime plays and steps it. PreviewPlayAtTop clears the tracks and enters them
 * again, PreviewPlay and PreviewPause switch tracks that already exist, and UpdatePreview advances
 * the runtime by one tick. In edit mode track 0 carries the base animation and EditTrackIndex the
 * selected one; in test mode the tracks take the names in fTestTrack. The instances' input values
 * are handed over before the runtime is stepped, so that a step sees the current ones.
 */
#include "uPreviewPlayback.h"

#include "KinetraMath.h"

#include <algorithm>

namespace {

constexpr float kAutoFadeSeconds = 1.0f;

// An empty name and "none" both mean no animation, so an animation that is itself called "none"
// cannot be chosen for a test track.
bool IsNone(const std::u16string& name) { return name.empty() || name == u"none"; }

// The track enabled, paused or running; null when there is no such track.
TKinetraStateTrack* EnableTrack(TProjectFile* f, int index, bool pause) {
  TKinetraStateTrack* t = f ? f->AnimState().Track(index) : nullptr;
  if (t) {
    t->Pause = pause;
    t->Enable = true;
  }
  return t;
}

}  // namespace

TPreviewPlayback::TPreviewPlayback(TProject& project, const TPreviewView& view) : fProject(project), fView(view) {
  fTestTrack.fill(u"none");
}

TProjectFile* TPreviewPlayback::File() const { return fProject.CurrentFile(); }

void TPreviewPlayback::DropUnknownTestTracks() {
  for (auto& name : fTestTrack)
    if (!IsAnimationName(name)) name = u"none";
}

void TPreviewPlayback::ClearTestTracks() {
  fTestTrack.fill(u"none");
  PreviewPlayAtTop();
}

bool TPreviewPlayback::IsAnimationName(const std::u16string& name) const {
  TProjectFile* f = File();
  return f && !IsNone(name) && f->Anim().Search(name) >= 0;
}

// An index out of range yields a static string, so the returned reference stays valid.
const std::u16string& TPreviewPlayback::TestTrackName(int i) const {
  static const std::u16string none = u"none";
  return i >= 0 && i < kTestTrackCount ? fTestTrack[size_t(i)] : none;
}

void TPreviewPlayback::SetTestTrackName(int i, const std::u16string& name) {
  if (i >= 0 && i < kTestTrackCount) fTestTrack[size_t(i)] = name.empty() ? u"none" : name;
}

// The name is stored in either mode, but the runtime is touched only in test mode; otherwise it
// waits for the next PreviewPlayAtTop in that mode.
void TPreviewPlayback::ChangeTestTrack(int i, const std::u16string& name, bool autoFade) {
  if (i < 0 || i >= kTestTrackCount) return;
  SetTestTrackName(i, name);
  TProjectFile* f = File();
  if (!f || f->PreviewMode() != pmTest) return;
  TKinetraState& s = f->AnimState();
  const bool known = IsAnimationName(name);
  if (autoFade) {
    // An unknown name, or an entry that fails, fades the track out instead.
    if (!known || !s.EntryTrackFade(i, name, kAutoFadeSeconds, TKinetraMisc::aneQuadInOut, 1.0f))
      s.ClearTrackFade(i, TKinetraMisc::aneQuadInOut, kAutoFadeSeconds, 1.0f);
  } else if (!known || !s.EntryTrack(i, name, false)) {
    s.ClearTrack(i);
  }
  // A track just chosen is there to be watched: a paused preview would hide it.
  if (known && !fIsPlay) PreviewPlay();
}

std::vector<std::u16string> TPreviewPlayback::TestTrackItems() const {
  std::vector<std::u16string> items{u"none"};
  if (TProjectFile* f = File()) {
    TKinetra& rig = f->Anim();
    for (int i = 0; i < rig.AnimationCount(); ++i) items.push_back(rig.Animation(i).Name);
  }
  return items;
}

bool TPreviewPlayback::HasTestTrack() const {
  return std::any_of(fTestTrack.begin(), fTestTrack.end(),
                     [this](const std::u16string& n) { return IsAnimationName(n); });
}

// Pairs runtime input i with object instance i. The links are written again on each call, so an
// instance rebuilt in between is picked up by the next one.
void TPreviewPlayback::ApplyInputValues() {
  TProjectFile* f = File();
  if (!f) return;
  TKinetraState& s = f->AnimState();
  const int n = s.InputCount();
  for (int i = 0; i < n; ++i) {
    TKinetraStateInput* input = s.Input(i);
    TProjectInstance* inst = f->GetObjectInstance(i);
    input->UserObject = inst;
    input->Renderer = inst ? inst->Renderer() : nullptr;
    input->SetValueCount(TKinetraState::kInputSlots);
    // An input without an instance still gets its slot count and null links, but no values.
    if (!inst) continue;
    for (int k = 0; k < TProjectInstance::kInputs; ++k) {
      // X and Y alternate in the slots: pair k = 1 fills slots 2 and 3.
      input->SetValue(2 * k, TKinetraMisc::aneLinear, inst->InputX[size_t(k)], 0, 1);
      input->SetValue(2 * k + 1, TKinetraMisc::aneLinear, inst->InputY[size_t(k)], 0, 1);
    }
  }
}

// Does nothing during an export, where TPreviewExport steps the runtime itself.
void TPreviewPlayback::UpdatePreview(double deltatime, bool stopAnimation, bool stopPhysics) {
  TProjectFile* f = File();
  if (fExportMode || !f) return;
  // The first tick after a start has zero length, so the start is shown however long the tick
  // took.
  const double dt = fIsFirstFrame ? 0.0 : fView.PlaySpeed() / 100.0 * deltatime;
  // stopAnimation matters only while paused; during play the time runs on regardless.
  const double dtAnim = stopAnimation && !fIsPlay ? 0.0 : dt;
  ApplyInputValues();
  TKinetraState& s = f->AnimState();
  s.RootMatrix = TKinetraMisc::IdentityMatrix;
  if (dtAnim != 0) {
    s.Update(dtAnim);
  } else {
    // Paused, the springs still swing unless physics is stopped too.
    s.Update(0);
    s.UpdatePhysics(stopPhysics ? 0.0 : dt);
  }
  f->Update(float(dtAnim));
  fIsFirstFrame = false;
}

void TPreviewPlayback::StartTrack(int index) {
  TKinetraStateTrack* t = EnableTrack(File(), index, false);
  // During an export the tracks keep the speed they were entered with.
  if (t && !fExportMode) t->PlaySpeed = fView.PlaySpeed() / 100.0;
}

void TPreviewPlayback::PauseTrack(int index) { EnableTrack(File(), index, true); }

// In edit mode only the edit track is paused; the base animation on track 0 is left as it is.
void TPreviewPlayback::PreviewPause() {
  TProjectFile* f = File();
  if (!f || !f->CurrentAnimation()) return;
  fIsPlay = false;
  if (f->PreviewMode() == pmEdit)
    PauseTrack(EditTrackIndex);
  else
    for (int i = 0; i < kTestTrackCount; ++i) PauseTrack(i);
}

void TPreviewPlayback::PreviewPlay() {
  TProjectFile* f = File();
  if (!f || !f->CurrentAnimation()) return;
  fIsPlay = true;
  ApplyInputValues();
  if (f->PreviewMode() == pmEdit) {
    // The edit track may not have been entered yet, and then playing has to start from the top. In
    // test mode, tracks that do not exist are passed over by EnableTrack.
    if (f->AnimState().Track(EditTrackIndex))
      StartTrack(EditTrackIndex);
    else
      PreviewPlayAtTop();
  } else {
    for (int i = 0; i < kTestTrackCount; ++i) StartTrack(i);
  }
}

void TPreviewPlayback::TogglePlay() {
  if (fIsPlay)
    PreviewPause();
  else
    PreviewPlay();
}

// Runs the runtime and the file forward by two seconds, in two steps of one second.
void TPreviewPlayback::WarmUp(TProjectFile& f) {
  for (int i = 0; i < 2; ++i) {
    f.AnimState().Update(1.0);
    f.Update(1.0f);
  }
}

// Restarts from a cleared state. The order matters: tracks, instances and events are cleared
// first, and WarmUp runs before the selected or test animations are entered, so its two seconds do
// not advance them. In edit mode the base animation is already on track 0 and does advance.
void TPreviewPlayback::PreviewPlayAtTop() {
  TProjectFile* f = File();
  if (!f || !f->CurrentAnimation()) return;
  fIsPlay = true;
  fIsFirstFrame = true;
  ApplyInputValues();
  TKinetraState& s = f->AnimState();
  s.ClearTracks();
  f->ClearAllInstance();
  f->ClearEventList();
  if (f->PreviewMode() == pmEdit) {
    s.EntryTrack(0, f->CurrentAnimation()->PreviewBaseAnimation, true);
    WarmUp(*f);
    s.EntryTrack(EditTrackIndex, f->SelectAnimation(), true);
    StartTrack(EditTrackIndex);
  } else {
    WarmUp(*f);
    for (int i = 0; i < kTestTrackCount; ++i)
      if (IsAnimationName(fTestTrack[size_t(i)]) && s.EntryTrack(i, fTestTrack[size_t(i)], true)) StartTrack(i);
  }
  // A zero step applies the newly entered tracks before AppeasePhysics is called.
  s.Update(0);
  s.AppeasePhysics();
  fPlayAnimationIndex = f->SelectAnimation();
}

// Seeking always leaves the preview paused, and a negative time is taken as 0.
void TPreviewPlayback::PreviewSeek(double time) {
  TProjectFile* f = File();
  if (!f || !f->CurrentAnimation()) return;
  PreviewPause();
  TKinetraState& s = f->AnimState();
  if (!s.Track(EditTrackIndex)) return;
  if (s.Seek(EditTrackIndex, std::max(time, 0.0), true)) f->ClearEventList();
  f->Update(0.1f);
}

// Makes sure the edit track exists without leaving it running. An existing track is kept, so its
// position is not lost.
void TPreviewPlayback::PrepareEditTrack() {
  TProjectFile* f = File();
  if (!f || f->PreviewMode() != pmEdit || f->AnimState().Track(EditTrackIndex)) return;
  PreviewPlayAtTop();
  PreviewPause();
}

