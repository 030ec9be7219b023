// A fixed-size array that starts zero, taken zero from the allocator (calloc):
// large ones come as fresh anonymous pages, which read as zero and cost memory
// and time only once written. A std::vector would write every element first.
#pragma once

#include <cstddef>
#include <cstdlib>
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
    void* p = std::calloc(n, sizeof(T));
    if (!p) throw std::bad_alloc();
    fData.reset(static_cast<T*>(p));
    fSize = n;
  }

  T* data() { return fData.get(); }
  const T* data() const { return fData.get(); }
  size_t size() const { return fSize; }
  T& operator[](size_t i) { return fData.get()[i]; }
  const T& operator[](size_t i) const { return fData.get()[i]; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T[], Free> fData;
  size_t fSize = 0;
};
