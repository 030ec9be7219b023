// The process-wide fork-join worker pool: long-lived threads, each with its own
// task queue; the controlling thread queues tasks, starts a round and waits
// until every worker has run its queue. The only threads of the program.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using TMultiCoreFunc = void (*)(void* UserPtr);
using TMultiCoreEvent = std::function<void(void* UserPtr)>;

struct TMultiCoreThreadData {
  int CoreNo = 0;
  TMultiCoreFunc FuncPtr = nullptr;
  TMultiCoreEvent EventPtr;
  void* UserPtr = nullptr;
};

class TMultiCoreThread {
 public:
  TMultiCoreThread(int aThreadIndex, int aThreadCount);
  ~TMultiCoreThread();
  TMultiCoreThread(const TMultiCoreThread&) = delete;
  TMultiCoreThread& operator=(const TMultiCoreThread&) = delete;

  void TaskAdd(TMultiCoreFunc func, void* ptr);
  void TaskAdd(TMultiCoreEvent event, void* ptr);
  // Opens the start gate for one round.
  void TaskStart();
  // Waits until the round has finished. Both sides spin a few microseconds
  // before they block: rounds follow each other closely, and a blocked thread
  // costs a system call to wake and a scheduler tick or more to run again.
  // sleeptime is kept for callers and ignored.
  void TaskSync(int sleeptime);
  void Clear();
  // Runs the queue on the calling thread (single-core rounds).
  void RunTasks();

  int Weight() const { return FWeight; }
  void AddWeight(int w) { FWeight += w; }
  int EntryCount() const { return FEntryCount; }
  int TaskCapacity() const { return FTaskCount; }
  // Binds the thread to one processor; false when the system refused.
  bool BindTo(int cpu, bool hard);
  int BoundProcessor() const { return FBoundCpu; }

 private:
  void Execute();

  int FThreadCount;
  int FThreadIndex;
  std::vector<TMultiCoreThreadData> FTasks;
  int FTaskCount = 64;
  int FEntryCount = 0;
  std::mutex FSem;
  std::condition_variable FWake;  // for whichever side has stopped spinning
  // Rounds opened and rounds finished; a round is running while they differ.
  std::atomic<uint32_t> FOpened{0};
  std::atomic<uint32_t> FFinished{0};
  // Set under FSem by a side that blocks, so the other side wakes it only then.
  bool FWorkerAsleep = false;
  bool FCallerAsleep = false;
  std::atomic<bool> FTerminate{false};
  int FWeight = 0;
  int FBoundCpu = -1;
  std::thread FThread;
};

class TMultiCoreThreadManager {
 public:
  TMultiCoreThreadManager(int ThreadCount, bool CoreLock);
  ~TMultiCoreThreadManager();
  TMultiCoreThreadManager(const TMultiCoreThreadManager&) = delete;
  TMultiCoreThreadManager& operator=(const TMultiCoreThreadManager&) = delete;

  // ThreadIndex < 0: the thread chosen by weight; beyond the last: the last.
  void Add(TMultiCoreFunc func, void* ptr, int FuncWeight = 1, int ThreadIndex = -1);
  void Add(TMultiCoreEvent event, void* ptr, int FuncWeight = 1, int ThreadIndex = -1);
  void Start(bool SingleCoreProcess);
  void Sync(int sleeptime = 0);
  void Clear();

  int Count() const { return FThreadCount; }
  bool TaskRotate() const { return FTaskRotate; }
  void SetTaskRotate(bool v) { FTaskRotate = v; }
  const TMultiCoreThread& Thread(int i) const { return *FThread[i]; }

 private:
  int Choose(int ThreadIndex) const;

  int FThreadCount;
  std::vector<std::unique_ptr<TMultiCoreThread>> FThread;
  bool FCoreLock;
  bool FSingleCoreProcess = false;
  int FRotateCycle = 0;
  bool FTaskRotate = true;
};

// Processors the process may run on: set bits among the first n of its
// affinity mask (n = processors online), 1 .. 256.
int MultiCoreProcessorCount();
// The pool size for a request: min(requested, processors), at least 1.
int MultiCoreThreadChoice(int requested, int processors);
// The current process-wide pool, or null.
TMultiCoreThreadManager* MultiCoreManager();
// Makes the process-wide pool for `requested` threads (bound to processors),
// replacing the current one only when the thread count differs. `processors`
// overrides the system's count (tests); -1 asks the system.
TMultiCoreThreadManager* MultiCoreSetup(int requested, int processors = -1);
void MultiCoreFree();
