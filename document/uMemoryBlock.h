// The content-addressed pool behind the undo store: identical byte records are
// kept once and counted by reference, so snapshots that share records share
// memory and compare by pointer.
#pragma once

#include "uBinaryTree.h"
#include "uSharedBytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TMemoryBlockData;
using TMemoryBlockOnDestroy = std::function<void(TMemoryBlockData& block)>;

// The add-xor hash over little-endian 32-bit words that indexes the pool.
uint32_t MemoryBlockHash(const void* sptr, size_t size);

class TMemoryBlockData {
 public:
  TMemoryBlockData() = default;
  TMemoryBlockData(const TMemoryBlockData&) = delete;
  TMemoryBlockData& operator=(const TMemoryBlockData&) = delete;

  int Reference() const { return FRef; }
  const std::vector<uint8_t>& Data() const { return *FData; }
  // The same bytes, for holders that keep them beyond the block's life.
  TSharedBytes Shared() const { return TSharedBytes(FData); }
  uint32_t Hash() const { return FHash; }
  TMemoryBlockOnDestroy OnDestroy;

  void SetData(const void* sptr, size_t size);
  bool Compare(const void* sptr, size_t size) const;
  void AddRef() { ++FRef; }
  // True when this was the last reference: OnDestroy has run and the block is gone.
  bool Release();

 private:
  ~TMemoryBlockData() = default;
  int FRef = 0;
  // Never changed once set: restored rig images share it.
  std::shared_ptr<const std::vector<uint8_t>> FData = std::make_shared<const std::vector<uint8_t>>();
  uint32_t FHash = 0;
};

class TMemoryBlockPool {
 public:
  TMemoryBlockPool() = default;
  // Blocks still referenced are reported as a warning and freed.
  ~TMemoryBlockPool();
  TMemoryBlockPool(const TMemoryBlockPool&) = delete;
  TMemoryBlockPool& operator=(const TMemoryBlockPool&) = delete;

  // The block holding exactly these bytes; with AddRef a new one is made when
  // none exists and the answer carries one more reference. Without AddRef an
  // unknown record answers null.
  TMemoryBlockData* GetBlock(const void* sptr, size_t size, bool AddRef);
  // Live blocks.
  int Counter() const { return FCounter; }
  // Bytes held by the live blocks.
  size_t DataBytes() const { return FBytes; }

 private:
  void OnDestroyCallback(TMemoryBlockData& block);

  TMiscBinaryTree FBlocks;
  int FCounter = 0;
  size_t FBytes = 0;
};
