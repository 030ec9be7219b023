// A growable in-memory byte stream with one read/write position: every binary
// record of the rig (files, undo images, runtime snapshots) passes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : fData(std::move(bytes)) {}
  TMemoryStream(const void* data, size_t size);

  size_t Size() const { return fData.size(); }
  // The position may stand past the end (a seek there is allowed); reads then
  // deliver nothing and writes fill the gap with zeros.
  size_t Position() const { return fPosition; }
  void Seek(size_t position) { fPosition = position; }

  // Copies up to `size` bytes from the position; answers how many it copied.
  size_t Read(void* buffer, size_t size);
  void Write(const void* buffer, size_t size);
  // Appends the whole content of another stream at the position.
  void WriteStream(const TMemoryStream& other) { Write(other.Data(), other.Size()); }

  void Clear();
  const uint8_t* Data() const { return fData.data(); }
  const std::vector<uint8_t>& Bytes() const { return fData; }
  void SetBytes(std::vector<uint8_t> bytes);

  // Whole-file load and save. Saving writes a temporary file next to the
  // target and renames it over the target, so the old file stays whole when
  // anything fails. On failure `reason` carries the system's explanation.
  bool LoadFromFile(const std::string& path, std::string& reason);
  bool SaveToFile(const std::string& path, std::string& reason) const;

 private:
  std::vector<uint8_t> fData;
  size_t fPosition = 0;
};
