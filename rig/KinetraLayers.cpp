// Layers: a typed list of keys with its previous key.
#include "Kinetra.h"
#include "KinetraRecord.h"
#include "KinetraSaveChecks.h"
#include "KinetraSaveSize.h"

#include <algorithm>

using namespace TKinetraMisc;
using namespace KinetraRecord;
using namespace KinetraSaveChecks;
using namespace KinetraSaveSize;

// ================================================================ layers

TKinetraLayer::TKinetraLayer(LayerType layertype_)
    : fLayerType(layertype_), fPrevKey(TKinetraKey::CreateKeyFromLayerType(layertype_, 0)) {
  fPrevKey->IsPrevKey = true;
}

std::unique_ptr<TKinetraLayer> TKinetraLayer::CreateFromLayerType(LayerType layertype) {
  return std::make_unique<TKinetraLayer>(layertype);
}

// Reads only the front of a layer record, up to Enable. For a record written by SaveToBinary, the
// stream then stands at the previous key, where LoadFromBinary carries on.
std::unique_ptr<TKinetraLayer> TKinetraLayer::CreateFromBinary(TMemoryStream& ms, std::u16string_view head) {
  try {
    ReadHead(ms, head);
    ReadInteger(ms, 0, 1, false);
    auto layer = CreateFromLayerType(StringToLayerType(ReadString(ms, kStringLimit)));
    layer->Name = ReadString(ms, kStringLimit);
    layer->Enable = ReadBool(ms);
    return layer;
  } catch (const EKinetraError&) {
    // Null is the sole error signal here, and the stream is not rewound.
    return nullptr;
  }
}

// The order of fields is the format: CreateFromBinary consumes the first five, LoadFromBinary the
// rest, so a change here needs the same change there.
void TKinetraLayer::SaveToBinary(TMemoryStream& ms) const {
  WriteHead(ms, u"layer");
  WriteInteger(ms, 1);
  WriteString(ms, LayerTypeToString(fLayerType));
  WriteString(ms, u"");
  WriteBool(ms, Enable);
  fPrevKey->SaveToBinary(ms);
  WriteInteger(ms, static_cast<int32_t>(fKeyList.size()));
  for (const auto& key : fKeyList) key->SaveToBinary(ms);
}

bool TKinetraLayer::LoadFromBinary(TMemoryStream& ms) {
  auto prev = TKinetraKey::ReadKeyRecord(ms, kKeyHead, fLayerType);
  if (!prev || !prev->LoadFromBinary(ms)) return false;
  // The key just read replaces the one the constructor marked, so the mark has to be set again.
  prev->IsPrevKey = true;
  fPrevKey = std::move(prev);
  int32_t count;
  try {
    // A negative count within the limit is accepted and gives an empty list, as the loop below
    // never runs.
    count = ReadInteger(ms, -kRecordIntegerLimit, kRecordIntegerLimit, false);
  } catch (const EKinetraError&) {
    return false;
  }
  fKeyList.clear();
  // Room for no more keys than the rest of the data can hold (a key record
  // takes at least 36 bytes), so a damaged count cannot drive the allocation.
  if (count > 0) fKeyList.reserve(std::min<size_t>(static_cast<size_t>(count), ms.Remaining() / 36));
  for (int32_t i = 0; i < count; ++i) {
    auto key = TKinetraKey::ReadKeyRecord(ms, kKeyHead, fLayerType);
    if (!key) return false;
    fKeyList.push_back(std::move(key));
    // Failure here returns with the new previous key and the keys read so far still in place.
    if (!fKeyList.back()->LoadFromBinary(ms)) return false;
  }
  return true;
}

void TKinetraLayer::SaveReserveToBinary(TMemoryStream& ms) const {
  WriteHead(ms, u"reservelayer");
  WriteInteger(ms, 1);
  WriteString(ms, LayerTypeToString(fLayerType));
  WriteString(ms, Name);
  WriteBool(ms, Enable);
}

void TKinetraLayer::Clear() {
  // The list is emptied, but the fPrevKey object stays, because other methods dereference it
  // without a null check.
  fKeyList.clear();
  fPrevKey->Clear();
}

void TKinetraLayer::Assign(const TKinetraLayer& src) {
  try {
    // Trial run: a mismatch surfaces here, before Clear has emptied the key list.
    fPrevKey->Assign(*src.fPrevKey);
  } catch (const EKinetraError&) {
    Raise(u"TKinetraLayer.assign : missmatch layer type.");
  }
  Clear();
  // Copied again because Clear has just run on fPrevKey too.
  fPrevKey->Assign(*src.fPrevKey);
  for (const auto& s : src.fKeyList) {
    fKeyList.push_back(TKinetraKey::CreateKeyFromLayerType(src.fLayerType, 0));
    fKeyList.back()->Assign(*s);
  }
}

void TKinetraLayer::AddKey(int index, int32_t fps) {
  if (KeyCount() > kMaxKeys - 1) return;
  auto key = TKinetraKey::CreateKeyFromLayerType(fLayerType, fps);
  index = std::clamp(index, 0, KeyCount());
  fKeyList.insert(fKeyList.begin() + index, std::move(key));
  // After this sort, index matters only for the order among keys that share a Frame.
  SortKey();
}

void TKinetraLayer::DeleteKey(int index) {
  // Only marks the key, so the indexes of the others hold until ExecuteDeleteKey.
  if (index >= 0 && index < KeyCount()) fKeyList[index]->DeleteFlag = true;
}

void TKinetraLayer::ExecuteDeleteKey() {
  // Runs backwards so that an erase shifts only keys already visited.
  for (int i = KeyCount() - 1; i >= 0; --i)
    if (fKeyList[i]->DeleteFlag) fKeyList.erase(fKeyList.begin() + i);
  SortKey();
}

void TKinetraLayer::ClearKey(int index) {
  if (index >= 0 && index < KeyCount()) fKeyList[index]->Clear();
}

void TKinetraLayer::SortKey() {
  std::stable_sort(fKeyList.begin(), fKeyList.end(),
                   [](const auto& a, const auto& b) { return a->Frame < b->Frame; });
}

// Needs the list sorted by Frame. With keys at 0, 10 and 20, frame 15 gives index 1; a frame
// before the first key gives -1.
int TKinetraLayer::GetKeyIndex(int32_t frame) const {
  for (int i = KeyCount() - 1; i >= 0; --i)
    if (fKeyList[i]->Frame <= frame) return i;
  return -1;
}

void TKinetraLayer::StretchFramerate(int32_t oldframe, int32_t newframe) {
  // A zero old rate has no meaning and would divide by zero: leave the frames.
  if (oldframe == 0) return;
  for (auto& key : fKeyList) {
    // 32-bit wrap-around product, then division truncating toward zero.
    auto product = static_cast<int32_t>(static_cast<uint32_t>(key->Frame) * static_cast<uint32_t>(newframe));
    // INT32_MIN / -1 does not fit in 32 bits and would be undefined, so that pair is answered
    // directly.
    key->Frame = (product == INT32_MIN && oldframe == -1) ? INT32_MIN : product / oldframe;
  }
  // Scaling down can merge frames, so this pass makes them strictly rising from 0. From rate 60 to
  // 30, frames 10 and 11 both become 5, and the second is then moved to 6.
  int32_t floor = 0;
  for (auto& key : fKeyList) {
    if (key->Frame < floor) key->Frame = floor;
    // Stops at INT32_MAX, where adding 1 would overflow; later keys then share that frame.
    floor = key->Frame == INT32_MAX ? INT32_MAX : key->Frame + 1;
  }
}

std::u16string TKinetraLayer::SaveProblem(bool reserve) const {
  // A reserve record holds no keys, so its name is all that is checked.
  if (reserve) return CheckString(Name, kStringLimit, "layer name");
  if (auto p = fPrevKey->SaveProblem(); !p.empty()) return u"previous key : " + p;
  for (size_t i = 0; i < fKeyList.size(); ++i)
    if (auto p = Within("key", i, fKeyList[i]->SaveProblem()); !p.empty()) return p;
  return {};
}
