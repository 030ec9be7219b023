// The undo store on a rig of 16 animations of about 5 MB each: a snapshot
// after a one-key edit beside a full save of the same rig, one undo step
// beside loading the changed animation's record, and the pool's growth over
// 200 one-key edits beside 200 changed animations.
#include "rig_samples.h"
#include "uUndoData.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kAnimations = 16, kObjects = 8, kLayers = 16, kKeys = 255;

TKinetra& BigRig() {
  static std::unique_ptr<TKinetra> rig = [] {
    auto r = std::make_unique<TKinetra>();
    for (int i = 0; i < kObjects; ++i) {
      auto& o = rigsamples::AddReserve(*r, anoSpine, u"object");
      for (int j = 0; j < kLayers; ++j) rigsamples::AddLayer(o, anlTransform, u"layer");
    }
    for (int n = 0; n < kAnimations; ++n) {
      auto& a = rigsamples::AddAnimation(*r, u"animation");
      for (auto& o : a.ObjectList())
        for (auto& layer : o->LayerList())
          for (int k = 0; k < kKeys; ++k) {
            layer->KeyList().push_back(TKinetraKey::CreateKeyFromLayerType(anlTransform, k));
            static_cast<TKinetraTransformKey&>(*layer->KeyList().back()).Position = Vector3{float(k), float(n), 2};
          }
    }
    return r;
  }();
  return *rig;
}

// One key of animation n moves by one frame (the last key, so the order holds).
void EditOneKey(TKinetra& rig, int n, int step) {
  TKinetraObject& o = rig.Animation(n).Object(0);
  o.Layer(0).Key(kKeys - 1).Frame = 1000 + step;
  o.Change();
}

void BM_FullSave(benchmark::State& state) {
  TKinetra& rig = BigRig();
  TMemoryStream ms;
  rig.SaveToBinary(ms, false);
  for (auto _ : state) {
    ms.Clear();
    rig.SaveToBinary(ms, false);
    benchmark::DoNotOptimize(ms.Data());
  }
  state.counters["MB"] = double(ms.Size()) / 1e6;
}

void BM_SnapshotAfterOneKeyEdit(benchmark::State& state) {
  TKinetra& rig = BigRig();
  TMemoryBlockPool pool;
  TUndoImageCache cache(pool);
  TSingleUndo undo;
  undo.AddReplica(TProjectFileUndoData(pool, &rig, &cache));
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EditOneKey(rig, step % kAnimations, step);
    ++step;
    state.ResumeTiming();
    undo.AddReplica(TProjectFileUndoData(pool, &rig, &cache));
  }
  undo.Clear();
}

void BM_PoolGrowthOver200Edits(benchmark::State& state) {
  TKinetra& rig = BigRig();
  double ratio = 0;
  for (auto _ : state) {
    TMemoryBlockPool pool;
    TUndoImageCache cache(pool);
    TSingleUndo undo;
    undo.SetLimit(256);
    undo.AddReplica(TProjectFileUndoData(pool, &rig, &cache));
    const size_t before = pool.DataBytes();
    size_t changed = 0;
    for (int i = 0; i < 200; ++i) {
      EditOneKey(rig, i % kAnimations, 2000 + i);
      TProjectFileUndoData snap(pool, &rig, &cache);
      changed += snap.Data[static_cast<size_t>(i % kAnimations)]->Data().size();
      undo.AddReplica(snap);
    }
    ratio = double(pool.DataBytes() - before) / double(changed);
    undo.Clear();
  }
  state.counters["growth_per_changed_byte"] = ratio;
}

// Undo and redo of one step (alternately), and the peer: loading the changed
// animation's record into an animation.
struct UndoPair {
  TMemoryBlockPool pool;
  TUndoImageCache cache{pool};
  std::unique_ptr<TProjectFileUndoData> before, after;
  UndoPair() {
    TKinetra& rig = BigRig();
    before = std::make_unique<TProjectFileUndoData>(pool, &rig, &cache);
    // A value no earlier pair used: the benchmark runs its function several
    // times, and an edit that changes no byte would leave nothing to undo.
    static int pairs = 0;
    EditOneKey(rig, 3, 5000 + pairs++);
    after = std::make_unique<TProjectFileUndoData>(pool, &rig, &cache);
  }
};

void BM_UndoRedoOneStep(benchmark::State& state) {
  TKinetra& rig = BigRig();
  UndoPair p;
  bool back = true;
  for (auto _ : state) {
    LoadUndoData(rig, back ? *p.before : *p.after, &p.cache);
    back = !back;
  }
}

void BM_LoadChangedAnimationRecord(benchmark::State& state) {
  UndoPair p;
  const auto& bytes = p.after->Data[3]->Data();
  TKinetraAnimation a;
  for (auto _ : state) {
    TMemoryStream ms(bytes.data(), bytes.size());
    a.LoadFromBinary(ms);
    benchmark::DoNotOptimize(a.ObjectCount());
  }
  state.counters["MB"] = double(bytes.size()) / 1e6;
}

BENCHMARK(BM_FullSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotAfterOneKeyEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolGrowthOver200Edits)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UndoRedoOneStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadChangedAnimationRecord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
