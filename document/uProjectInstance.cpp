/*
 * Connects each rig object of an open project to a runtime renderer, the files it names on disk
 * and the cell-draw polygons it becomes. Rebuild resolves the file names against the project and
 * loads what changed, Update advances the pose, and Draw combines the renderer's matrices and
 * colours with the caller's before submitting polygons. For Spine, the skeleton calls back into
 * lambdas set in the constructor to create, free and draw with page textures, which live in a
 * shared cache. The renderer binding is process-wide and should be installed before Spine
 * instances are constructed, because each one creates its renderer at that moment.
 */
#include "uProjectInstance.h"

#include "ARGB8888CellDrawLib.h"
#include "ARGB8888Lib.h"
#include "KinetraMath.h"
#include "KinetraSpine.h"
#include "ProjectPaths.h"
#include "uALSG_TBitmap.h"
#include "uHost.h"
#include "uProjectCommon.h"
#include "uProjectInternal.h"
#include "uPropertyEdit.h"
#include "uSpineAtlasSearch.h"
#include "uSpineObject.h"
#include "uTextureCache.h"
#include "uUtf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// A function-local static is built on first use, so the binding can be set or read during start-up
// whatever the initialisation order.
TSpineRendererBinding& Binding() {
  static TSpineRendererBinding b;
  return b;
}


using TKinetraMisc::ColorRgb;
// The object's own colour times the caller's tint (white leaves it exact).
int Rgb(const FloatColor& c, int mulcolor) {
  const int own = ColorRgb(c);
  // Only the low 24 bits count, so an alpha byte in the tint does not defeat this shortcut.
  if ((mulcolor & 0xFFFFFF) == 0xFFFFFF) return own;
  int out = 0;
  // Each channel is multiplied and rounded to nearest: 255 tinted by 128 gives (32640 + 127) / 255
  // = 128. The division binds tighter than the shift, so the channel is scaled down before it
  // moves back into place.
  for (int shift : {16, 8, 0}) out |= ((own >> shift & 255) * (mulcolor >> shift & 255) + 127) / 255 << shift;
  return out;
}

// The premultiplied flag matters only for the pass, alpha, screen and modulate modes; the others
// map to one blend whatever its value.
TARGB8888Blend BlendFor(TSpineObject::BlendMode b, bool pma) {
  switch (b) {
    case TSpineObject::spBlnPass:
    case TSpineObject::spBlnAlpha: return pma ? alAlphaPMA : alAlpha;
    case TSpineObject::spBlnScreen: return pma ? alScreenPMA : alScreen;
    case TSpineObject::spBlnModulate: return pma ? alModulatePMA : alModulate;
    case TSpineObject::spBlnAbs: return alAbs;
    case TSpineObject::spBlnHigh: return alHigh;
    case TSpineObject::spBlnLow: return alLow;
    case TSpineObject::spBlnAdd: return alAdd;
    case TSpineObject::spBlnSubNot: return alSubNot;
    case TSpineObject::spBlnExclusion: return alExclusion;
    case TSpineObject::spBlnOverlay: return alOverlay;
    case TSpineObject::spBlnHardlight: return alHardlight;
    case TSpineObject::spBlnLinearlight: return alLinearlight;
    case TSpineObject::spBlnPinlight: return alPinlight;
    default: return alAlpha;
  }
}

// The two mixed filters share one renderer filter, and an unknown value falls back to linear.
TARGB8888Filter FilterFor(TSpineObject::TextureFilter f) {
  switch (f) {
    case TSpineObject::spTexPass: return alTexPass;
    case TSpineObject::spTexPoint: return alTexPoint;
    case TSpineObject::spTexLinear: return alTexLinear;
    case TSpineObject::spTexLinearPoint:
    case TSpineObject::spTexPointLinear: return alTexLinearPoint;
    default: return alTexLinear;
  }
}

// The page texture used when a page image is missing or undecodable: a data
// file next to the program (then the current folder); without it the page
// stays empty and draws nothing.
void LoadErrorTexture(TARGB8888& tex) {
  if (!tex.LoadFromFile(ProjectPaths::Native(ProjectPaths::DataFolder()) + "errortexture.png"))
    tex.LoadFromFile("errortexture.png");
}

}  // namespace

void SetSpineRendererBinding(TSpineRendererBinding binding) { Binding() = std::move(binding); }

void InstallSpineRenderers() {
  SetSpineRendererBinding(
      {[]() -> std::unique_ptr<TKinetraStateRenderer> { return std::make_unique<TKinetraStateSpinePhysicsRenderer>(); },
       [](TKinetraStateRenderer& renderer, TSpineObject* spine) {
         // Attach is looked up at each call but a renderer is created once, so an instance built
         // before the install may still hold another renderer type. The cast lets such a renderer
         // pass untouched.
         auto* r = dynamic_cast<TKinetraStateSpineRenderer*>(&renderer);
         if (!r) return;
         // Clearing comes before the null test, so passing no skeleton detaches the previous one.
         r->Clear();
         if (!spine) return;
         r->SetAnimationState(spine->Animation());
         r->SetSkeleton(spine->Skeleton());
       }});
}

// ---------------------------------------------------------------- base

TProjectInstance::TProjectInstance(TProjectFile* owner_) : fOwner(owner_) { ClearInputValue(); }
TProjectInstance::~TProjectInstance() = default;

// These empty defaults let an object kind with nothing to load or draw derive without overriding
// anything.
void TProjectInstance::Rebuild(TKinetraObject*, bool) {}
void TProjectInstance::DrawSetup(TKinetraObject*) {}
void TProjectInstance::Draw(TARGB8888CellDraw*, const Matrix4&, int, int, int, bool, bool) {}
void TProjectInstance::Update(float) {}

void TProjectInstance::ClearInputValue() {
  InputName.fill(u"unnamed");
  InputX.fill(0);
  InputY.fill(0);
  DefInputX.fill(0);
  DefInputY.fill(0);
  Feedback.fill(0);
  Scale.fill(1);
}

// An index outside 0 to 15 is ignored. A scale below 1 counts as 1, and the clamp comes before the
// rounding: with scale 2, an x of 1.23456 is stored as 1.235 and an x of 7 as 2.
void TProjectInstance::SetInput(int pair, float x, float y) {
  if (pair < 0 || pair >= kInputs) return;
  const auto i = size_t(pair);
  const float s = std::clamp(Scale[i], 1.0f, 65535.0f);
  const auto put = [s](float v) { return std::round(std::clamp(v, -s, s) * 1000.0f) / 1000.0f; };
  InputX[i] = put(x);
  InputY[i] = put(y);
}

void TProjectInstance::DefaultInputValue() {
  InputX = DefInputX;
  InputY = DefInputY;
}

// Needs fRenderer, which the base constructor leaves null and each derived constructor creates.
// Working on a copy keeps the renderer's own TransMatrix unchanged between draws.
Matrix4 TProjectInstance::DrawMatrix(const Matrix4& matrix, bool camenable) const {
  Matrix4 m = fRenderer->TransMatrix;
  if (camenable) TKinetraMisc::m43PushMatrix(m, fRenderer->CameraMatrix);
  return MatrixProduct(m, matrix);
}

// Integer division truncates here, unlike the rounding in Rgb: alpha 100 with a colour byte of 127
// gives 12700 / 255 = 49.
int TProjectInstance::DrawAlpha(int alpha) const { return alpha * TKinetraMisc::ColorByte(fRenderer->TransColor.a) / 255; }

// ---------------------------------------------------------------- Spine

TProjectInstanceSpine::TProjectInstanceSpine(TProjectFile* owner_) : TProjectInstance(owner_) {
  static std::once_flag runtime;
  // The runtime hooks are process-wide, so only the first instance installs them, even if several
  // are constructed on different threads.
  std::call_once(runtime, [] { TSpineObject::ImplementRuntime(); });
  fObjectType = anoSpine;
  fSpine = std::make_unique<TSpineObject>();
  fSpine->OnDrawPolygon = [](const Matrix4& matrix, const PolygonData& poly, void* render, void* texture, float,
                             int alpha, int mulcolor, int addcolor, TSpineObject::BlendMode blend,
                             TSpineObject::TextureFilter texfilter, bool premultiplyalpha) {
    // Draw passes its destination on without testing it, so a null one is dropped here, polygon by
    // polygon.
    if (!render) return;
    T3DPolygonData p{};
    for (int i = 0; i < 4; ++i) {
      p.V[i][0] = poly.V[i].x;
      p.V[i][1] = poly.V[i].y;
      p.V[i][2] = poly.V[i].z;
      p.V[i][3] = poly.V[i]._dummy;
      p.UV[i][0] = poly.UV[i].u;
      p.UV[i][1] = poly.UV[i].v;
    }
    p.Point = poly.Point;
    static_cast<TARGB8888CellDraw*>(render)->PolygonMatrix(
        kdoc::ToRender(matrix), p, true, false, false, 0, FilterFor(texfilter), BlendFor(blend, premultiplyalpha),
        static_cast<uint32_t>(mulcolor), static_cast<uint32_t>(addcolor), static_cast<uint32_t>(alpha),
        static_cast<TARGB8888*>(texture), 0, 0);
  };
  // Instances of one skeleton draw from the same decoded pages.
  fSpine->OnCreateTexture = [this](kspine::AtlasPage* page, const std::u16string& filename) {
    TTextureCache& cache = TTextureCache::Shared();
    TARGB8888* tex = nullptr;
    if (ProjectPaths::FileExists(filename)) {
      std::string reason;
      // A texture acquired here is given back through OnFreeTexture, which releases it to the same
      // cache.
      tex = cache.Acquire(ProjectPaths::Native(filename), reason);
      if (tex)
        ++fTexturesLoaded;
      else
        ShowError(std::u16string(reason == kNotEnoughMemory ? u"spine.createtexture : not enough memory : "
                                                            : u"spine.createtexture : file format error : ") +
                      filename,
                  false);
    } else {
      ShowError(u"spine.createtexture : file not found : " + filename, false);
    }
    if (!tex) {
      auto stand_in = std::make_unique<TARGB8888>(true);
      LoadErrorTexture(*stand_in);
      tex = cache.Adopt(std::move(stand_in));
      ++fTexturesFailed;
    }
    page->width = tex->Width();
    page->height = tex->Height();
    page->rendererObject = tex;
  };
  fSpine->OnFreeTexture = [](void* texture) { TTextureCache::Shared().Release(static_cast<TARGB8888*>(texture)); };
  // Without an installed binding the plain renderer is used, so fRenderer is still there for
  // Update and Draw.
  fRenderer = Binding().Create ? Binding().Create() : std::make_unique<TKinetraStateAnyRenderer>(anoSpine);
}

TProjectInstanceSpine::~TProjectInstanceSpine() {
  // The renderer may point into the skeleton, so it is detached and destroyed first. Left to the
  // default order, fSpine would go before the base class's fRenderer.
  SetSkeletonToRenderer(false);
  fRenderer.reset();
  fSpine.reset();
}

void TProjectInstanceSpine::SetSkeletonToRenderer(bool loaded) {
  if (Binding().Attach && fRenderer) Binding().Attach(*fRenderer, loaded ? fSpine.get() : nullptr);
}

void TProjectInstanceSpine::Rebuild(TKinetraObject* obj, bool reload) {
  auto* spine = dynamic_cast<TKinetraSpineObject*>(obj);
  if (!spine) return;
  LoadSkeleton(ProjectPaths::Resolve(fOwner->GetFilePath(), spine->SpineFilename),
               PhysicsSettingText::Get(spine->SettingField(), kAtlasSettingKey), reload);
  // Physics and skin are applied on every Rebuild, even when LoadSkeleton returns early, so
  // changed settings take effect without reading the files again. They must follow the load, which
  // clears the renderer.
  fRenderer->SetupPhysics(spine->SettingField());
  fRenderer->SetSkin(spine->DefaultSkin);
}

void TProjectInstanceSpine::LoadSkeleton(const std::u16string& name, const std::u16string& atlasChoice, bool reload) {
  // Reset before the early return, because Rebuild may change skin or physics even when the files
  // stay the same; the next Draw then poses again.
  fUpdateSafeFlag = false;
  if (!reload && name == fSpineFilename && atlasChoice == fAtlasChoice) return;
  // The names are stored before loading is tried, so a failed load is not repeated on each
  // Rebuild. A file that appears later is picked up only with reload set or a changed name.
  fSpineFilename = name;
  fAtlasChoice = atlasChoice;
  // The renderer must let go of the old animation and skeleton before fSpine is cleared or
  // reloaded below.
  SetSkeletonToRenderer(false);
  fRenderer->Clear();
  fTexturesLoaded = fTexturesFailed = 0;
  fMissingFiles.clear();
  fUsedFiles.clear();
  const std::u16string dir = ProjectPaths::ExtractFileDir(name), file = ProjectPaths::ExtractFileName(name);
  if (file.empty()) {
    fSpine->Clear();
    fLoadReport = u"no skeleton file";
    return;
  }
  if (!ProjectPaths::FileExists(dir + file)) {
    fSpine->Clear();
    fLoadReport = u"can not found skeleton file : " + name;
    // Storing the same name as fSpineFilename is what makes SkeletonMissing return true.
    fMissingFiles = {name};
    ShowError(u"Spine : " + fLoadReport, false);
    return;
  }
  const TAtlasSearch search = FindAtlasFile(dir, file, atlasChoice);
  if (search.Ambiguous) ShowWarning(u"Spine : Detect 2 atlas flies(.atlas & .atlas.txt). Please delete one.", true);
  if (search.Found.empty()) {
    fSpine->Clear();
    fLoadReport = u"can not found atlas file : " + name + u" : tried " + search.TriedText();
    for (const std::u16string& tried : search.Tried)
      fMissingFiles.push_back(ProjectPaths::IsAbsolute(tried) ? tried : dir + tried);
    ShowError(u"Spine : " + fLoadReport, false);
    return;
  }
  // An atlas chosen by its full name is read from there, its pages beside it.
  const bool absolute = ProjectPaths::IsAbsolute(search.Found);
  // With dir "rig/" and file "hero.json", a relative atlas passes "rig/" and "hero.json"; an
  // absolute one passes an empty folder and "rig/hero.json", so the skeleton is still found in its
  // own folder.
  if (fSpine->LoadFromFile(absolute ? u"" : dir, search.Found, absolute ? dir + file : file)) {
    fLoadReport.clear();
    fUsedFiles = {name, absolute ? search.Found : dir + search.Found};
    SetSkeletonToRenderer(true);
  } else {
    // The reason names what went wrong inside the file; the line keeps the
    // fixed text first so that logs stay searchable.
    fLoadReport = u"con not load file : " + name + u" : " + fSpine->LastError();
    ShowError(u"Spine : " + fLoadReport, true);
    // Cleared only after LastError has been read into the report; the renderer stays detached.
    fSpine->Clear();
  }
}

void TProjectInstanceSpine::DrawSetup(TKinetraObject* obj) {
  if (auto* spine = dynamic_cast<TKinetraSpineObject*>(obj)) fSpine->PreMultiplyAlpha = spine->PreMultiplyAlpha;
}

// The order matters: time advances, the animation is applied to the skeleton, then the renderer
// works from that pose. A delta of 0 poses without advancing.
void TProjectInstanceSpine::Update(float deltatime) {
  fSpine->UpdateSec(deltatime, false);
  fSpine->Apply();
  fRenderer->Update(0, 0);
  fUpdateSafeFlag = true;
}

void TProjectInstanceSpine::Draw(TARGB8888CellDraw* destrender, const Matrix4& matrix, int alpha, int mulcolor, int,
                                 bool texfilter, bool camenable) {
  // Covers a Draw that follows a Rebuild with no Update in between.
  if (!fUpdateSafeFlag) Update(0);
  const Matrix4 m = DrawMatrix(matrix, camenable);
  // The caller's add colour is not used here; the renderer's TintColor takes its place.
  fSpine->Draw3D(destrender, m, 1.0f, 0, DrawAlpha(alpha), Rgb(fRenderer->TransColor, mulcolor),
                 ColorRgb(fRenderer->TintColor), TSpineObject::spBlnPass, texfilter ? TSpineObject::spTexPass : TSpineObject::spTexPoint);
}

// ---------------------------------------------------------------- null

TProjectInstanceNull::TProjectInstanceNull(TProjectFile* owner_) : TProjectInstance(owner_) {
  fRenderer = std::make_unique<TKinetraStateNullRenderer>();
}

TProjectInstanceNull::~TProjectInstanceNull() = default;

void TProjectInstanceNull::Rebuild(TKinetraObject* obj, bool reload) {
  auto* null = dynamic_cast<TKinetraNullObject*>(obj);
  if (!null) return;
  const std::u16string path = ProjectPaths::Resolve(fOwner->GetFilePath(), null->ImageFilename);
  if (!reload && path == fImageFilename) return;
  fImageFilename = path;
  fImageTexture.reset();
  // The name is tested as the object gives it, since resolving an empty one may yield a non-empty
  // path.
  if (!null->ImageFilename.empty() && ProjectPaths::FileExists(path)) {
    fImageTexture = std::make_unique<TARGB8888>(true);
    fImageTexture->LoadFromFile(ProjectPaths::Native(path));
  }
}

void TProjectInstanceNull::Draw(TARGB8888CellDraw* destrender, const Matrix4& matrix, int alpha, int mulcolor,
                                int addcolor, bool texfilter, bool camenable) {
  if (!destrender) return;
  const Matrix4 m = DrawMatrix(matrix, camenable);
  // The load result is not kept, so an image that failed to decode shows up here as a zero size
  // and the plain square is drawn instead.
  const bool image = fImageTexture && fImageTexture->Width() > 0 && fImageTexture->Height() > 0;
  // Half extents around the origin: a 64 by 32 image gives w = 32 and h = 16, and without an image
  // the square is 100 by 100.
  const float w = image ? fImageTexture->Width() / 2.0f : 50.0f, h = image ? fImageTexture->Height() / 2.0f : 50.0f;
  T3DPolygonData p{};
  // Corners and uv run in the same order, pairing the image's top row (v = 0) with +h.
  const float corners[4][2] = {{-w, h}, {w, h}, {w, -h}, {-w, -h}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    p.V[i][0] = corners[i][0];
    p.V[i][1] = corners[i][1];
    p.UV[i][0] = uv[i][0];
    p.UV[i][1] = uv[i][1];
  }
  p.Point = 4;
  destrender->PolygonMatrix(kdoc::ToRender(m), p, true, false, false, 0, image && texfilter ? alTexLinear : alTexPoint,
                            alAlpha, static_cast<uint32_t>(Rgb(fRenderer->TransColor, mulcolor)),
                            static_cast<uint32_t>(addcolor), static_cast<uint32_t>(DrawAlpha(alpha)),
                            image ? fImageTexture.get() : nullptr, 0, 0);
}

// ---------------------------------------------------------------- any

TProjectInstanceAny::TProjectInstanceAny(TProjectFile* owner_, ObjectType objecttype_) : TProjectInstance(owner_) {
  // Holds a renderer for the evaluator's results, while the inherited empty methods load and draw
  // nothing.
  fRenderer = std::make_unique<TKinetraStateAnyRenderer>(objecttype_);
}
