#include "uMemoryStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  while (done < fSize) {
    ssize_t w = ::write(fd, fData.data() + done, fSize - done);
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
