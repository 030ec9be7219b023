/*
 * Draws and edits key values as curves by mapping each field of a key to one float inside it.
 * Reading, hit testing and writing go through FieldRef, so they agree on which key classes carry
 * which field. Sampling runs ValueAt over a list of frames, and ValueAt bends each segment with
 * the easing that Ease picks. Editing runs Press, Drag, Release: Press stores the geometry, the
 * hit and the starting values, Drag works from those stored values, and Release ends the gesture.
 */
#include "uCurveView.h"

#include "KinetraEasing.h"
#include "KinetraMisc.h"
#include "uProjectEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const TKinetraKeyHasTransform* Transform(const TKinetraKey& k) {
  return dynamic_cast<const TKinetraKeyHasTransform*>(&k);
}
const TKinetraTransformKey* Colour(const TKinetraKey& k) { return dynamic_cast<const TKinetraTransformKey*>(&k); }
const TKinetraAnimBlend4Key* Blend(const TKinetraKey& k) { return dynamic_cast<const TKinetraAnimBlend4Key*>(&k); }
const TKinetraSeekBlend4Key* Seek(const TKinetraKey& k) { return dynamic_cast<const TKinetraSeekBlend4Key*>(&k); }

// Answers a pointer into the key itself, or null when the key's class does not carry the field.
// HasField and Value cast const away to call it and only read; SetValue writes through it.
float* FieldRef(TKinetraKey& key, TCurveField field) {
  auto* t = const_cast<TKinetraKeyHasTransform*>(Transform(key));
  if (t && field <= cfRotateZ) {
    Vector3& v = field <= cfPositionZ ? t->Position : field <= cfScaleZ ? t->Scale : t->Rotate;
    // Relies on the enum holding x, y, z triples in order: cfScaleY is 4, so it picks Scale, and 4
    // % 3 = 1 picks y.
    const int axis = (field - cfPositionX) % 3;
    return axis == 0 ? &v.x : axis == 1 ? &v.y : &v.z;
  }
  if (auto* c = const_cast<TKinetraTransformKey*>(Colour(key)); c && field == cfAlpha) return &c->ColorAlpha;
  if (auto* b = const_cast<TKinetraAnimBlend4Key*>(Blend(key)); b && (field == cfBlendX || field == cfBlendY))
    return field == cfBlendX ? &b->BlendAlphaX : &b->BlendAlphaY;
  if (auto* s = const_cast<TKinetraSeekBlend4Key*>(Seek(key)); s && (field == cfSeekX || field == cfSeekY))
    return field == cfSeekX ? &s->SeekTimeX : &s->SeekTimeY;
  return nullptr;
}

}  // namespace

// The axis points down: high lands on 0 and low on height. With low 0, high 1 and height 200, the
// value 0.25 gives 150. An empty, reversed or NaN range puts everything on the middle line instead
// of dividing by it.
int TCurveGeometry::ValueToY(double v) const {
  const double span = high - low;
  if (!(span > 0)) return height / 2;
  return static_cast<int>(std::lround((high - v) / span * height));
}

// Does not clamp: a y above or below the view gives a value beyond high or low, so a drag can
// carry a key out of the visible range.
double TCurveGeometry::YToValue(int y) const {
  if (height <= 0) return low;
  return high - double(y) / height * (high - low);
}

const char* TCurveView::FieldName(TCurveField field) {
  // Indexed by TCurveField, so the order must follow the enum; a field added there without a name
  // here would leave a null entry.
  static const char* const names[cfCount] = {"Position x", "Position y", "Position z", "Scale x",   "Scale y",
                                             "Scale z",    "Rotate x",   "Rotate y",   "Rotate z",  "Alpha",
                                             "Blend x",    "Blend y",    "Seek time x", "Seek time y"};
  return field >= 0 && field < cfCount ? names[field] : "";
}

bool TCurveView::HasField(const TKinetraKey& key, TCurveField field) {
  return FieldRef(const_cast<TKinetraKey&>(key), field) != nullptr;
}

float TCurveView::Value(const TKinetraKey& key, TCurveField field) {
  const float* v = FieldRef(const_cast<TKinetraKey&>(key), field);
  return v ? *v : 0.0f;
}

TCurveEase TCurveView::Ease(const TKinetraKey& key, TCurveField field) {
  if (field <= cfRotateZ)
    if (const auto* t = Transform(key)) return {t->TransformEasing, t->TransformPower, t->TransSpline};
  if (field == cfAlpha)
    if (const auto* c = Colour(key)) return {c->ColorEasing, c->ColorPower, 0};
  if (const auto* b = Blend(key)) return {b->BlendAlphaEasing, b->BlendAlphaPower, b->BlendAlphaSpline};
  if (const auto* s = Seek(key)) return {s->SeekTimeEasing, s->SeekTimePower, s->SeekTimeSpline};
  return {};
}

std::vector<TCurveField> TCurveView::Fields(const TKinetraLayer& layer) {
  std::vector<TCurveField> fields;
  // Asks PrevKey instead of a real key, so a layer without keys still lists its fields.
  for (int i = 0; i < cfCount; ++i)
    if (HasField(layer.PrevKey(), TCurveField(i))) fields.push_back(TCurveField(i));
  return fields;
}

float TCurveView::ValueAt(const TKinetraLayer& layer, TCurveField field, double frame) {
  const int n = layer.KeyCount();
  if (n == 0) return Value(layer.PrevKey(), field);
  if (frame <= layer.Key(0).Frame) return Value(layer.Key(0), field);
  int k = 0;
  while (k + 1 < n && layer.Key(k + 1).Frame <= frame) ++k;
  if (k + 1 >= n) return Value(layer.Key(k), field);
  const TKinetraKey& from = layer.Key(k);
  const TKinetraKey& to = layer.Key(k + 1);
  // The spline needs a point on either side of the segment: PrevKey stands in before the first
  // key, and the end key is repeated after the last.
  const TKinetraKey& before = k > 0 ? layer.Key(k - 1) : layer.PrevKey();
  const TKinetraKey& after = k + 2 < n ? layer.Key(k + 2) : to;
  // The runtime's divisor: a span below 2 frames counts as 1.
  const int span = to.Frame - from.Frame;
  const float t = float((frame - from.Frame) / (span < 2 ? 1 : span));
  const TCurveEase e = Ease(from, field);
  const float u = TKinetraMisc::EasingFloat(e.Mode, 0, 1, t, e.Power);
  return TKinetraMisc::SplineFloat(e.Spline, Value(before, field), Value(from, field), Value(to, field),
                                   Value(after, field), u, 1.0f);
}

std::vector<TCurvePoint> TCurveView::Sample(const TKinetraLayer& layer, TCurveField field, double from, double to,
                                            double step) {
  std::vector<TCurvePoint> points;
  if (!(to >= from)) return points;
  // The floor keeps a zero or negative step from looping for ever.
  step = std::max(step, 0.01);
  std::vector<double> frames;
  for (double f = from; f < to; f += step) frames.push_back(f);
  frames.push_back(to);
  // A step mode jumps on the key's frame: a point just before each key shows the jump upright.
  for (const auto& key : layer.KeyList())
    if (key->Frame > from && key->Frame < to) {
      frames.push_back(key->Frame);
      // A key on frame 10 adds points at 9.999 and 10; the max keeps the early one from falling
      // before the start of the line.
      frames.push_back(std::max(from, key->Frame - 0.001));
    }
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  points.reserve(frames.size());
  for (double f : frames) points.push_back({f, ValueAt(layer, field, f)});
  return points;
}

// Values 0 and 10 give -1 to 11; a single value 5 has no spread and is widened to 4.5 to 5.5.
// Without usable values the range starts as 0 to 1.
void TCurveView::FitRange(const TKinetraLayer& layer, const std::vector<TCurveField>& fields, float& low,
                          float& high) {
  bool any = false;
  low = 0;
  high = 1;
  for (const auto& key : layer.KeyList())
    for (TCurveField fd : fields) {
      const float v = Value(*key, fd);
      if (!std::isfinite(v) || TKinetraMisc::IsInputValue(v)) continue;
      if (!any) low = high = v;
      low = std::min(low, v);
      high = std::max(high, v);
      any = true;
    }
  const float margin = std::max((high - low) / 10, 0.0f);
  low -= margin;
  high += margin;
  if (high - low < 1) {
    const float mid = (low + high) / 2;
    low = mid - 0.5f;
    high = mid + 0.5f;
  }
}

bool TCurveView::HitTest(const TKinetraLayer& layer, const TCurveGeometry& g, const std::vector<TCurveField>& fields,
                         int x, int y, TCurveHit& hit) {
  // Starts one above the squared reach, so a point exactly 6 pixels away (36 < 37) still hits. The
  // strict comparison lets the earlier key, then the earlier field, win a tie.
  int best = kReach * kReach + 1;
  for (int k = 0; k < layer.KeyCount(); ++k)
    for (TCurveField fd : fields) {
      if (!HasField(layer.Key(k), fd)) continue;
      const int dx = g.time.FrameToX(layer.Key(k).Frame) - x, dy = g.ValueToY(Value(layer.Key(k), fd)) - y;
      if (dx * dx + dy * dy < best) {
        best = dx * dx + dy * dy;
        hit = {fd, k};
      }
    }
  return best <= kReach * kReach;
}

bool TCurveView::Press(TProjectFile& f, const TCurveGeometry& g, const std::vector<TCurveField>& fields,
                       unsigned mods, int x, int y) {
  fDragging = false;
  fMoved = false;
  const TKinetraLayer* layer = f.CurrentLayer();
  if (f.PreviewMode() == pmTest || !layer || !HitTest(*layer, g, fields, x, y, fHit)) return false;
  fLayer = f.SelectLayer();
  if (mods & tmCtrl) {
    const bool wasMulti = f.MultiSelectMode();
    if (TTimelineGesture::RemoveFromMultiSelect(f, fLayer, fHit.Key)) return false;
    // Multi-select is switched on just for this selection, so the key joins the others, and the
    // former mode is put back.
    f.SetMultiSelectMode(true);
    f.SetSelectKey(fHit.Key);
    f.SetMultiSelectMode(wasMulti);
  } else {
    // A press on a gathered key drags the whole gathering, as a press elsewhere starts a new one.
    bool held = false;
    for (int i = 0; i < f.MultiKeyCount(); ++i)
      held = held || (f.MultiKey(i).Layer == fLayer && f.MultiKey(i).Key == fHit.Key);
    const bool wasMulti = f.MultiSelectMode();
    f.SetMultiSelectMode(held && f.MultiKeyCount() > 1);
    f.SetSelectKey(fHit.Key);
    f.SetMultiSelectMode(wasMulti);
  }
  fGeometry = g;
  fDownX = x;
  fDownY = y;
  fFrame = layer->Key(fHit.Key).Frame;
  fStart.clear();
  auto hold = [&](int k) {
    if (k < 0 || k >= layer->KeyCount() || !HasField(layer->Key(k), fHit.Field)) return;
    const float v = Value(layer->Key(k), fHit.Field);
    // A value bound to an input slot is not a number to drag.
    if (TKinetraMisc::IsInputValue(v)) return;
    for (const auto& e : fStart)
      if (e.first == k) return;
    fStart.emplace_back(k, v);
  };
  hold(fHit.Key);
  for (int i = 0; i < f.MultiKeyCount(); ++i)
    if (f.MultiKey(i).Layer == fLayer) hold(f.MultiKey(i).Key);
  fDragging = true;
  return true;
}

void TCurveView::SetValue(TProjectFile& f, int key, float v) {
  TProjectEdit edit(f, this);
  if (TKinetraKey* k = edit.Key(fLayer, key))
    if (float* field = FieldRef(*k, fHit.Field)) *field = fHit.Field == cfAlpha ? std::clamp(v, 0.0f, 1.0f) : v;
}

bool TCurveView::Drag(TProjectFile& f, unsigned mods, int x, int y) {
  // The stored key indices hold only while the pressed key is still selected, so a changed
  // selection stops the drag.
  if (!fDragging || f.SelectLayer() != fLayer || f.SelectKey() != fHit.Key) return false;
  int dx = x - fDownX, dy = y - fDownY;
  // The same dead zone as a key in the timeline, so a click never nudges a key.
  if (!fMoved && std::abs(dx) < 6 && std::abs(dy) < 6) return false;
  fMoved = true;
  if (mods & tmShift) {
    if (std::abs(dx) >= std::abs(dy))
      dy = 0;
    else
      dx = 0;
  }
  const TKinetraKey* key = f.CurrentKey();
  if (!key) return false;
  bool changed = false;
  // Measured from the press, not the last move: pressed at frame 20, mouse 5 frames on, key now at
  // 23, it moves 2. A key stopped by a neighbour therefore loses no mouse travel.
  const int addframe = fFrame + (fGeometry.time.XToFrame(fDownX + dx) - fGeometry.time.XToFrame(fDownX)) - key->Frame;
  if (addframe != 0) {
    const int32_t was = key->Frame;
    TProjectEdit edit(f, this);
    f.MoveKey(addframe);
    // MoveKey may stop short, so the frame reached decides whether anything changed.
    changed = f.CurrentKey()->Frame != was;
  }
  const double dv = fGeometry.YToValue(fDownY + dy) - fGeometry.YToValue(fDownY);
  // Every key gets its starting value plus the same offset, so rounding never builds up over many
  // moves.
  for (const auto& [k, v] : fStart) {
    const TKinetraKey* held = f.GetKeyFromIndex(fLayer, k);
    const float target = float(v + dv);
    if (!held || Value(*held, fHit.Field) == target) continue;
    SetValue(f, k, target);
    changed = true;
  }
  return changed;
}

void TCurveView::Release(TProjectFile& f) {
  if (fDragging) f.EndGesture();
  fDragging = false;
  fMoved = false;
}
