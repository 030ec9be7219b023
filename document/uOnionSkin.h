// Onion skin: the frames before and after the shown one, evaluated on a copy
// of the document, so the preview's own runtime (its tracks, clocks, Spine
// states and springs) never moves for them. The copy follows the document's
// revisions and is rebuilt only when the rig, the selected animation or the
// input values changed.
#pragma once

#include "uProjectCommon.h"

#include <cstdint>
#include <memory>

struct TOnionSkinSettings {
  static constexpr int kMaxGhosts = 5, kMaxStep = 10;
  int Before = 0;  // ghosts before the frame, 0..5
  int After = 0;   // ghosts after it, 0..5
  int Step = 1;    // frames between ghosts, 1..10

  bool On() const { return Before > 0 || After > 0; }
  // Each number into its range.
  void Clamp();
};

class TOnionSkin {
 public:
  // Before ghosts lean red, after ghosts green; the nearest is the strongest.
  static constexpr int kBeforeTint = 0xFF7070, kAfterTint = 0x70FF70;
  static constexpr int kNearestAlpha = 144;

  TOnionSkin();
  ~TOnionSkin();
  TOnionSkin(const TOnionSkin&) = delete;
  TOnionSkin& operator=(const TOnionSkin&) = delete;

  // The copy of `source` posed at `frame` of its selected animation (on the
  // edit track `track`); null without an animation or a negative frame.
  TProjectFile* Pose(TProjectFile& source, int track, double frame);
  // Ghost i (1 nearest) of n: its fade.
  static int Alpha(int i, int n);
  // How often the copy was rebuilt (a rebuild loads the skeletons again).
  int Rebuilds() const { return fRebuilds; }

 private:
  static uint64_t Stamp(TProjectFile& f);
  TKinetraStateTrack* Enter(int track);

  TMemoryBlockPool fPool;
  std::unique_ptr<TProjectFile> fCopy;
  uint64_t fStamp = 0;
  bool fValid = false;
  int fRebuilds = 0;
};
