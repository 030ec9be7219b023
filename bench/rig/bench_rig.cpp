// Load and save of a large rig (255 objects x 16 layers x 200 keys) beside
// memcpy of the same bytes, all reported as bytes per second.
#include "rig_samples.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

TKinetra& LargeRig() {
  static auto rig = rigsamples::MakeLargeRig(255, 16, 200);
  return *rig;
}

const std::vector<uint8_t>& LargeBytes() {
  static std::vector<uint8_t> bytes = rigsamples::Save(LargeRig()).Bytes();
  return bytes;
}

// Every benchmark here reports its rate in bytes of the rig file.
void SetRate(benchmark::State& state, size_t bytesPerRound) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerRound));
}

// One save of the rig into `ms`; answers the bytes the stream holds.
size_t SaveRound(TKinetra& rig, TMemoryStream& ms) {
  rig.SaveToBinary(ms, false);
  benchmark::DoNotOptimize(ms.Data());
  return ms.Size();
}

void BM_RigSave(benchmark::State& state) {
  TKinetra& rig = LargeRig();
  size_t size = 0;
  // One stream for every round, as the editor keeps its buffers: the rate is
  // the writer's, not the kernel's first touch of fresh pages.
  TMemoryStream ms;
  rig.SaveToBinary(ms, false);
  for (auto _ : state) {
    ms.Clear();
    size = SaveRound(rig, ms);
  }
  SetRate(state, size);
}

// A save into a new stream each round, as a resave to a file does: the
// writer's rate plus the first touch of the stream's pages.
void BM_RigSaveFresh(benchmark::State& state) {
  TKinetra& rig = LargeRig();
  size_t size = 0;
  for (auto _ : state) {
    TMemoryStream ms;
    size = SaveRound(rig, ms);
  }
  SetRate(state, size);
}

// The undo image of the rig plus every animation's image with its objects'
// cached records refreshed, as the undo store takes it after a change to all.
// One round before the timing fills the cached streams, which the undo store
// keeps from then on: otherwise a run of one round measures the first touch
// of their pages.
void BM_RigSaveUndo(benchmark::State& state) {
  TKinetra& rig = LargeRig();
  size_t size = 0;
  for (auto& a : rig.AnimationList()) {
    for (auto& o : a->ObjectList()) o->Change();
    a->UndoData();
  }
  for (auto _ : state) {
    rig.Change();
    size = rig.UndoData().Size();
    for (auto& a : rig.AnimationList()) {
      for (auto& o : a->ObjectList()) o->Change();
      size += a->UndoData().Size();
    }
  }
  SetRate(state, size);
}

// Loads after the first: the key pool hands out the slabs the previous rig
// left, as when the editor opens one file after another. The first load in a
// process pays for fresh pages; BM_RigLoadCold below measures that.
void BM_RigLoad(benchmark::State& state) {
  const auto& bytes = LargeBytes();
  TMemoryStream ms(bytes);
  {
    TKinetra warm;
    warm.LoadFromBinary(ms, false);
  }
  for (auto _ : state) {
    ms.Seek(0);
    TKinetra rig;
    if (!rig.LoadFromBinary(ms, false)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(rig.AnimationCount());
  }
  SetRate(state, bytes.size());
}

// Every load into fresh memory: the pool's empty slabs are given back to the
// system before each round (untimed), as is the previous rig.
void BM_RigLoadCold(benchmark::State& state) {
  const auto& bytes = LargeBytes();
  TMemoryStream ms(bytes);
  for (auto _ : state) {
    state.PauseTiming();
    TKinetraKeyPool::Trim();
    ms.Seek(0);
    auto rig = std::make_unique<TKinetra>();
    state.ResumeTiming();
    if (!rig->LoadFromBinary(ms, false)) state.SkipWithError("load failed");
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
  SetRate(state, bytes.size());
}

void BM_Memcpy(benchmark::State& state) {
  const auto& bytes = LargeBytes();
  std::vector<uint8_t> target(bytes.size());
  for (auto _ : state) {
    std::memcpy(target.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  SetRate(state, bytes.size());
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RigSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RigSaveFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RigSaveUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RigLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RigLoadCold)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
