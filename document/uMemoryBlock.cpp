/*
 * Stores equal byte records once and counts their users. GetBlock hashes a record, walks the tree
 * nodes with that hash and compares bytes, then shares the match or makes a new block. The Release
 * that drops the last reference calls back into the pool, which unlinks the block before it is
 * freed.
 */
#include "uMemoryBlock.h"

#include "KinetraMisc.h"
#include "uHost.h"
#include "uUtf.h"

#include <cstring>
#include <string>

// The sum ignores the order of words, so different records can share a hash and GetBlock must
// compare bytes too. Bytes after the last full word are mixed singly: a lone byte 1 adds (1 >> 3)
// ^ (1 << 3) = 8.
uint32_t MemoryBlockHash(const void* sptr, size_t size) {
  const auto* p = static_cast<const uint8_t*>(sptr);
  uint32_t h = 250815574u;
  size_t words = size / 4;
  for (size_t i = 0; i < words; ++i, p += 4) {
    uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    h += (w >> 3) ^ (w << 3);
  }
  for (size_t i = 0; i < size % 4; ++i) {
    uint32_t b = p[i];
    h += (b >> 3) ^ (b << 3);
  }
  return h;
}

void TMemoryBlockData::SetData(const void* sptr, size_t size) {
  const auto* p = static_cast<const uint8_t*>(sptr);
  // A fresh buffer replaces the old one instead of overwriting it, because Shared may have handed
  // the old one out.
  FData = std::make_shared<const std::vector<uint8_t>>(p, p + size);
  FHash = MemoryBlockHash(sptr, size);
}

bool TMemoryBlockData::Compare(const void* sptr, size_t size) const {
  if (FData->size() != size) return false;
  return size == 0 || std::memcmp(FData->data(), sptr, size) == 0;
}

bool TMemoryBlockData::Release() {
  if (--FRef > 0) return false;
  if (OnDestroy) OnDestroy(*this);
  delete this;
  return true;
}

TMemoryBlockPool::~TMemoryBlockPool() {
  if (FCounter > 0) {
    // Raising from a destructor would end the program; the editor only needs
    // to hear of the leak.
    AddLog(u"TMemoryPool.Destory : Warning! Unreleased block Exists. : " + FromUtf8(std::to_string(FCounter)) + u" blocks",
           lkWarning);
    std::vector<TMemoryBlockData*> left;
    std::vector<TMiscBinaryTreeNode*> stack;
    if (FBlocks.Root()) stack.push_back(FBlocks.Root());
    while (!stack.empty()) {
      TMiscBinaryTreeNode* n = stack.back();
      stack.pop_back();
      left.push_back(static_cast<TMemoryBlockData*>(n->Data));
      if (n->LeftNode) stack.push_back(n->LeftNode);
      if (n->RightNode) stack.push_back(n->RightNode);
    }
    FBlocks.Clear();
    for (TMemoryBlockData* b : left) {
      // The tree is already empty, so the pool's callback would throw here. Without it Release
      // just counts down and frees the block.
      b->OnDestroy = nullptr;
      while (!b->Release()) {
      }
    }
  }
}

TMemoryBlockData* TMemoryBlockPool::GetBlock(const void* sptr, size_t size, bool AddRef) {
  const uint32_t h = MemoryBlockHash(sptr, size);
  for (TMiscBinaryTreeNode* n = FBlocks.Search(FBlocks.Root(), h); n; n = FBlocks.SearchNext(n, h)) {
    auto* b = static_cast<TMemoryBlockData*>(n->Data);
    if (b->Compare(sptr, size)) {
      if (AddRef) b->AddRef();
      return b;
    }
  }
  // A mere lookup must not create a block, since nobody would hold a reference to release it.
  if (!AddRef) return nullptr;
  auto* b = new TMemoryBlockData;
  b->SetData(sptr, size);
  b->AddRef();
  b->OnDestroy = [this](TMemoryBlockData& block) { OnDestroyCallback(block); };
  FBlocks.Add(h, b);
  ++FCounter;
  FBytes += size;
  return b;
}

void TMemoryBlockPool::OnDestroyCallback(TMemoryBlockData& block) {
  for (TMiscBinaryTreeNode* n = FBlocks.Search(FBlocks.Root(), block.Hash()); n;
       n = FBlocks.SearchNext(n, block.Hash())) {
    if (n->Data == &block) {
      // n is freed here, so the walk cannot go on from it. The block itself lives until Release
      // deletes it, so its size can still be read.
      FBlocks.Delete(n);
      --FCounter;
      FBytes -= block.Data().size();
      return;
    }
  }
  throw EKinetraError(u"TMemoryBolockPool.OnDestoryCallback : Error! MemoryBlock not found in this pool.");
}
