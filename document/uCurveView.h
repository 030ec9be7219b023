// The curve view without widgets: the fields a layer's keys animate, their
// lines over time (each segment bent by its key's easing and spline, as the
// runtime bends it), which key point lies under the mouse, and the drag of a
// key in time and value. Time runs along the timeline's axis
// (TTimelineGeometry) and a key moves in time by the document's MoveKey, so
// it never leaves 0..16777215 nor passes a neighbour, and a drag is one undo
// step as it is in the timeline.
#pragma once

#include "uProjectCommon.h"
#include "uTimelineGesture.h"

#include <string>
#include <utility>
#include <vector>

enum TCurveField : int {
  cfPositionX, cfPositionY, cfPositionZ,
  cfScaleX, cfScaleY, cfScaleZ,
  cfRotateX, cfRotateY, cfRotateZ,
  cfAlpha,
  cfBlendX, cfBlendY,
  cfSeekX, cfSeekY,
  cfCount
};

// How the segment leaving a key bends for one field.
struct TCurveEase {
  EasingMode Mode = 1;
  float Power = 1.0f;
  SplineKind Spline = 0;
};

// The value axis of the view; time is the timeline's axis.
struct TCurveGeometry {
  TTimelineGeometry time;
  int height = 0;
  float low = 0, high = 1;  // the values at the bottom and the top edge

  int ValueToY(double v) const;
  double YToValue(int y) const;
};

struct TCurvePoint {
  double Frame = 0;
  float Value = 0;
};

struct TCurveHit {
  TCurveField Field = cfPositionX;
  int Key = -1;
};

class TCurveView {
 public:
  static constexpr int kReach = 6;  // pixels around a key point that hit it

  static const char* FieldName(TCurveField field);
  // The fields the keys of `layer` carry, in display order (empty for a
  // layer whose keys animate none of them).
  static std::vector<TCurveField> Fields(const TKinetraLayer& layer);
  static bool HasField(const TKinetraKey& key, TCurveField field);
  static float Value(const TKinetraKey& key, TCurveField field);
  static TCurveEase Ease(const TKinetraKey& key, TCurveField field);

  // The field at `frame`: held at the first key before it and at the last
  // after it; between keys the runtime's recipe (easing, then spline through
  // the neighbouring keys). An input-value reference is drawn as it is stored.
  static float ValueAt(const TKinetraLayer& layer, TCurveField field, double frame);
  // The line from `from` to `to`: a point every `step` frames and one on each
  // key's frame, so corners and steps fall where the keys are.
  static std::vector<TCurvePoint> Sample(const TKinetraLayer& layer, TCurveField field, double from, double to,
                                         double step);
  // The key values of `fields` with a tenth of their spread as margin (at
  // least 1 wide), for the value axis.
  static void FitRange(const TKinetraLayer& layer, const std::vector<TCurveField>& fields, float& low, float& high);
  // The key point of `fields` nearest (x, y) within kReach.
  static bool HitTest(const TKinetraLayer& layer, const TCurveGeometry& g, const std::vector<TCurveField>& fields,
                      int x, int y, TCurveHit& hit);

  // A left press: the key point under the mouse becomes the selected key
  // (with Ctrl it joins or leaves the multi-selection) and its drag starts.
  // False when no key point is hit.
  bool Press(TProjectFile& f, const TCurveGeometry& g, const std::vector<TCurveField>& fields, unsigned mods, int x,
             int y);
  // Past the dead zone the key moves in time and its field in value (every
  // key of the layer held in the multi-selection moves in value with it);
  // Shift keeps to the axis the mouse went further along. The geometry is
  // the one of the press, so the axis does not rescale under the mouse.
  // False when nothing changed.
  bool Drag(TProjectFile& f, unsigned mods, int x, int y);
  // Ends the drag's undo step.
  void Release(TProjectFile& f);

  bool Dragging() const { return fDragging; }
  const TCurveHit& Hit() const { return fHit; }

 private:
  void SetValue(TProjectFile& f, int key, float v);

  bool fDragging = false;
  bool fMoved = false;
  TCurveHit fHit;
  TCurveGeometry fGeometry;
  int fLayer = -1;
  int fDownX = 0, fDownY = 0;
  int32_t fFrame = 0;  // the dragged key's frame at the press
  std::vector<std::pair<int, float>> fStart;  // each dragged key and its value at the press
};
