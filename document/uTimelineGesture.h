// The timeline's mouse rules without widgets: what a press in the key area
// starts (a key move, a multi-selection, a pan, a seek), what a drag does to
// the document, what the release finishes. The timeline window turns its
// events into these calls and does what the answers ask of it (seek, scroll,
// redraw, hints); the rules are tested and measured without a window.
#pragma once

#include "uProjectCommon.h"

enum TTimelineEditMode { teNone, teMove, teView, teMultiSelect, teTime };
enum TTimelineButton { tbLeft, tbRight, tbOther };
// tmOther: any other key held, which keeps Alt alone from meaning a pan.
enum TTimelineModifier : unsigned { tmShift = 1, tmCtrl = 2, tmAlt = 4, tmOther = 8 };

// Where frames and layer rows lie in the key area.
struct TTimelineGeometry {
  static constexpr int PixelsPerFrame = 4;
  static constexpr int LeadFrames = 15;
  static constexpr int RowHeight = 20;
  static constexpr int HeaderHeight = 20;

  int scroll = 0;    // the frame at the left edge, less the lead frames
  int layerPos = 0;  // the layer in the first row
  int zoom = 100;    // per cent
  int width = 0;     // of the key area, in pixels

  int FrameToX(double frame) const;
  int XToFrame(int x) const;
};

class TTimelineGesture {
 public:
  // The press: the mode it starts, with the selection it makes already made.
  TTimelineEditMode Press(TProjectFile& f, const TTimelineGeometry& g, TTimelineButton button, unsigned mods, int x,
                          int y);
  // A move with the button held. A key move past the dead zone moves or (with
  // Alt) slides the selected key, one undo step for the whole drag; a pan
  // gives the frames to scroll by in `scroll`; a seek sets the frame. False
  // when nothing changed.
  bool Drag(TProjectFile& f, const TTimelineGeometry& g, unsigned mods, int x, int& scroll);
  // The release: a key move snaps to `grid` with Shift (Alt: between its
  // neighbours only) and ends its undo step. The mode that ended.
  TTimelineEditMode Release(TProjectFile& f, unsigned mods, int grid);

  TTimelineEditMode Mode() const { return fMode; }
  // A press the window does not pass on starts nothing.
  void Cancel() { fMode = teNone; }
  // The layer of a row's y, and the key under a point (-2: the layer's previous key).
  static int RowToLayer(const TProjectFile& f, const TTimelineGeometry& g, int y);
  static int KeyAtPoint(const TProjectFile& f, const TTimelineGeometry& g, int x, int y);
  // Takes a held key out of the multi-selection; false when it is not held or the only one.
  static bool RemoveFromMultiSelect(TProjectFile& f, int layer, int key);

 private:
  TTimelineEditMode fMode = teNone;
  int fLastX = 0;
  int fMargin = 0;  // pixels a key press must move before the key does
};

// The playback keys: Left/Right one frame, with Shift ten, Home/End the ends
// of the animation, "," and "." the selected layer's previous and next key.
enum TFrameStep { fsBack, fsForward, fsBack10, fsForward10, fsFirst, fsLast, fsPrevKey, fsNextKey };
// Where the step moves the frame cursor of `f` (its SelectFrame) to, within
// 0 to the last frame a key can take; the frame itself when there is nowhere
// to go. The ends are the loop's when the animation loops, else frame 0 and
// the last key of any layer.
int SteppedFrame(const TProjectFile& f, TFrameStep step);
