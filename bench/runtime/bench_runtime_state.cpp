// One frame of TKinetraState::Update on a large rig: 64 objects with 16 layers
// each (every sampled layer type), 8 playing tracks, inputs gliding. Reports
// the time of a frame, its share of a 60 fps frame budget, and the heap
// allocations a frame makes once playing has settled.
#include "KinetraState.h"
#include "runtime_rig.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "alloc_count.h"

namespace {

constexpr int kObjects = 64;
constexpr int kTracks = 8;
constexpr LayerType kLayers[16] = {anlAnimBlend4, anlAnimBlend2, anlAnimBlend1, anlSeekBlend4,
                                   anlSeekBlend1, anlTransform,  anlEvent,      anlPriority,
                                   anlState,      anlPhysicsForce, anlAnimBlend4, anlAnimBlend1,
                                   anlTransform,  anlTransform,  anlPriority,   anlPhysicsForce};

// The peer run keeps every key linear, which isolates the cost of the curved
// easing modes from the cost of the evaluation itself.
bool g_linearOnly = false;
// Unless the run is linear, the result cycles through 0 to 25. Callers scale i by 3, 5 or 7 so the
// easings within one key differ: i = 4 gives 4 for the track alpha and 28 % 26 = 2 for a blend
// alpha.
EasingMode Mode(int i) { return g_linearOnly ? 1 : i % 26; }

void FillKey(TKinetraKey& key, int i) {
  key.PrevTrackAlpha = i % 3 == 0 ? 0.0f : 1.0f;
  key.CurrentTrackAlpha = 0.5f + 0.25f * (i % 3);
  key.TrackAlphaEasing = Mode(i);
  switch (key.GetLayerType()) {
    case anlAnimBlend4: case anlAnimBlend2: case anlAnimBlend1: {
      auto& k = static_cast<TKinetraAnimBlend4Key&>(key);
      k.Animation = i % 2 ? u"walk" : u"run";
      k.BlendAlphaX = InputRef(2 * (i % 16));
      k.BlendAlphaY = InputRef(2 * (i % 16) + 1);
      k.BlendAlphaSpline = i % 4;
      k.BlendAlphaEasing = Mode(i * 7);
      break;
    }
    case anlSeekBlend4: case anlSeekBlend1:
      FillSeekKey(static_cast<TKinetraSeekBlend4Key&>(key), i, Mode(i * 5));
      break;
    case anlTransform: {
      auto& k = static_cast<TKinetraTransformKey&>(key);
      k.Position = {InputRef(i % 32), 2.0f * i, 0};
      k.Scale = {1 + 0.01f * i, 1, 1};
      k.Rotate = {0, 0, 0.01f * i};
      k.RotateOrder = static_cast<RotateOrder>(i % 7);
      k.TransSpline = i % 4;
      k.TransformEasing = Mode(i * 3);
      k.MulColor = 0x808080 + i;
      k.TintColor = 0x010203 * (i % 8);
      k.ColorAlpha = 0.9f;
      break;
    }
    case anlEvent: {
      auto& k = static_cast<TKinetraEventKey&>(key);
      k.ID = i % 2 ? u"step" : u"none";
      k.IgnitionAlways = i % 5 == 0;
      break;
    }
    case anlPriority:
      static_cast<TKinetraPriorityKey&>(key).Priority = 0.5f * (i % 9);
      static_cast<TKinetraPriorityKey&>(key).PriorityEasing = 1;
      break;
    case anlState:
      static_cast<TKinetraStateKey&>(key).Visible = i % 4 != 3;
      break;
    case anlPhysicsForce: {
      auto& k = static_cast<TKinetraPhysicsForceKey&>(key);
      k.ForceVector = {1, InputRef(3), 0};
      k.PhysicsTarget = u"hair";
      k.WiggleRatio = 0.3f;
      break;
    }
    default:
      break;
  }
}

// Members are destroyed in reverse order, so the state goes first, then the renderers its inputs
// point to, then the rig it was built on. Keep this order when adding fields.
struct BigRig {
  TKinetra rig;
  std::vector<std::unique_ptr<TKinetraStateRenderer>> renderers;
  std::unique_ptr<TKinetraState> state;

  // Each layer takes its keys before the next is made (not the runtime tests'
  // builder): the heap's layout, and with it the instruction counts, stay put.
  BigRig() {
    rig.Clear(false);
    for (int o = 0; o < kObjects; ++o) {
      auto obj = TKinetraObject::CreateFromObjectType(o % 16 == 15 ? anoCamera : anoSpine);
      obj->Name = u"object";
      // Parents form chains of four: object 0 is a root, 1 hangs on 0, 2 on 1, 3 on 2, and 4
      // starts the next chain. A parent's index is always below its child's.
      obj->ParentObjectIndex = o % 4 == 0 ? -1 : o - 1;
      for (LayerType t : kLayers) obj->LayerList().push_back(TKinetraLayer::CreateFromLayerType(t));
      rig.ObjectList().push_back(std::move(obj));
    }
    for (int a = 0; a < kTracks; ++a) {
      auto anim = std::make_unique<TKinetraAnimation>();
      anim->Name = u"anim";
      anim->LoopEnable = true;
      anim->SetLoopEndFrame(60);
      // Each animation repeats the rig's objects and layers in the same order and with the same
      // types.
      for (int o = 0; o < kObjects; ++o) {
        auto obj = TKinetraObject::CreateFromObjectType(rig.Object(o).GetObjectType());
        for (LayerType t : kLayers) {
          auto layer = TKinetraLayer::CreateFromLayerType(t);
          for (int k = 0; k < 3; ++k) {
            // Keys sit at frames a, 20 + a and 40 + a, so the last track has 7, 27 and 47, all
            // before the loop end at 60. The offset keeps the tracks from sharing key frames.
            layer->AddKey(k, 20 * k + a);
            FillKey(layer->Key(k), o + 3 * k + a);
          }
          obj->LayerList().push_back(std::move(layer));
        }
        anim->ObjectList().push_back(std::move(obj));
      }
      rig.AnimationList().push_back(std::move(anim));
    }
    state = std::make_unique<TKinetraState>(&rig);
    state->SetOnEvent([](TKinetraState&, const TKinetraStateEventData& e) {
      benchmark::DoNotOptimize(e.Floats[0]);
    });
    for (int o = 0; o < kObjects; ++o) {
      renderers.push_back(std::make_unique<TKinetraStateAnyRenderer>(rig.Object(o).GetObjectType()));
      // The input gets a raw pointer. It stays valid when the vector grows, because only the
      // owning pointers move.
      state->Input(o)->Renderer = renderers.back().get();
    }
    for (int t = 0; t < kTracks; ++t) state->EntryTrackFade(t, t, 0.5f, 2, 1);
  }

  int frame = 0;
  // Targets cycle through -1, 0 and 1: slot 0 gets -1 at frame 0, 0 at frame 30 and 1 at frame 60,
  // while slot 1 is one step ahead.
  void Frame() {
    // Every input pair glides toward a new target every half second.
    if (frame % 30 == 0)
      for (int o = 0; o < kObjects; ++o)
        for (int s = 0; s < 32; ++s)
          state->Input(o)->SetValue(s, 5, ((frame / 30 + s) % 3) - 1.0f, 0.5f, 1);
    state->Update(1.0 / 60);
    ++frame;
  }
};

// Argument 0: keys use every easing mode; 1: every key linear (the peer).
void BM_StateUpdateFrame(benchmark::State& st) {
  g_linearOnly = st.range(0) == 1;
  BigRig big;
  ReportFrameBudget(st, MeasureFrames(st, 240, [&] { big.Frame(); }));
}
BENCHMARK(BM_StateUpdateFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
