// Steps shared by the JSON and the binary skeleton readers: attachment set-up against
// the atlas, linked-mesh resolution, draw-order and deform frame construction.
#pragma once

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
float CheckFinite(float v, const char* what);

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

int PropertyId(const Timeline& t);
void FinishAnimation(Animation& anim);  // property ids and duration

std::string Quote(std::string_view s);
// A number for a message, as short as it reads back.
std::string FormatNumber(float v);

}  // namespace kspine::detail
