/*
 * Loads an atlas and a skeleton, plays animations on numbered tracks and hands the posed result to
 * the host as textured polygons. LoadFromFile builds a chain of objects in which later ones refer
 * to earlier ones, and Clear tears it down from the other end. For a frame, UpdateSec advances
 * time, Apply turns the tracks into world transforms, and Draw3D walks the draw order and sends
 * each visible attachment through Emit to OnDrawPolygon. Host textures arrive and leave through
 * static callbacks that find the object by the atlas's rendererObject. SaveToStream and
 * LoadFromStream carry the track queues as text lines in a fixed order.
 */
#include "uSpineObject.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Atlas.h"
#include "SkeletonBinary.h"
#include "SkeletonJson.h"
#include "SpineRuntime.h"
#include "KinetraMisc.h"
#include "uMisc.h"
#include "uMemoryStream.h"
#include "uUtf.h"

using namespace kspine;

namespace {

const char16_t* const kEmptyName = u"empty";

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

uint8_t ColorByte(float x) {
  // Colours never go below 0 here; the lower clamp only keeps the conversion defined.
  x = std::min(1.0f, std::max(0.0f, x));
  // Adding a half before the floor rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
  return static_cast<uint8_t>(std::floor(x * 255 + 0.5f));
}

// Decides by the magnification filter. MipMapNearestNearest means point sampling for a region but
// linear for a mesh, and a missing page falls through to linear.
TSpineObject::TextureFilter PageFilter(const AtlasPage* page, bool mesh) {
  const AtlasFilter f = page ? page->magFilter : AtlasFilter::Unknown;
  if (f == AtlasFilter::Nearest) return TSpineObject::spTexPoint;
  if (!mesh && f == AtlasFilter::MipMapNearestNearest) return TSpineObject::spTexPoint;
  return TSpineObject::spTexLinear;
}

}  // namespace

TSpineObject::TSpineObject() : FClipper(std::make_unique<SkeletonClipping>()) { Init(); }

TSpineObject::~TSpineObject() { Init(); }

// The installed pair is global and shared by the instances, so the callbacks are static and look
// up their object per page. Run this before loading an atlas, or the pages get no textures.
void TSpineObject::ImplementRuntime() {
  RuntimeCallbacks cb;
  cb.createTexture = &TSpineObject::CreateTexture;
  cb.disposeTexture = &TSpineObject::DisposeTexture;
  SpineImplement(cb);
  SpineInitialize();
}

// Runs while LoadFromFile is still inside ReadAtlas, so OnCreateTexture has to be assigned before
// loading. A page without an owner is ignored.
void TSpineObject::CreateTexture(AtlasPage* page, const char* path) {
  auto* self = page && page->atlas ? static_cast<TSpineObject*>(page->atlas->rendererObject) : nullptr;
  if (self && self->OnCreateTexture) self->OnCreateTexture(page, FromUtf8(path));
}

// Hands back what the host stored in page->rendererObject. It runs when the atlas is destroyed, so
// OnFreeTexture must still be set at that point.
void TSpineObject::DisposeTexture(AtlasPage* page) {
  auto* self = page && page->atlas ? static_cast<TSpineObject*>(page->atlas->rendererObject) : nullptr;
  if (self && self->OnFreeTexture) self->OnFreeTexture(page->rendererObject);
}

// The order matters: the animation state and the skeleton go before the data they were built from,
// and the atlas goes last because the skeleton data was read against it. Destroying the atlas is
// also what releases the page textures.
void TSpineObject::Clear() {
  FPlaySpeed = 1;
  FAnimation.reset();
  FSkeleton.reset();
  FAnimationData.reset();
  FSkeletonData.reset();
  FAtlas.reset();
  FComputeBuffer.clear();
  FComputeBuffer.shrink_to_fit();
}

// With OnLoad set, the disk is not consulted, even when the handler returns null. Both ways of
// failing leave a message in FLastError and return null, so the caller just has to clean up.
std::unique_ptr<TMemoryStream> TSpineObject::ReadInput(const std::u16string& name) {
  if (OnLoad) {
    std::unique_ptr<TMemoryStream> s = OnLoad(name);
    // The handler may leave the position at the end after filling the stream, so it is rewound.
    if (s) s->Seek(0);
    if (!s) FLastError = u"file not found : " + name;
    return s;
  }
  auto s = std::make_unique<TMemoryStream>();
  std::string reason;
  if (!s->LoadFromFile(ToUtf8(name), reason)) {
    FLastError = name + u" : " + FromUtf8(reason);
    return nullptr;
  }
  return s;
}

// The names are appended to _path as they are, so _path must bring its own trailing separator. A
// failure at a later step drops what was loaded before it, and the reason stays in FLastError.
bool TSpineObject::LoadFromFile(const std::u16string& _path, const std::u16string& _atlas,
                                const std::u16string& _skeleton) {
  Init();
  FLastError.clear();
  std::unique_ptr<TMemoryStream> as = ReadInput(_path + _atlas);
  if (!as) {
    Init();
    return false;
  }
  std::string error;
  // The page directory is cut from this name: "res/hero.atlas" gives "res/". Without a slash, npos
  // + 1 wraps to 0 and the directory is empty.
  const std::string atlasName = ToUtf8(_path + _atlas);
  // Page images lie beside the atlas, which need not lie beside the skeleton.
  const std::string pageDir = atlasName.substr(0, atlasName.rfind('/') + 1);
  FAtlas = ReadAtlas(std::string_view(reinterpret_cast<const char*>(as->Data()), as->Size()), pageDir, this,
                     atlasName, &error);
  as.reset();
  if (!FAtlas) {
    FLastError = FromUtf8(error.empty() ? atlasName + ": cannot read the atlas" : error);
    Init();
    return false;
  }
  std::unique_ptr<TMemoryStream> ss = ReadInput(_path + _skeleton);
  if (!ss) {
    Init();
    return false;
  }
  const std::string skelName = ToUtf8(_path + _skeleton);
  const std::string lower = Lower(ToUtf8(_skeleton));
  // The extension is searched for anywhere in the lowercased name, so "Hero.skel.bytes" and
  // "hero.json.txt" are accepted. A name holding both is read as JSON.
  if (lower.find(".json") != std::string::npos) {
    SkeletonJson json(*FAtlas);
    FSkeletonData = json.ReadSkeletonData(
        std::string_view(reinterpret_cast<const char*>(ss->Data()), ss->Size()), skelName);
    if (!FSkeletonData) error = json.Error();
  } else if (lower.find(".skel") != std::string::npos) {
    SkeletonBinary binary(*FAtlas);
    FSkeletonData = binary.ReadSkeletonData(ss->Data(), ss->Size(), skelName);
    if (!FSkeletonData) error = binary.Error();
  } else {
    error = skelName + ": not a .json or .skel skeleton file name";
  }
  ss.reset();
  if (!FSkeletonData) {
    FLastError = FromUtf8(error);
    Init();
    return false;
  }
  // From here the objects are built in order of dependence, each from the one it refers to. The
  // default mix is set again because it lives in the new AnimationStateData, and SetDefaultMix
  // does nothing until that exists.
  FAnimationData = std::make_unique<AnimationStateData>(*FSkeletonData);
  SetDefaultMix(FDefaultMix);
  FSkeleton = std::make_unique<kspine::Skeleton>(*FSkeletonData);
  FAnimation = std::make_unique<AnimationState>(*FAnimationData);
  FAnimation->ClearTracks();
  // The lambda captures nothing and reaches the object through rendererObject. Event types other
  // than Event, such as start or end notices, are dropped here.
  FAnimation->listener = [](AnimationState& state, EventType type, TrackEntry*, const Event* e) {
    if (type != EventType::Event || !e) return;
    auto* self = static_cast<TSpineObject*>(state.rendererObject);
    if (!self || !self->OnEvent) return;
    // The string of the key wins; without one the event's own default is used, and if that is
    // missing too the host gets an empty string.
    const std::optional<std::string>* s = &e->stringValue;
    if (!*s && e->data) s = &e->data->stringValue;
    self->OnEvent(*s ? FromUtf8(**s) : std::u16string());
  };
  FAnimation->rendererObject = this;
  // The skin is set before the setup pose, so that the slots can find their setup attachments in
  // it.
  if (const Skin* def = FSkeletonData->FindSkin("default")) {
    FSkeleton->SetSkin(def);
    FSkeleton->SetToSetupPose();
  }
  return true;
}

// Takes milliseconds and stores seconds for the runtime: 200 becomes 0.2. While nothing is loaded
// the call returns before FDefaultMix changes.
void TSpineObject::SetDefaultMix(int time) {
  if (!FAnimationData) return;
  FDefaultMix = time;
  FAnimationData->defaultMix = float(time) / 1000;
}

void TSpineObject::SetMixAnimation(const std::u16string& _from, const std::u16string& _to, int time) {
  if (!Loaded()) return;
  const kspine::Animation* from = FSkeletonData->FindAnimation(ToUtf8(_from));
  const kspine::Animation* to = FSkeletonData->FindAnimation(ToUtf8(_to));
  // The reference ignores pairs naming an unknown animation.
  if (from && to) FAnimationData->SetMix(from, to, float(time) / 1000);
}

namespace {
// Entries whose blend is Setup or First keep both their blend and their alpha; the caller's values
// reach Replace and Add entries.
void ApplyTrackSettings(TrackEntry* e, TSpineObject::TrackBlendMode blend, float alpha) {
  if (e->mixBlend == kspine::MixBlend::Replace || e->mixBlend == kspine::MixBlend::Add) {
    e->mixBlend = blend == TSpineObject::spTrkBlendAdd ? kspine::MixBlend::Add : kspine::MixBlend::Replace;
    e->alpha = alpha;
  }
}
}  // namespace

// Null does not have to mean failure: "clear" stops the track and returns null as well. An empty
// name or "empty" puts an empty animation on the track with no fade, and there blend and alpha are
// not used.
TrackEntry* TSpineObject::SetAnimation(int track, const std::u16string& name, bool loop, TrackBlendMode blend,
                                       float alpha) {
  if (!Loaded() || track < 0 || track >= kTrackCount) return nullptr;
  if (name == u"clear") {
    FAnimation->ClearTrack(track);
    return nullptr;
  }
  if (name.empty() || name == kEmptyName) return FAnimation->SetEmptyAnimation(track, 0);
  const kspine::Animation* a = FSkeletonData->FindAnimation(ToUtf8(name));
  if (!a) return nullptr;
  TrackEntry* e = FAnimation->SetAnimation(track, a, loop);
  ApplyTrackSettings(e, blend, alpha);
  return e;
}

// The delay is in milliseconds, so 250 is passed on as 0.25. "clear" takes effect at once and is
// not queued behind the running entry.
TrackEntry* TSpineObject::AddAnimation(int track, const std::u16string& name, bool loop, int delay,
                                       TrackBlendMode blend, float alpha) {
  if (!Loaded() || track < 0 || track >= kTrackCount) return nullptr;
  if (name == u"clear") {
    FAnimation->ClearTrack(track);
    return nullptr;
  }
  if (name.empty() || name == kEmptyName) return FAnimation->AddEmptyAnimation(track, 0, float(delay) / 1000);
  const kspine::Animation* a = FSkeletonData->FindAnimation(ToUtf8(name));
  if (!a) return nullptr;
  TrackEntry* e = FAnimation->AddAnimation(track, a, loop, float(delay) / 1000);
  ApplyTrackSettings(e, blend, alpha);
  return e;
}

void TSpineObject::ClearAnimation() {
  if (Loaded()) FAnimation->ClearTracks();
}

TrackEntry* TSpineObject::GetCurrentTrackEntry(int track) const {
  return Loaded() ? FAnimation->GetCurrent(track) : nullptr;
}

std::u16string TSpineObject::GetCurrentAnimationName(int track) const {
  const TrackEntry* e = GetCurrentTrackEntry(track);
  return e ? FromUtf8(e->animation->name) : std::u16string();
}

// Changes the entry playing now, whatever blend it had; entries queued after it keep theirs. An
// idle track is left alone.
void TSpineObject::SetTrackBlendMode(int track, TrackBlendMode blend) {
  if (TrackEntry* e = GetCurrentTrackEntry(track))
    e->mixBlend = blend == spTrkBlendAdd ? kspine::MixBlend::Add : kspine::MixBlend::Replace;
}

void TSpineObject::SetTrackAlpha(int track, float alpha) {
  if (TrackEntry* e = GetCurrentTrackEntry(track)) e->alpha = alpha;
}

// Names are compared as UTF-8 and case counts. The first match gives the index into the skeleton's
// animation list, and -1 covers both an unknown name and nothing loaded.
int TSpineObject::SearchAnimationByName(const std::u16string& name) const {
  if (!Loaded()) return -1;
  const std::string n = ToUtf8(name);
  const auto& anims = FSkeletonData->animations;
  for (size_t i = 0; i < anims.size(); ++i)
    if (anims[i].name == n) return int(i);
  return -1;
}

std::vector<std::u16string> TSpineObject::GetAnimationNameList() const {
  std::vector<std::u16string> list;
  if (Loaded())
    for (const auto& a : FSkeletonData->animations) list.push_back(FromUtf8(a.name));
  return list;
}

// Moves the clocks but leaves the bones as they are until Apply. The speed scales the skeleton and
// the tracks alike: 0.02 s at speed 0.5 advances both by 0.01 s.
void TSpineObject::UpdateSec(float deltatime, bool /*eventskip*/) {
  if (!Loaded()) return;
  // The event listener reads this pointer, so it is refreshed before the state runs.
  FAnimation->rendererObject = this;
  const float dt = deltatime * FPlaySpeed;
  FSkeleton->Update(dt);
  FAnimation->Update(dt);
}

// The tracks write the local pose first and the world transforms are derived from it. Draw3D reads
// the world values, so a draw before this call shows the previous pose.
void TSpineObject::Apply() {
  if (!Loaded()) return;
  FAnimation->Apply(*FSkeleton);
  FSkeleton->UpdateWorldTransform(PhysicsMode);
}

// Grows and does not shrink, which spares an allocation per attachment. Growing can move the
// storage, so take data() pointers after this call.
void TSpineObject::GrowComputeBuffer(size_t floats) {
  if (FComputeBuffer.size() < floats) FComputeBuffer.resize(floats);
}

void TSpineObject::Draw3D(void* RenderOwner, const Matrix4& pmatrix, float /*Zpers*/, float pri, int alpha,
                          int mulcolor, int addcolor, BlendMode blend, TextureFilter texfilter) {
  if (!OnDrawPolygon || !Loaded()) return;
  kspine::Skeleton& sk = *FSkeleton;
  SkeletonClipping& clipper = *FClipper;
  // The colours are packed as 0xRRGGBB: 0xFF8000 gives red 1, green 128 / 255 = 0.502 and blue 0.
  const float mulR = float((mulcolor >> 16) & 255) / 255, mulG = float((mulcolor >> 8) & 255) / 255,
              mulB = float(mulcolor & 255) / 255;
  const float addR = float((addcolor >> 16) & 255) / 255, addG = float((addcolor >> 8) & 255) / 255,
              addB = float(addcolor & 255) / 255;
  for (Slot* slot : sk.drawOrder) {
    const Attachment* att = slot->attachment;
    // A skipped slot may still be the one at which the running clip ends. Without this ClipEnd the
    // clip would go on cutting the slots drawn after it.
    if (!att || slot->color.a == 0) {
      clipper.ClipEnd(*slot);
      continue;
    }
    BlendMode b;
    switch (slot->data.blendMode) {
      case kspine::BlendMode::Additive: b = spBlnAdd; break;
      case kspine::BlendMode::Multiply: b = spBlnModulate; break;
      case kspine::BlendMode::Screen: b = spBlnScreen; break;
      default: b = spBlnAlpha; break;
    }
    // A blend other than spBlnPass from the caller replaces the slot's own.
    if (blend != spBlnPass) b = blend;
    const float rgba[4] = {sk.color.r * slot->color.r * mulR, sk.color.g * slot->color.g * mulG,
                           sk.color.b * slot->color.b * mulB, sk.color.a * slot->color.a * (float(alpha) / 255)};
    // The sum can pass 1, for example 0.8 + 0.5 = 1.3; ColorByte brings it back to 255 in Emit.
    float dark[3] = {addR, addG, addB};
    if (slot->data.hasDarkColor) {
      dark[0] += slot->darkColor.r;
      dark[1] += slot->darkColor.g;
      dark[2] += slot->darkColor.b;
    }
    switch (att->type) {
      case AttachmentType::Region:
      case AttachmentType::Mesh:
      case AttachmentType::LinkedMesh:
        // Set for the length of Emit, which includes the host's OnDrawPolygon calls, and null
        // again between slots.
        FDrawingSlot = slot;
        Emit(*slot, *att, RenderOwner, pmatrix, pri, rgba, dark, b, texfilter);
        FDrawingSlot = nullptr;
        clipper.ClipEnd(*slot);
        break;
      // There is no ClipEnd in this case: the clip that starts here has to last into the following
      // slots.
      case AttachmentType::Clipping:
        clipper.ClipStart(*slot, static_cast<const ClippingAttachment*>(att));
        break;
      default: break;
    }
  }
  // Closes a clip whose end slot did not come up in the draw order, so that it cannot reach into
  // the next draw.
  clipper.ClipEnd();
}

// Brings regions and meshes into one form (vertices, UVs, triangle indices, counts), clips that
// form if a clip is active, then sends it out as one quad or as triangles.
void TSpineObject::Emit(Slot& slot, const Attachment& att, void* RenderOwner, const Matrix4& pmatrix, float pri,
                        const float rgba[4], const float dark[3], BlendMode blend, TextureFilter texfilter) {
  static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
  const bool isRegion = att.type == AttachmentType::Region;
  const Color* color;
  const AtlasRegion* region;
  const float* uvs;
  const uint16_t* triangles;
  size_t triangleCount, floats;
  if (isRegion) {
    const auto& r = static_cast<const RegionAttachment&>(att);
    color = &r.color;
    region = r.region;
    uvs = r.uvs;
    triangles = kQuad;
    triangleCount = 6;
    floats = 8;
    GrowComputeBuffer(floats);
    // A sequence shows the slot's frame: its region, corners and UVs replace the setup ones.
    const AtlasRegion* frame = r.sequence ? SequenceRegion(*r.sequence, slot) : nullptr;
    // The setup corners and UVs already fit the region's own image, so the frame path is taken
    // just for a different one.
    if (frame && frame != r.region) {
      RegionWithFrame(r, *frame, FFrameOffset, FFrameUVs);
      region = frame;
      uvs = FFrameUVs;
      const kspine::Bone& bone = slot.bone;
      for (int k = 0; k < 4; ++k) {
        const float ox = FFrameOffset[2 * k], oy = FFrameOffset[2 * k + 1];
        // The corner goes through the bone's 2x2 matrix and then its world position. With a = d =
        // 1 and b = c = 0, offset (10, 5) on a bone at (100, 50) lands at (110, 55).
        FComputeBuffer[size_t(2 * k)] = ox * bone.a + oy * bone.b + bone.worldX;
        FComputeBuffer[size_t(2 * k + 1)] = ox * bone.c + oy * bone.d + bone.worldY;
      }
    } else {
      ComputeWorldVertices(r, slot.bone, FComputeBuffer.data(), 0, 2);
    }
  } else {
    const auto& m = static_cast<const MeshAttachment&>(att);
    color = &m.color;
    region = m.region;
    // A negative length becomes 0, and clearing the lowest bit keeps whole x, y pairs: 7 becomes
    // 6.
    floats = size_t(std::max(m.worldVerticesLength, 0)) & ~size_t(1);
    if (m.uvs.size() < floats) return;  // inconsistent geometry: draw nothing rather than read past it
    uvs = m.uvs.data();
    if (const AtlasRegion* frame = m.sequence ? SequenceRegion(*m.sequence, slot) : nullptr;
        frame && frame != m.region) {
      // A scratch mesh, made at first need and kept for later frames.
      if (!FFrameMesh) FFrameMesh = std::make_unique<kspine::MeshAttachment>();
      uvs = MeshUVsWithFrame(m, *frame, FSkeletonData->spineVersion, *FFrameMesh).data();
      region = frame;
    }
    triangles = m.triangles.data();
    triangleCount = m.triangles.size();
    GrowComputeBuffer(floats);
    ComputeWorldVertices(m, slot, 0, floats, FComputeBuffer.data(), 0, 2);
  }
  if (!region) return;
  const AtlasPage* page = region->page;
  // The caller's filter wins unless it is spTexPass; then the page decides, with regions and
  // meshes treated differently.
  const TextureFilter filter = texfilter != spTexPass ? texfilter : PageFilter(page, !isRegion);

  const float* vertices = FComputeBuffer.data();
  SkeletonClipping& clipper = *FClipper;
  const bool clipping = clipper.IsClipping();
  // Clipping yields new vertices, UVs and indices, so the pointers and the index count must switch
  // together. If nothing is left inside the clip, the count is 0 and nothing is drawn.
  if (clipping) {
    clipper.ClipTriangles(vertices, triangles, triangleCount, uvs, 2);
    vertices = clipper.ClippedVertices().data();
    uvs = clipper.ClippedUVs().data();
    triangles = clipper.ClippedTriangles().data();
    triangleCount = clipper.ClippedTriangles().size();
  }

  const int a = ColorByte(rgba[3] * color->a);
  // The light colour, tinted by the attachment, is packed as 0xRRGGBB with alpha kept apart in a.
  // A product of 0.5 * 0.5 = 0.25 packs as 64.
  const int mul = ColorByte(rgba[0] * color->r) << 16 | ColorByte(rgba[1] * color->g) << 8 |
                  ColorByte(rgba[2] * color->b);
  const int add = ColorByte(dark[0]) << 16 | ColorByte(dark[1]) << 8 | ColorByte(dark[2]);
  void* texture = page ? page->rendererObject : nullptr;
  // A 4.x atlas says whether its pages hold premultiplied colours.
  const bool pma = PreMultiplyAlpha || (page && page->pma);

  PolygonData poly;
  // Captures by reference, so it reads the clipped arrays after the switch above. The scales are
  // applied here, after clipping, which therefore works in unscaled skeleton coordinates.
  auto corner = [&](int k, size_t vi) {
    poly.V[k].x = vertices[vi * 2] * XScale;
    poly.V[k].y = vertices[vi * 2 + 1] * YScale;
    poly.V[k].z = 0;
    poly.UV[k].u = uvs[vi * 2];
    poly.UV[k].v = uvs[vi * 2 + 1];
  };
  // An unclipped region goes out whole as four corners; the kQuad indices serve the clipper, which
  // needs triangles.
  if (isRegion && !clipping) {
    poly.Point = 4;
    for (int k = 0; k < 4; ++k) corner(k, size_t(k));
    OnDrawPolygon(pmatrix, poly, RenderOwner, texture, pri, a, mul, add, blend, filter, pma);
    return;
  }
  const size_t vertexCount = clipping ? clipper.ClippedVertices().size() / 2 : floats / 2;
  poly.Point = 3;
  // Triangles use three corners; the fourth is zeroed so that the host does not receive
  // indeterminate values.
  poly.V[3] = Vector3{};
  poly.UV[3] = {};
  // The t + 2 test drops an incomplete last triple: 7 indices give two triangles. Triples that
  // point past the computed vertices are skipped below.
  for (size_t t = 0; t + 2 < triangleCount; t += 3) {
    if (triangles[t] >= vertexCount || triangles[t + 1] >= vertexCount || triangles[t + 2] >= vertexCount) continue;
    for (int k = 0; k < 3; ++k) corner(k, triangles[t + size_t(k)]);
    OnDrawPolygon(pmatrix, poly, RenderOwner, texture, pri, a, mul, add, blend, filter, pma);
  }
}

// ---------------------------------------------------------------------------------------
// Stream form: "spin", then a list of text lines describing every track's queue.

namespace {

std::u16string FloatText(float v) { return FromUtf8(TKinetraMisc::FloatToText(v)); }

std::u16string IntText(long v) { return FromUtf8(std::to_string(v)); }

// Reads the list line by line; running past its end is a read error for the caller.
class LineCursor {
 public:
  LineCursor(const TStringList& list, size_t pos) : list_(list), pos_(pos) {}
  const std::u16string& Next() {
    if (pos_ >= list_.size()) throw EKinetraError(u"TSpineObject.LoadFromStream : unexpected end of list");
    return list_[pos_++];
  }
  // Uses up a line even when the text is unusable. Empty text, trailing characters such as "1.5x",
  // infinity and NaN give the default.
  float Float(float def) {
    const std::string s = ToUtf8(Next());
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    return (s.empty() || *end != '\0' || !std::isfinite(v)) ? def : v;
  }
  // Same rule as Float, for decimal integers: text such as "12a" or a value outside 32 bits gives
  // the default.
  int Int(int def) {
    const std::string s = ToUtf8(Next());
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    return (s.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) ? def : int(v);
  }

 private:
  const TStringList& list_;
  size_t pos_;
};

// Clamping keeps a stored number within 0 to 3 before the cast: 7 becomes 3, -1 becomes 0.
kspine::MixBlend BlendFromInt(int v) { return kspine::MixBlend(std::clamp(v, 0, 3)); }

}  // namespace

// An entry takes eight lines: kind, name, loop, delay, time scale, alpha, a time value and the
// blend. "nil" ends a track. LoadFromStream reads by position, so the two must change together.
void TSpineObject::SaveToStream(TMemoryStream& ss) const {
  ss.Write("spin", 4);
  TStringList sl;
  if (Loaded()) {
    const int n = FAnimation->TrackCount();
    sl.insert(sl.end(), {u"load", u"trackcount", IntText(n)});
    for (int t = 0; t < n; ++t) {
      sl.push_back(u"track");
      // Follows the queue from the current entry onwards; an entry that is still fading out behind
      // the current one is not written.
      for (const TrackEntry* e = FAnimation->GetCurrent(t); e; e = e->next) {
        const bool empty = e->animation == &AnimationState::EmptyAnimation();
        sl.push_back(empty ? u"empty" : u"animation");
        sl.push_back(FromUtf8(e->animation->name));
        sl.push_back(IntText(e->loop ? 1 : 0));
        sl.push_back(FloatText(e->delay));
        sl.push_back(FloatText(e->timeScale));
        sl.push_back(FloatText(e->alpha));
        // The seventh line depends on the kind: the mix duration for an empty entry, the playback
        // position for an animation.
        sl.push_back(FloatText(empty ? e->mixDuration : e->trackTime));
        sl.push_back(IntText(int(e->mixBlend)));
      }
      sl.push_back(u"nil");
    }
  } else {
    sl.push_back(u"unload");
  }
  sl.push_back(u"eof");
  _SaveStringList(ss, sl);
}

// Returns false for a foreign header, with the bytes read already consumed, and throws when the
// list is broken. A stream saved in the unloaded state returns true and changes no track.
bool TSpineObject::LoadFromStream(TMemoryStream& ss) {
  char head[4];
  if (ss.Read(head, 4) != 4 || std::memcmp(head, "spin", 4) != 0) return false;
  TStringList sl;
  if (!_LoadStringList(ss, sl, true)) throw EKinetraError(u"TSpineObject.LoadFromStream : bad list count");
  if (sl.empty() || sl[0] != u"load") return true;
  // Starts at index 2, past "load" and "trackcount", where the number of tracks stands.
  LineCursor cur(sl, 2);
  const int n = cur.Int(0);
  for (int t = 0; t < n; ++t) {
    cur.Next();  // "track"
    // The first entry replaces what the track is playing; those after it are queued behind.
    bool first = true;
    for (;;) {
      const std::u16string& kind = cur.Next();
      if (kind == u"nil") break;
      if (kind == u"empty") {
        // The fields are read even where their values are not used, because skipping a line would
        // shift the ones after it.
        cur.Next();  // name
        cur.Int(0);  // loop
        const float delay = cur.Float(0);
        cur.Float(1);  // time scale
        cur.Float(1);  // alpha
        cur.Float(0);  // mix duration
        const int blend = cur.Int(0);
        if (Loaded()) {
          TrackEntry* e = first ? FAnimation->SetEmptyAnimation(t, 0) : FAnimation->AddEmptyAnimation(t, 0, delay);
          e->mixBlend = BlendFromInt(blend);
        }
        first = false;
      } else if (kind == u"animation") {
        const std::u16string name = cur.Next();
        const bool loop = cur.Int(1) != 0;
        const float delay = cur.Float(0), timeScale = cur.Float(1), alpha = cur.Float(1),
                    trackTime = cur.Float(0);
        const int blend = cur.Int(0);
        // The lines are consumed before this test, so the cursor stays in step without a loaded
        // skeleton or when the name is unknown to it.
        if (Loaded()) {
          const kspine::Animation* a = FSkeletonData->FindAnimation(ToUtf8(name));
          if (a) {
            TrackEntry* e = first ? FAnimation->SetAnimation(t, a, loop) : FAnimation->AddAnimation(t, a, loop, delay);
            e->timeScale = timeScale;
            e->alpha = alpha;
            // Puts the entry back at its saved position instead of starting it from the beginning.
            e->trackTime = trackTime;
            e->mixBlend = BlendFromInt(blend);
          }
        }
        first = false;
      }
    }
  }
  return true;
}
