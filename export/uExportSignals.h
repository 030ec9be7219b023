// An export that a signal stops cleanly: SIGINT and SIGTERM become a cancel
// (ffmpeg killed, whole frames kept, temporaries and a half-written video
// removed) and SIGXFSZ is ignored, so a file-size limit is a write error
// (EFBIG) the run reports instead of a kill that leaves its temporary behind.
//
// Construct it before the process starts any thread: the two signals are
// blocked in the constructing thread and so in every thread started after it,
// and one watcher thread takes them. After the run, Resignal gives the process
// the end the signal asked for.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class TExportSignalGuard {
 public:
  TExportSignalGuard();
  ~TExportSignalGuard();  // puts the mask and SIGXFSZ back
  TExportSignalGuard(const TExportSignalGuard&) = delete;
  TExportSignalGuard& operator=(const TExportSignalGuard&) = delete;

  // Called on the watcher thread for every signal taken; one that arrived
  // before is passed on at once.
  void OnSignal(std::function<void(int)> f);
  int Signal() const { return fSignal; }  // the first signal taken, 0 for none
  // Ends the process by the signal taken (its default action); nothing when none came.
  void Resignal();

 private:
  sigset_t fSet{}, fOldMask{};
  struct sigaction fOldXfsz {};
  std::atomic<int> fSignal{0};
  std::atomic<bool> fStop{false};
  std::mutex fLock;
  std::function<void(int)> fOnSignal;
  std::thread fWatcher;
};
