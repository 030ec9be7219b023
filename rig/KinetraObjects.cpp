// Objects: the reserve (rig-level) and per-animation records of Spine, null
// and camera objects, with their undo images and revision stamps.
#include "Kinetra.h"
#include "KinetraObjectFields.h"
#include "KinetraRecord.h"
#include "KinetraSaveChecks.h"
#include "KinetraSaveSize.h"

#include <algorithm>
#include <atomic>

using namespace TKinetraMisc;
using namespace KinetraRecord;
using namespace KinetraSaveChecks;
using namespace KinetraSaveSize;
using KinetraFieldTable::ReadFields;
using KinetraFieldTable::WriteFields;
using KinetraObjectFields::FieldsOf;
using KinetraObjectFields::kBaseFields;
using KinetraObjectFields::ReadClassRecord;
using KinetraObjectFields::TObjectField;
using KinetraObjectFields::WithClassRecord;
using KinetraObjectFields::WriteClassRecord;

// ================================================================ objects

std::unique_ptr<TKinetraObject> TKinetraObject::CreateFromObjectType(ObjectType objecttype) {
  // Only the three types with a class of their own can be made; codes such as anoAny (0) and
  // anoAnimationBMP (4) end in the throw.
  switch (objecttype) {
    case anoSpine: return std::make_unique<TKinetraSpineObject>();
    case anoNull: return std::make_unique<TKinetraNullObject>();
    case anoCamera: return std::make_unique<TKinetraCameraObject>();
    default: throw EKinetraError(u"AddObject : unsupport object : " + ObjectTypeToString(objecttype));
  }
}

// Reads just the preamble: head, version, type and, before version 3, the name. The stream is left
// at the body, which the caller then reads with LoadFromBinary or LoadReserveFromBinary, matching
// the head it asked for.
std::unique_ptr<TKinetraObject> TKinetraObject::CreateFromBinary(TMemoryStream& ms, std::u16string_view head) {
  try {
    ReadHead(ms, head);
    int32_t version = ReadInteger(ms, 0, 3, false);
    std::u16string type = ReadString(ms, kStringLimit);
    std::u16string name = version < 3 ? ReadString(ms, kStringLimit) : std::u16string();
    // An unsupported type throws here and is caught below, so the caller sees null for it just as
    // for a wrong head or version.
    auto object = CreateFromObjectType(StringToObjectType(type));
    object->Name = name;
    return object;
  } catch (const EKinetraError&) {
    return nullptr;
  }
}

namespace {
// One counter serves all objects, so two of them do not get the same stamp. Relaxed order is
// enough because only the number itself matters; no other data is published through it.
std::atomic<uint64_t> gNextRevision{1};
}

uint64_t TKinetraObject::NewRevision() { return gNextRevision.fetch_add(1, std::memory_order_relaxed); }

// The stamp that will be handed out next, without taking it: every revision given so far is below
// it.
uint64_t TKinetraObject::StampClock() { return gNextRevision.load(std::memory_order_relaxed); }

// The image is rebuilt only when fRevision has moved since the last one. An edit that leaves
// fRevision alone would get the old image back.
const TRecordImage& TKinetraObject::UndoData() {
  if (fUndoRevision != fRevision) {
    TMemoryStream& ms = fUndoData.Rewrite();
    // The first image makes room once; later ones reuse the buffer.
    if (ms.Capacity() == 0) ms.Reserve(ObjectBytes(*this));
    SaveToBinary(ms);
    // Stamped after the write, so that an exception in SaveToBinary does not mark a half-written
    // image as current.
    fUndoRevision = fRevision;
  }
  return fUndoData;
}

// Saves writing the image again when its bytes are already at hand. They must match the object's
// present content, since UndoData returns them unchecked until the revision moves.
void TKinetraObject::AdoptUndoData(TSharedBytes bytes) {
  fUndoData.Share(std::move(bytes));
  fUndoRevision = fRevision;
}

const TMemoryStream& TKinetraObject::ReserveUndoData() {
  if (fReserveUndoRevision != fRevision) {
    fReserveUndoData.Clear();
    SaveReserveToBinary(fReserveUndoData);
    fReserveUndoRevision = fRevision;
  }
  return fReserveUndoData;
}

// Fields are overwritten as they are read, so after false the object may hold a mix of old and new
// settings.
bool TKinetraObject::LoadSettingFromBinary(TMemoryStream& ms) {
  try {
    int32_t version = ReadInteger(ms, 0, 7, false);
    ReadFields<kBaseFields>(ms, version, *this);
    if (version >= 5) ReadStringList(ms, fSettingField);
    fInputPanelField.clear();
    int32_t lines = ReadInteger(ms, 0, 256, false);
    for (int32_t i = 0; i < lines; ++i) fInputPanelField.push_back(ReadString(ms, kStringLimit));
    WithClassRecord(fObjectType, [&](const auto& record) { ReadClassRecord(ms, record, *this); });
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

// The order must stay that of LoadSettingFromBinary, and the 7 is also the highest version
// accepted there: a new version has to change both.
void TKinetraObject::SaveSettingToBinary(TMemoryStream& ms) const {
  WriteInteger(ms, 7);
  WriteFields<kBaseFields>(ms, *this);
  WriteStringList(ms, fSettingField);
  WriteInteger(ms, static_cast<int32_t>(fInputPanelField.size()));
  for (const auto& line : fInputPanelField) WriteString(ms, line);
  WithClassRecord(fObjectType, [&](const auto& record) { WriteClassRecord(ms, record, *this); });
}

// With keeplayer the layer objects stay in the list and are emptied one by one, and the input
// panel lines survive too. The setting text and base fields are reset either way.
void TKinetraObject::Clear(bool keeplayer) {
  if (keeplayer) {
    for (auto& layer : fLayerList) layer->Clear();
  } else {
    fLayerList.clear();
    fInputPanelField.clear();
  }
  fSettingField.clear();
  KinetraFieldTable::ClearFields(*this, std::span<const TObjectField>(kBaseFields));
  Change();
}

void TKinetraObject::Assign(const TKinetraObject& src, bool layerdatacopy) {
  // The field tables below are chosen by this object's type, so src must be of the same type for
  // them to fit.
  if (src.fObjectType != fObjectType) Raise(u"TKinetraObject.assign : missmatch object type.");
  for (auto table : KinetraObjectFields::TablesOf(fObjectType)) KinetraFieldTable::AssignFields(*this, src, table);
  fSettingField = src.fSettingField;
  fInputPanelField = src.fInputPanelField;
  // Layers are made anew rather than shared. Without layerdatacopy the result has the same layer
  // types in the same order, but none of their data or names.
  fLayerList.clear();
  for (const auto& s : src.fLayerList) {
    auto layer = TKinetraLayer::CreateFromLayerType(s->GetLayerType());
    if (layerdatacopy) {
      layer->Assign(*s);
      layer->Name = s->Name;
    }
    fLayerList.push_back(std::move(layer));
  }
  Change();
}

void TKinetraObject::ChangeBasePath(const std::u16string& oldpath, const std::u16string& newpath) {
  KinetraObjectFields::ChangeBasePath(*this, FieldsOf(fObjectType), oldpath, newpath);
}

// Serves both record kinds: head names the layer chunk expected and load reads its body. A bad
// count returns before anything is altered; a later failure keeps the layers read so far,
// including the one whose body failed.
bool TKinetraObject::LoadLayersFromBinary(TMemoryStream& ms, std::u16string_view head,
                                          bool (TKinetraLayer::*load)(TMemoryStream&)) {
  int32_t count;
  try {
    count = ReadInteger(ms, 0, TKinetra::kMaxItems, false);
  } catch (const EKinetraError&) {
    return false;
  }
  // Called before the first edit, because the loop can return early with the list already
  // replaced.
  Change();
  fLayerList.clear();
  for (int32_t i = 0; i < count; ++i) {
    auto layer = TKinetraLayer::CreateFromBinary(ms, head);
    if (!layer) return false;
    fLayerList.push_back(std::move(layer));
    if (!(fLayerList.back().get()->*load)(ms)) return false;
  }
  return true;
}

void TKinetraObject::SaveHeadToBinary(TMemoryStream& ms, std::u16string_view head) const {
  WriteHead(ms, head);
  WriteInteger(ms, 3);
  WriteString(ms, ObjectTypeToString(fObjectType));
}

// Not the exact mirror of SaveToBinary: the object's own head, version and type must already have
// been consumed by CreateFromBinary.
bool TKinetraObject::LoadFromBinary(TMemoryStream& ms) {
  return LoadLayersFromBinary(ms, u"layer", &TKinetraLayer::LoadFromBinary);
}

// Without layers this is 12 bytes plus the type name: 4 each for head, version and count, as
// ObjectBytes reckons.
void TKinetraObject::SaveToBinary(TMemoryStream& ms) const {
  SaveHeadToBinary(ms, u"object");
  WriteInteger(ms, static_cast<int32_t>(fLayerList.size()));
  for (const auto& layer : fLayerList) layer->SaveToBinary(ms);
}

// Settings come first in the record, so when they fail the stream is not at the layer count and
// the layers are not tried.
bool TKinetraObject::LoadReserveFromBinary(TMemoryStream& ms) {
  return LoadSettingFromBinary(ms) && LoadLayersFromBinary(ms, u"reservelayer", &TKinetraLayer::LoadReserveFromBinary);
}

void TKinetraObject::SaveReserveToBinary(TMemoryStream& ms) const {
  SaveHeadToBinary(ms, u"reserveobject");
  SaveSettingToBinary(ms);
  WriteInteger(ms, static_cast<int32_t>(fLayerList.size()));
  for (const auto& layer : fLayerList) layer->SaveReserveToBinary(ms);
}

// Gives the first problem found, layers before settings, or an empty string. The settings are
// checked only for a reserve save, as SaveToBinary does not write them.
std::u16string TKinetraObject::SaveProblem(bool reserve) const {
  if (auto p = CheckCount(fLayerList.size(), "layers"); !p.empty()) return p;
  for (size_t i = 0; i < fLayerList.size(); ++i)
    if (auto p = Within("layer", i, fLayerList[i]->SaveProblem(reserve)); !p.empty()) return p;
  if (!reserve) return {};
  // All four checks run before First picks one. The panel limit of 256 is the one
  // LoadSettingFromBinary reads with.
  return First({KinetraObjectFields::SaveProblem(*this, kBaseFields), CheckList(fSettingField, 65535, "setting text"),
                CheckList(fInputPanelField, 256, "input panel"),
                KinetraObjectFields::SaveProblem(*this, FieldsOf(fObjectType))});
}
