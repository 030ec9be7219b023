/*
 * Turns mouse input in the preview into key selection, handle drags and panning of the view.
 * MouseDown picks the drag mode and the axis mask, MouseMove turns each step into a delta for
 * ApplyHandleDelta, and MouseUp snaps to the grid if shift is held and ends the gesture. The three
 * share the fMouse fields, so they rely on being called in that order. Key positions are compared
 * with the mouse in view pixels through fView, while edits go to the project's current file.
 */
#include "uPreviewHandles.h"
#include "uProjectEdit.h"

#include "KinetraMath.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using kpreview::Round;

TPreviewHandles::TPreviewHandles(TProject& project, TPreviewView& view, const void* gesture)
    : fProject(project), fView(view), fGesture(gesture) {}

TProjectFile* TPreviewHandles::File() const { return fProject.CurrentFile(); }

void TPreviewHandles::Hint(const std::string& text) {
  if (OnHint) OnHint(text);
}

void TPreviewHandles::GUIChanged() {
  if (OnUpdateGUI) OnUpdateGUI();
}

// Empty unless the current layer is a transform layer with at least one key. Keys that fail the
// cast are skipped, so a point is identified by its Index and not by its place in the vector.
std::vector<TPreviewKeyPoint> TPreviewHandles::KeyPath() const {
  std::vector<TPreviewKeyPoint> points;
  TProjectFile* f = File();
  TKinetraLayer* layer = f ? f->CurrentLayer() : nullptr;
  if (!layer || layer->GetLayerType() != anlTransform || layer->KeyCount() == 0) return points;
  auto add = [&](int index, const TKinetraKey& key) {
    const auto* t = dynamic_cast<const TKinetraKeyHasTransform*>(&key);
    if (t) points.push_back({index, t->Position, t->TransSpline});
  };
  if (layer->Key(0).Frame > 0) add(-2, layer->PrevKey());
  for (int k = 0; k < layer->KeyCount(); ++k) add(k, layer->Key(k));
  return points;
}

// Without a current key this returns false and leaves p as it was. The position goes through the
// camera matrix, not the edit matrix alone.
bool TPreviewHandles::HandlePosition(TPreviewPoint& p) const {
  TProjectFile* f = File();
  const TKinetraKey* key = f ? f->CurrentKey() : nullptr;
  if (!key) return false;
  p = fView.WorldToView(TProjectFile::GetGUIHandlePosition(key), false);
  return true;
}

bool TPreviewHandles::HandleVisible(bool editHandle) const {
  TProjectFile* f = File();
  return f && editHandle && TProjectFile::GetGUIHandleEnable(fHandleMode, f->CurrentKey());
}


// Other modes are ignored: hmView and hmNone describe a single drag and live in fMouseHandleMode.
void TPreviewHandles::SetHandleMode(THandleMode mode) {
  if (mode == hmSelect || mode == hmMove || mode == hmScale || mode == hmRotate) fHandleMode = mode;
}

// Uses the mode of the running drag, which can differ from the chosen one, because MouseDown turns
// a drag that starts on a key point into a move.
bool TPreviewHandles::DraggedValue(Vector3& v) const {
  TProjectFile* f = File();
  const TKinetraKey* key = f ? f->CurrentKey() : nullptr;
  const bool dragging =
      fMouseDownFlag && (fMouseHandleMode == hmMove || fMouseHandleMode == hmScale || fMouseHandleMode == hmRotate);
  if (!key || !dragging) return false;
  v = TProjectFile::GetGUIHandleValue(fMouseHandleMode, key);
  return true;
}

// The result is an axis mask: bit 1 is x, 2 is y, 4 is z, and 3 means x and y together. With the
// key at (200, 100), a click at (275, 105) is within 7 pixels of the glyph at (280, 100) and gives
// 1. A miss also gives 3, so 3 does not prove that a glyph was hit.
int TPreviewHandles::HitTestHandle(int x, int y) const {
  TPreviewPoint h;
  if (!HandlePosition(h)) return 3;
  auto near = [&](int dx, int dy) {
    return std::abs(x - (h.x + dx)) <= kHandleReach && std::abs(y - (h.y + dy)) <= kHandleReach;
  };
  if (near(55, -55) || near(-55, 55)) return 4;
  if (near(0, -80) || near(0, 80)) return 2;
  if (near(-80, 0) || near(80, 0)) return 1;
  return 3;
}

bool TPreviewHandles::SelectKeyAtPoint(int x, int y, bool ctrl) {
  TProjectFile* f = File();
  TKinetraLayer* layer = f ? f->CurrentLayer() : nullptr;
  if (!layer) return false;
  auto close = [&](const TKinetraKey* key) {
    const TPreviewPoint p = fView.WorldToView(TProjectFile::GetGUIHandlePosition(key), false);
    return std::abs(p.x - x) <= kHandleReach && std::abs(p.y - y) <= kHandleReach;
  };
  // Pressing on the current key returns before the selection is touched, so several selected keys
  // can be dragged together.
  if (const TKinetraKey* cur = f->CurrentKey(); cur && close(cur)) return true;
  const int layerIndex = f->SelectLayer();
  bool hit = false;
  for (int k = -2; k < layer->KeyCount(); ++k) {
    // Index -2 stands for the previous key, as in KeyPath; -1 is no key here.
    if (k == -1) continue;
    if (!close(f->GetKeyFromIndex(layerIndex, k))) continue;
    // With ctrl, multi-select mode is on only around this one call. Without it, the first key hit
    // is selected and later ones under the same point are added to it.
    if (ctrl) {
      f->SetMultiSelectMode(true);
      f->SetSelectKey(k);
      f->SetMultiSelectMode(false);
    } else if (!hit) {
      f->SetSelectKey(k);
    } else {
      f->AddMultiSelect(layerIndex, k);
    }
    hit = true;
  }
  GUIChanged();
  return hit;
}

// Adds the delta to the masked axes of the keys in the multi-selection. A grid of 0 means no
// snapping; MouseUp passes zero deltas with a grid to snap alone.
void TPreviewHandles::ApplyHandleDelta(int mask, double grid, double dx, double dy, double dz) {
  TProjectFile* f = File();
  TKinetraKey* current = f ? f->CurrentKey() : nullptr;
  if (!f || !f->CurrentObject()) return;
  // A drag of the handles is one undo step, however many moves it takes.
  TProjectEdit edit(*f, fGesture);
  edit.Object();
  const THandleMode mode = fMouseHandleMode;
  // The grid is held in whole hundredths, so 10.0 becomes 1000 and 0.1 becomes 10. A current value
  // of 37 on grid 10 gives 3700 / 1000 = 3.7, rounded to 4, hence 40 and a correction of 3.
  const int g = Round(grid * 100);
  double correction[3] = {0, 0, 0};
  const double delta[3] = {dx, dy, dz};
  auto each = [&](auto&& fn) {
    for (int i = 0; i < f->MultiKeyCount(); ++i)
      if (TKinetraKey* key = f->GetKeyFromIndex(f->MultiKey(i).Layer, f->MultiKey(i).Key)) fn(*key);
  };
  auto axis = [](Vector3& v, int a) -> float& { return a == 0 ? v.x : a == 1 ? v.y : v.z; };
  each([&](TKinetraKey& key) {
    Vector3 v = TProjectFile::GetGUIHandleValue(mode, &key);
    for (int a = 0; a < 3; ++a) {
      if (!(mask & (1 << a))) continue;
      float& c = axis(v, a);
      c = float(c + delta[a]);
      if (g != 0 && &key == current) correction[a] = Round(c * 100.0 / g) * double(g) / 100.0 - c;
    }
    f->SetGUIHandleValue(mode, &key, v);
  });
  // The current key lands on the grid; the others keep their offsets to it.
  if (g != 0)
    each([&](TKinetraKey& key) {
      // This needs its own pass, since the correction is known only after the first pass has
      // reached the current key.
      Vector3 v = TProjectFile::GetGUIHandleValue(mode, &key);
      for (int a = 0; a < 3; ++a)
        if (mask & (1 << a)) axis(v, a) = float(axis(v, a) + correction[a]);
      f->SetGUIHandleValue(mode, &key, v);
    });
}

void TPreviewHandles::MouseDown(TPreviewButton button, unsigned shift, int x, int y) {
  TProjectFile* f = File();
  const bool edit = !f || f->PreviewMode() == pmEdit;
  if (!edit) {
    Hint("");
  } else {
    const char* what = fHandleMode == hmSelect ? "left..Select"
                       : fHandleMode == hmMove  ? "left..Move"
                       : fHandleMode == hmScale ? "left..Scale"
                       : fHandleMode == hmRotate ? "left..Rotate"
                                                 : "";
    Hint(std::string(what) + " : right/alt+left..View");
  }
  fMouseDownFlag = true;
  fMouseDownX = fMouseX = x;
  fMouseDownY = fMouseY = y;
  fMouseMargin = 6;
  fMouseHandleMode = hmNone;
  fMouseHandleMask = HitTestHandle(x, y);
  // Shift or ctrl together with alt does not count as a view drag.
  const bool altOnly = (shift & (psShift | psAlt | psCtrl)) == psAlt;
  if (button == pbRight || (button == pbLeft && altOnly)) {
    fMouseHandleMode = hmView;
    return;
  }
  if (!edit || !f) return;
  bool hit = false;
  TKinetraLayer* layer = f->CurrentLayer();
  // Keys are tried only when no single-axis glyph was hit, so a glyph lying over a key point wins.
  if (fMouseHandleMask == 3 && button == pbLeft && layer && layer->KeyCount() > 0)
    hit = SelectKeyAtPoint(x, y, (shift & psCtrl) != 0);
  if (button == pbLeft) {
    THandleMode mode = fHandleMode;
    if (hit && (mode == hmMove || mode == hmScale || mode == hmRotate)) mode = hmMove;
    // Checked after the selection, which may have changed the current key.
    if (!TProjectFile::GetGUIHandleEnable(mode, f->CurrentKey())) mode = hmNone;
    fMouseHandleMode = mode;
  }
  GUIChanged();
}

void TPreviewHandles::MouseMove(unsigned shift, int x, int y) {
  if (!fMouseDownFlag || fMouseHandleMode == hmNone) return;
  // A move with no button held ends the drag even if MouseUp was not called.
  if (!(shift & (psLeft | psRight | psMiddle))) {
    fMouseDownFlag = false;
    return;
  }
  const TPreviewPoint v0 = fView.ViewToWorld(fMouseX, fMouseY, true), v1 = fView.ViewToWorld(x, y, true);
  const TPreviewPoint w0 = fView.ViewToWorld(fMouseX, fMouseY, false), w1 = fView.ViewToWorld(x, y, false);
  // Returning without storing the mouse position lets small moves add up: when zoomed in, several
  // pixels may pass before the rounded world position changes.
  if (v0 == v1 || w0 == w1) return;
  // The drag starts once the mouse has gone 6 pixels along either axis. The margin then stays 0
  // until the next MouseDown, so later steps pass.
  if (std::abs(x - fMouseX) < fMouseMargin && std::abs(y - fMouseY) < fMouseMargin) return;
  fMouseMargin = 0;
  const double dvx = v1.x - v0.x, dvy = v1.y - v0.y, dwx = w1.x - w0.x, dwy = w1.y - w0.y;
  const int mask = fMouseHandleMask;
  TProjectFile* f = File();
  const bool key = f && f->CurrentKey();
  char hint[64];
  switch (fMouseHandleMode) {
    case hmView:
      fView.SetCam(fView.CamX() + int(dvx), fView.CamY() + int(dvy));
      std::snprintf(hint, sizeof hint, "view position : %d,%d", fView.CamX(), fView.CamY());
      Hint(hint);
      break;
    case hmMove:
      if (!key) break;
      ApplyHandleDelta(mask, 0, dwx, dwy, dwy);
      Hint("move : shift..grid");
      break;
    case hmScale: {
      if (!key) break;
      // The larger movement drives both axes: dvx 50 and dvy -10 add 50 / 200 = 0.25 to x and to
      // y.
      const double m = std::fabs(dvx) > std::fabs(dvy) ? dvx : dvy;
      if (mask == 3)
        ApplyHandleDelta(3, 0, m / 200, m / 200, 0);
      else
        ApplyHandleDelta(mask, 0, dvx / 200, dvy / 200, dvy / 200);
      Hint("scale : shift..grid");
      break;
    }
    case hmRotate: {
      if (!key) break;
      // Rotation uses raw pixels, so it does not depend on the zoom, and py is positive upwards.
      // The x glyph changes y and the y glyph changes x; 90 pixels add 0.25.
      const double px = x - fMouseX, py = fMouseY - y;
      if (mask == 3)
        ApplyHandleDelta(4, 0, 0, 0, (std::fabs(py) < std::fabs(px) ? px : py) / 360);
      else if (mask == 1)
        ApplyHandleDelta(2, 0, 0, px / 360, 0);
      else if (mask == 2)
        ApplyHandleDelta(1, 0, py / 360, 0, 0);
      else if (mask == 4)
        ApplyHandleDelta(4, 0, 0, 0, py / 360);
      Hint("rotate : shift..grid");
      break;
    }
    default: break;
  }
  fMouseX = x;
  fMouseY = y;
}

void TPreviewHandles::MouseUp(TPreviewButton, unsigned shift, int, int) {
  fMouseDownFlag = false;
  TProjectFile* f = File();
  if (!f || fMouseHandleMode == hmView) return;
  // Shift counts only at the release, and it snaps even if no move was applied.
  if (f->CurrentKey() && (shift & psShift)) {
    const double grid = fMouseHandleMode == hmMove                                  ? 10.0
                        : fMouseHandleMode == hmScale || fMouseHandleMode == hmRotate ? 0.1
                                                                                      : 0.0;
    if (grid > 0) ApplyHandleDelta(fMouseHandleMask, grid, 0, 0, 0);
  }
  // Comes after the snap, so that the snap belongs to the same undo step as the drag.
  f->EndGesture();
  GUIChanged();
}
