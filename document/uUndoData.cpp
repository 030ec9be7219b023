/*
 * Keeps a linear undo history and converts a rig to and from its entries. A snapshot holds counted
 * references to pooled byte blocks, one for the rig level and one per object and animation, so
 * unchanged parts are shared between entries. The image cache remembers the block of each
 * animation it has seen, which spares saving unchanged ones again. Restoring compares the rig with
 * the entry part by part and loads just what differs. Each reference obtained from the pool or
 * cache has to be released once.
 */
#include "uUndoData.h"

#include <cstring>

// ---------------------------------------------------------------- TSingleUndo

TSingleUndoObjectBase* TSingleUndo::Current() const {
  // Null while the history is empty, when the index is -1.
  return FIndex >= 0 && FIndex < Count() ? FUndoData[static_cast<size_t>(FIndex)].get() : nullptr;
}

void TSingleUndo::Clear() {
  FUndoData.clear();
  FIndex = -1;
}

bool TSingleUndo::Add(std::unique_ptr<TSingleUndoObjectBase> o) {
  // The reference is bound before the move, since the order in which call arguments are evaluated
  // is not fixed. When Append declines a duplicate, the snapshot is destroyed with its parameter.
  const TSingleUndoObjectBase& ref = *o;
  return Append(ref, std::move(o));
}

bool TSingleUndo::AddReplica(const TSingleUndoObjectBase& o) { return Append(o, nullptr); }

bool TSingleUndo::Append(const TSingleUndoObjectBase& o, std::unique_ptr<TSingleUndoObjectBase> owned) {
  // The comparison is with the current entry, not the newest. Recording an unchanged state after
  // an undo therefore returns here and keeps the entries that redo needs.
  if (const TSingleUndoObjectBase* cur = Current(); cur && o.Compare(*cur)) return false;
  // A new state after an undo discards the redo entries. With 5 entries and index 2, three remain,
  // the new one becomes the fourth and the index moves to 3.
  if (FIndex + 1 < Count()) FUndoData.resize(static_cast<size_t>(FIndex + 1));
  FUndoData.push_back(owned ? std::move(owned) : o.Replicate());
  FIndex = std::min(FIndex + 1, Count() - 1);
  while (Count() > FLimit) {
    FUndoData.erase(FUndoData.begin());
    // Removing the oldest entry shifts the others down, so the index follows to stay on the same
    // one.
    --FIndex;
  }
  return true;
}

TSingleUndoObjectBase* TSingleUndo::Undo() {
  // Entry 0 is the oldest known state, so there is nothing before it. The entry returned is the
  // one to restore, not the one being left.
  if (FIndex <= 0) return nullptr;
  --FIndex;
  return Current();
}

TSingleUndoObjectBase* TSingleUndo::Redo() {
  // This also covers an empty history, where both sides are -1.
  if (FIndex >= Count() - 1) return nullptr;
  ++FIndex;
  return Current();
}

// ---------------------------------------------------------------- image cache

namespace {
// Records come as streams (rig-level) or images (animations, objects).
template <class Record>
TMemoryBlockData* BlockOf(TMemoryBlockPool& pool, const Record& r) {
  return pool.GetBlock(r.Data(), r.Size(), true);
}
template <class Record>
bool SameBytes(const TMemoryBlockData* b, const Record& r) {
  return b && b->Compare(r.Data(), r.Size());
}
}  // namespace

// The caller receives a reference of its own and must release it, whether the block came from the
// table or was newly made.
TMemoryBlockData* TUndoImageCache::Block(TKinetraAnimation& a) {
  auto it = fBlocks.find(&a);
  // A changed animation has outgrown its remembered block, so it is recorded again and the table
  // entry replaced.
  if (it != fBlocks.end() && !a.IsChanged()) {
    it->second->AddRef();
    return it->second;
  }
  TMemoryBlockData* b = BlockOf(fPool, a.UndoData());
  Remember(a, b);
  return b;
}

void TUndoImageCache::Remember(const TKinetraAnimation& a, TMemoryBlockData* b) {
  // Adding before releasing matters when b is the block already stored: its count must not reach
  // zero in between.
  b->AddRef();  // the table's own reference
  auto [it, added] = fBlocks.emplace(&a, b);
  if (!added) {
    it->second->Release();
    it->second = b;
  }
}

// The table is keyed by address, and a new animation may be allocated where a deleted one was.
// Entries for animations no longer in the rig are therefore dropped.
void TUndoImageCache::Keep(const TKinetra& rig) {
  std::unordered_map<const TKinetraAnimation*, TMemoryBlockData*> kept;
  for (const auto& a : rig.AnimationList())
    if (auto it = fBlocks.find(a.get()); it != fBlocks.end()) {
      // The table's reference moves along with the entry, so no count changes; erasing it here
      // keeps Forget from releasing it.
      kept.emplace(it->first, it->second);
      fBlocks.erase(it);
    }
  Forget();
  fBlocks = std::move(kept);
}

void TUndoImageCache::Forget() {
  for (auto& [a, b] : fBlocks) b->Release();
  fBlocks.clear();
}

// ---------------------------------------------------------------- snapshots

TProjectFileUndoData::TProjectFileUndoData(TMemoryBlockPool& pool, TKinetra* rig, TUndoImageCache* cache)
    : fPool(pool) {
  // A null rig gives an empty snapshot, which Replicate fills itself.
  if (!rig) return;
  Global = BlockOf(pool, rig->UndoData());
  ReserveObjects.reserve(static_cast<size_t>(rig->ObjectCount()));
  for (auto& o : rig->ObjectList()) ReserveObjects.push_back(BlockOf(pool, o->ReserveUndoData()));
  Data.reserve(static_cast<size_t>(rig->AnimationCount()));
  // Both ways hand over one reference, which the destructor gives back.
  for (auto& a : rig->AnimationList()) Data.push_back(cache ? cache->Block(*a) : BlockOf(pool, a->UndoData()));
  if (cache) cache->Keep(*rig);
}

TProjectFileUndoData::~TProjectFileUndoData() {
  if (Global) Global->Release();
  for (TMemoryBlockData* b : ReserveObjects) b->Release();
  for (TMemoryBlockData* b : Data) b->Release();
}

bool TProjectFileUndoData::Compare(const TSingleUndoObjectBase& obj) const {
  const auto* o = dynamic_cast<const TProjectFileUndoData*>(&obj);
  // Blocks are compared by pointer, which relies on the pool returning the same block for equal
  // bytes.
  return o && Global == o->Global && ReserveObjects == o->ReserveObjects && Data == o->Data;
}

std::unique_ptr<TSingleUndoObjectBase> TProjectFileUndoData::Replicate() const {
  std::unique_ptr<TProjectFileUndoData> r(new TProjectFileUndoData(fPool));
  r->Global = Global;
  r->ReserveObjects = ReserveObjects;
  r->Data = Data;
  // The copy releases the same blocks in its own destructor, so it needs its own references.
  if (Global) Global->AddRef();
  for (TMemoryBlockData* b : ReserveObjects) b->AddRef();
  for (TMemoryBlockData* b : Data) b->AddRef();
  return r;
}

// ---------------------------------------------------------------- restoring

namespace {

TMemoryStream StreamOf(const TMemoryBlockData* b) {
  return TMemoryStream(b->Data().data(), b->Data().size());
}

std::unique_ptr<TKinetraObject> ReserveObjectFrom(const TMemoryBlockData* b) {
  TMemoryStream ms = StreamOf(b);
  auto o = TKinetraObject::CreateFromBinary(ms, u"reserveobject");
  // The reserve data follows the object in the same stream, so the two reads must keep this order.
  if (!o || !o->LoadReserveFromBinary(ms)) throw EKinetraError(u"LoadUndoData : ReserveObject data is broken.");
  return o;
}

// The animation keeps the block's bytes (shared) as its image, so the next
// snapshot finds the block again without saving the animation.
void LoadAnimation(TKinetraAnimation& a, TMemoryBlockData* b, TUndoImageCache* cache) {
  if (!a.LoadUndoImage(b->Shared()))
    throw EKinetraError(u"LoadUndoData : Animationset data is broken.");
  // Remembered after a successful load, so the table does not pair the animation with bytes it
  // failed to take.
  if (cache) cache->Remember(a, b);
}

// Whether the animation's current record is the block's: by pointer through
// the cache (no bytes read), else by the bytes.
bool AnimationHolds(TKinetraAnimation& a, const TMemoryBlockData* b, TUndoImageCache* cache) {
  if (!cache) return SameBytes(b, a.UndoData());
  TMemoryBlockData* cur = cache->Block(a);
  bool same = cur == b;
  // Block added a reference for this comparison; the table still holds its own.
  cur->Release();
  return same;
}

}  // namespace

// The result tells whether an object or animation was loaded or replaced. A change at rig level
// alone returns false.
bool LoadUndoData(TKinetra& rig, const TProjectFileUndoData& entry, TUndoImageCache* cache) {
  if (entry.Global && !SameBytes(entry.Global, rig.UndoData())) {
    TMemoryStream ms = StreamOf(entry.Global);
    rig.LoadFromBinary(ms, true);
  }
  bool rebuilt = false;
  auto& objects = rig.ObjectList();
  if (entry.ReserveObjectCount() == rig.ObjectCount()) {
    for (size_t i = 0; i < objects.size(); ++i)
      if (!SameBytes(entry.ReserveObjects[i], objects[i]->ReserveUndoData())) {
        // A differing object is replaced by a new one, so pointers to the former object end here.
        // Animations below are loaded in place and keep their address when the count matches.
        objects[i] = ReserveObjectFrom(entry.ReserveObjects[i]);
        rebuilt = true;
      }
  } else {
    // The new list is completed before it replaces the rig's, so a broken record throws while the
    // present objects are still in place.
    TKinetraObjectList list;
    for (const TMemoryBlockData* b : entry.ReserveObjects) list.push_back(ReserveObjectFrom(b));
    objects = std::move(list);
    rebuilt = true;
  }
  auto& animations = rig.AnimationList();
  if (entry.DataCount() == rig.AnimationCount()) {
    for (size_t i = 0; i < animations.size(); ++i)
      if (!AnimationHolds(*animations[i], entry.Data[i], cache)) {
        LoadAnimation(*animations[i], entry.Data[i], cache);
        rebuilt = true;
      }
  } else {
    TKinetraAnimationList list;
    for (TMemoryBlockData* b : entry.Data) {
      // Each animation is allocated before loading because the cache records its address, which
      // stays the same when the list grows or is moved.
      list.push_back(std::make_unique<TKinetraAnimation>());
      LoadAnimation(*list.back(), b, cache);
    }
    animations = std::move(list);
    rebuilt = true;
  }
  return rebuilt;
}
