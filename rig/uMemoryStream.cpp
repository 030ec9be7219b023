#include "uMemoryStream.h"

#include <algorithm>
#include <cstring>

TMemoryStream::TMemoryStream(const void* data, size_t size)
    : fData(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size), fSize(size) {}

void TMemoryStream::Grow(size_t size) {
  // Doubling keeps a record written a few bytes at a time linear overall; a
  // gap left by a seek past the end reads as zeros.
  if (size > fData.size()) fData.resize(std::max<size_t>({size, fData.size() * 2, 256}));
  if (fPosition > fSize) std::memset(fData.data() + fSize, 0, fPosition - fSize);
  fSize = size;
}

void TMemoryStream::Clear() {
  fSize = 0;
  fPosition = 0;
}

void TMemoryStream::SetBytes(std::vector<uint8_t> bytes) {
  fData = std::move(bytes);
  fSize = fData.size();
  fPosition = 0;
}

bool TMemoryStream::LoadFromFile(const std::string& path, std::string& reason,
                                 const TReadOptions& options) {
  std::vector<uint8_t> bytes;
  const TFileResult r = ReadWholeFile(path, bytes, options);
  if (!r) {
    reason = r.reason;
    return false;
  }
  SetBytes(std::move(bytes));
  return true;
}

bool TMemoryStream::SaveToFile(const std::string& path, std::string& reason) const {
  const TFileResult r = WriteFileAtomically(path, fData.data(), fSize);
  reason = r.reason;
  return r.ok();
}
