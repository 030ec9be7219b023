// One round of the worker pool with a near-empty task per worker: what a
// frame pays to start and join its workers, apart from the work itself. The
// gap between rounds is what a frame of the export leaves (stepping and
// submitting between the render round and the take), so the workers have
// either just finished or gone idle.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "uMultiCore.h"

namespace {

void Touch(void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1, std::memory_order_relaxed); }

void BM_PoolRound(benchmark::State& state) {
  const int workers = int(state.range(0));
  const auto gap = std::chrono::microseconds(state.range(1));
  TMultiCoreThreadManager pool(workers, true);
  std::atomic<int> n{0};
  for (auto _ : state) {
    state.PauseTiming();
    const auto until = std::chrono::steady_clock::now() + gap;
    while (std::chrono::steady_clock::now() < until) {
    }
    state.ResumeTiming();
    for (int t = 0; t < workers; ++t) pool.Add(&Touch, &n, 1, t);
    pool.Start(false);
    pool.Sync(0);
  }
  state.counters["workers"] = workers;
}

}  // namespace

BENCHMARK(BM_PoolRound)->ArgsProduct({{2, 8}, {0, 200}})->Unit(benchmark::kMicrosecond)->UseRealTime();
