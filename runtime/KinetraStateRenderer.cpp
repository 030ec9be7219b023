// The renderer base and its two small subclasses: objects with no animation of
// their own still get a working renderer that records the evaluator's results.
#include "KinetraState.h"

TKinetraStateRenderer::TKinetraStateRenderer() = default;
TKinetraStateRenderer::~TKinetraStateRenderer() = default;

double TKinetraStateRenderer::GetPrioritySortValue() const {
  // One step of DrawPriorityDesign weighs 6553600, so z decides only while its spread stays below
  // that. Design 1 with z 5000 gives 6548600, still above the 5000 of design 0 with z -5000.
  // Because z is subtracted, the larger z gets the smaller value and comes first in ascending
  // order.
  return static_cast<double>(DrawPriorityDesign) * 100.0 * 65536.0 - DrawPriorityZ;
}

void TKinetraStateRenderer::Clear() {
  // The groups are owned here, so emptying the list destroys them and a pointer kept to one is
  // dead afterwards. fObjectType stays as it is, since the constructors below set it before they
  // call Clear.
  fPhysicsGroups.clear();
  StateInputObjectType = anoAny;
  RendererEnable = RendererVisible = true;
  RendererInheritedEnable = RendererInheritedVisible = true;
  DrawPriorityZ = 0;
  DrawPriorityDesign = 0;
  TransMatrix = Matrix4{};
  CameraMatrix = Matrix4{};
  TransColor = FloatColor{1, 1, 1, 1};
  TintColor = FloatColor{1, 0, 0, 0};
  PhysicsExternalMatrix = Matrix4{};
}

void TKinetraStateRenderer::Update(double, double) {}
void TKinetraStateRenderer::SetupPhysics(const TStringList&) { fPhysicsGroups.clear(); }
void TKinetraStateRenderer::PreparePhysics() {}
void TKinetraStateRenderer::AppeasePhysics() {}
void TKinetraStateRenderer::ResetPhysicsConstraints() {}
void TKinetraStateRenderer::AddPhysicsForce(const std::u16string&, double, double, double) {}
void TKinetraStateRenderer::ApplyPhysics(double) {}
void TKinetraStateRenderer::SetAnimation(int, int, const std::u16string&, bool, bool, MixBlend,
                                         float, bool, float, float) {}
void TKinetraStateRenderer::SetTrackBlendAlpha(int, int, float, float, float, float, bool) {}
void TKinetraStateRenderer::SetTrackSeekTime(int, int, float, float, float, float, bool) {}
void TKinetraStateRenderer::SetMixDuration(float) {}
void TKinetraStateRenderer::SetSkin(const std::u16string&) {}
Matrix4 TKinetraStateRenderer::GetBoneMatrix(const std::u16string&) { return Matrix4{}; }

TKinetraStateNullRenderer::TKinetraStateNullRenderer() {
  fObjectType = anoNull;
  // The qualified name pins this class's Clear: during construction an override in a subclass
  // could not run yet.
  TKinetraStateNullRenderer::Clear();
}

TKinetraStateAnyRenderer::TKinetraStateAnyRenderer(ObjectType objecttype_) {
  fObjectType = objecttype_;
  TKinetraStateAnyRenderer::Clear();
}
