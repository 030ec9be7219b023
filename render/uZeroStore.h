// A fixed-size array that starts zero without writing it: the pages inside a
// large block are handed back to the system (MADV_DONTNEED), so they read as
// zero and cost memory and time only once written. A std::vector would write
// every element first. The block itself comes from operator new, so running
// out of memory is the usual std::bad_alloc.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

template <class T>
class TZeroStore {
  static_assert(std::is_trivially_copyable_v<T>, "zero bytes must be a valid T");

 public:
  TZeroStore() = default;
  explicit TZeroStore(size_t n) { Reset(n); }

  // Drops the contents and holds n zero elements.
  void Reset(size_t n) {
    fData.reset();
    fSize = 0;
    if (!n) return;
    fData.reset(static_cast<T*>(::operator new(n * sizeof(T))));
    ZeroFill(fData.get(), n * sizeof(T));
    fSize = n;
  }

  T* data() { return fData.get(); }
  const T* data() const { return fData.get(); }
  size_t size() const { return fSize; }
  T& operator[](size_t i) { return fData.get()[i]; }
  const T& operator[](size_t i) const { return fData.get()[i]; }

 private:
  static void ZeroFill(void* p, size_t bytes) {
    auto* b = static_cast<uint8_t*>(p);
    constexpr size_t kSmall = size_t(64) << 10;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const uintptr_t a = (reinterpret_cast<uintptr_t>(b) + page - 1) / page * page;
    const uintptr_t e = (reinterpret_cast<uintptr_t>(b) + bytes) / page * page;
    // Heap blocks are private anonymous memory: pages given back read as zero.
    if (bytes < kSmall || e <= a ||
        madvise(reinterpret_cast<void*>(a), e - a, MADV_DONTNEED) != 0) {
      std::memset(b, 0, bytes);
      return;
    }
    std::memset(b, 0, a - reinterpret_cast<uintptr_t>(b));
    std::memset(reinterpret_cast<uint8_t*>(e), 0, reinterpret_cast<uintptr_t>(b) + bytes - e);
  }
  struct Delete {
    void operator()(T* p) const { ::operator delete(p); }
  };
  std::unique_ptr<T[], Delete> fData;
  size_t fSize = 0;
};
