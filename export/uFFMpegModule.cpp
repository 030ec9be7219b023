/*
 * Runs ffmpeg as a child process and feeds it frames as BMP images over a loopback TCP connection.
 * Start checks the command, program and port, spawns the child and starts a thread that drains its
 * error output; Connect waits until ffmpeg listens; Send passes frames; Finish closes the stream,
 * waits for the exit and judges the result. Abort may come from another thread, so fKillLock
 * guards the spawning, killing and reaping of the child, while fTailLock guards the error lines
 * shared with the reader. Failures go through Fail, and failed runs remove the output files that
 * Start listed.
 */
#include "uFFMpegModule.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <thread>

#include "uExportRun.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kTailLines = 12;

// The whole text must be a number within 32 bits: "12" gives 12, while "12a" gives the fallback.
// stol throws on empty text and on overflow, and both end in the fallback too.
int ParseInt(const std::string& text, int fallback) {
  try {
    size_t used = 0;
    const long v = std::stol(text, &used);
    if (used != text.size() || v < INT32_MIN || v > INT32_MAX) return fallback;
    return int(v);
  } catch (...) {
    return fallback;
  }
}

// The regular-file test is needed because a directory also passes X_OK. stat follows links, so a
// link to the program counts.
bool Executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Resetting to -1 makes a second call harmless; otherwise it could close an unrelated file that
// was given the same number.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Whether something already listens on (or holds) the port: ffmpeg could not
// bind it, and we would connect to the stranger instead.
bool PortTaken(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  // With this option, connections of an earlier run that linger in TIME_WAIT do not make the port
  // look taken; a listening socket still does.
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Only EADDRINUSE counts as taken. Another bind error, such as a missing right to a low port,
  // says nothing about who holds it.
  const bool taken = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
  ::close(s);
  return taken;
}

// Makes one attempt with a fresh socket and answers -1 when it fails, so Connect can repeat it.
// The caller owns the socket returned.
int ConnectOnce(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

}  // namespace

// A number out of range moves to the nearest limit, so "-5" gives 0; text that is no number gives
// the default.
int FFMpegMarginFromText(const std::string& text) {
  return std::clamp(ParseInt(text, TFFMpegSettings::kDefaultMargin), 0, TFFMpegSettings::kMaxMargin);
}
// Unlike the margin, a port out of range is replaced by the default and not clamped: "70000" gives
// kDefaultPort, not 65535.
int FFMpegPortFromText(const std::string& text) {
  const int port = ParseInt(text, TFFMpegSettings::kDefaultPort);
  return port >= 1 && port <= 65535 ? port : TFFMpegSettings::kDefaultPort;
}
// Line breaks are dropped without a space in their place, so two words split only by a break
// become one.
std::string FFMpegTemplateFromText(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
             text.end());
  return text;
}

bool LoadFFMpegFormatList(const std::string& path, std::vector<TFFMpegFormat>& out,
                          std::string& reason) {
  out.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // A UTF-8 byte order mark can only open the file; left in, it would become part of the first
    // entry's name.
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first '=' splits the line, so the command may hold more of them: "a=-x k=v" gives name
    // "a" and command "-x k=v". Comments, lines without '=' and lines with an empty name are
    // skipped.
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos || eq == 0) continue;
    out.push_back({line.substr(0, eq), line.substr(eq + 1)});
  }
  return true;
}

// Splits at blanks outside double quotes. Quotes may start inside a word and are dropped, so -i "a
// b"c gives "-i" and "a bc", and "" gives an empty argument because the quote alone sets inArg.
// There is no escape for a quote, and an unclosed one runs to the end.
std::vector<std::string> SplitCommandTemplate(const std::string& command) {
  std::vector<std::string> args;
  std::string cur;
  bool inArg = false, quoted = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(cur);
  return args;
}

// Splits before it replaces, so a folder or preset name with blanks stays inside one argument and
// needs no quoting in the template.
std::vector<std::string> BuildFFMpegArguments(const std::string& command,
                                              const TFFMpegPlaceholders& v) {
  std::vector<std::string> args = SplitCommandTemplate(command);
  for (std::string& a : args) {
    a = ReplaceNoCase(a, "{frame}", std::to_string(v.Framerate));
    a = ReplaceNoCase(a, "{totalframe}", std::to_string(v.TotalFrame));
    a = ReplaceNoCase(a, "{port}", std::to_string(v.Port));
    a = ReplaceNoCase(a, "{dir}", v.Dir);
    a = ReplaceNoCase(a, "{presetno}", std::to_string(v.PresetIndex));
    a = ReplaceNoCase(a, "{preset}", ExportNameInFolder(v.PresetName));
  }
  return args;
}

std::string ProgramFolder() {
  char buf[4096];
  // readlink adds no terminating zero, so the length comes from its result. The folder keeps its
  // trailing slash, and callers can append a file name directly.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string p(buf, size_t(n));
  return p.substr(0, p.rfind('/') + 1);
}

// A copy beside the program wins over PATH. Empty PATH entries, which a shell takes as the current
// folder, are skipped; an empty result means nothing was found.
std::string FindFFMpeg() {
  const std::string local = ProgramFolder() + "ffmpeg";
  if (Executable(local)) return local;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string p = dir + "/ffmpeg";
    if (Executable(p)) return p;
  }
  return {};
}

TFFMpegModule::TFFMpegModule(TFFMpegSettings settings) : fSettings(std::move(settings)) {}

// An unfinished child is ended as a cancel, which also removes its outputs. The reader must be
// joined in any case, because destroying a joinable std::thread terminates the process.
TFFMpegModule::~TFFMpegModule() {
  if (fPid > 0 && !fReaped) Finish(true);
  StopReader(false);
  CloseFd(fSocket);
}

// Answers false so that a caller can log, remember the text and return in one statement.
bool TFFMpegModule::Fail(const std::string& text) {
  fLastError = text;
  Log.push_back("error : " + text);
  return false;
}

std::vector<std::string> TFFMpegModule::ErrorTail() const {
  std::lock_guard<std::mutex> lock(fTailLock);
  // Works on a copy taken under the lock, since the reader thread keeps appending. An unfinished
  // last line counts: 30 full lines and a partial one give the last 11 and the partial.
  std::vector<std::string> t = fTail;
  if (!fPartial.empty()) t.push_back(fPartial);
  if (t.size() > kTailLines) t.erase(t.begin(), t.end() - kTailLines);
  return t;
}

std::string TFFMpegModule::TailText() const {
  std::string s;
  for (const std::string& l : ErrorTail()) s += (s.empty() ? "" : " | ") + l;
  return s.empty() ? s : " (ffmpeg: " + s + ")";
}

// Asks without waiting whether the child has ended, and reaps it if so. Without a child the answer
// is true and status stays untouched. On ECHILD there is no status left to collect, so it stays 0.
bool TFFMpegModule::ChildExited(int* status) {
  if (fPid <= 0) return true;
  if (fReaped) {
    if (status) *status = fStatus;
    return true;
  }
  int st = 0;
  // Reaping frees the process id for reuse, so it must not happen between the check and the kill
  // in Abort.
  std::lock_guard<std::mutex> lock(fKillLock);
  const pid_t r = ::waitpid(fPid, &st, WNOHANG);
  if (r == fPid || (r < 0 && errno == ECHILD)) {
    fReaped = true;
    fStatus = st;
    if (status) *status = st;
    return true;
  }
  return false;
}

// Kills the whole process group, then waits until the child is reaped, repeating the wait when a
// signal interrupts it. Does nothing once the child has been reaped.
void TFFMpegModule::Kill() {
  std::lock_guard<std::mutex> lock(fKillLock);
  if (fPid <= 0 || fReaped) return;
  ::kill(-fPid, SIGKILL);
  int st = 0;
  while (::waitpid(fPid, &st, 0) < 0 && errno == EINTR) {
  }
  fReaped = true;
  fStatus = st;
}

void TFFMpegModule::KillGroup() {
  // The group outlives its leader while a child of ffmpeg runs (and holds
  // the error output); its id cannot be reused before the group is empty.
  if (fPid > 0) ::kill(-fPid, SIGKILL);
}

// Only signals the group and leaves reaping to the thread in Connect, SendParts or Finish, which
// then sees the child exit. Start does not clear fAborted, so a later Start is refused as
// cancelled.
void TFFMpegModule::Abort() {
  fAborted = true;
  std::lock_guard<std::mutex> lock(fKillLock);
  if (fPid > 0 && !fReaped) ::kill(-fPid, SIGKILL);
}

void TFFMpegModule::StopReader(bool drain) {
  if (fReader.joinable()) {
    // What ffmpeg wrote last is usually still in the pipe: read it, but never
    // wait on a writer that does not close it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(drain ? fSettings.DrainTimeoutMs : 0);
    while (!fReaderDone && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    fStopReading = true;
    // The reader polls with a 20 ms limit, so it notices the flag soon. The pipe may only be
    // closed after the join, because the thread still reads from it.
    fReader.join();
  }
  CloseFd(fErrPipe);
}

void TFFMpegModule::RemoveOutputs() {
  for (const std::string& f : fOutputs)
    if (::unlink(f.c_str()) == 0) Log.push_back("MovieRendering : removed " + f);
}

bool TFFMpegModule::OutputsChanged() {
  bool changed = false;
  // A missing file has size -1, so its creation counts as a change just like growth. The loop
  // visits the whole list even after a difference, which leaves every stored size current for the
  // next call.
  fOutputSizes.resize(fOutputs.size(), -1);
  for (size_t i = 0; i < fOutputs.size(); ++i) {
    struct stat st {};
    const long long size = ::stat(fOutputs[i].c_str(), &st) == 0 ? (long long)st.st_size : -1;
    changed = changed || size != fOutputSizes[i];
    fOutputSizes[i] = size;
  }
  return changed;
}

bool TFFMpegModule::Run(const TFFMpegPlaceholders& values) { return Start(values) && Connect(); }

// Does its checks before anything is spawned, so that a refusal here leaves no process behind. On
// success the child runs and the reader is active, but frames can only be sent after Connect.
bool TFFMpegModule::Start(const TFFMpegPlaceholders& values) {
  fRunning = false;
  fLastError.clear();
  fArgs = BuildFFMpegArguments(fSettings.Template, values);
  if (fArgs.empty()) return Fail("MovieRendering : ffmpeg bad command.");
  fOutputs.clear();
  fOutputSizes.clear();
  // Only what this run creates may go when it fails: an input in the folder
  // (a sound track) or an older video stays.
  if (!values.Dir.empty())
    for (const std::string& a : fArgs) {
      struct stat st {};
      // Lists arguments that begin with the output folder, go on beyond it and do not exist yet.
      // This has to happen before ffmpeg runs, since afterwards its files could not be told from
      // older ones. lstat makes even a dangling link count as existing.
      if (a.rfind(values.Dir, 0) == 0 && a.size() > values.Dir.size() && ::lstat(a.c_str(), &st) != 0 &&
          errno == ENOENT)
        fOutputs.push_back(a);
    }
  if (fAborted) return Fail("MovieRendering : cancelled");

  const std::string program = fSettings.Program.empty() ? FindFFMpeg() : fSettings.Program;
  if (program.empty() || !Executable(program))
    return Fail("MovieRendering : ffmpeg not found (" +
                (program.empty() ? "not in the program folder " + ProgramFolder() + " nor on PATH"
                                 : program) +
                ")");
  if (PortTaken(values.Port))
    return Fail("MovieRendering.TCP.connect : port " + std::to_string(values.Port) +
                " is already in use by another program");

  int pipeFds[2];
  // Both ends close on exec; only the copy placed at descriptor 2 below survives in the child.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return Fail(std::string("MovieRendering : ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  // The child changes to this folder, so relative paths in the command resolve from there.
  const std::string folder = fSettings.WorkFolder.empty() ? ProgramFolder() : fSettings.WorkFolder;
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // A group of its own, so that a cancel reaches ffmpeg's children too; and
  // none of the export's signal handling (blocked or ignored signals) inherited.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 means a new group with the child's own id, which is why a kill of -fPid reaches ffmpeg
  // and its children.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  // posix_spawn wants writable pointers and a closing null. They point into arg0 and fArgs, which
  // must not change before the call.
  std::string arg0 = program;
  argv.push_back(arg0.data());
  for (std::string& a : fArgs) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc;
  {
    // Spawning and publishing fPid form one step under the lock, so Abort finds either no child or
    // one it can kill.
    std::lock_guard<std::mutex> lock(fKillLock);
    rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    if (rc == 0) {
      fPid = pid;
      fReaped = false;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipeFds[1]);
  // posix_spawn returns the error number itself, so the message is built from rc and not from
  // errno.
  if (rc != 0) {
    ::close(pipeFds[0]);
    return Fail("MovieRendering : cannot start " + program + ": " + std::strerror(rc));
  }
  // The parent's write end was closed above; while it stayed open, the reader would never see the
  // end of the output.
  fErrPipe = pipeFds[0];
  {
    std::lock_guard<std::mutex> lock(fTailLock);
    fTail.clear();
    fPartial.clear();
  }
  // Both flags are left set by an earlier run and must be cleared before the thread starts, or it
  // would stop at once.
  fReaderDone = false;
  fStopReading = false;
  // ffmpeg stops when its error output is full, so it is drained all the time.
  fReader = std::thread([this] {
    char buf[4096];
    while (!fStopReading) {
      pollfd pfd{fErrPipe, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, 20);
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      const ssize_t n = ready < 0 ? -1 : ::read(fErrPipe, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Finish compares this count to tell a busy ffmpeg from a stuck one.
      fErrBytes += n;
      std::lock_guard<std::mutex> lock(fTailLock);
      for (ssize_t i = 0; i < n; ++i) {
        const char c = buf[i];
        // ffmpeg rewrites its progress line with '\r', so that ends a line too. The empty piece
        // between "\r\n" is dropped.
        if (c == '\n' || c == '\r') {
          if (!fPartial.empty()) fTail.push_back(fPartial);
          fPartial.clear();
          // Trims in batches: when the 49th line arrives, only the last 12 stay. Together with the
          // limit of 1000 characters a line, this bounds the memory a long run can use.
          if (fTail.size() > 4 * kTailLines) fTail.erase(fTail.begin(), fTail.end() - kTailLines);
        } else if (fPartial.size() < 1000) {
          fPartial += c;
        }
      }
    }
    fReaderDone = true;
  });
  std::string cmd;
  for (const std::string& a : fArgs) cmd += " " + a;
  Log.push_back("execute : ffmpeg" + cmd);
  fPort = values.Port;
  return true;
}

// Needs a child from Start that is neither reaped nor connected yet. On failure the child is gone,
// its error output is read and its new files are removed before the message is built.
bool TFFMpegModule::Connect() {
  if (fPid <= 0 || fReaped || fSocket >= 0) return Fail("MovieRendering : ffmpeg was not started");
  // Connect as soon as ffmpeg listens; give up when it exits or takes too long.
  const auto deadline = Clock::now() + std::chrono::milliseconds(fSettings.ConnectTimeoutMs);
  for (;;) {
    fSocket = ConnectOnce(fPort);
    if (fSocket >= 0) break;
    int st = 0;
    if (ChildExited(&st)) {
      KillGroup();
      // Draining comes before Fail, so that TailText can include ffmpeg's last lines.
      StopReader(true);
      RemoveOutputs();
      // An Abort shows up here as a child killed by a signal, and is reported as a cancel instead.
      if (fAborted) return Fail("MovieRendering : cancelled");
      return Fail("MovieRendering : ffmpeg exited before it listened on port " +
                  std::to_string(fPort) +
                  (WIFEXITED(st) ? " (exit status " + std::to_string(WEXITSTATUS(st)) + ")"
                                 : " (signal " + std::to_string(WTERMSIG(st)) + ")") +
                  TailText());
    }
    if (Clock::now() >= deadline) {
      Kill();
      StopReader(true);
      RemoveOutputs();
      return Fail("MovieRendering.TCP.connect : can not connection. port " +
                  std::to_string(fPort) + TailText());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Without this option the last small piece of a frame could wait for an earlier acknowledgement.
  const int one = 1;
  ::setsockopt(fSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Sends wait in poll against one deadline per frame.
  ::fcntl(fSocket, F_SETFL, ::fcntl(fSocket, F_GETFL) | O_NONBLOCK);
  Log.push_back("MovieRendering.TCP.connect : port " + std::to_string(fPort));
  fRunning = true;
  return true;
}

bool TFFMpegModule::Send(const std::vector<uint8_t>& bmp, bool margin) {
  fParts.assign(1, iovec{const_cast<uint8_t*>(bmp.data()), bmp.size()});
  return SendParts(fParts, margin);
}

bool TFFMpegModule::Send(const TPixelImage& frame, bool margin) {
  if (frame.Width != fHeaderWidth || frame.Height != fHeaderHeight) {
    // The header is encoded again only when the size changes. Zeroing the remembered size first
    // keeps a failed encoding from leaving an old header that seems to match.
    fHeaderWidth = fHeaderHeight = 0;
    if (frame.Empty() || !EncodeBmpHeader(frame.Width, frame.Height, 32, fHeader))
      return Fail("MovieRendering : the frame cannot be sent as a BMP image");
    fHeaderWidth = frame.Width;
    fHeaderHeight = frame.Height;
  }
  // A 32-bit BMP stores the rows bottom-up, each exactly the row's words.
  fParts.clear();
  fParts.push_back({fHeader.data(), fHeader.size()});
  const size_t rowBytes = size_t(frame.Width) * 4;
  // The entries point into the frame without copying, so it must stay unchanged until SendParts
  // returns. Two rows give header, row 1, row 0.
  for (int y = frame.Height - 1; y >= 0; --y)
    fParts.push_back({const_cast<uint32_t*>(&frame.Pixels[size_t(y) * size_t(frame.Width)]), rowBytes});
  return SendParts(fParts, margin);
}

// Sends the parts in order and moves their pointers forward as bytes leave, so the list is used up
// afterwards. The deadline covers the frame as a whole, not a single call.
bool TFFMpegModule::SendParts(std::vector<iovec>& parts, bool margin) {
  if (!fRunning || fSocket < 0) return Fail("MovieRendering : ffmpeg is not running");
  const auto deadline = Clock::now() + std::chrono::milliseconds(fSettings.SendTimeoutMs);
  for (size_t at = 0; at < parts.size();) {
    // An empty part has to be stepped over, since sending nothing returns 0 and would look like a
    // failure.
    if (parts[at].iov_len == 0) {
      ++at;
      continue;
    }
    msghdr m{};
    m.msg_iov = &parts[at];
    // One call takes at most IOV_MAX parts. With a limit of 1024, a header and 1080 rows need at
    // least two calls.
    m.msg_iovlen = std::min(parts.size() - at, size_t(IOV_MAX));
    // MSG_NOSIGNAL turns a closed connection into EPIPE instead of a SIGPIPE that would end the
    // process.
    ssize_t n = ::sendmsg(fSocket, &m, MSG_NOSIGNAL);
    if (n > 0) {
      for (; n > 0; ++at) {
        // Consumes the bytes sent: with parts of 50 and 400 bytes and n = 100, the first is
        // finished and the second keeps 350, starting 50 bytes further on.
        if (size_t(n) < parts[at].iov_len) {
          parts[at].iov_base = static_cast<uint8_t*>(parts[at].iov_base) + n;
          parts[at].iov_len -= size_t(n);
          break;
        }
        n -= ssize_t(parts[at].iov_len);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    int err = errno;
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
      // A full socket waits in poll for at most a second at a time until the frame's deadline.
      // After that the code falls through and reports that ffmpeg stopped reading.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd pfd{fSocket, POLLOUT, 0};
      if (left > 0 && (::poll(&pfd, 1, int(std::min<long long>(left, 1000))) >= 0 || errno == EINTR)) continue;
    }
    // For a margin frame, ffmpeg closing the connection is no error. fRunning stays set, and
    // Finish judges the run by the exit status.
    if (margin && (err == EPIPE || err == ECONNRESET)) return true;
    fRunning = false;
    const std::string why = (err == EAGAIN || err == EWOULDBLOCK) ? "ffmpeg stopped reading"
                                                                   : std::strerror(err);
    // Give a dying ffmpeg a moment to leave its last words.
    for (int i = 0; i < 50 && !ChildExited(nullptr); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Fail("MovieRendering.TCP : send failed: " + why + TailText());
  }
  return true;
}

// Ends the run, by force when cancel is set, and answers whether ffmpeg succeeded. It clears fPid
// at the end, so a second call returns false without touching anything else.
bool TFFMpegModule::Finish(bool cancel) {
  const bool wasRunning = fRunning;
  fRunning = false;
  // Closing the connection is how ffmpeg learns that no more frames come and that it can complete
  // the file.
  if (fSocket >= 0) {
    ::shutdown(fSocket, SHUT_WR);
    CloseFd(fSocket);
  }
  if (fPid <= 0) return false;
  bool ok = true;
  if (cancel) {
    // A cancel from another thread may already have killed and reaped it;
    // the log still says that the run ended ffmpeg.
    if (!fReaped || fAborted) Log.push_back("MovieRendering : terminate ffmpeg process.");
    Kill();
    ok = false;
  } else {
    const auto deadline = Clock::now() + std::chrono::milliseconds(fSettings.FinishTimeoutMs);
    // Two limits apply: one for the whole wait, and one that starts again whenever ffmpeg shows
    // progress.
    auto idleDeadline = Clock::now() + std::chrono::milliseconds(fSettings.FinishIdleMs);
    long long errBytes = fErrBytes;
    // Called only to record the present sizes, so that later calls measure change from here.
    OutputsChanged();
    for (int i = 0; !ChildExited(nullptr); ++i) {
      const auto now = Clock::now();
      if (now >= deadline || now >= idleDeadline) {
        Kill();
        ok = Fail(std::string("MovieRendering : ffmpeg did not finish ") +
                  (now >= deadline ? "in time" : "and shows no progress") + "; terminated" + TailText());
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Progress means new error output or a changed file size. It is checked every 20th round of
      // 5 ms, about ten times a second, to keep the stat calls few.
      if (i % 20 == 19 && (fErrBytes != errBytes || OutputsChanged())) {
        errBytes = fErrBytes;
        idleDeadline = Clock::now() + std::chrono::milliseconds(fSettings.FinishIdleMs);
      }
    }
  }
  // Children left in the group may hold the error pipe open; killing them first lets the reader
  // reach its end instead of the drain timeout.
  KillGroup();
  StopReader(true);
  // After a cancel or a timeout the status only shows our own kill, so it is judged only when
  // ffmpeg ended by itself.
  if (ok && !cancel) {
    if (!WIFEXITED(fStatus) || WEXITSTATUS(fStatus) != 0)
      ok = Fail(std::string("MovieRendering : ffmpeg failed with ") +
                (WIFEXITED(fStatus) ? "exit status " + std::to_string(WEXITSTATUS(fStatus))
                                    : "signal " + std::to_string(WTERMSIG(fStatus))) +
                TailText());
    else if (!wasRunning && fLastError.empty())
      ok = Fail("MovieRendering : ffmpeg was not running");
  }
  // Comes after the group is killed, so no process is left there to write the files again.
  if (!ok) RemoveOutputs();
  Log.push_back("MovieRendering.TCP : disconnect.");
  fPid = -1;
  return ok;
}
