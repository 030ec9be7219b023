/*
 * Blocks SIGINT and SIGTERM and lets a watcher thread collect them with sigtimedwait, so the
 * callback runs as ordinary thread code instead of inside a signal handler.
 */
#include "uExportSignals.h"

#include <pthread.h>
#include <time.h>

TExportSignalGuard::TExportSignalGuard() {
  sigemptyset(&fSet);
  sigaddset(&fSet, SIGINT);
  sigaddset(&fSet, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &fSet, &fOldMask);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &fOldXfsz);
  fWatcher = std::thread([this] {
    const timespec tick{0, 50 * 1000 * 1000};
    while (!fStop) {
      const int sig = sigtimedwait(&fSet, nullptr, &tick);
      if (sig <= 0) continue;
      int none = 0;
      // Only the first signal is kept for Resignal; later ones still reach the callback.
      fSignal.compare_exchange_strong(none, sig);
      std::lock_guard<std::mutex> lock(fLock);
      if (fOnSignal) fOnSignal(sig);
    }
  });
}

TExportSignalGuard::~TExportSignalGuard() {
  fStop = true;
  fWatcher.join();
  sigaction(SIGXFSZ, &fOldXfsz, nullptr);
  pthread_sigmask(SIG_SETMASK, &fOldMask, nullptr);
}

void TExportSignalGuard::OnSignal(std::function<void(int)> f) {
  std::lock_guard<std::mutex> lock(fLock);
  fOnSignal = std::move(f);
  if (fOnSignal && fSignal) fOnSignal(fSignal);
}

void TExportSignalGuard::Resignal() {
  const int sig = fSignal;
  if (!sig) return;
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  // If the signal is still blocked it stays pending here, and the unblocking below delivers it
  // with its default action.
  raise(sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
}
