#include "uPreviewEngine.h"
#include "uProjectEdit.h"

#include "KinetraMath.h"
#include "uMemoryStream.h"
#include "uMisc.h"
#include "uProjectInternal.h"
#include "uUtf.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr float kAutoFadeSeconds = 1.0f;

// A canvas side in whole pixels: the floor, 8 below 9 (or not a number), at most 4096.
int CanvasSide(double size) {
  const double v = std::floor(size);
  return !(v >= 9) ? 8 : v > 4096 ? 4096 : int(v);
}

// Whole units of values that come from the rig: a damaged rig's huge or
// undefined numbers must not overflow the conversion.
int WholeUnits(double v) { return std::isfinite(v) ? int(std::clamp(std::floor(v), -1e9, 1e9)) : 0; }
// To the nearest whole number; projections of points at the eye give huge values.
int Round(double v) { return WholeUnits(v + 0.5); }

bool IsNone(const std::u16string& name) { return name.empty() || name == u"none"; }

}  // namespace

const std::vector<std::string> TPreviewEngine::kSpeedItems = {"x4.0", "x3.0", "x2.0", "x1.0",
                                                              "x0.75", "x0.5", "x0.25"};
const std::vector<std::string> TPreviewEngine::kFrameItems = {"60fps", "30fps", "20fps",
                                                              "15fps", "12fps", "10fps"};
const std::vector<std::string> TPreviewEngine::kZoomItems = {"800%", "400%", "300%", "250%",
                                                             "200%", "150%", "100%", "75%",
                                                             "50%",  "25%",  "10%"};

void TPreviewSwitches::ToggleAllDisplay() {
  const bool on = !AllDisplayOn();
  Information = AxisLine = CanvasSize = Inspect = EditHandle = PhysicsBone = on;
}

TPreviewEngine::TPreviewEngine(TProject& project)
    : fProject(project),
      fCell(std::make_unique<TARGB8888CellDraw>(true, kMaxLogCount)),
      fExportCell(std::make_unique<TARGB8888CellDraw>(true, kMaxLogCount)) {
  fTestTrack.fill(u"none");
  fExportCell->SetSize(16, 16);
  UpdateViewMatrices();
}

TPreviewEngine::~TPreviewEngine() = default;

TProjectFile* TPreviewEngine::File() const { return fProject.CurrentFile(); }

void TPreviewEngine::Hint(const std::string& text) {
  if (OnHint) OnHint(text);
}

void TPreviewEngine::GUIChanged() {
  if (OnUpdateGUI) OnUpdateGUI();
}

// ---------------------------------------------------------------- settings

void TPreviewEngine::SetZoom(int percent) { fZoom = std::max(percent, 1); }
void TPreviewEngine::SetPreviewFrame(int fps) { fPreviewFrame = std::clamp(fps, 10, 60); }
void TPreviewEngine::SetPlaySpeed(int percent) { fPlaySpeed = std::max(percent, 0); }

double TPreviewEngine::ComboNumber(const std::string& item, double fallback) {
  std::string t = item;
  for (size_t at; (at = t.find("fps")) != std::string::npos;) t.erase(at, 3);
  std::erase_if(t, [](char c) { return c == '%' || c == 'x'; });
  if (t.empty()) return fallback;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  return *end == 0 && std::isfinite(v) ? v : fallback;
}

int TPreviewEngine::SelectComboItem(const std::vector<std::string>& items, double value) {
  int index = 0;
  for (int i = 0; i < int(items.size()); ++i)
    if (!(ComboNumber(items[size_t(i)], 0) < value - 0.00001)) index = i;
  return index;
}

void TPreviewEngine::ZoomItemChanged(const std::string& item) { SetZoom(Round(ComboNumber(item, 100))); }
void TPreviewEngine::FrameItemChanged(const std::string& item) { SetPreviewFrame(Round(ComboNumber(item, 100))); }
void TPreviewEngine::SpeedItemChanged(const std::string& item) {
  SetPlaySpeed(Round(ComboNumber(item, 1.0) * 100));
}

void TPreviewEngine::ZoomOut() {
  const int i = SelectComboItem(kZoomItems, fZoom);
  if (i + 1 < int(kZoomItems.size())) ZoomItemChanged(kZoomItems[size_t(i + 1)]);
}

void TPreviewEngine::ZoomIn() {
  const int i = SelectComboItem(kZoomItems, fZoom);
  if (i > 0) ZoomItemChanged(kZoomItems[size_t(i - 1)]);
}

// ---------------------------------------------------------------- modes and tracks

TPreviewMode TPreviewEngine::PreviewMode() const {
  const TProjectFile* f = File();
  return f ? f->PreviewMode() : pmEdit;
}

bool TPreviewEngine::IsAnimationName(const std::u16string& name) const {
  TProjectFile* f = File();
  return f && !IsNone(name) && f->Anim().Search(name) >= 0;
}

void TPreviewEngine::SetPreviewMode(TPreviewMode mode, bool force) {
  TProjectFile* f = File();
  if (!f || (!force && f->PreviewMode() == mode)) return;
  f->SetPreviewMode(mode);
  f->RebuildInstance(false);
  if (mode == pmTest)
    for (auto& name : fTestTrack)
      if (!IsAnimationName(name)) name = u"none";
  PreviewPause();
  PreviewPlayAtTop();
  PreviewPause();
  GUIChanged();
}

const std::u16string& TPreviewEngine::TestTrackName(int i) const {
  static const std::u16string none = u"none";
  return i >= 0 && i < kTestTrackCount ? fTestTrack[size_t(i)] : none;
}

void TPreviewEngine::SetTestTrackName(int i, const std::u16string& name) {
  if (i >= 0 && i < kTestTrackCount) fTestTrack[size_t(i)] = name.empty() ? u"none" : name;
}

void TPreviewEngine::ChangeTestTrack(int i, const std::u16string& name) {
  if (i < 0 || i >= kTestTrackCount) return;
  SetTestTrackName(i, name);
  TProjectFile* f = File();
  if (!f || f->PreviewMode() != pmTest) return;
  TKinetraState& s = f->AnimState();
  const bool known = IsAnimationName(name);
  if (AutoFade) {
    if (!known || !s.EntryTrackFade(i, name, kAutoFadeSeconds, TKinetraMisc::aneQuadInOut, 1.0f))
      s.ClearTrackFade(i, TKinetraMisc::aneQuadInOut, kAutoFadeSeconds, 1.0f);
  } else if (!known || !s.EntryTrack(i, name, false)) {
    s.ClearTrack(i);
  }
  // A track just chosen is there to be watched: a paused preview would hide it.
  if (known && !fIsPlay) PreviewPlay();
}

std::vector<std::u16string> TPreviewEngine::TestTrackItems() const {
  std::vector<std::u16string> items{u"none"};
  if (TProjectFile* f = File()) {
    TKinetra& rig = f->Anim();
    for (int i = 0; i < rig.AnimationCount(); ++i) items.push_back(rig.Animation(i).Name);
  }
  return items;
}

bool TPreviewEngine::HasTestTrack() const {
  return std::any_of(fTestTrack.begin(), fTestTrack.end(),
                     [this](const std::u16string& n) { return IsAnimationName(n); });
}

void TPreviewEngine::ClearPreviewTestTracks() {
  fTestTrack.fill(u"none");
  PreviewPlayAtTop();
}

// ---------------------------------------------------------------- playback

void TPreviewEngine::ApplyInputValues() {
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
    if (!inst) continue;
    for (int k = 0; k < TProjectInstance::kInputs; ++k) {
      input->SetValue(2 * k, TKinetraMisc::aneLinear, inst->InputX[size_t(k)], 0, 1);
      input->SetValue(2 * k + 1, TKinetraMisc::aneLinear, inst->InputY[size_t(k)], 0, 1);
    }
  }
}

void TPreviewEngine::UpdatePreview(double deltatime) {
  TProjectFile* f = File();
  if (fExportMode || !f) return;
  const double dt = fIsFirstFrame ? 0.0 : fPlaySpeed / 100.0 * deltatime;
  const double dtAnim = Switches.StopAnimation && !fIsPlay ? 0.0 : dt;
  ApplyInputValues();
  TKinetraState& s = f->AnimState();
  s.RootMatrix = TKinetraMisc::IdentityMatrix;
  if (dtAnim != 0) {
    s.Update(dtAnim);
  } else {
    // Paused, the springs still swing unless physics is stopped too.
    s.Update(0);
    s.UpdatePhysics(Switches.StopPhysics ? 0.0 : dt);
  }
  f->Update(float(dtAnim));
  fIsFirstFrame = false;
}

void TPreviewEngine::StartTrack(int index) {
  TProjectFile* f = File();
  TKinetraStateTrack* t = f ? f->AnimState().Track(index) : nullptr;
  if (!t) return;
  t->Pause = false;
  t->Enable = true;
  // During an export the tracks keep the speed they were entered with.
  if (!fExportMode) t->PlaySpeed = fPlaySpeed / 100.0;
}

void TPreviewEngine::PauseTrack(int index) {
  TProjectFile* f = File();
  TKinetraStateTrack* t = f ? f->AnimState().Track(index) : nullptr;
  if (!t) return;
  t->Pause = true;
  t->Enable = true;
}

void TPreviewEngine::PreviewPause() {
  TProjectFile* f = File();
  if (!f || !f->CurrentAnimation()) return;
  fIsPlay = false;
  if (f->PreviewMode() == pmEdit)
    PauseTrack(EditTrackIndex);
  else
    for (int i = 0; i < kTestTrackCount; ++i) PauseTrack(i);
}

void TPreviewEngine::PreviewPlay() {
  TProjectFile* f = File();
  if (!f || !f->CurrentAnimation()) return;
  fIsPlay = true;
  ApplyInputValues();
  if (f->PreviewMode() == pmEdit) {
    if (f->AnimState().Track(EditTrackIndex))
      StartTrack(EditTrackIndex);
    else
      PreviewPlayAtTop();
  } else {
    for (int i = 0; i < kTestTrackCount; ++i) StartTrack(i);
  }
}

void TPreviewEngine::TogglePlay() {
  if (fIsPlay)
    PreviewPause();
  else
    PreviewPlay();
}

void TPreviewEngine::WarmUp(TProjectFile& f) {
  for (int i = 0; i < 2; ++i) {
    f.AnimState().Update(1.0);
    f.Update(1.0f);
  }
}

void TPreviewEngine::PreviewPlayAtTop() {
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
  s.Update(0);
  s.AppeasePhysics();
  fPlayAnimationIndex = f->SelectAnimation();
}

void TPreviewEngine::PreviewSeek(double time) {
  TProjectFile* f = File();
  if (!f || !f->CurrentAnimation()) return;
  PreviewPause();
  TKinetraState& s = f->AnimState();
  if (!s.Track(EditTrackIndex)) return;
  if (s.Seek(EditTrackIndex, std::max(time, 0.0), true)) f->ClearEventList();
  f->Update(0.1f);
}

void TPreviewEngine::PrepareEditTrack() {
  TProjectFile* f = File();
  if (!f || f->PreviewMode() != pmEdit || f->AnimState().Track(EditTrackIndex)) return;
  PreviewPlayAtTop();
  PreviewPause();
}

void TPreviewEngine::InitializePreviewParam() {
  fCamX = fCamY = 0;
  fZoom = 100;
  fPlaySpeed = 100;
  CenterOnCanvas();
  SetPreviewMode(pmEdit, true);
  ClearPreviewTestTracks();
  GUIChanged();
}

// ---------------------------------------------------------------- view

void TPreviewEngine::CenterOnCanvas() {
  fCamX = fCamY = 0;
  TProjectFile* f = File();
  if (!f) return;
  const TKinetra& rig = f->Anim();
  if (rig.Size.x > 0 || rig.Size.y > 0 || rig.Size.z > 0) {
    fCamX = -WholeUnits(double(rig.Size.x) / 2 + rig.Offset.x + 0.5);
    fCamY = -WholeUnits(double(rig.Size.y) / 2 + rig.Offset.y + 0.5);
  }
}

void TPreviewEngine::FitCanvas(int viewWidth, int viewHeight, int maxZoom) {
  TProjectFile* f = File();
  if (!f || viewWidth <= 0 || viewHeight <= 0) return;
  const TKinetra& rig = f->Anim();
  if (rig.Size.x <= 0 || rig.Size.y <= 0) return;
  // The view's surface is the box rounded as RenderView rounds it. A canvas
  // that fits as it is keeps the largest zoom allowed; a fitted one keeps a
  // border of 5% of the view on each side, so that its frame shows.
  const int w = viewWidth / 4 * 4 + 4, h = viewHeight / 4 * 4 + 4;
  const double exact = 100.0 * std::min(w / double(rig.Size.x), h / double(rig.Size.y));
  const double fit = exact >= maxZoom ? maxZoom : 0.9 * exact;
  SetZoom(std::clamp(int(std::floor(fit)), 1, std::max(maxZoom, 1)));
  CenterOnCanvas();
}

Matrix4 TPreviewEngine::AlignCenterMatrix() const {
  Matrix4 m = TKinetraMisc::IdentityMatrix;
  if (TProjectFile* f = File()) {
    const TKinetra& rig = f->Anim();
    TKinetraMisc::m4PushMove(m, -rig.Offset.x - rig.Size.x / 2, -rig.Offset.y - rig.Size.y / 2,
                             -rig.Offset.z - rig.Size.z / 2);
  }
  return m;
}

void TPreviewEngine::UpdateViewMatrices() {
  using namespace TKinetraMisc;
  const float z = fZoom / 100.0f;
  fEditMatrix = IdentityMatrix;
  m4PushMove(fEditMatrix, float(fCamX), float(fCamY), 0);
  m4PushScale(fEditMatrix, z, z, z);
  m4PushMove(fEditMatrix, 0, 0, 1000);
  fInvEditMatrix = IdentityMatrix;
  m4PushScale(fInvEditMatrix, 1 / z, 1 / z, 1 / z);
  m4PushMove(fInvEditMatrix, -float(fCamX), -float(fCamY), 0);
  fCamMatrix = fInvCamMatrix = IdentityMatrix;
  TProjectFile* f = File();
  if (Switches.Camera && f)
    if (TKinetraStateRenderer* r = f->CurrentRenderer()) {
      bool valid = true;
      fCamMatrix = r->CameraMatrix;
      fInvCamMatrix = m4InvertMatrix(r->CameraMatrix, valid);
    }
  m43PushMatrix(fCamMatrix, fEditMatrix);
  m43PushMatrix(fInvCamMatrix, fInvEditMatrix);
}

TPreviewPoint TPreviewEngine::WorldToView(const Vector3& point, bool useEdit) const {
  const TVector3 v{point.x, point.y, point.z};
  const TVector3 p = fCell->TransformProjection(kdoc::ToRender(useEdit ? fEditMatrix : fCamMatrix), v);
  return {Round(p.x), Round(p.y)};
}

TPreviewPoint TPreviewEngine::ViewToWorld(int px, int py, bool useEdit) const {
  const Vector3 v{float(px - fCell->Width() / 2.0), float(-(py - fCell->Height() / 2.0)), 0};
  const Vector3 w = TKinetraMisc::m4Transform(v, useEdit ? fInvEditMatrix : fInvCamMatrix);
  return {Round(w.x), Round(w.y)};
}

namespace {

int DrawFileObjects(TProjectFile& f, TARGB8888CellDraw& renderer, const Matrix4& matrix, int alpha, int tint,
                    bool texfilter, bool camenable) {
  TKinetra& rig = f.Anim();
  const int n = rig.ObjectCount();
  std::vector<double> values(static_cast<size_t>(n), 0.0);
  for (int i = 0; i < n; ++i)
    if (TProjectInstance* inst = f.GetObjectInstance(i); inst && inst->Renderer())
      values[size_t(i)] = inst->Renderer()->GetPrioritySortValue();
  std::vector<int> order(static_cast<size_t>(n));
  TKinetraMisc::GetSortedIndexes(order, true, n, values);
  const int before = renderer.PolygonCount();
  for (int i : order) {
    TProjectInstance* inst = f.GetObjectInstance(i);
    if (!inst || !inst->Renderer()) continue;
    const TKinetraStateRenderer& r = *inst->Renderer();
    if (!r.RendererInheritedEnable || !r.RendererInheritedVisible) continue;
    inst->DrawSetup(&rig.Object(i));
    inst->Draw(&renderer, matrix, alpha, tint, 0, texfilter, camenable);
  }
  return renderer.PolygonCount() - before;
}

}  // namespace

int TPreviewEngine::DrawObjects(TARGB8888CellDraw& renderer, const Matrix4& matrix, bool texfilter,
                                bool camenable) {
  TProjectFile* f = File();
  return f ? DrawFileObjects(*f, renderer, matrix, 255, 0xFFFFFF, texfilter, camenable) : 0;
}

int TPreviewEngine::DrawGhosts(TARGB8888CellDraw& renderer, const Matrix4& matrix, bool texfilter, bool camenable) {
  TOnionSkinSettings o = Switches.Onion;
  o.Clamp();
  TProjectFile* f = File();
  if (!o.On() || fExportMode || !f || f->PreviewMode() != pmEdit) return 0;
  const TKinetraStateTrack* track = f->AnimState().Track(EditTrackIndex);
  if (!track) return 0;
  const double frame = std::floor(track->PlayFrame + 0.5);
  int polygons = 0;
  auto ghost = [&](int i, int n, int sign, int tint) {
    if (TProjectFile* g = fOnion.Pose(*f, EditTrackIndex, frame + sign * i * o.Step))
      polygons += DrawFileObjects(*g, renderer, matrix, TOnionSkin::Alpha(i, n), tint, texfilter, camenable);
  };
  // Farthest first, so the nearer ghosts lie over them.
  for (int i = o.Before; i >= 1; --i) ghost(i, o.Before, -1, TOnionSkin::kBeforeTint);
  for (int i = o.After; i >= 1; --i) ghost(i, o.After, 1, TOnionSkin::kAfterTint);
  return polygons;
}

uint32_t TPreviewEngine::BackgroundColor() const {
  return PreviewMode() == pmTest ? kTestBackground : kEditBackground;
}

void TPreviewEngine::RenderView(int paintWidth, int paintHeight) {
  if (fExportMode) return;
  // A multiple of 4 plus 4: resizing the pane by a pixel or two keeps the surface.
  const int w = std::max(paintWidth, 0) / 4 * 4 + 4, h = std::max(paintHeight, 0) / 4 * 4 + 4;
  if (w != fViewWidth || h != fViewHeight) {
    fCell->SetSize(w, h);
    fCell->SetPerspectiveLH(float(fCell->Width()), float(fCell->Height()), 50, 5000);
    fViewWidth = w;
    fViewHeight = h;
  }
  UpdateViewMatrices();
  fPolygonCount = DrawGhosts(*fCell, fEditMatrix, Switches.TexFilter, Switches.Camera);
  fPolygonCount += DrawObjects(*fCell, fEditMatrix, Switches.TexFilter, Switches.Camera);
  fCell->Rendering(BackgroundColor());
}

const TALSGBitmap& TPreviewEngine::ViewSurface() const { return *fCell->Surface()->Bitmap(); }

void TPreviewEngine::UpdateFPSAverage(int64_t nowMs) {
  if (fExportMode) return;
  ++fFPSAverageCounter;
  int64_t elapsed = nowMs - fFPSAverageTime;
  if (elapsed < 2000) return;
  // A window that sat idle for long (a modal box, a debugger) counts as an ordinary one.
  if (elapsed > 2000 + 500000) elapsed = 2000;
  fFPSAverage = float(double(fFPSAverageCounter) / double(std::max<int64_t>(elapsed, 1000)) * 1000.0);
  fFPSAverageTime = nowMs;
  fFPSAverageCounter = 0;
}

void TPreviewEngine::UpdateFPSAverage() {
  using namespace std::chrono;
  UpdateFPSAverage(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::vector<TPreviewKeyPoint> TPreviewEngine::KeyPath() const {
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

bool TPreviewEngine::HandlePosition(TPreviewPoint& p) const {
  TProjectFile* f = File();
  const TKinetraKey* key = f ? f->CurrentKey() : nullptr;
  if (!key) return false;
  p = WorldToView(TProjectFile::GetGUIHandlePosition(key), false);
  return true;
}

bool TPreviewEngine::HandleVisible() const {
  TProjectFile* f = File();
  return f && Switches.EditHandle && TProjectFile::GetGUIHandleEnable(fHandleMode, f->CurrentKey());
}

std::vector<uint8_t> TPreviewEngine::GetSnapshotImage(bool canvas) {
  std::vector<uint8_t> png;
  TProjectFile* f = File();
  if (!f) return png;
  ApplyInputValues();
  const TKinetra& rig = f->Anim();
  const bool useCanvas = canvas && rig.Size.x != 0 && rig.Size.y != 0;
  const int w = useCanvas ? CanvasSide(rig.Size.x) : std::clamp(fCell->Width(), kSnapshotMin, kSnapshotMax);
  const int h = useCanvas ? CanvasSide(rig.Size.y) : std::clamp(fCell->Height(), kSnapshotMin, kSnapshotMax);
  fExportCell->SetSize(w, h);
  fExportCell->SetRenderingAlpha(true);
  f->AnimState().Update(0);
  f->Update(0);
  DrawObjects(*fExportCell, useCanvas ? ExportMatrix() : fEditMatrix, true, true);
  fExportCell->Rendering(0);
  if (std::unique_ptr<TARGB8888> img = fExportCell->GetAlphaBitmap(aofARGB)) img->SavePngToStream(png, 7, awAuto);
  return png;
}

bool TPreviewEngine::SaveStateSnapshot(const std::string& path, std::string& reason) {
  TProjectFile* f = File();
  if (!f) {
    reason = "no project is open";
    return false;
  }
  TMemoryStream ms;
  f->AnimState().SaveToBinary(ms);
  return ms.SaveToFile(path, reason);
}

bool TPreviewEngine::LoadStateSnapshot(const std::string& path, std::string& reason) {
  TProjectFile* f = File();
  if (!f) {
    reason = "no project is open";
    return false;
  }
  TMemoryStream ms;
  // A missing file loads as an empty stream, which the runtime refuses with its reason.
  std::string ignored;
  ms.LoadFromFile(path, ignored);
  ms.Seek(0);
  if (f->AnimState().LoadFromBinary(ms)) {
    ApplyInputValues();
    return true;
  }
  reason = ToUtf8(f->AnimState().LastError());
  return false;
}

// ---------------------------------------------------------------- export hooks

int TPreviewEngine::CanvasWidth() const {
  TProjectFile* f = File();
  return CanvasSide(f ? f->Anim().Size.x : 0);
}

int TPreviewEngine::CanvasHeight() const {
  TProjectFile* f = File();
  return CanvasSide(f ? f->Anim().Size.y : 0);
}

Matrix4 TPreviewEngine::ExportMatrix() const {
  Matrix4 m = AlignCenterMatrix();
  TKinetraMisc::m4PushMove(m, 0, 0, 1000);
  return m;
}

void TPreviewEngine::SetupExport(double starttime, bool bleedmode) {
  TProjectFile* f = File();
  if (!f) return;
  fExportMode = true;
  f->RebuildInstance(false);
  fExportCell->SetSize(CanvasWidth(), CanvasHeight());
  fExportCell->SetRenderingAlpha(true);
  fExportCell->SetRenderingAlphaBleedMode(bleedmode);
  f->SetPreviewMode(pmTest);
  for (auto& name : fTestTrack)
    if (!IsAnimationName(name)) name = u"none";
  // The windows refresh first: what they do to the preview is undone by the start.
  GUIChanged();
  PreviewPlayAtTop();
  if (starttime > 0) {
    f->AnimState().Update(starttime);
    f->Update(float(starttime));
  }
}

void TPreviewEngine::UpdateExport(double deltatime) {
  TProjectFile* f = File();
  if (!f) return;
  ApplyInputValues();
  f->AnimState().RootMatrix = TKinetraMisc::IdentityMatrix;
  f->AnimState().Update(deltatime);
  f->Update(float(deltatime));
}

void TPreviewEngine::DrawExport(TARGB8888CellDraw& renderer) { DrawObjects(renderer, ExportMatrix(), true, true); }

void TPreviewEngine::FinishExport(bool) {
  fExportMode = false;
  fExportCell->SetSize(16, 16);
  SetPreviewMode(pmTest, true);
}

// ---------------------------------------------------------------- handles and mouse

void TPreviewEngine::SetHandleMode(THandleMode mode) {
  if (mode == hmSelect || mode == hmMove || mode == hmScale || mode == hmRotate) fHandleMode = mode;
}

bool TPreviewEngine::DraggedValue(Vector3& v) const {
  TProjectFile* f = File();
  const TKinetraKey* key = f ? f->CurrentKey() : nullptr;
  const bool dragging =
      fMouseDownFlag && (fMouseHandleMode == hmMove || fMouseHandleMode == hmScale || fMouseHandleMode == hmRotate);
  if (!key || !dragging) return false;
  v = TProjectFile::GetGUIHandleValue(fMouseHandleMode, key);
  return true;
}

int TPreviewEngine::HitTestHandle(int x, int y) const {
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

bool TPreviewEngine::SelectKeyAtPoint(int x, int y, bool ctrl) {
  TProjectFile* f = File();
  TKinetraLayer* layer = f ? f->CurrentLayer() : nullptr;
  if (!layer) return false;
  auto close = [&](const TKinetraKey* key) {
    const TPreviewPoint p = WorldToView(TProjectFile::GetGUIHandlePosition(key), false);
    return std::abs(p.x - x) <= kHandleReach && std::abs(p.y - y) <= kHandleReach;
  };
  if (const TKinetraKey* cur = f->CurrentKey(); cur && close(cur)) return true;
  const int layerIndex = f->SelectLayer();
  bool hit = false;
  for (int k = -2; k < layer->KeyCount(); ++k) {
    if (k == -1) continue;
    if (!close(f->GetKeyFromIndex(layerIndex, k))) continue;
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

void TPreviewEngine::ApplyHandleDelta(int mask, double grid, double dx, double dy, double dz) {
  TProjectFile* f = File();
  TKinetraKey* current = f ? f->CurrentKey() : nullptr;
  if (!f || !f->CurrentObject()) return;
  // A drag of the handles is one undo step, however many moves it takes.
  TProjectEdit edit(*f, this);
  edit.Object();
  const THandleMode mode = fMouseHandleMode;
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
      Vector3 v = TProjectFile::GetGUIHandleValue(mode, &key);
      for (int a = 0; a < 3; ++a)
        if (mask & (1 << a)) axis(v, a) = float(axis(v, a) + correction[a]);
      f->SetGUIHandleValue(mode, &key, v);
    });
}

void TPreviewEngine::MouseDown(TPreviewButton button, unsigned shift, int x, int y) {
  TProjectFile* f = File();
  const bool edit = PreviewMode() == pmEdit;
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
  const bool altOnly = (shift & (psShift | psAlt | psCtrl)) == psAlt;
  if (button == pbRight || (button == pbLeft && altOnly)) {
    fMouseHandleMode = hmView;
    return;
  }
  if (!edit || !f) return;
  bool hit = false;
  TKinetraLayer* layer = f->CurrentLayer();
  if (fMouseHandleMask == 3 && button == pbLeft && layer && layer->KeyCount() > 0)
    hit = SelectKeyAtPoint(x, y, (shift & psCtrl) != 0);
  if (button == pbLeft) {
    THandleMode mode = fHandleMode;
    if (hit && (mode == hmMove || mode == hmScale || mode == hmRotate)) mode = hmMove;
    if (!TProjectFile::GetGUIHandleEnable(mode, f->CurrentKey())) mode = hmNone;
    fMouseHandleMode = mode;
  }
  GUIChanged();
}

void TPreviewEngine::MouseMove(unsigned shift, int x, int y) {
  if (!fMouseDownFlag || fMouseHandleMode == hmNone) return;
  if (!(shift & (psLeft | psRight | psMiddle))) {
    fMouseDownFlag = false;
    return;
  }
  const TPreviewPoint v0 = ViewToWorld(fMouseX, fMouseY, true), v1 = ViewToWorld(x, y, true);
  const TPreviewPoint w0 = ViewToWorld(fMouseX, fMouseY, false), w1 = ViewToWorld(x, y, false);
  if (v0 == v1 || w0 == w1) return;
  if (std::abs(x - fMouseX) < fMouseMargin && std::abs(y - fMouseY) < fMouseMargin) return;
  fMouseMargin = 0;
  const double dvx = v1.x - v0.x, dvy = v1.y - v0.y, dwx = w1.x - w0.x, dwy = w1.y - w0.y;
  const int mask = fMouseHandleMask;
  TProjectFile* f = File();
  const bool key = f && f->CurrentKey();
  char hint[64];
  switch (fMouseHandleMode) {
    case hmView:
      fCamX += int(dvx);
      fCamY += int(dvy);
      std::snprintf(hint, sizeof hint, "view position : %d,%d", fCamX, fCamY);
      Hint(hint);
      break;
    case hmMove:
      if (!key) break;
      ApplyHandleDelta(mask, 0, dwx, dwy, dwy);
      Hint("move : shift..grid");
      break;
    case hmScale: {
      if (!key) break;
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

void TPreviewEngine::MouseUp(TPreviewButton, unsigned shift, int, int) {
  fMouseDownFlag = false;
  TProjectFile* f = File();
  if (!f || fMouseHandleMode == hmView) return;
  if (f->CurrentKey() && (shift & psShift)) {
    const double grid = fMouseHandleMode == hmMove                                  ? 10.0
                        : fMouseHandleMode == hmScale || fMouseHandleMode == hmRotate ? 0.1
                                                                                      : 0.0;
    if (grid > 0) ApplyHandleDelta(fMouseHandleMask, grid, 0, 0, 0);
  }
  f->EndGesture();
  GUIChanged();
}
