/*
 * Draws the guides, key paths, handles and status texts that lie over the preview frame.
 * DrawPreviewOverlays is the entry: it sets the font, then calls one helper per overlay as the
 * switches allow, passing the status text's end line on to the spine list. World positions go
 * through the engine's WorldToView, except in the camera outline, which has its own small
 * projection. The preview pane runs the same code once to measure and again to paint, so the
 * result should depend only on the state passed in, and the drawing order matters because items
 * are compared by position.
 */
#include "uPreviewOverlay.h"

#include "uEditorHost.h"
#include "uPreviewEngine.h"
#include "uSpineObject.h"

#include "KinetraEasing.h"
#include "KinetraMath.h"
#include "KinetraPhysicsSpring.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

using TKinetraMisc::IdentityMatrix;
using TKinetraMisc::m4InvertMatrix;
using TKinetraMisc::m4PushScale;
using TKinetraMisc::m4Transform;
using TKinetraMisc::SplineFloat;

namespace {

constexpr int kLine = 12;  // text height and line step

QColor Rgb(int r, int g, int b) { return QColor(r, g, b); }

// Text with its top-left corner at (x, y), as the status lines are laid out.
void TextOut(QPainter& p, int x, int y, const QString& text, const QColor& colour) {
  p.setPen(colour);
  // drawText expects the baseline, so the ascent is added: y = 4 with an ascent of 10 puts the
  // baseline at 14.
  p.drawText(x, y + p.fontMetrics().ascent(), text);
}

// The box is as wide as the text's advance and one font height tall. It is filled first, so the
// text stays readable over the picture.
void TextOutOnBackground(QPainter& p, int x, int y, const QString& text, const QColor& colour, const QColor& back) {
  const QFontMetrics fm = p.fontMetrics();
  p.fillRect(x, y, fm.horizontalAdvance(text), fm.height(), back);
  TextOut(p, x, y, text, colour);
}

QPoint ToQt(const TPreviewPoint& v) { return {v.x, v.y}; }

void DrawAxisLines(QPainter& p, TPreviewEngine& e, int w, int h) {
  const TPreviewPoint o = e.WorldToView(Vector3{0, 0, 0}, true);
  // Holds the lines at least 5 pixels inside the view when the origin is out of sight: at width
  // 800 an origin at -200 is drawn at 5. The inner max keeps the upper limit from falling below
  // the lower one in a tiny view, which std::clamp does not allow.
  const int x = std::clamp(o.x, 5, std::max(5, w - 5));
  const int y = std::clamp(o.y, 5, std::max(5, h - 5));
  p.setPen(QPen(Rgb(68, 136, 68), 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  p.drawLine(0, y, w, y);
  p.drawLine(x, 0, x, h);
}

// A rig with size zero on all three axes has no frame. Corners 4 to 7 form the dotted face, corner
// i is joined to i + 4, and the solid face 0 to 3 comes last so that it lies on top.
void DrawCanvasFrame(QPainter& p, TPreviewEngine& e, TKinetra& rig) {
  if (rig.Size.x == 0 && rig.Size.y == 0 && rig.Size.z == 0) return;
  const auto area = rig.GetSizeArea();
  QPoint c[8];
  for (int i = 0; i < 8; ++i) c[i] = ToQt(e.WorldToView(area[static_cast<size_t>(i)], true));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Rgb(170, 34, 102), 1, Qt::DotLine));
  p.drawPolygon(c + 4, 4);
  for (int i = 0; i < 4; ++i) p.drawLine(c[i], c[i + 4]);
  p.setPen(QPen(Rgb(255, 68, 170), 1, Qt::SolidLine));
  p.drawPolygon(c, 4);
}

// The inner square is one pixel smaller on each side, which leaves a dark border around the
// colour.
void KeySquare(QPainter& p, const QPoint& v, const QColor& inner) {
  p.fillRect(v.x() - 5, v.y() - 5, 10, 10, Rgb(34, 34, 34));
  p.fillRect(v.x() - 4, v.y() - 4, 8, 8, inner);
}

void DrawKeyPath(QPainter& p, TPreviewEngine& e, TProjectFile& f) {
  const TKinetraLayer* layer = f.CurrentLayer();
  if (!layer || layer->GetLayerType() != anlTransform || layer->KeyCount() == 0) return;
  const std::vector<TPreviewKeyPoint> pts = e.KeyPath();
  if (pts.empty()) return;
  const int n = static_cast<int>(pts.size());
  const int current = f.SelectKey();
  // Clamps the index so that the spline has four points at the ends too: with three points, -1
  // gives the first and 3 the last.
  auto at = [&](int i) { return pts[static_cast<size_t>(std::clamp(i, 0, n - 1))].Position; };
  for (int i = 0; i + 1 < n; ++i) {
    const TPreviewKeyPoint& a = pts[static_cast<size_t>(i)];
    const SplineKind kind = a.Spline;
    // A curved stretch is drawn as 8 short lines, with t running from 1/8 to 1, and kind 0 as a
    // single straight one. Kind and colour come from the point where the stretch begins.
    const int steps = kind != 0 ? 8 : 1;
    const Vector3 y0 = at(i - 1), y1 = at(i), y2 = at(i + 1), y3 = at(i + 2);
    p.setPen(QPen(a.Index == current ? Rgb(170, 170, 68) : Rgb(68, 136, 136), 1));
    QPoint prev = ToQt(e.WorldToView(y1, false));
    for (int s = 1; s <= steps; ++s) {
      const float t = float(s) / float(steps);
      const Vector3 v{SplineFloat(kind, y0.x, y1.x, y2.x, y3.x, t, 1.0f),
                      SplineFloat(kind, y0.y, y1.y, y2.y, y3.y, t, 1.0f),
                      SplineFloat(kind, y0.z, y1.z, y2.z, y3.z, t, 1.0f)};
      const QPoint next = ToQt(e.WorldToView(v, false));
      p.drawLine(prev, next);
      prev = next;
    }
  }
  // The multi-selection can hold keys of several layers, so the layer has to match as well as the
  // key.
  auto selected = [&](int index) {
    for (int i = 0; i < f.MultiKeyCount(); ++i)
      if (f.MultiKey(i).Layer == f.SelectLayer() && f.MultiKey(i).Key == index) return true;
    return false;
  };
  // The current key's colour wins over that of the multi-selection.
  auto mark = [&](int index, const Vector3& pos) {
    const QColor inner = index == current ? Rgb(255, 255, 68) : selected(index) ? Rgb(68, 255, 255) : Rgb(187, 187, 187);
    KeySquare(p, ToQt(e.WorldToView(pos, false)), inner);
  };
  // PrevKey is not part of the path and is marked under -2, an index the loops below do not use as
  // they take 0 and up. A key without a transform fails the cast and gets no square.
  if (const auto* prevkey = dynamic_cast<const TKinetraKeyHasTransform*>(&layer->PrevKey()))
    mark(-2, prevkey->Position);
  // Points with a negative index shape the curve but get no square.
  for (const TPreviewKeyPoint& k : pts)
    if (k.Index >= 0) mark(k.Index, k.Position);
  // Draws the current key a second time so that neighbouring squares do not hide it.
  for (const TPreviewKeyPoint& k : pts)
    if (k.Index == current && current >= 0) mark(k.Index, k.Position);
  // Where the edit track holds the layer now.
  TKinetraStateTrack* track = f.AnimState().Track(TPreviewEngine::EditTrackIndex);
  TKinetraStateTrackObject* obj = track ? track->Object(f.SelectObject()) : nullptr;
  // Track, object or layer may be missing, as before the first playback; then there is no dot.
  if (TKinetraStateTrackLayer* tl = obj ? obj->Layer(f.SelectLayer()) : nullptr) {
    const Vector3 v{tl->Values[TrackSlot::PositionX], tl->Values[TrackSlot::PositionY], tl->Values[TrackSlot::PositionZ]};
    const QPoint q = ToQt(e.WorldToView(v, false));
    p.fillRect(q.x() - 2, q.y() - 2, 4, 4, Rgb(68, 255, 255));
  }
}

void DrawCameraFrame(QPainter& p, TProjectFile& f, int w, int h) {
  const TKinetraObject* o = f.CurrentObject();
  const TKinetraLayer* layer = f.CurrentLayer();
  TKinetraStateRenderer* r = f.CurrentRenderer();
  if (!o || o->GetObjectType() != anoCamera || !layer || layer->GetLayerType() != anlTransform || !r) return;
  const Vector3 corners[4] = {{-w / 2.f, -h / 2.f, 0}, {w / 2.f, -h / 2.f, 0}, {w / 2.f, h / 2.f, 0}, {-w / 2.f, h / 2.f, 0}};
  // Only x and y of the transformed point are used, so depth adds no perspective. World y points
  // up and view y down, hence the minus. In an 800x600 view at scale 0.2 the corner (-400, -300)
  // becomes (-80, -60) and lands on pixel (320, 360).
  auto place = [&](const Matrix4& m, const Vector3& v) {
    const Vector3 t = m4Transform(v, m);
    return QPoint(w / 2 + int(std::floor(t.x + 0.5f)), h / 2 - int(std::floor(t.y + 0.5f)));
  };
  auto outline = [&](const Matrix4& m, const QColor& inner) {
    QPoint q[4];
    for (int i = 0; i < 4; ++i) q[i] = place(m, corners[i]);
    // The wide dark line goes first and the narrower one over it, leaving a dark edge on both
    // sides.
    for (auto [width, colour] : {std::pair{4, Rgb(0, 68, 68)}, std::pair{2, inner}}) {
      p.setPen(QPen(colour, width));
      p.drawPolygon(q, 4);
    }
  };
  p.setBrush(Qt::NoBrush);
  // First comes a reference outline at rest, a fifth of the view's size, in a dimmer colour for
  // comparison with the camera's own.
  Matrix4 m = IdentityMatrix;
  m4PushScale(m, 0.2f, 0.2f, 0.2f);
  outline(m, Rgb(85, 170, 170));
  bool valid = false;
  m = m4InvertMatrix(r->CameraMatrix, valid);
  // A matrix that cannot be inverted falls back to identity, which puts the camera outline on top
  // of the reference.
  if (!valid) m = IdentityMatrix;
  m4PushScale(m, 0.2f, 0.2f, 0.2f);
  outline(m, Rgb(85, 255, 255));
  // The eye sits in front of the frame's centre at z = -h / 1.5, so -400 for a height of 600. The
  // four lines to the corners use the pen that outline left set.
  const QPoint eye = place(m, Vector3{0, 0, -h / 1.5f});
  for (const Vector3& c : corners) p.drawLine(eye, place(m, c));
  p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
}

QString SpringModeWord(int mode) {
  switch (mode) {
    case gsmBone: return QStringLiteral("bone");
    case gsmStrBone: return QStringLiteral("strbone");
    case gsmPoint: return QStringLiteral("point");
    case gsmStrPoint: return QStringLiteral("strpoint");
    default: return QStringLiteral("undifined");
  }
}

void DrawPhysicsBones(QPainter& p, TPreviewEngine& e, TProjectFile& f) {
  TKinetraStateInput* input = f.CurrentInputObject();
  TKinetraStateRenderer* r = input ? input->Renderer : nullptr;
  if (!r) return;
  for (const auto& g : r->PhysicsGroups()) {
    if (g->GroupType() != gtSpring) continue;
    const auto* group = dynamic_cast<const TPhysicsGroupSpringBone*>(g.get());
    if (!group || group->SpringList().empty()) continue;
    // Works on a copy, so pushing the external matrix leaves the group's own root matrix
    // unchanged.
    TPhysicsMatrix4 m = group->RootMatrix;
    m.Push(group->ExternalMatrix);
    auto view = [&](const TPhysicsVector3& w) {
      const TPhysicsVector3 t = m.Transform(w);
      return ToQt(e.WorldToView(Vector3{float(t.x), float(t.y), float(t.z)}, false));
    };
    QPoint label;
    // Stays true while no spring with both ends has been drawn. The label hangs on the owner end
    // of the first drawn spring, and a group without one gets no label.
    bool first = true;
    for (const auto& s : group->SpringList()) {
      if (!s->Owner() || !s->Child()) continue;
      const QPoint a = view(s->Owner()->WorldPosition), b = view(s->Child()->WorldPosition);
      if (first) label = a;
      first = false;
      p.setPen(QPen(Rgb(255, 0, 136), 1, Qt::DotLine));
      p.setBrush(Qt::NoBrush);
      // The dotted line is drawn twice, one pixel apart, to look two pixels thick.
      p.drawLine(a + QPoint(1, 0), b + QPoint(1, 0));
      p.drawLine(a, b);
      p.setPen(QPen(Rgb(34, 34, 34), 1));
      p.setBrush(Rgb(255, 0, 136));
      // A QRect made from two corners includes both, so -4 to +5 gives a circle 10 pixels across.
      for (const QPoint& q : {a, b}) p.drawEllipse(QRect(QPoint(q.x() - 4, q.y() - 4), QPoint(q.x() + 5, q.y() + 5)));
    }
    if (first) continue;
    const QString text = ToQString(g->AliasName) + QStringLiteral(" (") + SpringModeWord(group->Mode()) + QStringLiteral(")");
    const int x = label.x() + 10, y = label.y() - 6;
    // The text is drawn in dark at its eight neighbouring pixels, then in colour in the middle,
    // which gives it an outline.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx || dy) TextOut(p, x + dx, y + dy, text, Rgb(34, 34, 34));
    TextOut(p, x, y, text, Rgb(255, 136, 204));
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
}

// Returns the y below its last line, from which DrawInspect goes on: 20 with the mode line alone,
// 40 in edit mode, 124 in test mode. The last is 28 + 12 * 8 for eight tracks, so it has to change
// along with kTestTrackCount.
int DrawStatusText(QPainter& p, TPreviewEngine& e, TProjectFile& f) {
  const bool test = e.PreviewMode() == pmTest;
  TextOut(p, 4, 4, test ? QStringLiteral("AnimationTest mode") : QStringLiteral("Edit mode"),
          test ? Rgb(136, 255, 255) : Rgb(136, 255, 136));
  if (!e.Switches.Information) return 20;
  TextOut(p, 4, 16, QStringLiteral("fps : %1 (%2polys)").arg(double(e.FPSAverage()), 0, 'f', 2).arg(e.LastPolygonCount()),
          Rgb(238, 238, 238));
  TKinetraState& state = f.AnimState();
  if (!test) {
    TKinetraStateTrack* t = state.Track(TPreviewEngine::EditTrackIndex);
    const QString line = !t ? QStringLiteral("does not setup tracks yet. please play the animation once.")
                            : QStringLiteral("%1 : %2 frame").arg(e.IsPlay() ? "play" : "pause").arg(t->PrevPlayFrame);
    TextOut(p, 4, 28, line, Rgb(238, 238, 238));
    return 40;
  }
  for (int i = 0; i < TPreviewEngine::kTestTrackCount; ++i) {
    TKinetraStateTrack* t = state.Track(i);
    TextOut(p, 4, 28 + kLine * i,
            t ? QStringLiteral("track%1 : %2 frame").arg(i).arg(t->PrevPlayFrame) : QStringLiteral("track%1 : empty").arg(i),
            Rgb(238, 238, 238));
  }
  return 124;
}

void DrawInspect(QPainter& p, TProjectFile& f, int liney) {
  auto* inst = dynamic_cast<TProjectInstanceSpine*>(f.CurrentInstance());
  const TKinetraObject* o = f.CurrentObject();
  if (!inst || !o || o->GetObjectType() != anoSpine || !inst->Spine() || !inst->Spine()->Animation()) return;
  const kspine::AnimationState& state = *inst->Spine()->Animation();
  int y = liney + kLine;
  TextOut(p, 4, y, QStringLiteral("- spine object inspect -"), Rgb(238, 238, 238));
  int last = -1;
  // Looks from 64 down for the highest track in use, so tracks above that are not listed. Empty
  // ones below it still get a "null" line, and with none in use only the heading appears.
  for (int n = 64; n >= 0; --n)
    if (state.GetCurrent(n)) {
      last = n;
      break;
    }
  static const char* const kBlend[] = {"setup", "first", "rep", "add"};
  for (int n = 0; n <= last; ++n) {
    y += kLine;
    const kspine::TrackEntry* t = state.GetCurrent(n);
    if (!t || !t->animation) {
      TextOut(p, 4, y, QStringLiteral("track.%1 : null").arg(n), Rgb(170, 170, 170));
      continue;
    }
    // The time is wrapped for entries that play once as well; loop changes only the word in the
    // line.
    const double time = InspectorLoopTime(t->trackTime, t->animationStart, t->animationEnd);
    const QString line = QStringLiteral("track.%1 : %2 %3 %4 : %5% : %6sec")
                             .arg(n)
                             .arg(kBlend[std::min<int>(static_cast<int>(t->mixBlend), 3)])
                             .arg(t->loop ? "loop" : "once")
                             .arg(QString::fromStdString(t->animation->name))
                             .arg(double(t->alpha), 0, 'f', 2)
                             .arg(time, 0, 'f', 1);
    // An entry with practically no alpha is greyed, like an empty track.
    TextOut(p, 4, y, line, t->alpha >= 0.0001f ? Rgb(255, 255, 255) : Rgb(170, 170, 170));
  }
}

void DrawHandles(QPainter& p, TPreviewEngine& e, const QImage& sheet) {
  TPreviewPoint hp;
  if (!e.HandleVisible() || !e.HandlePosition(hp)) return;
  const int x = hp.x, y = hp.y;
  if (!sheet.isNull()) {
    // The sheet holds 12x12 pictures, six to a row, with a row each for scale and rotate; the
    // other modes use the top one. Taking 6 off each position below centres the picture on it.
    const int row = e.HandleMode() == hmScale ? 12 : e.HandleMode() == hmRotate ? 24 : 0;
    const QPoint at[6] = {{x - 80, y}, {x + 80, y}, {x, y - 80}, {x, y + 80}, {x - 55, y + 55}, {x + 55, y - 55}};
    p.setOpacity(170.0 / 255.0);
    for (int i = 0; i < 6; ++i) p.drawImage(at[i] - QPoint(6, 6), sheet, QRect(12 * i, row, 12, 12));
    p.setOpacity(1.0);
  }
  Vector3 v;
  // The values are shown only while the engine reports a dragged one. They appear even if the
  // sheet is missing.
  if (!e.DraggedValue(v)) return;
  const QColor back = Rgb(68, 68, 68);
  TextOutOnBackground(p, x + 8, y + 8, QStringLiteral("x : %1").arg(double(v.x), 0, 'f', 3), Rgb(255, 136, 136), back);
  TextOutOnBackground(p, x + 8, y + 20, QStringLiteral("y : %1").arg(double(v.y), 0, 'f', 3), Rgb(136, 255, 136), back);
  TextOutOnBackground(p, x + 8, y + 32, QStringLiteral("z : %1").arg(double(v.z), 0, 'f', 3), Rgb(136, 136, 255), back);
}

void DrawEventList(QPainter& p, TProjectFile& f, int w, int h) {
  const auto& events = f.EventList();
  const int count = std::min<int>(8, static_cast<int>(events.size()));
  const QFontMetrics fm = p.fontMetrics();
  for (int i = 0; i < count; ++i) {
    // Walks back from the end of the list: with ten events it shows entries 9 to 2. The last entry
    // stands lowest, in the brighter colour, and earlier ones stack upwards in steps of 12 pixels.
    // An empty list gives count 0, so the index is not computed.
    const TProjectEventData& ev = events[events.size() - 1 - static_cast<size_t>(i)];
    QString line = QStringLiteral("< ") + (ev.ignition ? QStringLiteral("*always , ") : QStringLiteral("*once , ")) +
                   ToQString(ev.ID);
    for (const auto& s : ev.EventString)
      if (!s.empty()) line += QStringLiteral(" , ") + ToQString(s);
    line += QStringLiteral(" , %1 , %2 >").arg(double(ev.EventFloat[0]), 0, 'f', 3).arg(double(ev.EventFloat[1]), 0, 'f', 3);
    // Line breaks inside an event's strings become spaces, to keep each event on one line.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    const int x = w / 2 - fm.horizontalAdvance(line) / 2;
    TextOutOnBackground(p, x, h - 30 - kLine * i, line, i == 0 ? Rgb(255, 170, 255) : Rgb(170, 136, 170), Rgb(68, 68, 68));
  }
}

}  // namespace

// Wraps a running time into the animation's range in steps of 1/1024 second. With start 1, end 3
// and t = 2.5 the span is 2048, 2560 % 2048 leaves 512, and the result is 0.5 + 1 = 1.5.
double InspectorLoopTime(double t, double start, double end) {
  // An end near zero or a very short range returns the time unwrapped, which also keeps the modulo
  // away from a zero span.
  if (end <= 0.01 || end - start <= 0.01) return t;
  const long long span = static_cast<long long>(std::floor((end - start) * 1024));
  if (span <= 0) return t;
  long long m = static_cast<long long>(std::floor(t * 1024)) % span;
  // The remainder of a negative time is negative in C++, so one span is added: with start 0 and
  // end 2, t = -0.5 gives -512, then 1536, so 1.5.
  if (m < 0) m += span;
  return double(m) / 1024 + start;
}

void DrawPreviewOverlays(QPainter& p, TPreviewEngine& e, const QImage& handles, int w, int h) {
  TProjectFile* f = e.File();
  if (!f) return;
  QFont font = p.font();
  // The helpers step their lines by kLine, so the font must have that pixel size whatever the
  // painter came with.
  font.setPixelSize(kLine);
  p.setFont(font);
  const TPreviewSwitches& s = e.Switches;
  if (s.AxisLine) DrawAxisLines(p, e, w, h);
  if (s.CanvasSize) DrawCanvasFrame(p, e, f->Anim());
  if (s.EditHandle) DrawKeyPath(p, e, *f);
  if (s.EditHandle) DrawCameraFrame(p, *f, w, h);
  if (s.PhysicsBone) DrawPhysicsBones(p, e, *f);
  // Runs regardless of the switches, as it draws the mode line and yields the start for
  // DrawInspect. It checks Information itself for the rest.
  const int liney = DrawStatusText(p, e, *f);
  if (s.Inspect) DrawInspect(p, *f, liney);
  if (s.EditHandle) DrawHandles(p, e, handles);
  if (s.Information) DrawEventList(p, *f, w, h);
}
