// The key pool: keys are many small objects made and freed in bursts by
// loads, undo and edits; they come from size-class slabs with per-thread batches.
#include "Kinetra.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <sys/mman.h>

// ================================================================ key storage

namespace TKinetraKeyPool {
namespace {

constexpr size_t kGranule = 8;
constexpr size_t kClasses = kMaxBlock / kGranule;
// Blocks a thread takes from or gives back to the shared slabs at a time; it
// holds at most two batches of each size between those trips.
constexpr uint32_t kBatch = 32;
constexpr size_t kHeaderBytes = 64;

struct Block {
  Block* next;
};

// A slab's header sits at its start; slabs are aligned to their size, so a
// block finds its slab by masking its address.
struct Slab {
  Slab* prev;
  Slab* next;
  Block* free;  // blocks given back
  char* bump;   // start of the room never handed out
  uint32_t used;
  uint32_t blockSize;
  uint32_t cls;
  bool listed;  // in its class's list of slabs with room
};
static_assert(sizeof(Slab) <= kHeaderBytes);

struct Shared {
  std::mutex lock;
  Slab* withRoom[kClasses] = {};
  Slab* empty = nullptr;  // singly linked through next
  size_t slabs = 0;
  size_t emptySlabs = 0;
  size_t blocks = 0;
};

// Never destroyed: keys may be freed by static destructors after everything else.
Shared& TheShared() {
  static Shared* shared = new Shared;
  return *shared;
}

Slab* SlabOf(void* p) { return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~(kSlabBytes - 1)); }

void Link(Shared& sh, Slab* s) {
  s->prev = nullptr;
  s->next = sh.withRoom[s->cls];
  if (s->next) s->next->prev = s;
  sh.withRoom[s->cls] = s;
  s->listed = true;
}

void Unlink(Shared& sh, Slab* s) {
  if (s->prev)
    s->prev->next = s->next;
  else
    sh.withRoom[s->cls] = s->next;
  if (s->next) s->next->prev = s->prev;
  s->listed = false;
}

Slab* NewSlab(Shared& sh, uint32_t cls) {
  Slab* s = sh.empty;
  if (s) {
    sh.empty = s->next;
    --sh.emptySlabs;
  } else {
    s = static_cast<Slab*>(std::aligned_alloc(kSlabBytes, kSlabBytes));
    if (!s) return nullptr;
#ifdef MADV_HUGEPAGE
    // One fault per slab instead of one per page when the system allows it.
    ::madvise(s, kSlabBytes, MADV_HUGEPAGE);
#endif
    ++sh.slabs;
  }
  s->free = nullptr;
  s->bump = reinterpret_cast<char*>(s) + kHeaderBytes;
  s->used = 0;
  s->blockSize = static_cast<uint32_t>((cls + 1) * kGranule);
  s->cls = cls;
  Link(sh, s);
  return s;
}

// Up to n blocks of class cls, chained; fewer only when the system has no memory.
Block* Take(Shared& sh, uint32_t cls, uint32_t n, uint32_t& got) {
  Block* chain = nullptr;
  got = 0;
  while (got < n) {
    Slab* s = sh.withRoom[cls];
    if (!s && !(s = NewSlab(sh, cls))) break;
    char* end = reinterpret_cast<char*>(s) + kSlabBytes;
    for (; got < n; ++got) {
      Block* b = s->free;
      if (b) {
        s->free = b->next;
      } else if (s->bump + s->blockSize <= end) {
        b = reinterpret_cast<Block*>(s->bump);
        s->bump += s->blockSize;
      } else {
        break;
      }
      ++s->used;
      b->next = chain;
      chain = b;
    }
    if (!s->free && s->bump + s->blockSize > end) Unlink(sh, s);
  }
  sh.blocks += got;
  return chain;
}

void Give(Shared& sh, Block* b) {
  Slab* s = SlabOf(b);
  b->next = s->free;
  s->free = b;
  --sh.blocks;
  if (--s->used > 0) {
    if (!s->listed) Link(sh, s);
    return;
  }
  if (s->listed) Unlink(sh, s);
  if ((sh.emptySlabs + 1) * kSlabBytes <= kRetainedBytes) {
    s->next = sh.empty;
    sh.empty = s;
    ++sh.emptySlabs;
  } else {
    std::free(s);
    --sh.slabs;
  }
}

// Each thread's batches. Trivially destructible, so it stays usable after the
// thread's flush below has run (late frees then go straight to the slabs).
struct ThreadBlocks {
  Block* head[kClasses];
  uint32_t count[kClasses];
  bool armed;
  bool closed;
};
thread_local constinit ThreadBlocks tBlocks{};

void GiveBack(ThreadBlocks& t, uint32_t cls, uint32_t n) {
  Shared& sh = TheShared();
  std::lock_guard<std::mutex> guard(sh.lock);
  for (; n > 0 && t.head[cls]; --n) {
    Block* b = t.head[cls];
    t.head[cls] = b->next;
    --t.count[cls];
    Give(sh, b);
  }
}

// Gives a thread's batches back when the thread ends.
struct ThreadFlush {
  bool armed = false;
  ~ThreadFlush() {
    for (uint32_t cls = 0; cls < kClasses; ++cls) GiveBack(tBlocks, cls, UINT32_MAX);
    tBlocks.closed = true;
  }
};
thread_local ThreadFlush tFlush;

void Arm(ThreadBlocks& t) {
  tFlush.armed = true;
  t.armed = true;
}

}  // namespace

void* Allocate(size_t size) {
  if (size == 0 || size > kMaxBlock) return ::operator new(size);
  auto cls = static_cast<uint32_t>((size - 1) / kGranule);
  ThreadBlocks& t = tBlocks;
  if (!t.head[cls]) {
    if (!t.armed && !t.closed) Arm(t);
    Shared& sh = TheShared();
    std::lock_guard<std::mutex> guard(sh.lock);
    uint32_t got;
    t.head[cls] = Take(sh, cls, t.closed ? 1 : kBatch, got);
    t.count[cls] = got;
    if (!got) throw std::bad_alloc();
  }
  Block* b = t.head[cls];
  t.head[cls] = b->next;
  --t.count[cls];
  return b;
}

void Release(void* p, size_t size) {
  if (!p) return;
  if (size == 0 || size > kMaxBlock) {
    ::operator delete(p);
    return;
  }
  auto cls = static_cast<uint32_t>((size - 1) / kGranule);
  ThreadBlocks& t = tBlocks;
  if (!t.armed && !t.closed) Arm(t);
  auto* b = static_cast<Block*>(p);
  b->next = t.head[cls];
  t.head[cls] = b;
  if (++t.count[cls] > (t.closed ? 0 : 2 * kBatch)) GiveBack(t, cls, t.closed ? 1 : kBatch);
}

void Trim() {
  Shared& sh = TheShared();
  std::lock_guard<std::mutex> guard(sh.lock);
  while (Slab* s = sh.empty) {
    sh.empty = s->next;
    std::free(s);
    --sh.slabs;
  }
  sh.emptySlabs = 0;
}

TStats Stats() {
  Shared& sh = TheShared();
  std::lock_guard<std::mutex> guard(sh.lock);
  return {sh.slabs, sh.emptySlabs, sh.blocks};
}

}  // namespace TKinetraKeyPool

static_assert(alignof(TKinetraAnimBlend4Key) <= 8 && alignof(TKinetraSeekBlend4Key) <= 8 &&
                  alignof(TKinetraTransformKey) <= 8 && alignof(TKinetraEventKey) <= 8 &&
                  alignof(TKinetraPhysicsForceKey) <= 8,
              "pool blocks are aligned to 8 bytes");

// Plain new and delete under AddressSanitizer, which then still sees a key
// used after it was freed; the pool would hand the block out again unchecked.
void* TKinetraKey::operator new(size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  return ::operator new(size);
#else
  return TKinetraKeyPool::Allocate(size);
#endif
}

void TKinetraKey::operator delete(void* p, size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  ::operator delete(p, size);
#else
  TKinetraKeyPool::Release(p, size);
#endif
}
