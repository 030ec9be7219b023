/*
 * Turns mouse input on the timeline into selection changes, key moves and scrolling. Press chooses
 * a mode and keeps it in fMode with the mouse position, Drag applies the distance since the last
 * position it accepted, and Release snaps moved keys to the grid if asked and ends the gesture.
 * They must be called in that order. SteppedFrame stands apart and works out the target of a frame
 * step.
 */
#include "uTimelineGesture.h"

#include "uProjectEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

int TTimelineGeometry::FrameToX(double frame) const {
  return static_cast<int>(std::lround((frame + LeadFrames - scroll) * zoom / 100.0 * PixelsPerFrame));
}

// Inverse of FrameToX, rounded to the nearest frame.
int TTimelineGeometry::XToFrame(int x) const {
  return static_cast<int>(std::lround(scroll + x / (zoom / 100.0) / PixelsPerFrame - LeadFrames));
}

int TTimelineGesture::RowToLayer(const TProjectFile& f, const TTimelineGeometry& g, int y) {
  const TKinetraObject* o = f.CurrentObject();
  if (!o) return -1;
  // A point above or below the rows counts as the nearest layer. An object without layers gives 0,
  // which is why KeyAtPoint checks the layer count again.
  return std::clamp((y - g.HeaderHeight) / g.RowHeight + g.layerPos, 0, std::max(0, o->LayerCount() - 1));
}

int TTimelineGesture::KeyAtPoint(const TProjectFile& f, const TTimelineGeometry& g, int x, int y) {
  const TKinetraObject* o = f.CurrentObject();
  const int l = RowToLayer(f, g, y);
  if (!o || l < 0 || l >= o->LayerCount()) return -1;
  const int k = o->Layer(l).GetKeyIndex(g.XToFrame(x));
  // -1 means there is no layer to look in; any negative index from the layer becomes -2, which
  // Press places at frame -0.25, just left of frame 0.
  return k < 0 ? -2 : k;
}

bool TTimelineGesture::RemoveFromMultiSelect(TProjectFile& f, int layer, int key) {
  std::vector<TSelectKey> rest;
  bool held = false;
  for (int i = 0; i < f.MultiKeyCount(); ++i) {
    const TSelectKey& e = f.MultiKey(i);
    if (e.Layer == layer && e.Key == key)
      held = true;
    else
      rest.push_back(e);
  }
  // The only held key is not taken out either, so a toggle cannot leave the selection empty.
  if (!held || rest.empty()) return false;
  // The selected key stays selected unless it was the one taken out; then the last one left is.
  const auto selected = std::find_if(rest.begin(), rest.end(), [&](const TSelectKey& e) {
    return e.Layer == f.SelectLayer() && e.Key == f.SelectKey();
  });
  const TSelectKey keep = selected != rest.end() ? *selected : rest.back();
  f.SetMultiSelectMode(false);
  f.SetSelectLayer(keep.Layer);
  f.SetSelectKey(keep.Key);
  for (const TSelectKey& e : rest)
    if (e.Layer != keep.Layer || e.Key != keep.Key) f.AddMultiSelect(e.Layer, e.Key);
  return true;
}

TTimelineEditMode TTimelineGesture::Press(TProjectFile& f, const TTimelineGeometry& g, TTimelineButton button,
                                          unsigned mods, int x, int y) {
  fLastX = x;
  fMargin = 6;
  fMode = teNone;
  if (button == tbLeft) {
    fMode = teMove;
    if (mods & tmCtrl) fMode = teMultiSelect;
    if (y < g.HeaderHeight) fMode = teTime;
  }
  // Later tests override earlier ones: the header beats Ctrl, and this beats both. Alt must be the
  // only modifier, so Alt+Shift with the left button still starts a move.
  if (button == tbRight || (button == tbLeft && mods == tmAlt)) fMode = teView;
  if (f.PreviewMode() == pmTest) fMode = teView;
  const TTimelineEditMode started = fMode;
  switch (started) {
    case teMove:
      f.SetSelectFrame(g.XToFrame(x));
      f.SetSelectLayer(RowToLayer(f, g, y));
      f.SetSelectKey(KeyAtPoint(f, g, x, y));
      // A key out of sight is selected but not dragged.
      if (const TKinetraKey* key = f.CurrentKey()) {
        const int kx = f.SelectKey() == -2 ? g.FrameToX(-0.25) : g.FrameToX(key->Frame);
        if (kx < 0 || kx > g.width) fMode = teNone;
      }
      break;
    case teMultiSelect: {
      const int layer = RowToLayer(f, g, y), key = KeyAtPoint(f, g, x, y);
      const bool wasMulti = f.MultiSelectMode();
      f.SetMultiSelectMode(true);
      if ((mods & tmShift) && !(mods & tmAlt)) {
        // Read before the loops, which change the selection. From layer 1 key 2 to layer 3 key 4,
        // they select keys 2 to 4 on each of layers 1 to 3.
        const int l0 = f.SelectLayer(), k0 = f.SelectKey();
        for (int l = std::min(l0, layer); l <= std::max(l0, layer); ++l)
          for (int k = std::min(k0, key); k <= std::max(k0, key); ++k) {
            if (k == -1) continue;  // between the previous key and key 0 there is nothing
            f.SetSelectLayer(l);
            f.SetSelectKey(k);
          }
      } else if (!RemoveFromMultiSelect(f, layer, key)) {
        // Ctrl+click toggles: a held key leaves the selection, any other joins it.
        f.SetSelectFrame(g.XToFrame(x));
        f.SetSelectLayer(layer);
        f.SetSelectKey(key);
      }
      f.SetMultiSelectMode(wasMulti);
      break;
    }
    case teTime: f.SetSelectFrame(g.XToFrame(x)); break;
    default: break;
  }
  // The mode as first chosen: a move cancelled for a key out of sight still returns teMove, though
  // fMode is teNone and Drag will move nothing.
  return started;
}

bool TTimelineGesture::Drag(TProjectFile& f, const TTimelineGeometry& g, unsigned mods, int x, int& scroll) {
  scroll = 0;
  switch (fMode) {
    case teMove: {
      // After a press at 100, x = 105 does nothing and 106 starts the move. The margin then drops
      // to 0, so it holds back only the start.
      if (fMargin > 0 && std::abs(x - fLastX) < fMargin) return false;
      fMargin = 0;
      const int addframe = g.XToFrame(x) - g.XToFrame(fLastX);
      // Returns without updating fLastX, so slow movement adds up until it reaches a whole frame.
      if (addframe == 0) return false;
      f.SetSelectFrame(g.XToFrame(x));
      // The whole drag is one undo step.
      TProjectEdit edit(f, this);
      if (mods & tmAlt)
        f.MoveKey(addframe);
      else
        f.SlideKey(addframe);
      break;
    }
    case teView:
      // Dragging to the right gives a negative scroll, so the content follows the mouse.
      scroll = g.XToFrame(fLastX) - g.XToFrame(x);
      if (scroll == 0) return false;
      break;
    case teTime: f.SetSelectFrame(g.XToFrame(x)); break;
    default: break;
  }
  fLastX = x;
  return true;
}

TTimelineEditMode TTimelineGesture::Release(TProjectFile& f, unsigned mods, int grid) {
  const TTimelineEditMode mode = fMode;
  fMode = teNone;
  if (mode != teMove) return mode;
  if (mods & tmShift) {
    // Passes the same gesture owner as Drag, and its scope closes before EndGesture.
    TProjectEdit edit(f, this);
    if (mods & tmAlt)
      f.GridMoveKey(grid);
    else
      f.GridSlideKey(grid);
  }
  f.EndGesture();
  return mode;
}

int SteppedFrame(const TProjectFile& f, TFrameStep step) {
  const int frame = f.SelectFrame();
  const TKinetraAnimation* anim = f.CurrentAnimation();
  const auto clamp = [](long v) { return int(std::clamp<long>(v, 0, TProjectFile::kLastFrame)); };
  // A loop whose begin is not below its end is ignored, and first and last then go by 0 and the
  // last key of the animation.
  const bool loop = anim && anim->LoopEnable && anim->LoopBeginFrame() < anim->LoopEndFrame();
  switch (step) {
    case fsBack: return clamp(long(frame) - 1);
    case fsForward: return clamp(long(frame) + 1);
    case fsBack10: return clamp(long(frame) - 10);
    case fsForward10: return clamp(long(frame) + 10);
    case fsFirst: return loop ? anim->LoopBeginFrame() : 0;
    case fsLast: {
      if (loop) return anim->LoopEndFrame();
      int last = 0;
      if (anim)
        for (const auto& o : anim->ObjectList())
          for (const auto& l : o->LayerList())
            for (const auto& k : l->KeyList()) last = std::max(last, int(k->Frame));
      return last;
    }
    case fsPrevKey:
    case fsNextKey: {
      const TKinetraLayer* layer = f.CurrentLayer();
      if (!layer) return frame;
      int best = frame;
      for (const auto& k : layer->KeyList()) {
        const int at = int(k->Frame);
        // best == frame means nothing found yet, as the strict comparisons never accept the
        // current frame. From frame 10 with keys at 0, 5 and 20, the previous key is 5 and the
        // next 20; with no key on that side the frame stays.
        if (step == fsPrevKey ? at < frame && (best == frame || at > best) : at > frame && (best == frame || at < best))
          best = at;
      }
      return best;
    }
  }
  return frame;
}
