// The handles of transform keys in the preview: the key path, the glyphs
// around the current key and what the mouse does on them (pick keys, drag
// their position, scale or rotation, pan the view). A drag of the handles is
// one gesture of the document, under the identity the owner gives.
#pragma once

#include "uPreviewView.h"
#include "uProjectCommon.h"

#include <functional>
#include <string>
#include <vector>

// Modifier and button state of a mouse event (the window maps its toolkit's
// flags onto these bits).
enum TPreviewShift : unsigned {
  psShift = 1,
  psAlt = 2,
  psCtrl = 4,
  psLeft = 8,    // left button held
  psRight = 16,  // right button held
  psMiddle = 32, // middle button held
};
enum TPreviewButton : int { pbLeft = 0, pbRight = 1, pbMiddle = 2 };

// One point of the key path overlay: the layer's previous key (Index -2) when
// the first key lies after frame 0, then every key.
struct TPreviewKeyPoint {
  int Index = 0;       // key index, -2 for the previous key
  Vector3 Position;    // world position
  SplineKind Spline = 0; // the key's TransSpline: how the segment leaving it bends
};

class TPreviewHandles {
 public:
  static constexpr int kHandleReach = 7;  // pixels around a glyph or key point that hit it

  TPreviewHandles(TProject& project, TPreviewView& view, const void* gesture);

  std::function<void()> OnUpdateGUI;
  std::function<void(const std::string&)> OnHint;

  std::vector<TPreviewKeyPoint> KeyPath() const;
  bool HandlePosition(TPreviewPoint& p) const;
  bool HandleVisible(bool editHandle) const;

  THandleMode HandleMode() const { return fHandleMode; }
  void SetHandleMode(THandleMode mode);
  THandleMode MouseHandleMode() const { return fMouseHandleMode; }
  int MouseHandleMask() const { return fMouseHandleMask; }
  bool MouseDownFlag() const { return fMouseDownFlag; }
  bool DraggedValue(Vector3& v) const;

  void MouseDown(TPreviewButton button, unsigned shift, int x, int y);
  void MouseMove(unsigned shift, int x, int y);
  void MouseUp(TPreviewButton button, unsigned shift, int x, int y);
  int HitTestHandle(int x, int y) const;
  bool SelectKeyAtPoint(int x, int y, bool ctrl);
  void ApplyHandleDelta(int mask, double grid, double dx, double dy, double dz);

 private:
  TProjectFile* File() const;
  void Hint(const std::string& text);
  void GUIChanged();

  TProject& fProject;
  TPreviewView& fView;
  const void* fGesture;
  bool fMouseDownFlag = false;
  int fMouseDownX = 0, fMouseDownY = 0, fMouseX = 0, fMouseY = 0;
  int fMouseHandleMask = 3;
  THandleMode fMouseHandleMode = hmNone;
  THandleMode fHandleMode = hmSelect;
  int fMouseMargin = 0;
};
