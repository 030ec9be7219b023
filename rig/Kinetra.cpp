// Animations and the rig: the file as a whole.
#include "Kinetra.h"
#include "KinetraRecord.h"
#include "KinetraSaveChecks.h"
#include "KinetraSaveSize.h"
#include "uMisc.h"

#include <algorithm>
#include <optional>

using namespace TKinetraMisc;
using namespace KinetraRecord;
using namespace KinetraSaveChecks;
using namespace KinetraSaveSize;

// ================================================================ animations

void TKinetraAnimation::SetLoopBeginFrame(int32_t frame) {
  fLoopBeginFrame = std::clamp(frame, 0, 65535);
  Change();
}

void TKinetraAnimation::SetLoopEndFrame(int32_t frame) {
  fLoopEndFrame = std::clamp(frame, 0, 65535);
  Change();
}

// An edit to an object stamps that object and not the animation, so the stamps are compared one by
// one in list order. Stamps are unique, so a swapped or replaced object shows up too. Writing Name
// or LoopEnable directly goes unnoticed until Change() is called.
bool TKinetraAnimation::IsChanged() const {
  if (fUndoRevision != fRevision || fUndoObjects.size() != fObjectList.size()) return true;
  for (size_t i = 0; i < fObjectList.size(); ++i)
    if (fUndoObjects[i] != fObjectList[i]->Revision()) return true;
  return false;
}

const TRecordImage& TKinetraAnimation::UndoData() {
  if (IsChanged()) {
    // The objects' images are refreshed first (as the save below would), so
    // the room needed is known without walking their keys.
    size_t bytes = AnimationHeadBytes(*this);
    for (auto& object : fObjectList) bytes += object->UndoData().Size();
    TMemoryStream& ms = fUndoData.Rewrite();
    ms.Reserve(bytes);
    SaveToBinary(ms, true);
    fUndoRevision = fRevision;
    fUndoObjects.clear();
    for (const auto& object : fObjectList) fUndoObjects.push_back(object->Revision());
  }
  return fUndoData;
}

// With keepobject the objects stay in the list and are emptied in place; Name and
// PreviewBaseAnimation survive either way.
void TKinetraAnimation::Clear(bool keepobject) {
  if (keepobject) {
    for (auto& object : fObjectList) {
      object->Clear(true);
      object->Change();
    }
  } else {
    fObjectList.clear();
  }
  LoopEnable = false;
  fLoopBeginFrame = 0;
  fLoopEndFrame = 0;
  Change();
}

void TKinetraAnimation::Assign(const TKinetraAnimation& src) {
  // src must be another animation: the list is emptied before src is read.
  Clear(false);
  LoopEnable = src.LoopEnable;
  fLoopBeginFrame = src.fLoopBeginFrame;
  fLoopEndFrame = src.fLoopEndFrame;
  for (const auto& s : src.fObjectList) {
    fObjectList.push_back(TKinetraObject::CreateFromObjectType(s->GetObjectType()));
    fObjectList.back()->Assign(*s, true);
  }
  Change();
}

// The test is one-sided: extra objects or layers in src are ignored, so an animation without
// objects matches any src but null.
bool TKinetraAnimation::CheckSameType(const TKinetraAnimation* src) const {
  if (!src) return false;
  // A source with fewer objects or layers than this animation does not match.
  for (size_t i = 0; i < fObjectList.size(); ++i) {
    if (i >= src->fObjectList.size()) return false;
    const auto& mine = *fObjectList[i];
    const auto& theirs = *src->fObjectList[i];
    if (mine.GetObjectType() != theirs.GetObjectType()) return false;
    for (int j = 0; j < mine.LayerCount(); ++j) {
      if (j >= theirs.LayerCount()) return false;
      if (mine.Layer(j).GetLayerType() != theirs.Layer(j).GetLayerType()) return false;
    }
  }
  return true;
}

double TKinetraAnimation::GetLoopedFrame(double frame) const {
  double end = fLoopEndFrame, begin = fLoopBeginFrame;
  // Loops shorter than one frame are left alone, which also rules out a zero len below.
  if (!LoopEnable || frame < end || end - begin < 1) return frame;
  double len = end - begin;
  // A floored remainder, from 0 up to but not including len, so the end frame itself plays as the
  // begin frame. With begin 10 and end 30, frame 30 gives 10, and frame 75 gives 45 - 20 * 2 = 5,
  // so 15.
  double d = (frame - end) - len * std::floor((frame - end) / len);
  double r = begin + d;
  return r > 0 ? r : 0;
}

namespace {

struct AnimationHead {
  std::u16string name, preview;
  bool loop = false;
  int32_t begin = 0, end = 0, count = 0;
};

// Reads the fields in the order SaveToBinary writes them; the version is range-checked and
// dropped. They go into a struct first, so a record that breaks off midway leaves no half-set head
// in the animation.
bool ReadAnimationHead(TMemoryStream& ms, AnimationHead& h) {
  try {
    ReadHead(ms, u"animation");
    ReadInteger(ms, 0, 1, false);
    h.name = ReadString(ms, kStringLimit);
    h.loop = ReadBool(ms);
    h.begin = ReadInteger(ms, 0, 65535, false);
    h.end = ReadInteger(ms, 0, 65535, false);
    h.preview = ReadString(ms, kShortStringLimit);
    h.count = ReadInteger(ms, 0, TKinetra::kMaxItems, false);
  } catch (const EKinetraError&) {
    return false;
  }
  return true;
}

}  // namespace

// The animation is emptied and stamped before anything is read, so a failed head leaves it without
// objects and count unset.
bool TKinetraAnimation::LoadHead(TMemoryStream& ms, int32_t& count) {
  Clear(false);
  Change();
  AnimationHead h;
  if (!ReadAnimationHead(ms, h)) return false;
  Name = h.name;
  LoopEnable = h.loop;
  fLoopBeginFrame = h.begin;
  fLoopEndFrame = h.end;
  PreviewBaseAnimation = h.preview;
  count = h.count;
  fObjectList.clear();
  return true;
}

bool TKinetraAnimation::LoadFromBinary(TMemoryStream& ms) {
  int32_t count;
  if (!LoadHead(ms, count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto object = TKinetraObject::CreateFromBinary(ms, u"object");
    if (!object) return false;
    // Added before its body is read, so after a failure the animation still holds this object,
    // partly read, and those before it.
    fObjectList.push_back(std::move(object));
    if (!fObjectList.back()->LoadFromBinary(ms)) return false;
  }
  return true;
}

bool TKinetraAnimation::LoadUndoImage(const TSharedBytes& record) {
  TMemoryStream ms(record.Data(), record.Size());
  int32_t count;
  if (!LoadHead(ms, count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    // Taken before the object's head, because the adopted image must cover the whole record. An
    // object read from byte 40 to byte 100 adopts Part(40, 60).
    const size_t start = ms.Position();
    auto object = TKinetraObject::CreateFromBinary(ms, u"object");
    if (!object || !object->LoadFromBinary(ms)) return false;
    object->AdoptUndoData(record.Part(start, ms.Position() - start));
    fObjectList.push_back(std::move(object));
  }
  // Leftover bytes would make the shared image longer than what SaveToBinary gives, so such a
  // record is refused.
  if (ms.Position() != record.Size()) return false;
  fUndoData.Share(record);
  // LoadHead took a new stamp, and the image has to be tied to that one and to the new objects'
  // stamps; otherwise the next UndoData would save the animation again.
  fUndoRevision = fRevision;
  fUndoObjects.clear();
  for (const auto& object : fObjectList) fUndoObjects.push_back(object->Revision());
  return true;
}

void TKinetraAnimation::SaveToBinary(TMemoryStream& ms, bool undomode) {
  WriteHead(ms, u"animation");
  WriteInteger(ms, 1);
  WriteString(ms, Name);
  WriteBool(ms, LoopEnable);
  WriteInteger(ms, fLoopBeginFrame);
  WriteInteger(ms, fLoopEndFrame);
  WriteString(ms, PreviewBaseAnimation);
  WriteInteger(ms, static_cast<int32_t>(fObjectList.size()));
  for (auto& object : fObjectList) {
    if (undomode) {
      const TRecordImage& image = object->UndoData();
      ms.Write(image.Data(), image.Size());
    } else
      object->SaveToBinary(ms);
  }
}

// Holds the strings and the object count to the limits the loader reads them with. The loop frames
// need no check, as the setters and the loader keep them in range.
std::u16string TKinetraAnimation::SaveProblem() const {
  if (auto p = First({CheckString(Name, kStringLimit, "animation name"),
                      CheckString(PreviewBaseAnimation, kShortStringLimit, "preview base animation"),
                      CheckCount(fObjectList.size(), "objects")});
      !p.empty())
    return p;
  for (size_t i = 0; i < fObjectList.size(); ++i)
    if (auto p = Within("object", i, fObjectList[i]->SaveProblem(false)); !p.empty()) return p;
  return {};
}

// ================================================================ the rig

TKinetra::TKinetra() { Clear(true); }

// In undo mode SaveToBinary stops after the memo, so this image holds the framerate, offset, size
// and memo; objects and animations keep images of their own.
const TMemoryStream& TKinetra::UndoData() {
  if (fUndoRevision != fRevision) {
    fUndoData.Clear();
    SaveToBinary(fUndoData, true);
    fUndoRevision = fRevision;
  }
  return fUndoData;
}

void TKinetra::Clear(bool keepobject) {
  fAnimationList.clear();
  fUserMemo.clear();
  if (!keepobject) {
    fObjectList.clear();
    fFramerate = 30;
    Offset = Vector3{0, 0, 0};
    Size = Vector3{0, 0, 0};
  }
  fLoadVersion = kFileVersion;
  Change();
}

// Both rates come from the caller and fFramerate is not consulted, so oldframe must be the rate
// the keys were laid out for. Only the animations' objects are stretched; the rig's own object
// list is not touched.
void TKinetra::StretchFramerate(int32_t oldframe, int32_t newframe) {
  if (oldframe == newframe) return;
  for (auto& animation : fAnimationList)
    for (auto& object : animation->ObjectList())
      for (auto& layer : object->LayerList()) {
        layer->StretchFramerate(oldframe, newframe);
        object->Change();
      }
  fFramerate = newframe;
  Change();
}

int TKinetra::Search(const std::u16string& animationname) const {
  for (size_t i = 0; i < fAnimationList.size(); ++i)
    if (SameTextIgnoreCase(fAnimationList[i]->Name, animationname)) return static_cast<int>(i);
  return -1;
}

std::array<Vector3, 8> TKinetra::GetSizeArea() const {
  // Corners 0 to 3 go round the rectangle at z0 and 4 to 7 repeat it at z1, so corners i and i + 4
  // share an edge. Offset (1, 2, 3) and Size (10, 20, 30) give corner 2 as (11, 22, 3) and corner
  // 6 as (11, 22, 33).
  const float x0 = Offset.x, y0 = Offset.y, z0 = Offset.z;
  const float x1 = x0 + Size.x, y1 = y0 + Size.y, z1 = z0 + Size.z;
  return {Vector3{x0, y0, z0}, Vector3{x1, y0, z0}, Vector3{x1, y1, z0}, Vector3{x0, y1, z0},
          Vector3{x0, y0, z1}, Vector3{x1, y0, z1}, Vector3{x1, y1, z1}, Vector3{x0, y1, z1}};
}

namespace {

// The count of a list chunk, after its head and version; none when they or
// the count do not read.
std::optional<int32_t> ReadListHead(TMemoryStream& ms, std::u16string_view head) {
  try {
    ReadHead(ms, head);
    ReadInteger(ms, 0, 1, false);
    return ReadInteger(ms, 0, TKinetra::kMaxItems, false);
  } catch (const EKinetraError&) {
    return std::nullopt;
  }
}

void WriteListHead(TMemoryStream& ms, std::u16string_view head, size_t count) {
  WriteHead(ms, head);
  WriteInteger(ms, 1);
  WriteInteger(ms, static_cast<int32_t>(count));
}

}  // namespace

bool TKinetra::LoadFromBinary(TMemoryStream& ms, bool undomode) {
  fLastError.clear();
  Change();
  char magic[8];
  for (char& c : magic) {
    if (ms.Read(&c, 1) != 1) {
      fLastError = u"Header error.";
      return false;
    }
  }
  if (!std::equal(magic, magic + 8, kMagic)) return false;
  int32_t version;
  try {
    // The wide range lets an unsupported version through to the test below, which reports its
    // number instead of a bare header error.
    version = ReadInteger(ms, -kRecordIntegerLimit, kRecordIntegerLimit, false);
  } catch (const EKinetraError&) {
    fLastError = u"Header error.";
    return false;
  }
  if (version < 0 || version > kFileVersion) {
    fLastError = u"Load version error : " + Num(version);
    return false;
  }
  // Nothing is dropped until the magic and the version have passed, so a file refused earlier
  // leaves the rig's content as it was. In undo mode the objects and animations stay.
  if (!undomode) Clear(false);

  try {
    ReadHead(ms, u"global");
    int32_t chunk = ReadInteger(ms, 0, 2, false);
    fFramerate = ReadInteger(ms, 5, 120, true);
    Offset = ReadVector(ms, -kRange, kRange, false);
    Size = ReadVector(ms, 0, 8192, false);
    // Chunk versions 0 and 1 carry no memo; outside undo mode the Clear above left it empty.
    if (chunk >= 2) ReadStringList(ms, fUserMemo);
  } catch (const EKinetraError&) {
    fLastError = u"Global Chunk data error.";
    return false;
  }
  // An undo record ends here, as SaveToBinary stops at the same point.
  if (undomode) return true;
  fLoadVersion = version;

  const auto failed = [&](const char16_t* error) {
    fLastError = error;
    return false;
  };
  const auto objects = ReadListHead(ms, u"reserveobjects");
  if (!objects) return failed(u"Reserve Chunk data error.");
  fObjectList.clear();
  for (int32_t i = 0; i < *objects; ++i) {
    auto object = TKinetraObject::CreateFromBinary(ms, u"reserveobject");
    // An object of a type this program does not know stops the load without a reason.
    if (!object) return false;
    fObjectList.push_back(std::move(object));
    if (!fObjectList.back()->LoadReserveFromBinary(ms)) return failed(u"Reserve Chunk data error.");
  }
  const auto animations = ReadListHead(ms, u"animations");
  if (!animations) return failed(u"Animation Chunk data error.");
  fAnimationList.clear();
  for (int32_t i = 0; i < *animations; ++i) {
    fAnimationList.push_back(std::make_unique<TKinetraAnimation>());
    if (!fAnimationList.back()->LoadFromBinary(ms)) return failed(u"Animation Chunk data error.");
  }
  return true;
}

std::u16string TKinetra::SaveProblem(bool undomode) const {
  // The memo is the only checked part that an undo record holds, so undo mode answers with its
  // result, empty or not, before the lists are looked at.
  if (auto p = CheckList(fUserMemo, 65535, "memo"); !p.empty() || undomode) return p;
  if (auto p = First({CheckCount(fObjectList.size(), "objects"), CheckCount(fAnimationList.size(), "animations")});
      !p.empty())
    return p;
  for (size_t i = 0; i < fObjectList.size(); ++i)
    if (auto p = Within("object", i, fObjectList[i]->SaveProblem(true)); !p.empty()) return p;
  for (size_t i = 0; i < fAnimationList.size(); ++i)
    if (auto p = Within("animation", i, fAnimationList[i]->SaveProblem()); !p.empty()) return p;
  return {};
}

bool TKinetra::SaveToBinary(TMemoryStream& ms, bool undomode) {
  if (auto p = SaveProblem(undomode); !p.empty()) {
    fLastError = u"SaveToBinary : " + p;
    return false;
  }
  ms.Write(kMagic, sizeof kMagic);
  WriteInteger(ms, kFileVersion);
  WriteHead(ms, u"global");
  WriteInteger(ms, 2);
  WriteInteger(ms, fFramerate);
  WriteVector(ms, Offset);
  WriteVector(ms, Size);
  WriteStringList(ms, fUserMemo);
  if (undomode) return true;

  WriteListHead(ms, u"reserveobjects", fObjectList.size());
  for (const auto& object : fObjectList) object->SaveReserveToBinary(ms);
  size_t bytes = 12;
  for (const auto& animation : fAnimationList) {
    bytes += AnimationHeadBytes(*animation);
    for (const auto& object : animation->ObjectList()) bytes += ObjectBytes(*object);
  }
  // Room for all the animations is asked for in one step, so the stream need not grow again and
  // again while they are written.
  ms.Reserve(ms.Position() + bytes);
  WriteListHead(ms, u"animations", fAnimationList.size());
  for (const auto& animation : fAnimationList) animation->SaveToBinary(ms, false);
  // Reached only by a full save; from then on the rig counts as being of the current version.
  fLoadVersion = kFileVersion;
  return true;
}
