// Steps shared by the JSON and the binary skeleton readers: attachment set-up against
// the atlas, linked-mesh resolution, draw-order and deform frame construction.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "SpineData.h"

namespace kspine::detail {

// Thrown inside the readers only; each reader turns it into its error text.
struct ReadError {
  std::string message;
};

[[noreturn]] void Fail(std::string message);

// Readers refuse NaN and infinities: the pose code would only carry them along.
[[noreturn]] void FailNotFinite(const char* what);
// Inline: it runs for every number a file holds.
inline float CheckFinite(float v, const char* what) {
  if (!std::isfinite(v)) [[unlikely]]
    FailNotFinite(what);
  return v;
}

// Caps what a file may make the reader allocate beyond its own size (frames that each
// copy a whole vertex list, slot order or string from a few bytes), so a small hostile
// file cannot demand gigabytes.
class ExpansionBudget {
 public:
  explicit ExpansionBudget(size_t inputSize) : remaining_((size_t(64) << 20) + inputSize * 32) {}
  void Charge(size_t bytes) {
    if (bytes > remaining_) Fail("the data expands beyond any sensible size");
    remaining_ -= bytes;
  }

 private:
  size_t remaining_;
};

struct LinkedMeshRef {
  MeshAttachment* mesh;
  int skinIndex = -1;  // 4.2 binary: the skin by index (-1: by `skin` name)
  std::optional<std::string> skin;  // none = default skin
  int slot;
  std::string parent;
  bool inheritDeform;
};

// Creates an attachment of `type` owned by `data` (vertex attachments get their id).
template <class T>
T* NewAttachment(SkeletonData& data, std::string name) {
  auto owned = std::make_unique<T>();
  T* a = owned.get();
  a->name = std::move(name);
  if constexpr (std::is_base_of_v<VertexAttachment, T>) a->id = (int(data.attachments.size()) & 65535) << 11;
  data.attachments.push_back(std::move(owned));
  return a;
}
MeshAttachment* NewMesh(SkeletonData& data, std::string name, bool linked);

// Names an attachment in messages; the text is only built when a message needs it.
struct Place {
  std::string_view skin, slot, key;
};
std::string Describe(const Place& where);

// Looks up and copies the atlas region.
void SetRegion(AttachmentLoader& loader, RegionAttachment& a, const Place& where);
void SetRegion(AttachmentLoader& loader, MeshAttachment& a, const Place& where);

// Checks a mesh's geometry against the skeleton before anything indexes with it.
void CheckMesh(const MeshAttachment& mesh, const Place& where);
void CheckWeightedBones(const VertexAttachment& a, int boneCount, const Place& where);

void ResolveLinkedMeshes(SkeletonData& data, std::vector<LinkedMeshRef>& refs, ExpansionBudget& budget);

// Builds "draw position -> setup slot index" from (slot, offset) pairs.
std::vector<int> BuildDrawOrder(int slotCount, const std::vector<std::pair<int, int>>& offsets);

// Number of floats per deform frame for that attachment.
int DeformLength(const VertexAttachment& a);
// Turns the stored values of one frame (already placed at their offset, zeros
// elsewhere) into the frame's final form: absolute positions for unweighted vertices.
void CompleteDeformFrame(const VertexAttachment& a, float* frame, bool hasVertices);

// The curve entry of `frame`; the table is only made once a curve is not linear.
inline float* CurveSlot(Timeline& t, size_t frame) {
  if (t.curves.empty()) t.curves.assign(size_t(t.frameCount - 1) * kBezierSize, 0.0f);
  return t.curves.data() + frame * kBezierSize;
}

// A timeline of `frameCount` frames in the layout of its kind and line, appended to `anim`.
Timeline& AddTimeline(Animation& anim, TimelineType type, int target, size_t frameCount, SpineVersion version);

int PropertyId(const Timeline& t);
// Property ids and duration.
void FinishAnimation(Animation& anim, SpineVersion version);

// The editor line of a version string such as "4.2.22", by its first two numbers;
// none for a line the readers do not take.
std::optional<SpineVersion> LineOfVersion(std::string_view version);
// Fails naming the version and the lines that are read.
[[noreturn]] void RefuseVersion(std::string_view version);
// The line of a version string found where 3.x and 4.x files both put it; refuses a line
// that is not read and the 3.8.75 beta, whose layout is its own.
SpineVersion LineToRead(std::string_view version);

// Looks up every region of a sequence (path + zero-padded number).
void ResolveSequence(AttachmentLoader& loader, Sequence& sequence, const std::string& path, const Place& where);
// The region a sequence shows in the setup pose (its index clamped to the frames).
inline const AtlasRegion& SetupRegion(const Sequence& s) {
  const int last = int(s.regions.size()) - 1;
  return *s.regions[size_t(s.setupIndex < 0 ? 0 : s.setupIndex > last ? last : s.setupIndex)];
}
void SetRegion(RegionAttachment& a, const AtlasRegion& r);
void SetRegion(MeshAttachment& a, const AtlasRegion& r);

// 4.x curves: the code table of a new timeline (every segment linear, the last stepped).
inline void InitCurves4(Timeline& t) {
  t.curves.assign(size_t(t.frameCount), 0.0f);
  t.curves.back() = 1;
}
inline void SetStepped4(Timeline& t, int frame) { t.curves[size_t(frame)] = 1; }
// Appends the bezier of `value` for the segment from `frame` to the next, in absolute
// (time, value) points; the blocks of one segment are appended in value order.
void AddBezier4(Timeline& t, int frame, int value, float time1, float value1, float cx1, float cy1, float cx2,
                float cy2, float time2, float value2);
// The deform variant: the value runs from 0 to 1 over the segment.
void AddPercentBezier4(Timeline& t, int frame, float time1, float cx1, float cy1, float cx2, float cy2, float time2);

std::string Quote(std::string_view s);
// A number for a message, as short as it reads back.
std::string FormatNumber(float v);

}  // namespace kspine::detail
