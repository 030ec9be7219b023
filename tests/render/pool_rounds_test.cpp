// The worker pool: thread choice, task distribution and rotation, rounds that
// run every task once, queue growth, and failing tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "uMultiCore.h"

namespace {

void Increment(void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }

// One round of the queued tasks, on the workers or (`onCaller`) the calling thread, joined.
void Round(TMultiCoreThreadManager& pool, bool onCaller = false) {
  pool.Start(onCaller);
  pool.Sync(0);
}

TEST(Pool, ThreadCountFollowsProcessors) {
  EXPECT_EQ(MultiCoreThreadChoice(8, 4), 4);
  EXPECT_EQ(MultiCoreThreadChoice(2, 1), 1);
  EXPECT_EQ(MultiCoreThreadChoice(0, 4), 1);
  EXPECT_EQ(MultiCoreThreadChoice(3, 16), 3);
  const int cpus = MultiCoreProcessorCount();
  EXPECT_GE(cpus, 1);
  EXPECT_LE(cpus, 256);
  TMultiCoreThreadManager* pool = MultiCoreSetup(64);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->Count(), std::min(64, cpus));
  EXPECT_EQ(MultiCoreSetup(64), pool);  // same count: kept
  MultiCoreFree();
  EXPECT_EQ(MultiCoreManager(), nullptr);
}

TEST(Pool, WeightsSpreadTasksAndRotationShiftsTheStart) {
  TMultiCoreThreadManager pool(4, false);
  std::atomic<int> n{0};
  for (int i = 0; i < 10; ++i) pool.Add(&Increment, &n);
  EXPECT_EQ(pool.Thread(0).Weight(), 3);
  EXPECT_EQ(pool.Thread(1).Weight(), 3);
  EXPECT_EQ(pool.Thread(2).Weight(), 2);
  EXPECT_EQ(pool.Thread(3).Weight(), 2);
  Round(pool);
  EXPECT_EQ(n, 10);
  // Creation ran one round and this was the second; 14 more make 16, so the
  // scan then starts at thread 1.
  for (int r = 0; r < 14; ++r) {
    Round(pool);
  }
  pool.Add(&Increment, &n);
  EXPECT_EQ(pool.Thread(1).Weight(), 1);
  EXPECT_EQ(pool.Thread(0).Weight(), 0);
  pool.Add(&Increment, &n, 1, 99);  // beyond the last: the last
  EXPECT_EQ(pool.Thread(3).Weight(), 1);
  Round(pool);
  EXPECT_EQ(n, 12);
}

TEST(Pool, ManyRoundsRunEveryTaskOnceOnWorkersOrCaller) {
  TMultiCoreThreadManager pool(2, true);
  std::vector<std::atomic<int>> hits(300);
  std::atomic<int> events{0};
  for (int round = 0; round < 200; ++round) {
    const int tasks = round % 7 == 0 ? 0 : 1 + round % 150;
    for (int i = 0; i < tasks; ++i) pool.Add(&Increment, &hits[i]);
    pool.Add([&events](void*) { events.fetch_add(1); }, nullptr);
    Round(pool, round % 5 == 0);  // every fifth round on the calling thread
    for (int i = 0; i < 300; ++i) ASSERT_EQ(hits[i].exchange(0), i < tasks ? 1 : 0) << round;
  }
  EXPECT_EQ(events, 200);
  EXPECT_EQ(pool.Thread(0).EntryCount(), 0);
}

// Workers and the caller spin a little, then block: rounds that start after
// the workers have gone to sleep, rounds that outlast the caller's spin, and
// rounds joined only after the caller has done work of its own must all run
// every task once and never hang on a missed wake-up.
TEST(Pool, RoundsJoinWhetherEitherSideSpunOrSlept) {
  using std::chrono::microseconds;
  TMultiCoreThreadManager pool(3, false);
  std::atomic<int> n{0};
  const struct {
    microseconds idleBefore, task, callerWork;
  } cases[] = {
      {microseconds(0), microseconds(0), microseconds(0)},
      {microseconds(2000), microseconds(0), microseconds(0)},
      {microseconds(0), microseconds(3000), microseconds(0)},
      {microseconds(0), microseconds(0), microseconds(2000)},
      {microseconds(2000), microseconds(1000), microseconds(500)},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < 20; ++round) {
      std::this_thread::sleep_for(c.idleBefore);
      for (int t = 0; t < 3; ++t)
        pool.Add([&n, d = c.task](void*) {
          std::this_thread::sleep_for(d);
          n.fetch_add(1);
        }, nullptr, 1, t);
      pool.Start(false);
      std::this_thread::sleep_for(c.callerWork);
      pool.Sync(0);
      ASSERT_EQ(n.exchange(0), 3) << round;
    }
  }
}

TEST(Pool, QueueGrowsByDoubling) {
  TMultiCoreThreadManager pool(1, false);
  std::atomic<int> n{0};
  for (int i = 0; i < 200; ++i) pool.Add(&Increment, &n);
  EXPECT_EQ(pool.Thread(0).TaskCapacity(), 256);
  Round(pool);
  EXPECT_EQ(n, 200);
}

TEST(Pool, FailingTaskEndsOnlyItsWorkersRound) {
  TMultiCoreThreadManager pool(2, false);
  std::atomic<int> n{0};
  pool.Add(TMultiCoreEvent([](void*) { throw std::runtime_error("bad band"); }), nullptr, 1, 0);
  pool.Add(&Increment, &n, 1, 0);  // skipped: after the failure on worker 0
  pool.Add(&Increment, &n, 1, 1);
  Round(pool);
  EXPECT_EQ(n, 1);
  // The pool keeps working.
  pool.Add(&Increment, &n, 1, 0);
  Round(pool);
  EXPECT_EQ(n, 2);
}

}  // namespace
