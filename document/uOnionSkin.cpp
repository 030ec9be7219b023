#include "uOnionSkin.h"

#include "ARGB8888CellDrawLib.h"
#include "KinetraMath.h"
#include "uHost.h"
#include "uProjectInstance.h"

#include <algorithm>
#include <functional>

void TOnionSkinSettings::Clamp() {
  Before = std::clamp(Before, 0, kMaxGhosts);
  After = std::clamp(After, 0, kMaxGhosts);
  Step = std::clamp(Step, 1, kMaxStep);
}

namespace {

// The copy loads the same files as the document: what they report the user
// has already been told once, so the copy says nothing.
struct SilentHost : THost {
  THost* previous = GetHost();
  SilentHost() { SetHost(this); }
  ~SilentHost() override { SetHost(previous); }
  void LogLine(const std::u16string&, LogKind) override {}
  void MessageBox(TBoxKind, const std::u16string&) override {}
  bool AskYesNo(const std::u16string&) override { return false; }
  TConfirmResult AskYesNoCancel(const std::u16string&) override { return crCancel; }
};

// Texts enter the stamp by their hash: a stamp only has to change with them.
void MixText(TKinetraMisc::TBitHash& h, const std::u16string& s) { h.Mix(uint64_t(std::hash<std::u16string>{}(s))); }

}  // namespace

TOnionSkin::TOnionSkin() = default;
TOnionSkin::~TOnionSkin() = default;

int TOnionSkin::Alpha(int i, int n) { return n > 0 ? kNearestAlpha * (n + 1 - i) / n : 0; }

uint64_t TOnionSkin::Stamp(TProjectFile& f) {
  TKinetraMisc::TBitHash h;
  TKinetra& rig = f.Anim();
  MixText(h, f.Filename());
  h.Mix(uint64_t(rig.Framerate()));
  h.Mix(uint64_t(f.SelectAnimation()));
  for (int i = 0; i < rig.ObjectCount(); ++i) {
    h.Mix(rig.Object(i).Revision());
    if (const TProjectInstance* inst = f.GetObjectInstance(i))
      for (int k = 0; k < TProjectInstance::kInputs; ++k) {
        h.Bits(inst->InputX[size_t(k)]);
        h.Bits(inst->InputY[size_t(k)]);
      }
  }
  for (const auto& a : rig.AnimationList()) {
    MixText(h, a->Name);
    MixText(h, a->PreviewBaseAnimation);
    h.Mix(uint64_t(a->LoopEnable));
    h.Mix(uint64_t(uint32_t(a->LoopBeginFrame())));
    h.Mix(uint64_t(uint32_t(a->LoopEndFrame())));
    for (int i = 0; i < a->ObjectCount(); ++i) h.Mix(a->Object(i).Revision());
  }
  return h.value;
}

// Every ghost starts afresh as the preview's edit track does (the base
// animation under it, warmed up), so a ghost is the same picture whichever
// ghost came before it.
TKinetraStateTrack* TOnionSkin::Enter(int track) {
  TKinetraState& s = fCopy->AnimState();
  s.ClearTracks();
  fCopy->ClearAllInstance();
  s.EntryTrack(0, fCopy->CurrentAnimation()->PreviewBaseAnimation, true);
  for (int i = 0; i < 2; ++i) s.Update(1.0);
  TKinetraStateTrack* t = s.EntryTrack(track, fCopy->SelectAnimation(), true);
  if (!t) return nullptr;
  t->Pause = true;
  s.Update(0);
  s.AppeasePhysics();
  return t;
}

TProjectFile* TOnionSkin::Pose(TProjectFile& source, int track, double frame) {
  if (!source.CurrentAnimation() || frame < 0) return nullptr;
  const uint64_t stamp = Stamp(source);
  const bool rebuilt = !fCopy || stamp != fStamp;
  if (rebuilt) {
    const SilentHost silent;
    if (!fCopy) fCopy = std::make_unique<TProjectFile>(fPool);
    fValid = fCopy->LoadCopyOf(source);
    fStamp = stamp;
    ++fRebuilds;
  }
  if (!fValid || !fCopy->CurrentAnimation()) return nullptr;
  if (rebuilt) {
    // A fresh instance settles on its first draw (it poses itself, its pages
    // load): done here, so the first ghost is drawn as every later one.
    TARGB8888CellDraw scratch(true, 64);
    scratch.SetSize(16, 16);
    for (int i = 0; i < fCopy->Anim().ObjectCount(); ++i)
      if (TProjectInstance* inst = fCopy->GetObjectInstance(i)) {
        inst->DrawSetup(&fCopy->Anim().Object(i));
        inst->Draw(&scratch, TKinetraMisc::IdentityMatrix, 255, 0xFFFFFF, 0, true, true);
      }
    scratch.Rendering(0);
    // Entering clears only a Spine state that has played: one that has, as every later ghost finds it.
    Enter(track);
  }
  TKinetraStateTrack* t = Enter(track);
  if (!t) return nullptr;
  TKinetraState& s = fCopy->AnimState();
  s.Seek(track, frame / std::max(1, int(fCopy->Anim().Framerate())), true);
  // A ghost is a pose, not a moment of a simulation: the springs rest in it.
  s.AppeasePhysics();
  fCopy->ClearEventList();
  return fCopy.get();
}
