#include "uMemoryStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TMemoryStream::TMemoryStream(const void* data, size_t size)
    : fData(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

size_t TMemoryStream::Read(void* buffer, size_t size) {
  if (fPosition >= fData.size()) return 0;
  size_t n = std::min(size, fData.size() - fPosition);
  if (n) std::memcpy(buffer, fData.data() + fPosition, n);
  fPosition += n;
  return n;
}

void TMemoryStream::Write(const void* buffer, size_t size) {
  if (size == 0) return;
  if (fPosition + size > fData.size()) fData.resize(fPosition + size);
  std::memcpy(fData.data() + fPosition, buffer, size);
  fPosition += size;
}

void TMemoryStream::Clear() {
  fData.clear();
  fPosition = 0;
}

void TMemoryStream::SetBytes(std::vector<uint8_t> bytes) {
  fData = std::move(bytes);
  fPosition = 0;
}

bool TMemoryStream::LoadFromFile(const std::string& path, std::string& reason) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    reason = std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  bool failed = std::ferror(f);
  int err = errno;
  std::fclose(f);
  if (failed) {
    reason = err ? std::strerror(err) : "read error";
    return false;
  }
  SetBytes(std::move(bytes));
  return true;
}

bool TMemoryStream::SaveToFile(const std::string& path, std::string& reason) const {
  std::string temp = path + ".tmpXXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  auto fail = [&](int err) {
    reason = std::strerror(err);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  size_t done = 0;
  while (done < fData.size()) {
    ssize_t w = ::write(fd, fData.data() + done, fData.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(w);
  }
  // mkstemp makes the file private; a rig file is an ordinary document.
  ::fchmod(fd, 0644);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}
