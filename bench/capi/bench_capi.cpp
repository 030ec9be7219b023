// What the C interface adds to a frame of the runtime, for the start-up rig
// and for a rig of 64 objects. Argument 0 is the peer: the runtime driven
// directly in C++ (TKinetraState::Update with the same renderers and the same
// inputs); argument 1 is a game's frame through the interface (update, then
// the object states, Spine commands and events read back); argument 2 adds
// the triangles of kinetra_draw (start-up rig only). The counter
// allocs_per_frame counts heap allocations once playing has settled.
#include "Kinetra.h"
#include "KinetraSpine.h"
#include "KinetraState.h"
#include "kinetra/kinetra.h"
#include "uMemoryStream.h"
#include "uSpineObject.h"
#include "uUtf.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "read_file.h"

namespace {

const std::string kStartup = KINETRA_SOURCE_DIR "/data/startup/";

// Ends the program at once, so no timing is reported for a rig that failed to load or play.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench_capi: %s failed\n", what);
    std::abort();
  }
}

// The runtime as a game would drive it without the interface.
struct Direct {
  // The order of these members matters: they are destroyed from the last to the first, so the
  // state goes before the renderers, skeletons and rig it points to.
  TKinetra rig;
  std::vector<std::unique_ptr<TSpineObject>> spines;
  std::vector<std::unique_ptr<TKinetraStateRenderer>> renderers;
  std::unique_ptr<TKinetraState> state;

  explicit Direct(const std::vector<uint8_t>& bytes) {
    TMemoryStream ms(bytes);
    Check(rig.LoadFromBinary(ms, false), "loading the rig");
    TSpineObject::ImplementRuntime();
    // Each branch below adds exactly one renderer, so renderers[i] belongs to object i when the
    // inputs are connected.
    for (int i = 0; i < rig.ObjectCount(); ++i) {
      TKinetraObject& o = rig.Object(i);
      if (o.GetObjectType() == anoSpine) {
        auto r = std::make_unique<TKinetraStateSpinePhysicsRenderer>();
        const auto& def = static_cast<TKinetraSpineObject&>(o);
        if (!def.SpineFilename.empty()) {
          auto spine = std::make_unique<TSpineObject>();
          // No image is loaded; the page itself serves as a non-null texture object.
          spine->OnCreateTexture = [](kspine::AtlasPage* page, const std::u16string&) { page->rendererObject = page; };
          // The same skeleton is loaded whatever file name the object carries.
          Check(spine->LoadFromFile(FromUtf8(kStartup) + u"character/", u"kit.atlas", u"kit.json"), "the skeleton");
          r->SetAnimationState(spine->Animation());
          r->SetSkeleton(spine->Skeleton());
          r->SetupPhysics(def.SettingField());
          r->SetSkin(def.DefaultSkin);
          spines.push_back(std::move(spine));
        }
        renderers.push_back(std::move(r));
      } else if (o.GetObjectType() == anoNull) {
        renderers.push_back(std::make_unique<TKinetraStateNullRenderer>());
      } else {
        renderers.push_back(std::make_unique<TKinetraStateAnyRenderer>(o.GetObjectType()));
      }
    }
    state = std::make_unique<TKinetraState>(&rig);
    state->SetOnEvent([](TKinetraState&, const TKinetraStateEventData& e) { benchmark::DoNotOptimize(e.Floats[0]); });
    // The inputs get raw pointers while "renderers" keeps ownership, and each input has its
    // renderer before the first Update.
    for (int i = 0; i < rig.ObjectCount(); ++i) state->Input(i)->Renderer = renderers[size_t(i)].get();
    for (int i = 0; i < 2; ++i) state->Update(1.0);
  }
  void Enter(int track, int anim) { state->EntryTrack(track, anim, true); }
  // Run calls this after entering the tracks. The zero-length update moves no time forward, and
  // Api::Start takes the same two steps, so both players begin alike.
  void Start() {
    state->Update(0);
    state->AppeasePhysics();
  }
  void SetInput(int object, int pair, float x, float y) {
    // A pair takes two neighbouring values, x at 2 * pair and y right after it: pair 3 writes
    // values 6 and 7.
    state->Input(object)->SetValue(2 * pair, 5, x, 0.5f, 1);
    state->Input(object)->SetValue(2 * pair + 1, 5, y, 0.5f, 1);
  }
  void Frame(double dt) { state->Update(dt); }
};

// The same through the interface.
struct Api {
  kinetra_rig* rig = nullptr;
  explicit Api(const std::vector<uint8_t>& bytes) {
    kinetra_open_options o{};
    // The struct was zeroed above, so the options not named here stay 0.
    o.struct_size = sizeof o;
    o.folder = kStartup.c_str();
    Check(kinetra_open_memory(bytes.data(), bytes.size(), nullptr, &o, &rig) == KINETRA_OK, kinetra_last_error(nullptr));
  }
  ~Api() { kinetra_close(rig); }
  void Enter(int track, int anim) {
    // The interface enters a track by animation name, so the index that Direct passes straight on
    // is first turned into a name.
    const char* name;
    Check(kinetra_animation_name(rig, anim, &name) == KINETRA_OK, "animation name");
    Check(kinetra_track_enter(rig, track, name, 0) == KINETRA_OK, "track");
  }
  void Start() {
    kinetra_update(rig, 0);
    kinetra_settle_physics(rig);
  }
  void SetInput(int object, int pair, float x, float y) { kinetra_set_input(rig, object, pair, x, y, 0.5f); }
  // Reading the results back is part of the measured cost, and DoNotOptimize keeps the compiler
  // from dropping the reads. states[0] needs a rig with at least one object, which holds for both
  // benchmarks.
  void Frame(double dt) {
    const kinetra_object_state* states;
    const kinetra_spine_command* commands;
    const kinetra_event* events;
    int32_t n;
    kinetra_update(rig, dt);
    kinetra_object_states(rig, &states, &n);
    benchmark::DoNotOptimize(states[0].matrix[12]);
    kinetra_spine_commands(rig, &commands, &n);
    benchmark::DoNotOptimize(n);
    kinetra_events(rig, &events, &n);
    benchmark::DoNotOptimize(n);
  }
  // Direct has no such method; Run tests for it at compile time, so its "draw" argument has an
  // effect for this player only.
  void Draw() {
    kinetra_draw_list list;
    kinetra_draw(rig, 640, 640, &list);
    benchmark::DoNotOptimize(list.vertex_count);
  }
};

// 64 objects of 16 layers, 8 tracks: the shape of the runtime's own benchmark.
std::vector<uint8_t> BigRig() {
  static const LayerType kLayers[] = {anlAnimBlend4, anlAnimBlend2, anlAnimBlend1, anlSeekBlend4, anlSeekBlend1,
                                      anlTransform,  anlEvent,      anlPriority,   anlState,      anlPhysicsForce,
                                      anlAnimBlend4, anlAnimBlend1, anlTransform,  anlTransform,  anlPriority,
                                      anlPhysicsForce};
  TKinetra rig;
  rig.Clear(false);
  for (int o = 0; o < 64; ++o) {
    // Objects 15, 31, 47 and 63 become cameras, the other 60 Spine objects.
    auto obj = TKinetraObject::CreateFromObjectType(o % 16 == 15 ? anoCamera : anoSpine);
    obj->Name = u"object" + FromUtf8(std::to_string(o));
    // Parents form chains of four: 0 is a root, 1 hangs on 0, 2 on 1, 3 on 2, and 4 is a root
    // again.
    obj->ParentObjectIndex = o % 4 == 0 ? -1 : o - 1;
    for (LayerType t : kLayers) obj->LayerList().push_back(TKinetraLayer::CreateFromLayerType(t));
    rig.ObjectList().push_back(std::move(obj));
  }
  for (int a = 0; a < 8; ++a) {
    auto anim = std::make_unique<TKinetraAnimation>();
    anim->Name = u"anim" + FromUtf8(std::to_string(a));
    anim->LoopEnable = true;
    anim->SetLoopEndFrame(60);
    for (int o = 0; o < 64; ++o) {
      // Each animation repeats the rig's objects and layers in the same order and with the same
      // types, so that the indices match.
      auto obj = TKinetraObject::CreateFromObjectType(rig.Object(o).GetObjectType());
      for (LayerType t : kLayers) {
        auto layer = TKinetraLayer::CreateFromLayerType(t);
        for (int k = 0; k < 3; ++k) {
          // Starting at "a" shifts the keys between animations: animation 0 has them at 0, 20 and
          // 40, animation 7 at 7, 27 and 47, all before the loop end at 60.
          layer->AddKey(k, 20 * k + a);
          TKinetraKey& key = layer->Key(k);
          // The alpha cycles through 0.5, 0.75 and 1.0 over objects and keys.
          key.CurrentTrackAlpha = 0.5f + 0.25f * ((o + k) % 3);
          // The casts pick the fields by the key's real type; a key that matches none of them
          // keeps its defaults apart from the alpha.
          if (auto* b = dynamic_cast<TKinetraAnimBlend4Key*>(&key)) {
            b->Animation = (o + k) % 2 ? u"walk" : u"run";
            // X gets an even number and Y the odd one after it: object 5 with key 1 gives 65548
            // and 65549.
            b->BlendAlphaX = 65536.0f + 2 * ((o + k) % 16);
            b->BlendAlphaY = 65537.0f + 2 * ((o + k) % 16);
          } else if (auto* t2 = dynamic_cast<TKinetraTransformKey*>(&key)) {
            t2->Position = {65536.0f + (o % 32), 2.0f * k, 0};
            t2->Rotate = {0, 0, 0.01f * (o + k)};
          } else if (auto* e = dynamic_cast<TKinetraEventKey*>(&key)) {
            e->ID = (o + k) % 2 ? u"step" : u"none";
          }
        }
        obj->LayerList().push_back(std::move(layer));
      }
      anim->ObjectList().push_back(std::move(obj));
    }
    rig.AnimationList().push_back(std::move(anim));
  }
  // The rig is turned into bytes so that both players load it the same way as a file's contents.
  TMemoryStream ms;
  Check(rig.SaveToBinary(ms, false), "saving the big rig");
  return std::vector<uint8_t>(ms.Data(), ms.Data() + ms.Size());
}

template <class Player>
void Run(benchmark::State& st, Player& p, int objects, int tracks, bool draw) {
  // Track t plays animation t, so the rig needs at least as many animations as tracks; the big rig
  // has 8 of each.
  for (int t = 0; t < tracks; ++t) p.Enter(t, t);
  p.Start();
  int frame = 0;
  // The counter is shared by settling and measured frames, so the input pattern runs on without a
  // break. The x target cycles through -1, 0 and 1: at frame 60, pair 1 gets (2 + 1) % 3 - 1 = -1.
  auto step = [&] {
    // Every object's first pairs glide toward a new target every half second.
    if (frame % 30 == 0)
      for (int o = 0; o < objects; ++o)
        for (int pair = 0; pair < 4; ++pair) p.SetInput(o, pair, float((frame / 30 + pair) % 3) - 1, 0.5f);
    p.Frame(1.0 / 60);
    if constexpr (requires { p.Draw(); })
      if (draw) p.Draw();
    ++frame;
  };
  // 240 settling frames are four seconds of play, in which the inputs change target eight times
  // before measuring begins.
  MeasureFrames(st, 240, step);
}

void BM_StartupFrame(benchmark::State& st) {
  // Reading the file and building the player happen before the measured loop, so their cost is not
  // in the result.
  const std::string file = ReadFile(kStartup + "startup.kinetra");
  const std::vector<uint8_t> bytes(file.begin(), file.end());
  if (st.range(0) == 0) {
    Direct d(bytes);
    Run(st, d, 1, 1, false);
  } else {
    Api a(bytes);
    Run(st, a, 1, 1, st.range(0) == 2);
  }
}
BENCHMARK(BM_StartupFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_Objects64Frame(benchmark::State& st) {
  // The library may call this function several times; being static, the rig is built once and
  // shared by both arguments.
  static const std::vector<uint8_t> bytes = BigRig();
  if (st.range(0) == 0) {
    Direct d(bytes);
    Run(st, d, 64, 8, false);
  } else {
    Api a(bytes);
    Run(st, a, 64, 8, false);
  }
}
BENCHMARK(BM_Objects64Frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
