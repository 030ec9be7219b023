/*
 * Runs queued callbacks on a fixed set of threads, one round at a time. Adding a task picks a
 * worker by weight or index and appends to its queue; Start raises each worker's FOpened, the
 * worker runs and empties its queue and then copies that count to FFinished, and Sync waits until
 * the two agree. The queues have no lock: they belong to the caller while the counts agree and to
 * the worker while they differ, so tasks may be added only between a Sync and the next Start.
 */
#include "uMultiCore.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {
// About as long as a short round's hand-over; a wait that outlasts it blocks.
constexpr auto kSpin = std::chrono::microseconds(10);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// True once `ready` holds, false when the spin ran out first.
template <class F>
bool SpinFor(F ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      CpuRelax();
    }
    // The clock is read once per 64 polls to keep the polling cheap; the last ready() catches a
    // change made since the final poll.
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}
}  // namespace

TMultiCoreThread::TMultiCoreThread(int aThreadIndex, int aThreadCount)
    : FThreadCount(aThreadCount), FThreadIndex(aThreadIndex) {
  FTasks.resize(FTaskCount);
  // The thread waits at the closed gate until the first round.
  FThread = std::thread([this] { Execute(); });
}

TMultiCoreThread::~TMultiCoreThread() {
  {
    std::lock_guard<std::mutex> lock(FSem);
    FEntryCount = 0;
    FTerminate.store(true, std::memory_order_relaxed);
    // Ending is one more round: this release increment publishes FTerminate, which is why the flag
    // itself can be relaxed. The worker tests it before touching its queue.
    FOpened.fetch_add(1, std::memory_order_release);
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TMultiCoreThread::TaskAdd(TMultiCoreFunc func, void* ptr) {
  // Grows one slot early and keeps FTasks.size() equal to FTaskCount: with 64 slots the 64th task
  // (FEntryCount 63) already doubles them to 128.
  if (FEntryCount + 1 >= FTaskCount) {
    while (FTaskCount <= FEntryCount + 1) FTaskCount *= 2;
    FTasks.resize(FTaskCount);
  }
  FTasks[FEntryCount++] = TMultiCoreThreadData{0, func, nullptr, ptr};
}

void TMultiCoreThread::TaskAdd(TMultiCoreEvent event, void* ptr) {
  TaskAdd(static_cast<TMultiCoreFunc>(nullptr), ptr);
  FTasks[FEntryCount - 1].EventPtr = std::move(event);
}

void TMultiCoreThread::TaskStart() {
  bool wake;
  {
    // Under the lock, so a worker about to block sees either the new round or
    // its own flag read here.
    std::lock_guard<std::mutex> lock(FSem);
    FOpened.fetch_add(1, std::memory_order_release);
    wake = FWorkerAsleep;
  }
  if (wake) FWake.notify_all();
}

void TMultiCoreThread::TaskSync(int /*sleeptime*/) {
  const uint32_t round = FOpened.load(std::memory_order_relaxed);
  auto done = [&] { return FFinished.load(std::memory_order_acquire) == round; };
  if (SpinFor(done)) return;
  std::unique_lock<std::mutex> lock(FSem);
  FCallerAsleep = true;
  // The wait tests done under FSem before sleeping, and the worker stores FFinished under the same
  // lock, so a round that ends just after the spin is not missed.
  FWake.wait(lock, done);
  FCallerAsleep = false;
}

void TMultiCoreThread::Clear() {
  for (int i = 0; i < FEntryCount; ++i) FTasks[i].EventPtr = nullptr;
  FEntryCount = 0;
  FWeight = 0;
}

void TMultiCoreThread::RunTasks() {
  // A task that fails ends this worker's round; the failure goes no further.
  try {
    for (int i = 0; i < FEntryCount; ++i) {
      // The reference holds only while FTasks is not resized, so a task must not add to the queue
      // that is running it.
      const TMultiCoreThreadData& t = FTasks[i];
      if (t.FuncPtr) t.FuncPtr(t.UserPtr);
      if (t.EventPtr) t.EventPtr(t.UserPtr);
    }
  } catch (...) {
  }
}

void TMultiCoreThread::Execute() {
  for (uint32_t seen = 0;;) {
    auto opened = [&] { return FOpened.load(std::memory_order_acquire) != seen; };
    if (!SpinFor(opened)) {
      std::unique_lock<std::mutex> lock(FSem);
      FWorkerAsleep = true;
      FWake.wait(lock, opened);
      FWorkerAsleep = false;
    }
    seen = FOpened.load(std::memory_order_acquire);
    if (FTerminate.load(std::memory_order_relaxed)) return;
    RunTasks();
    // Emptied before the round is reported finished, so the events' captured state is released on
    // this thread and the caller finds the queue free.
    Clear();
    bool wake;
    {
      std::lock_guard<std::mutex> lock(FSem);
      FFinished.store(seen, std::memory_order_release);
      wake = FCallerAsleep;
    }
    if (wake) FWake.notify_all();
  }
}

bool TMultiCoreThread::BindTo(int cpu, bool hard) {
  // There is no "preferred processor" hint on this platform: a soft binding
  // leaves the scheduler free.
  if (!hard) return true;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (pthread_setaffinity_np(FThread.native_handle(), sizeof set, &set) != 0) return false;
  FBoundCpu = cpu;
  return true;
}

TMultiCoreThreadManager::TMultiCoreThreadManager(int ThreadCount, bool CoreLock)
    : FThreadCount(std::max(1, ThreadCount)), FCoreLock(CoreLock) {
  for (int i = 0; i < FThreadCount; ++i)
    FThread.push_back(std::make_unique<TMultiCoreThread>(i, FThreadCount));
  if (CoreLock) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
      const int processors = std::max(1, CPU_COUNT(&mask));
      // A pool as large as the machine shares its processors with the
      // encoders and the rest of the program: pinned workers would make every
      // round wait for whichever of them is preempted, so the scheduler stays
      // free to move them.
      const bool hard = FThreadCount > processors;
      int cpu = 0;
      for (int i = 0; i < FThreadCount; ++i) {
        for (int tries = 0; tries < 32 && !CPU_ISSET(cpu, &mask); ++tries) cpu = (cpu + 1) % 32;
        if (CPU_ISSET(cpu, &mask)) FThread[i]->BindTo(cpu, hard);
        cpu = (cpu + 1) % 32;
      }
    }
  }
  FTaskRotate = true;
  Clear();
  // An empty round: Sync returns only once each worker has started up and passed its gate.
  Start(false);
  Sync(0);
}

TMultiCoreThreadManager::~TMultiCoreThreadManager() = default;

int TMultiCoreThreadManager::Choose(int ThreadIndex) const {
  if (ThreadIndex >= 0) return std::min(ThreadIndex, FThreadCount - 1);
  // The start moves on one thread every 16 rounds, and the strict comparison below lets the first
  // of equals win, so ties do not pile onto thread 0. With 4 threads, cycle 35 starts at thread 2;
  // weights 3, 1, 1, 2 then give thread 2, not 1.
  const int s = FTaskRotate ? (FRotateCycle / 16) % FThreadCount : 0;
  int best = s;
  for (int k = 1; k < FThreadCount; ++k) {
    const int i = (s + k) % FThreadCount;
    if (FThread[i]->Weight() < FThread[best]->Weight()) best = i;
  }
  return best;
}

void TMultiCoreThreadManager::Add(TMultiCoreFunc func, void* ptr, int FuncWeight,
                                  int ThreadIndex) {
  TMultiCoreThread& t = *FThread[Choose(ThreadIndex)];
  t.TaskAdd(func, ptr);
  t.AddWeight(FuncWeight);
}

void TMultiCoreThreadManager::Add(TMultiCoreEvent event, void* ptr, int FuncWeight,
                                  int ThreadIndex) {
  TMultiCoreThread& t = *FThread[Choose(ThreadIndex)];
  t.TaskAdd(std::move(event), ptr);
  t.AddWeight(FuncWeight);
}

void TMultiCoreThreadManager::Start(bool SingleCoreProcess) {
  // The mask wraps the counter long before it could turn negative and spoil the modulo in Choose.
  FRotateCycle = (FRotateCycle + 1) & 0xFFFFFF;
  FSingleCoreProcess = SingleCoreProcess;
  if (SingleCoreProcess) {
    for (auto& t : FThread) t->RunTasks();
    return;
  }
  for (auto& t : FThread) t->TaskStart();
  std::this_thread::yield();
}

void TMultiCoreThreadManager::Sync(int sleeptime) {
  // A single-core round opened no gate, so there is nothing to wait for; RunTasks left its queues
  // full and the Clear below empties them.
  if (!FSingleCoreProcess)
    for (auto& t : FThread) t->TaskSync(sleeptime);
  Clear();
}

void TMultiCoreThreadManager::Clear() {
  for (auto& t : FThread) t->Clear();
}

int MultiCoreProcessorCount() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return 1;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  const int n = static_cast<int>(std::clamp<long>(online, 1, CPU_SETSIZE));
  int count = 0;
  for (int i = 0; i < n; ++i)
    if (CPU_ISSET(i, &mask)) ++count;
  return std::clamp(count, 1, 256);
}

int MultiCoreThreadChoice(int requested, int processors) {
  return std::max(1, std::min(requested, processors));
}

namespace {
std::unique_ptr<TMultiCoreThreadManager>& Pool() {
  static std::unique_ptr<TMultiCoreThreadManager> pool;
  return pool;
}
}  // namespace

TMultiCoreThreadManager* MultiCoreManager() { return Pool().get(); }

TMultiCoreThreadManager* MultiCoreSetup(int requested, int processors) {
  const int count =
      MultiCoreThreadChoice(requested, processors < 0 ? MultiCoreProcessorCount() : processors);
  auto& pool = Pool();
  if (!pool || pool->Count() != count) {
    // The old workers are joined before the new ones start, so the two pools never run together.
    // Manager pointers handed out earlier are dead from here on.
    pool.reset();
    pool = std::make_unique<TMultiCoreThreadManager>(count, true);
  }
  return pool.get();
}

void MultiCoreFree() { Pool().reset(); }
