// Immutable bytes kept alive by a reference count, seen whole or in part. A
// record read back from the undo pool stays where it is: the rig's cached
// images view it instead of holding copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "uMemoryStream.h"

class TSharedBytes {
 public:
  TSharedBytes() = default;
  explicit TSharedBytes(std::shared_ptr<const std::vector<uint8_t>> owner)
      : fOwner(std::move(owner)), fData(fOwner ? fOwner->data() : nullptr), fSize(fOwner ? fOwner->size() : 0) {}

  const uint8_t* Data() const { return fData; }
  size_t Size() const { return fSize; }
  // Bytes offset .. offset + size of this view (clamped to it), sharing the owner.
  TSharedBytes Part(size_t offset, size_t size) const {
    TSharedBytes r;
    if (offset > fSize) offset = fSize;
    r.fOwner = fOwner;
    r.fData = fData + offset;
    r.fSize = size < fSize - offset ? size : fSize - offset;
    return r;
  }
  void Reset() { *this = TSharedBytes(); }

 private:
  std::shared_ptr<const std::vector<uint8_t>> fOwner;
  const uint8_t* fData = nullptr;
  size_t fSize = 0;
};

// A cached record: bytes written into its own stream, or a view of bytes
// shared with the undo pool after a restore. Readers see one byte run.
class TRecordImage {
 public:
  const uint8_t* Data() const { return fShared ? fView.Data() : fOwn.Data(); }
  size_t Size() const { return fShared ? fView.Size() : fOwn.Size(); }
  std::vector<uint8_t> Bytes() const { return {Data(), Data() + Size()}; }
  // Empties the image and hands out its own stream to write the record into.
  TMemoryStream& Rewrite() {
    if (fShared) {
      fView.Reset();
      fShared = false;
    }
    fOwn.Clear();
    return fOwn;
  }
  // The record is these bytes now; the own stream's buffer is given back.
  void Share(TSharedBytes bytes) {
    fView = std::move(bytes);
    fShared = true;
    fOwn = TMemoryStream();
  }

 private:
  TMemoryStream fOwn;
  TSharedBytes fView;
  bool fShared = false;
};
