// Heap allocations made so far by this benchmark binary. Linking alloc_count.cpp
// (kinetra_bench ... COUNT_ALLOCATIONS) replaces the global operator new to count them.
#pragma once

#include <benchmark/benchmark.h>

long long HeapAllocations();

// Runs `frame` `settle` times first (every loop and key passed once, buffers
// grown), then once per iteration, and reports the heap allocations of a
// measured frame as "allocs_per_frame". Answers the number of measured frames.
template <class Frame>
long long MeasureFrames(benchmark::State& st, int settle, Frame&& frame) {
  for (int i = 0; i < settle; ++i) frame();
  long long allocations = 0, frames = 0;
  for (auto _ : st) {
    const long long before = HeapAllocations();
    frame();
    allocations += HeapAllocations() - before;
    ++frames;
  }
  st.counters["allocs_per_frame"] = static_cast<double>(allocations) / frames;
  return frames;
}

// The share of a 60 fps frame's time that one measured frame takes.
inline void ReportFrameBudget(benchmark::State& st, long long frames) {
  st.counters["budget_60fps_percent"] =
      benchmark::Counter(frames / 6000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
