#include "uFileIO.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- reading ----------------------------------------------------------------------

std::string SizeText(uint64_t n) { return std::to_string(n) + " bytes"; }

template <class Bytes>
TFileResult ReadInto(const std::string& path, Bytes& bytes, const TReadOptions& options) {
  bytes.clear();
  TFileResult r{path, {}};
  // Non-blocking, so that opening a pipe without a writer does not hang; the
  // flag means nothing for the regular files that are read below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    r.reason = std::strerror(errno);
    return r;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    r.reason = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    r.reason = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    r.reason = "not a regular file";
  } else if (uint64_t(st.st_size) > options.limit) {
    r.reason = "file too large (" + SizeText(uint64_t(st.st_size)) + "; at most " +
               SizeText(options.limit) + " are read)";
  }
  if (!r.ok()) {
    ::close(fd);
    return r;
  }
  try {
    // One byte more than the size told, to see a file that grew meanwhile; with
    // a magic, only its room until it is known to match.
    const uint64_t expected = uint64_t(st.st_size) + 1;
    const size_t magic = options.magic.size();
    bytes.resize(size_t(magic ? std::min<uint64_t>(magic, expected) : expected));
    size_t done = 0;
    for (;;) {
      if (done == bytes.size()) {
        if (done > options.limit) break;
        bytes.resize(size_t(std::min<uint64_t>(options.limit + 1, std::max<uint64_t>(expected, done * 2 + 4096))));
      }
      // The magic is read first on its own, so that a file that does not start
      // with it costs no more than that.
      const size_t room = bytes.size() - done;
      const size_t want = done < magic ? std::min(magic - done, room) : room;
      const ssize_t n = ::read(fd, reinterpret_cast<char*>(bytes.data()) + done, want);
      if (n < 0) {
        if (errno == EINTR) continue;
        r.reason = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      done += size_t(n);
      if (done == magic &&
          std::memcmp(bytes.data(), options.magic.data(), magic) != 0)
        break;
    }
    if (r.ok() && done > options.limit)
      r.reason = "file too large (more than " + SizeText(options.limit) + ")";
    bytes.resize(r.ok() ? done : 0);
  } catch (const std::bad_alloc&) {
    bytes = Bytes();
    r.reason = "not enough memory to read the file";
  }
  ::close(fd);
  return r;
}

// ---- temporary files removed on signals -------------------------------------------

// The handler may only read these: a slot's path is written before `used` is
// set and cleared after it is reset.
constexpr int kSlots = 16;
char g_tempPaths[kSlots][PATH_MAX];
volatile std::sig_atomic_t g_used[kSlots];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kSignals)];
volatile std::sig_atomic_t g_installed = 0;
std::mutex g_slotMutex;
// Deferrals alive, and the signal that came during one.
int g_deferrals = 0;
volatile std::sig_atomic_t g_deferring = 0;
volatile std::sig_atomic_t g_pending = 0;

extern "C" void RemoveTempFilesAndStop(int sig) {
  if (g_deferring) {
    g_pending = sig;
    return;
  }
  for (int i = 0; i < kSlots; ++i)
    if (g_used[i]) ::unlink(g_tempPaths[i]);
  // Whatever was in place before decides what the signal does now; raised here,
  // it arrives as soon as this handler returns.
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  g_installed = 0;
  ::raise(sig);
}

void InstallHandlers() {
  if (g_installed) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction sa {};
    sa.sa_handler = RemoveTempFilesAndStop;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    ::sigaction(kSignals[i], nullptr, &g_previous[i]);
    // A signal the program ignores (nohup) stays ignored.
    if (g_previous[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &sa, nullptr);
  }
  g_installed = 1;
}

int TakeSlot(const std::string& temp) {
  if (temp.size() >= PATH_MAX) return -1;
  std::lock_guard lock(g_slotMutex);
  InstallHandlers();
  for (int i = 0; i < kSlots; ++i)
    if (!g_used[i]) {
      std::memcpy(g_tempPaths[i], temp.c_str(), temp.size() + 1);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      g_used[i] = 1;
      return i;
    }
  return -1;  // more files at once than slots: still written, only not guarded
}

void ReleaseSlot(int slot) {
  if (slot < 0) return;
  std::lock_guard lock(g_slotMutex);
  g_used[slot] = 0;
}

// ---- paths --------------------------------------------------------------------------

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at (PATH itself when it is none).
bool FollowLinks(const std::string& path, std::string& target, int& err) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), buf, sizeof buf - 1);
    if (n < 0) {
      err = errno;
      return false;
    }
    const std::string link(buf, size_t(n));
    target = !link.empty() && link[0] == '/' ? link : Folder(target) + "/" + link;
  }
  err = ELOOP;
  return false;
}

// Six characters of a name nobody else is likely to pick at the same moment.
std::string TempSuffix() {
  static std::atomic<uint64_t> counter{0};
  uint64_t x = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (uint64_t(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(6, 'a');
  for (char& c : s) {
    c = kChars[x % 36];
    x /= 36;
  }
  return s;
}

}  // namespace

TSignalDeferral::TSignalDeferral() {
  std::lock_guard lock(g_slotMutex);
  InstallHandlers();
  ++g_deferrals;
  g_deferring = 1;
}

TSignalDeferral::~TSignalDeferral() {
  int sig = 0;
  {
    std::lock_guard lock(g_slotMutex);
    if (--g_deferrals > 0) return;
    g_deferring = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    sig = g_pending;
    g_pending = 0;
  }
  if (sig) ::raise(sig);
}

std::string ResolveLinks(const std::string& path) {
  std::string target;
  int err = 0;
  return FollowLinks(path, target, err) ? target : path;
}

TFileResult ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes,
                          const TReadOptions& options) {
  return ReadInto(path, bytes, options);
}

TFileResult ReadWholeFile(const std::string& path, std::string& bytes, const TReadOptions& options) {
  return ReadInto(path, bytes, options);
}

// ---- atomic replace ---------------------------------------------------------------

TFileResult TAtomicFile::Fail(int err) {
  TFileResult r{fPath, std::strerror(err)};
  Discard();
  return r;
}

TFileResult TAtomicFile::Open(const std::string& path) {
  Discard();
  fPath = path;
  int err = 0;
  if (!FollowLinks(path, fTarget, err)) return Fail(err);
  mode_t keep = 0;
  bool exists = false;
  struct stat st;
  if (::stat(fTarget.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
    if (!S_ISREG(st.st_mode)) return {fPath, "not a regular file"};
    exists = true;
    keep = st.st_mode & 07777;
  }
  const std::string folder = Folder(fTarget);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = folder + "/.kt" + TempSuffix();
    // Guarded before it exists, so that no moment leaves it unguarded.
    fSlot = TakeSlot(temp);
    // 0666 under the umask: the mode a new document gets from any editor.
    fFd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fFd >= 0) {
      fTemp = std::move(temp);
      break;
    }
    err = errno;
    ReleaseSlot(fSlot);
    fSlot = -1;
    if (err != EEXIST) return Fail(err);
  }
  if (fFd < 0) return Fail(EEXIST);
  if (exists && ::fchmod(fFd, keep) != 0) return Fail(errno);
  return {fPath, {}};
}

TFileResult TAtomicFile::Write(const void* data, size_t size) {
  if (fFd < 0) return {fPath, std::strerror(EBADF)};
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fFd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    p += n;
    size -= size_t(n);
  }
  return {fPath, {}};
}

TFileResult TAtomicFile::Commit() {
  if (fFd < 0) return {fPath, std::strerror(EBADF)};
  if (::fsync(fFd) != 0) return Fail(errno);
  const int fd = fFd;
  fFd = -1;
  if (::close(fd) != 0) return Fail(errno);
  if (std::rename(fTemp.c_str(), fTarget.c_str()) != 0) return Fail(errno);
  ReleaseSlot(fSlot);
  fSlot = -1;
  fTemp.clear();
  // The rename itself reaches the disk with the folder's entry; a failure here
  // changes nothing about which file PATH is.
  const int dir = ::open(Folder(fTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {fPath, {}};
}

void TAtomicFile::Discard() {
  if (fFd >= 0) ::close(fFd);
  fFd = -1;
  if (!fTemp.empty()) ::unlink(fTemp.c_str());
  fTemp.clear();
  ReleaseSlot(fSlot);
  fSlot = -1;
}

TFileResult WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  TAtomicFile file;
  if (TFileResult r = file.Open(path); !r) return r;
  if (TFileResult r = file.Write(data, size); !r) return r;
  return file.Commit();
}
