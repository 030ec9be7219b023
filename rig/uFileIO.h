// Whole-file reading and atomic replacing: every reader of outside files and
// every writer of documents goes through these two, so that a directory, a
// device, a file that lies about its size or a full disk gives the same clear
// answer everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The outcome of a file operation: `reason` is empty on success, else the
// system's explanation (or ours) for `path`.
struct TFileResult {
  std::string path;
  std::string reason;

  bool ok() const { return reason.empty(); }
  explicit operator bool() const { return ok(); }
  // "PATH: REASON", the form a one-line message uses.
  std::string Message() const { return path + ": " + reason; }
};

// Far above any rig, skeleton, atlas or texture, far below what would exhaust
// memory on a damaged or hostile file.
constexpr uint64_t kReadFileLimit = uint64_t(1) << 29;  // 512 MiB

struct TReadOptions {
  uint64_t limit = kReadFileLimit;
  // When set, reading stops after the first bytes if they differ from these:
  // only those bytes are delivered, so the format's own reader refuses the
  // file without the rest being read.
  std::string_view magic;
};

// Reads the whole regular file PATH into `bytes`. Directories, devices, pipes
// and files over the limit are refused without reading them; links are
// followed. On failure `bytes` is left empty.
TFileResult ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes,
                          const TReadOptions& options = {});
TFileResult ReadWholeFile(const std::string& path, std::string& bytes,
                          const TReadOptions& options = {});

// Replaces PATH with new content so that PATH is either its old self or the
// complete new file: the bytes go to a short-named temporary file in the same
// folder, are flushed to the disk, then renamed over PATH. An existing PATH
// keeps its permission bits (a new one gets the usual ones under the umask);
// when PATH is a symbolic link, the file it points at is replaced and the link
// stays. The temporary file is removed when the write fails, when the object
// is dropped before Commit, and when SIGINT, SIGTERM or SIGHUP ends the
// program meanwhile.
class TAtomicFile {
 public:
  TAtomicFile() = default;
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;
  ~TAtomicFile() { Discard(); }

  // Creates the temporary file for PATH.
  TFileResult Open(const std::string& path);
  TFileResult Write(const void* data, size_t size);
  // Flushes, closes and renames over the target; the object is closed after.
  TFileResult Commit();
  // Drops the temporary file; the target stays as it was.
  void Discard();

  // The file that Commit replaces (PATH, or what PATH links to).
  const std::string& Target() const { return fTarget; }
  // The temporary file while open, else empty.
  const std::string& TempPath() const { return fTemp; }

 private:
  std::string fPath, fTarget, fTemp;
  int fFd = -1;
  int fSlot = -1;

  TFileResult Fail(int err);
};

// While one lives, SIGINT, SIGTERM and SIGHUP wait: a signal that arrives
// meanwhile (on any thread) takes effect when the last one ends, so that a run
// of steps that must not stop half-way finishes first.
class TSignalDeferral {
 public:
  TSignalDeferral();
  ~TSignalDeferral();
  TSignalDeferral(const TSignalDeferral&) = delete;
  TSignalDeferral& operator=(const TSignalDeferral&) = delete;
};

// The file a chain of symbolic links from PATH ends at (PATH itself when it is
// no link or the chain is broken): the file that TAtomicFile replaces.
std::string ResolveLinks(const std::string& path);

// Open, Write and Commit in one step.
TFileResult WriteFileAtomically(const std::string& path, const void* data, size_t size);
inline TFileResult WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteFileAtomically(path, bytes.data(), bytes.size());
}
