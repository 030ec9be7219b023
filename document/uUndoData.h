// The undo store: a linear list of whole-document snapshots. A snapshot is a
// list of references to pool blocks holding the rig's records (the global
// chunk, each rig-level object, each animation), so an edit costs only the
// records it changed and equal snapshots hold the same blocks.
//
// Snapshots take the records through TKinetra::UndoData,
// TKinetraObject::ReserveUndoData and TKinetraAnimation::UndoData only: those
// calls refresh a record exactly when its object was marked changed.
#pragma once

#include "Kinetra.h"
#include "uMemoryBlock.h"

#include <memory>
#include <unordered_map>
#include <vector>

class TSingleUndoObjectBase {
 public:
  virtual ~TSingleUndoObjectBase() = default;
  // True when this entry holds the same state as obj.
  virtual bool Compare(const TSingleUndoObjectBase& obj) const = 0;
  virtual std::unique_ptr<TSingleUndoObjectBase> Replicate() const = 0;
};

class TSingleUndo {
 public:
  int Limit() const { return FLimit; }
  void SetLimit(int v) { FLimit = v < 1 ? 1 : v; }
  // The entry equal to the document's current state, -1 when empty.
  int _Index() const { return FIndex; }
  int Count() const { return static_cast<int>(FUndoData.size()); }
  TSingleUndoObjectBase* Current() const;
  TSingleUndoObjectBase* Item(int i) const { return FUndoData[static_cast<size_t>(i)].get(); }

  void Init() { Clear(); }
  void Clear();
  // Appends after the current entry (cutting the redo branch) unless o equals
  // the current entry; then false and nothing is stored.
  bool Add(std::unique_ptr<TSingleUndoObjectBase> o);
  // The same with a replica of o; the caller keeps o.
  bool AddReplica(const TSingleUndoObjectBase& o);
  // The entry before / after the current one (which it becomes), or null.
  TSingleUndoObjectBase* Undo();
  TSingleUndoObjectBase* Redo();

 private:
  bool Append(const TSingleUndoObjectBase& o, std::unique_ptr<TSingleUndoObjectBase> owned);

  int FLimit = 64;
  int FIndex = -1;
  std::vector<std::unique_ptr<TSingleUndoObjectBase>> FUndoData;
};

// Remembers the block each animation's record went to last time, so that an
// animation not marked changed since is neither serialised nor hashed again.
// It holds one reference per remembered block. The document is the only
// caller of the animations' UndoData, which keeps this table true.
class TUndoImageCache {
 public:
  explicit TUndoImageCache(TMemoryBlockPool& pool) : fPool(pool) {}
  ~TUndoImageCache() { Forget(); }
  TUndoImageCache(const TUndoImageCache&) = delete;
  TUndoImageCache& operator=(const TUndoImageCache&) = delete;

  // The block of the animation's current record, with one reference for the caller.
  TMemoryBlockData* Block(TKinetraAnimation& a);
  // The animation's record is now the block's (it was just restored from it).
  void Remember(const TKinetraAnimation& a, TMemoryBlockData* b);
  // Drops what is remembered of animations no longer in the rig.
  void Keep(const TKinetra& rig);
  void Forget();

 private:
  TMemoryBlockPool& fPool;
  std::unordered_map<const TKinetraAnimation*, TMemoryBlockData*> fBlocks;
};

class TProjectFileUndoData : public TSingleUndoObjectBase {
 public:
  // A snapshot of rig (an empty entry for null). With a cache, unchanged
  // animations take their remembered blocks.
  TProjectFileUndoData(TMemoryBlockPool& pool, TKinetra* rig, TUndoImageCache* cache = nullptr);
  ~TProjectFileUndoData() override;

  bool Compare(const TSingleUndoObjectBase& obj) const override;
  std::unique_ptr<TSingleUndoObjectBase> Replicate() const override;

  TMemoryBlockData* Global = nullptr;
  std::vector<TMemoryBlockData*> ReserveObjects;
  std::vector<TMemoryBlockData*> Data;
  int ReserveObjectCount() const { return static_cast<int>(ReserveObjects.size()); }
  int DataCount() const { return static_cast<int>(Data.size()); }
  TMemoryBlockPool& Pool() const { return fPool; }

 private:
  explicit TProjectFileUndoData(TMemoryBlockPool& pool) : fPool(pool) {}
  TMemoryBlockPool& fPool;
};

// Restores the snapshot into the rig: only the records whose bytes differ are
// read back. True when any object or animation was replaced or reloaded (the
// drawable instances need rebuilding). A record that does not load raises
// EKinetraError before anything is replaced: the rig stays as it was.
bool LoadUndoData(TKinetra& rig, const TProjectFileUndoData& entry, TUndoImageCache* cache = nullptr);

// Every entry's rig-level object records as they read once the rig's folder
// moved from oldpath to newpath (ChangeBasePath), so that undo and redo bring
// back file names that are valid where the rig is now.
void RebaseUndoData(TSingleUndo& undo, TMemoryBlockPool& pool, const std::u16string& oldpath,
                    const std::u16string& newpath);
