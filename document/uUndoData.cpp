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
std::unique_ptr<TKinetraAnimation> AnimationFrom(TMemoryBlockData* b) {
  auto a = std::make_unique<TKinetraAnimation>();
  if (!a->LoadUndoImage(b->Shared())) throw EKinetraError(u"LoadUndoData : Animationset data is broken.");
  return a;
}

// Reloads the animations at `changed` in place from their entry blocks. When one
// does not load, those already reloaded and the broken one go back to `current`
// (the records they held) and the error is raised.
void ReloadAnimations(TKinetraAnimationList& list, const std::vector<size_t>& changed,
                      const std::vector<TMemoryBlockData*>& entry, const std::vector<TMemoryBlockData*>& current,
                      TUndoImageCache* cache) {
  for (size_t n = 0; n < changed.size(); ++n) {
    TKinetraAnimation& a = *list[changed[n]];
    if (a.LoadUndoImage(entry[changed[n]]->Shared())) {
      if (cache) cache->Remember(a, entry[changed[n]]);
      continue;
    }
    for (size_t back = 0; back <= n; ++back) {
      TKinetraAnimation& b = *list[changed[back]];
      if (b.LoadUndoImage(current[back]->Shared()) && cache) cache->Remember(b, current[back]);
    }
    throw EKinetraError(u"LoadUndoData : Animationset data is broken.");
  }
}

}  // namespace

bool LoadUndoData(TKinetra& rig, const TProjectFileUndoData& entry, TUndoImageCache* cache) {
  // Every record is read (or reloaded with a way back) before anything else is
  // replaced, so a record that does not load leaves the rig as it was.
  std::unique_ptr<TKinetra> global;
  if (entry.Global && !SameBytes(entry.Global, rig.UndoData())) {
    global = std::make_unique<TKinetra>();
    TMemoryStream ms = StreamOf(entry.Global);
    if (!global->LoadFromBinary(ms, true)) throw EKinetraError(u"LoadUndoData : Global data is broken.");
  }
  auto& objects = rig.ObjectList();
  const bool newObjects = entry.ReserveObjectCount() != rig.ObjectCount();
  std::vector<std::unique_ptr<TKinetraObject>> read(entry.ReserveObjects.size());
  for (size_t i = 0; i < read.size(); ++i)
    if (newObjects || !SameBytes(entry.ReserveObjects[i], objects[i]->ReserveUndoData()))
      read[i] = ReserveObjectFrom(entry.ReserveObjects[i]);

  auto& animations = rig.AnimationList();
  TKinetraAnimationList rebuilt;
  std::vector<size_t> changed;
  if (entry.DataCount() != rig.AnimationCount()) {
    for (TMemoryBlockData* b : entry.Data) rebuilt.push_back(AnimationFrom(b));
  } else {
    // The records the changed animations hold now: the way back when one does not load.
    std::vector<TMemoryBlockData*> current;
    for (size_t i = 0; i < animations.size(); ++i) {
      TMemoryBlockData* cur = cache ? cache->Block(*animations[i]) : BlockOf(entry.Pool(), animations[i]->UndoData());
      if (cur != entry.Data[i]) {
        changed.push_back(i);
        current.push_back(cur);
      } else {
        cur->Release();
      }
    }
    try {
      ReloadAnimations(animations, changed, entry.Data, current, cache);
    } catch (...) {
      for (TMemoryBlockData* b : current) b->Release();
      throw;
    }
    for (TMemoryBlockData* b : current) b->Release();
  }

  if (global) {
    rig.SetFramerate(global->Framerate());
    rig.Offset = global->Offset;
    rig.Size = global->Size;
    rig.UserMemo() = global->UserMemo();
    rig.Change();
  }
  bool replaced = !changed.empty();
  if (newObjects) objects.clear();
  objects.resize(read.size());
  for (size_t i = 0; i < read.size(); ++i)
    if (read[i]) {
      objects[i] = std::move(read[i]);
      replaced = true;
    }
  if (entry.DataCount() != rig.AnimationCount()) {
    animations = std::move(rebuilt);
    if (cache) {
      for (size_t i = 0; i < animations.size(); ++i) cache->Remember(*animations[i], entry.Data[i]);
      cache->Keep(rig);
    }
    replaced = true;
  }
  return replaced;
}

void RebaseUndoData(TSingleUndo& undo, TMemoryBlockPool& pool, const std::u16string& oldpath,
                    const std::u16string& newpath) {
  // Entries share most of their blocks; each is rewritten once. The table
  // holds a reference to each old and each new block until the end, so no
  // block is freed (and its address taken by another) while it is in use.
  std::unordered_map<TMemoryBlockData*, TMemoryBlockData*> rebased;
  const auto rebase = [&](TMemoryBlockData* b) {
    auto [it, added] = rebased.emplace(b, b);
    if (added) {
      b->AddRef();
      try {
        auto o = ReserveObjectFrom(b);
        o->ChangeBasePath(oldpath, newpath);
        it->second = BlockOf(pool, o->ReserveUndoData());
        if (it->second == b) b->Release();
      } catch (const EKinetraError&) {
        // A record that does not read stays as it is; restoring it reports that.
      }
    }
    return it->second;
  };
  for (int i = 0; i < undo.Count(); ++i) {
    auto* entry = dynamic_cast<TProjectFileUndoData*>(undo.Item(i));
    if (!entry) continue;
    for (TMemoryBlockData*& b : entry->ReserveObjects) {
      TMemoryBlockData* nb = rebase(b);
      if (nb == b) continue;
      nb->AddRef();
      b->Release();
      b = nb;
    }
  }
  for (auto& [old, b] : rebased) {
    if (b != old) b->Release();
    old->Release();
  }
}
