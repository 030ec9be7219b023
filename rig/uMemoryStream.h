// A growable in-memory byte stream with one read/write position: every binary
// record of the rig (files, undo images, runtime snapshots) passes through it.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "uFileIO.h"

class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : fData(std::move(bytes)), fSize(fData.size()) {}
  TMemoryStream(const void* data, size_t size);

  size_t Size() const { return fSize; }
  // The position may stand past the end (a seek there is allowed); reads then
  // deliver nothing and writes fill the gap with zeros.
  size_t Position() const { return fPosition; }
  void Seek(size_t position) { fPosition = position; }

  // Copies up to `size` bytes from the position; answers how many it copied.
  // Both are inline: every primitive of a rig file passes through them.
  size_t Read(void* buffer, size_t size) {
    if (fPosition >= fSize) return 0;
    size_t n = std::min(size, fSize - fPosition);
    std::memcpy(buffer, fData.data() + fPosition, n);
    fPosition += n;
    return n;
  }
  void Write(const void* buffer, size_t size) {
    if (size == 0) return;
    std::memcpy(Extend(size), buffer, size);
  }
  // Room for exactly `size` bytes at the position, which moves past them: a
  // record of fixed size is written field by field into it with one check.
  uint8_t* Extend(size_t size) {
    size_t end = fPosition + size;
    if (end > fSize) {
      if (end > fData.size() || fPosition > fSize)
        Grow(end);
      else
        fSize = end;
    }
    uint8_t* p = fData.data() + fPosition;
    fPosition = end;
    return p;
  }
  // The next `size` bytes when that many remain, else null; the position
  // stays. Record readers take a run of fixed-size fields from it with one
  // length check, then move the position past what they used.
  const uint8_t* Peek(size_t size) const {
    if (fPosition > fSize || fSize - fPosition < size) return nullptr;
    return fData.data() + fPosition;
  }
  size_t Remaining() const { return fPosition < fSize ? fSize - fPosition : 0; }
  size_t Capacity() const { return fData.size(); }
  // Makes room for `size` bytes in all, so that writing up to there never moves the buffer.
  void Reserve(size_t size) {
    if (size > fData.size()) fData.resize(size);
  }
  // Appends the whole content of another stream at the position.
  void WriteStream(const TMemoryStream& other) { Write(other.Data(), other.Size()); }

  // Empties the stream; the buffer is kept for the next record.
  void Clear();
  const uint8_t* Data() const { return fData.data(); }
  std::vector<uint8_t> Bytes() const { return {fData.begin(), fData.begin() + fSize}; }
  void SetBytes(std::vector<uint8_t> bytes);

  // Whole-file load and save (ReadWholeFile and WriteFileAtomically): the old
  // file stays whole when saving fails. On failure `reason` carries the
  // system's explanation.
  bool LoadFromFile(const std::string& path, std::string& reason, const TReadOptions& options = {});
  bool SaveToFile(const std::string& path, std::string& reason) const;

 private:
  // The buffer runs ahead of the content: fSize bytes of it are the stream.
  std::vector<uint8_t> fData;
  size_t fSize = 0;
  size_t fPosition = 0;

  void Grow(size_t size);
};
