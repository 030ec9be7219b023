// Read-only data of a loaded Spine skeleton and atlas: what the readers produce and
// what skeleton instances, timelines and the animation state are built on.
// Everything here is immutable once a reader has returned it; indexes refer into the
// owning SkeletonData's arrays (bones, slots, constraints, skins, events).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kspine {

// Which editor line wrote the file. Behaviour differences between the lines are keyed on it.
enum class SpineVersion : uint8_t { V37, V38, V40, V41, V42 };

constexpr bool IsV4(SpineVersion v) { return v >= SpineVersion::V40; }
// "3.7", "4.2", ...
const char* VersionName(SpineVersion v);
// Every line the readers take, for messages.
constexpr const char* kReadVersions = "3.7, 3.8, 4.0, 4.1 and 4.2";

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
};

// ---------------------------------------------------------------------------------------
// Atlas

// Codes as in the atlas text (0 = unknown).
enum class AtlasFormat : uint8_t { Unknown, Alpha, Intensity, LuminanceAlpha, RGB565, RGBA4444, RGB888, RGBA8888 };
enum class AtlasFilter : uint8_t {
  Unknown,
  Nearest,
  Linear,
  MipMap,
  MipMapNearestNearest,
  MipMapLinearNearest,
  MipMapNearestLinear,
  MipMapLinearLinear
};
enum class AtlasWrap : uint8_t { MirroredRepeat, ClampToEdge, Repeat };

struct Atlas;

struct AtlasPage {
  Atlas* atlas = nullptr;  // owner; its rendererObject lets the texture callbacks find the host object
  std::string name;        // image file name as written in the atlas
  AtlasFormat format = AtlasFormat::Unknown;
  AtlasFilter minFilter = AtlasFilter::Unknown;
  AtlasFilter magFilter = AtlasFilter::Unknown;
  AtlasWrap uWrap = AtlasWrap::ClampToEdge;
  AtlasWrap vWrap = AtlasWrap::ClampToEdge;
  int width = 0, height = 0;  // from `size:`; the create-texture callback may set them when it is missing
  bool pma = false;           // colours premultiplied by alpha (4.x `pma: true`)
  void* rendererObject = nullptr;  // the host's texture
};

struct AtlasRegion {
  AtlasPage* page = nullptr;
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;  // packed pixels, unrotated orientation
  float u = 0, v = 0, u2 = 0, v2 = 0;
  int offsetX = 0, offsetY = 0;
  int originalWidth = 0, originalHeight = 0;
  int index = -1;
  bool rotate = false;  // degrees == 90
  int degrees = 0;      // 0, 90, 180, 270 (3.8 atlases may give any integer)
  bool hasSplits = false, hasPads = false;
  int splits[4] = {0, 0, 0, 0};
  int pads[4] = {0, 0, 0, 0};
};

struct Atlas {
  Atlas() = default;
  Atlas(const Atlas&) = delete;
  Atlas& operator=(const Atlas&) = delete;
  ~Atlas();  // hands every page's texture to the runtime's dispose callback

  std::vector<std::unique_ptr<AtlasPage>> pages;
  std::vector<AtlasRegion> regions;
  void* rendererObject = nullptr;  // the host object that loaded the atlas

  // First region of that exact name in file order, or null.
  const AtlasRegion* FindRegion(std::string_view name) const;
};

// ---------------------------------------------------------------------------------------
// Skeleton setup data

enum class TransformMode : uint8_t { Normal, OnlyTranslation, NoRotationOrReflection, NoScale, NoScaleOrReflection };
enum class BlendMode : uint8_t { Normal, Additive, Multiply, Screen };
enum class PositionMode : uint8_t { Fixed, Percent };
enum class SpacingMode : uint8_t { Length, Fixed, Percent, Proportional };
enum class RotateMode : uint8_t { Tangent, Chain, ChainScale };

// A bone's local transform: the setup pose in BoneData; the animated and the applied
// pose in a skeleton's Bone.
struct BonePose {
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
};

struct BoneData : BonePose {
  int index = 0;
  std::string name;
  int parent = -1;  // always lower than index
  float length = 0;
  TransformMode transformMode = TransformMode::Normal;
  bool skinRequired = false;
};

struct SlotData {
  int index = 0;
  std::string name;
  int bone = 0;
  std::optional<std::string> attachmentName;  // setup attachment
  Color color;
  bool hasDarkColor = false;
  Color darkColor{0, 0, 0, 0};  // r, g, b meaningful only when hasDarkColor
  BlendMode blendMode = BlendMode::Normal;
};

// What every constraint's data has: `order` places it in the update order; a skin-required
// constraint runs only while the skin lists it (3.8 on).
struct ConstraintData {
  std::string name;
  int order = 0;
  bool skinRequired = false;
};

// The values of each constraint that timelines key: a skeleton's constraint starts from the
// data's and returns to them with the setup pose.
struct IkConstraintPose {
  int bendDirection = 1;
  bool compress = false, stretch = false;
  float mix = 1, softness = 0;
};

struct TransformConstraintPose {
  // 3.x files give one translate and one scale mix; they are read into both axes.
  float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
  float mixY = 1, mixScaleY = 1;  // translateMix and scaleMix are the x axes
};

struct PathConstraintPose {
  float position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
  float mixY = 1;  // 4.x; translateMix is the x mix (3.x files: mixY = translateMix)
};

struct PhysicsConstraintPose {
  float inertia = 1, strength = 100, damping = 1, massInverse = 1, wind = 0, gravity = 0, mix = 1;
};

struct IkConstraintData : ConstraintData, IkConstraintPose {
  std::vector<int> bones;  // 1 or 2 bone indexes
  int target = 0;          // bone index
  bool uniform = false;
};

struct TransformConstraintData : ConstraintData, TransformConstraintPose {
  std::vector<int> bones;
  int target = 0;  // bone index
  float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
  bool relative = false, local = false;
};

struct PathConstraintData : ConstraintData, PathConstraintPose {
  std::vector<int> bones;
  int target = 0;  // slot index
  PositionMode positionMode = PositionMode::Percent;
  SpacingMode spacingMode = SpacingMode::Length;
  RotateMode rotateMode = RotateMode::Tangent;
  float offsetRotation = 0;
};

// 4.2: a bone whose pose follows a damped spring simulation.
struct PhysicsConstraintData : ConstraintData, PhysicsConstraintPose {
  int bone = 0;
  float x = 0, y = 0, rotate = 0, scaleX = 0, shearX = 0;  // how much of each property the simulation drives
  float limit = 5000;                                      // maximum velocity
  float step = 1.0f / 60;                                  // 1 / fps
  // The property follows the timelines keyed for all constraints at once.
  bool inertiaGlobal = false, strengthGlobal = false, dampingGlobal = false, massGlobal = false;
  bool windGlobal = false, gravityGlobal = false, mixGlobal = false;
};

struct EventData {
  std::string name;
  int intValue = 0;
  float floatValue = 0;
  std::optional<std::string> stringValue;
  std::optional<std::string> audioPath;
  float volume = 1, balance = 0;
};

// ---------------------------------------------------------------------------------------
// Attachments

// 4.1+: a numbered series of atlas regions one region or mesh attachment shows in turn.
struct Sequence {
  int id = 0;  // unique per skeleton data
  int start = 1, digits = 0, setupIndex = 0;
  std::vector<const AtlasRegion*> regions;  // count entries, never empty
};

// Codes as in the binary format.
enum class AttachmentType : uint8_t { Region, BoundingBox, Mesh, LinkedMesh, Path, Point, Clipping };

struct Attachment {
  virtual ~Attachment() = default;
  AttachmentType type;
  std::string name;
  bool IsVertexAttachment() const {
    return type == AttachmentType::BoundingBox || type == AttachmentType::Mesh ||
           type == AttachmentType::LinkedMesh || type == AttachmentType::Path || type == AttachmentType::Clipping;
  }

 protected:
  explicit Attachment(AttachmentType t) : type(t) {}
};

// Where a region attachment sits on its bone, and its size.
struct RegionPlacement {
  float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 32, height = 32;
};

// Corner order of offset and uvs: BR, BL, UL, UR (x, y pairs).
struct RegionAttachment final : Attachment, RegionPlacement {
  RegionAttachment() : Attachment(AttachmentType::Region) {}
  std::string path;
  Color color;
  const AtlasRegion* region = nullptr;  // renderer object; its page carries the texture
  float regionOffsetX = 0, regionOffsetY = 0, regionWidth = 0, regionHeight = 0;
  float regionOriginalWidth = 0, regionOriginalHeight = 0;
  float offset[8] = {};  // corners in the slot bone's local space
  float uvs[8] = {};
  std::unique_ptr<Sequence> sequence;  // 4.1+; region, offset and uvs then follow the shown frame

  // Both are run by the readers once the region is known; a host that changes the
  // fields above may call them again.
  void UpdateOffset();
  void SetUVs(float u, float v, float u2, float v2, bool rotate);
};

struct VertexAttachment : Attachment {
  // Empty for unweighted vertices. Weighted: per vertex n, then n bone indexes.
  std::vector<int> bones;
  // Unweighted: x, y per vertex. Weighted: x, y, weight per influence.
  std::vector<float> vertices;
  int worldVerticesLength = 0;
  // The attachment whose deform timelines drive this one (3.8: the parent of a linked
  // mesh that inherits deform, otherwise itself).
  const VertexAttachment* deformAttachment = nullptr;
  int id = 0;  // unique per skeleton data; used for timeline property ids

  bool Weighted() const { return !bones.empty(); }

 protected:
  explicit VertexAttachment(AttachmentType t) : Attachment(t) { deformAttachment = this; }
};

struct MeshAttachment final : VertexAttachment {
  // type is Mesh, or LinkedMesh for a mesh read with a parent
  explicit MeshAttachment(AttachmentType t = AttachmentType::Mesh) : VertexAttachment(t) {}
  std::string path;
  Color color;
  const AtlasRegion* region = nullptr;
  float regionU = 0, regionV = 0, regionU2 = 0, regionV2 = 0;
  bool regionRotate = false;
  int regionDegrees = 0;
  float regionOffsetX = 0, regionOffsetY = 0, regionWidth = 0, regionHeight = 0;
  float regionOriginalWidth = 0, regionOriginalHeight = 0;
  std::vector<float> regionUVs;  // normalised, from the file
  std::vector<float> uvs;        // page space, computed by UpdateUVs
  std::vector<uint16_t> triangles;
  int hullLength = 0;
  std::vector<uint16_t> edges;
  float width = 0, height = 0;
  const MeshAttachment* parentMesh = nullptr;  // linked meshes: geometry copied from it
  bool inheritDeform = true;                   // linked meshes (4.1+: inherit the parent's timelines)
  std::unique_ptr<Sequence> sequence;          // 4.1+; region and uvs then follow the shown frame

  // Page UVs from regionUVs and the region fields; 3.7 used a slightly different
  // rounding for rotated regions and knew no 180/270 degrees.
  void UpdateUVs(SpineVersion version);
};

// The sequence of a region or mesh attachment, or null.
const Sequence* SequenceOf(const Attachment* attachment);

struct BoundingBoxAttachment final : VertexAttachment {
  BoundingBoxAttachment() : VertexAttachment(AttachmentType::BoundingBox) {}
  Color color{0.38f, 0.94f, 0, 1};
};

struct PathAttachment final : VertexAttachment {
  PathAttachment() : VertexAttachment(AttachmentType::Path) {}
  std::vector<float> lengths;  // vertexCount / 3 cumulative curve lengths
  bool closed = false, constantSpeed = true;
  Color color{1, 0.5f, 0, 1};
};

struct PointAttachment final : Attachment {
  PointAttachment() : Attachment(AttachmentType::Point) {}
  float x = 0, y = 0, rotation = 0;
  Color color{0.38f, 0.94f, 0, 1};
};

struct ClippingAttachment final : VertexAttachment {
  ClippingAttachment() : VertexAttachment(AttachmentType::Clipping) {}
  int endSlot = -1;  // slot index, -1 = clip to the end of the draw order
  Color color{0.2275f, 0.2275f, 0.8078f, 1};
};

// ---------------------------------------------------------------------------------------
// Skins

struct SkinEntry {
  int slot;
  std::string key;
  const Attachment* attachment;
};

struct Skin {
  std::string name;
  std::vector<SkinEntry> entries;  // in insertion order
  // 3.8 and later: what this skin makes active (indexes into the data's lists)
  std::vector<int> bones, ikConstraints, transformConstraints, pathConstraints, physicsConstraints;

  // Most recently added entry for (slot, key), or null.
  const Attachment* GetAttachment(int slot, std::string_view key) const;
  // 3.8 replaces an existing (slot, key); 3.7 appends and the newest wins on lookup.
  void SetAttachment(int slot, std::string key, const Attachment* attachment, bool replace);
};

// ---------------------------------------------------------------------------------------
// Animations: timelines as plain frame data

// Values are the property-id kind codes.
enum class TimelineType : uint8_t {
  Rotate = 0,
  Translate = 1,
  Scale = 2,
  Shear = 3,
  Attachment = 4,
  Color = 5,
  Deform = 6,
  Event = 7,
  DrawOrder = 8,
  IkConstraint = 9,
  TransformConstraint = 10,
  PathConstraintPosition = 11,
  PathConstraintSpacing = 12,
  PathConstraintMix = 13,
  TwoColor = 14,
  // 4.x only (Color is rgba and TwoColor rgba2 there)
  TranslateX,
  TranslateY,
  ScaleX,
  ScaleY,
  ShearX,
  ShearY,
  Rgb,
  Alpha,
  Rgb2,
  Sequence,
  Inherit,
  PhysicsInertia,
  PhysicsStrength,
  PhysicsDamping,
  PhysicsMass,
  PhysicsWind,
  PhysicsGravity,
  PhysicsMix,
  PhysicsReset
};

enum class CurveType : uint8_t { Linear = 0, Stepped = 1, Bezier = 2 };

constexpr int kBezierSize = 19;   // 3.x: type + 9 sampled (x, y) points per frame
constexpr int kBezierSize4 = 18;  // 4.x: 9 sampled (time, value) points per value and segment

// How one timeline kind lays out its frames, the same for the JSON and the binary
// reader of a line: `entries` floats per frame in Timeline::frames (time first), of
// which `values` follow a curve (4.x: one bezier per value). Attachment, deform,
// draw order and event timelines keep only the time there and their values in the
// parallel lists. IK frames are time, mix, softness, bendDirection, compress, stretch
// in every line (softness is 0 for 3.7 files).
struct FrameLayout {
  uint8_t entries = 1;
  uint8_t values = 0;
  bool curves = false;
};
// The layout of `type` in files of `version`; kinds a line does not know have none (entries 0).
const FrameLayout& LayoutOf(TimelineType type, SpineVersion version);

struct Event {
  const EventData* data = nullptr;
  float time = 0;
  int intValue = 0;
  float floatValue = 0;
  std::optional<std::string> stringValue;
  float volume = 1, balance = 0;
};

struct Timeline {
  TimelineType type = TimelineType::Rotate;
  // Bone, slot or constraint index the timeline drives; -1 for event and draw order.
  // 4.2 physics timelines: -1 drives every physics constraint.
  int target = -1;
  int propertyId = 0;  // 3.x
  // 4.x: a timeline may touch up to three properties (rgba2: rgb, alpha, rgb2).
  int64_t propertyIds[3] = {};
  int propertyIdCount = 0;
  int frameCount = 0;
  int entries = 1;            // LayoutOf(type, version).entries
  std::vector<float> frames;  // frameCount × entries
  // 3.x curve timelines: (frameCount - 1) × kBezierSize floats: type code, then 9
  // points (Bezier only). Frame i's curve runs from frame i to frame i + 1. Empty when
  // every segment is linear; read it through GetCurveType / CurvePercent.
  // 4.x: frameCount curve codes (0 linear, 1 stepped, 2 + i a bezier at curves[i]; the
  // last frame is stepped), then kBezierSize4 floats per bezier, the values of one
  // segment consecutive.
  std::vector<float> curves;

  // Attachment: name per frame (none = clear the slot).
  std::vector<std::optional<std::string>> attachmentNames;
  // Deform: the attachment (looked up in `skin`) and deformLength floats per frame:
  // absolute positions for unweighted vertices, offsets for weighted ones.
  const VertexAttachment* attachment = nullptr;
  int skin = -1;
  int deformLength = 0;
  std::vector<float> deformVertices;  // frameCount × deformLength
  // Sequence (4.1+): the attachment whose sequence it drives (matched like deform).
  const Attachment* sequenceAttachment = nullptr;
  // Draw order: per frame "draw position -> setup slot index"; empty = setup order.
  std::vector<std::vector<int>> drawOrders;
  // Event: one event per frame (times also in frames).
  std::vector<Event> events;

  float FrameTime(int frame) const { return frames[size_t(frame) * size_t(entries)]; }
  float* Frame(int frame) { return &frames[size_t(frame) * size_t(entries)]; }
  const float* Frame(int frame) const { return &frames[size_t(frame) * size_t(entries)]; }
  // Curve-mapped interpolation percent for the segment starting at `frame`.
  float CurvePercent(int frame, float percent) const;
  CurveType GetCurveType(int frame) const;
};

// Index of the first frame whose time is greater than `time`, for
// frame0.time <= time < lastFrame.time (frames of `entrySize` floats each).
int SearchFrame(const float* frames, int frameCount, int entrySize, float time);

// Fills the kBezierSize floats at `out` for the bezier curve (cx1, cy1, cx2, cy2).
void SetBezier(float* out, float cx1, float cy1, float cx2, float cy2);

struct Animation {
  std::string name;
  float duration = 0;
  std::vector<Timeline> timelines;  // in application order
};

// ---------------------------------------------------------------------------------------
// Skeleton data

struct SkeletonData {
  SkeletonData() = default;
  SkeletonData(const SkeletonData&) = delete;
  SkeletonData& operator=(const SkeletonData&) = delete;

  SpineVersion spineVersion = SpineVersion::V38;
  std::optional<std::string> version;  // as written by the editor, e.g. "3.8.99"
  std::optional<std::string> hash;
  float x = 0, y = 0, width = 0, height = 0;
  float referenceScale = 100;  // 4.2, for physics
  std::vector<std::string> strings;  // 3.8 binary string table

  std::vector<BoneData> bones;  // parents before children
  std::vector<SlotData> slots;
  std::vector<std::unique_ptr<Skin>> skins;
  const Skin* defaultSkin = nullptr;
  std::vector<EventData> events;
  std::vector<Animation> animations;
  std::vector<IkConstraintData> ikConstraints;
  std::vector<TransformConstraintData> transformConstraints;
  std::vector<PathConstraintData> pathConstraints;
  std::vector<PhysicsConstraintData> physicsConstraints;
  int sequenceCount = 0;  // ids handed to sequences

  // Every attachment of every skin; skins hold plain pointers into this.
  std::vector<std::unique_ptr<Attachment>> attachments;

  // Exact byte comparison, first in declaration order; -1 or null when missing.
  int FindBone(std::string_view name) const;
  int FindSlot(std::string_view name) const;
  int FindIkConstraint(std::string_view name) const;
  int FindTransformConstraint(std::string_view name) const;
  int FindPathConstraint(std::string_view name) const;
  int FindPhysicsConstraint(std::string_view name) const;
  int FindEvent(std::string_view name) const;
  const Skin* FindSkin(std::string_view name) const;
  int FindSkinIndex(std::string_view name) const;
  const Animation* FindAnimation(std::string_view name) const;
};

// ---------------------------------------------------------------------------------------
// How the readers find the atlas region of a region or mesh attachment. A host with its
// own texture store implements it; the plain case is AtlasAttachmentLoader.
class AttachmentLoader {
 public:
  virtual ~AttachmentLoader() = default;
  // The region for an attachment's path; null refuses the attachment (the load fails
  // with a message naming the path).
  virtual const AtlasRegion* FindRegion(std::string_view path) = 0;
};

class AtlasAttachmentLoader final : public AttachmentLoader {
 public:
  explicit AtlasAttachmentLoader(const Atlas& atlas) : atlas_(atlas) {}
  const AtlasRegion* FindRegion(std::string_view path) override { return atlas_.FindRegion(path); }

 private:
  const Atlas& atlas_;
};

}  // namespace kspine
