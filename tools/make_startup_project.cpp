// make-startup-project [OUTDIR]: writes the start-up project the editor opens
// when it is started without a file: OUTDIR/startup.kinetra (default
// data/startup), its preset sidecar and the wisp's image. The rig is built
// through the editor document's own operations (add object, add layer, add
// key, set file, input definitions, presets, save), with key fields set as the
// property panel sets them, so the files are exactly what the editor saves.
// The character Kit (character/kit.*) is drawn by make_startup_character.py.
//
// The rig, in short (frame rate 30, canvas 640 x 640 with Kit's feet 80 px
// above the bottom edge):
// - object "kit" (Spine): layers idle (under everything, so Kit breathes and
//   blinks while walking too), look (seek, input "look" y), walk (four-way
//   blend over walk@up/right/down/left, input "walk"), action (wave), move
//   (transform), events, state, wind (physics force); physics settings for
//   the tail, the tuft ("hair") and the bell.
// - object "wisp" (image): circles Kit; its priority puts it behind Kit on
//   the far half of its path and in front on the near half; a state key
//   lets it twinkle out for a moment.
// - object "camera": pushes in a little while Kit waves.
// - animations "play" (the whole rig driven by the inputs: put it on test
//   track 0), "wave" (for test track 1: waves, fires "hello", swings the
//   tail), "stroll" (walks right and back left by itself, moved by keys).
#include "ARGB8888Lib.h"
#include "uFileIO.h"
#include "uHost.h"
#include "uProjectCommon.h"
#include "uProjectEdit.h"
#include "uUtf.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

constexpr float kInput = 65536.0f;  // a key value of kInput + n reads input slot n

// The document's messages on standard error; errors and warnings fail the run.
struct FailingHost : TStderrHost {
  bool failed = false;
  void LogLine(const std::u16string& line, LogKind kind) override {
    failed = failed || kind != lkPlain;
    if (kind != lkPlain) TStderrHost::LogLine(line, kind);
  }
  void MessageBox(TBoxKind kind, const std::u16string& text) override {
    failed = true;
    TStderrHost::MessageBox(kind, text);
  }
};

class Builder {
 public:
  explicit Builder(TProjectFile& f) : f(f) {}

  int Object(ObjectType type, const char16_t* name) {
    f.AddObject(f.Anim().ObjectCount(), type);
    const int index = f.Anim().ObjectCount() - 1;
    f.SetSelectObject(index);
    TProjectEdit edit(f);
    edit.ReserveObject()->Name = name;
    return index;
  }

  // The rig-level object, to be written inside `edit`.
  TKinetraObject& Reserve(const TProjectEdit& edit, int object) { return edit.Touch(f.Anim().Object(object)); }

  int Layer(int object, LayerType type, const char16_t* name) {
    f.SetSelectObject(object);
    f.AddLayer(f.Anim().Object(object).LayerCount(), type);
    TProjectEdit edit(f);
    TKinetraObject& o = *edit.ReserveObject();
    const int index = o.LayerCount() - 1;
    o.Layer(index).Name = name;
    return index;
  }

  int Animation(const char16_t* name, int loopend) {
    f.AddAnimation(f.Anim().AnimationCount());
    const int index = f.Anim().AnimationCount() - 1;
    TProjectEdit edit(f);
    TKinetraAnimation& a = edit.Touch(f.Anim().Animation(index));
    a.Name = name;
    a.LoopEnable = true;
    a.SetLoopBeginFrame(0);
    a.SetLoopEndFrame(loopend);
    return index;
  }

  // Key > Add at `frame`, then the property panel's edit of its fields.
  template <class K>
  void Key(int animation, int object, int layer, int frame, const std::function<void(K&)>& edit = nullptr) {
    f.SetSelectAnimation(animation);
    f.SetSelectObject(object);
    f.SetSelectLayer(layer);
    const int k = f.Addkey(frame, false);
    if (k < 0) throw std::runtime_error("no key at frame " + std::to_string(frame));
    TProjectEdit step(f);
    auto& key = dynamic_cast<K&>(*step.Key(f.SelectLayer(), k));
    if (edit) edit(key);
  }

  TProjectFile& f;
};

// A looping animation, started once: the rig's own loop coming back to the
// key does not start it again.
void Loop(TKinetraAnimBlend4Key& k, const char16_t* animation) {
  k.Animation = animation;
  k.AnimationLoop = true;
  k.AnimationAllowAlways = false;
}

void Idle(TKinetraAnimBlend1Key& k) {
  Loop(k, u"idle");
  k.BlendAlphaY = 1;
}

// Each walk replaces what lies below it by its weight, so a cardinal input
// shows that walk alone.
void Walk(TKinetraAnimBlend4Key& k) {
  Loop(k, u"walk");
  k.AnimationMixBlend = anmReplace;
}

// A small glowing orb: a white core in a soft blue-green halo.
bool WriteWispImage(const std::string& path, std::string& reason) {
  constexpr int n = 48;
  TARGB8888 image;
  image.SetSize(n, n, 0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double r = std::hypot(x + 0.5 - n / 2.0, y + 0.5 - n / 2.0) / (n / 2.0);
      const double halo = std::pow(std::max(0.0, 1.0 - r), 1.6);
      const double core = std::clamp((0.42 - r) / 0.08, 0.0, 1.0);
      const double a = std::min(1.0, halo + core);
      auto channel = [&](double halo_c) { return int(std::lround(255 * (core + (1 - core) * halo_c))); };
      const uint32_t argb = (uint32_t(std::lround(a * 255)) << 24) | (uint32_t(channel(0.62)) << 16) |
                            (uint32_t(channel(0.95)) << 8) | uint32_t(channel(0.86));
      image.FillPixel(x, y, x + 1, y + 1, a > 0 ? argb : 0);
    }
  std::vector<uint8_t> png;
  if (!image.SavePngToStream(png, 9, awWrite)) {
    reason = "cannot encode the image";
    return false;
  }
  const TFileResult r = WriteFileAtomically(path, png);
  reason = r.reason;
  return r.ok();
}

void Build(Builder& b, const std::string& outdir) {
  TProjectFile& f = b.f;
  {
    TProjectEdit edit(f);
    TKinetra& rig = edit.Rig();
    rig.SetFramerate(30);
    rig.Offset = Vector3{-320, -80, 0};
    rig.Size = Vector3{640, 640, 0};
    rig.UserMemo() = {u"Kinetra start-up project: Kit the fox.",
                      u"Test mode: put \"play\" on track 0 and \"wave\" on track 1; move the walk and look inputs "
                      u"or load a preset."};
  }

  // ---------------------------------------------------------------- objects and layers
  const int kit = b.Object(anoSpine, u"kit");
  f.SetObjectFile(FromUtf8(outdir + "/character/kit.json"));
  {
    TProjectEdit edit(f);
    auto& o = static_cast<TKinetraSpineObject&>(b.Reserve(edit, kit));
    o.MixDuration = 0.2f;
    o.SettingField() = {u"tail.mode=bone",     u"tail.k=80",          u"tail.damping=6",
                        u"tail.limitangle=-0.15,0.15",               u"hair.k=160",
                        u"hair.damping=6",     u"bell.maskpos=none",  u"bell.maskscale=none",
                        u"bell.maskrot=z",     u"bell.k=60",          u"bell.damping=4"};
  }
  // The idle comes first: at full weight on the first Spine track it sets the
  // pose every frame; the look replaces the head's part of it, and the walks
  // replace both by their weights (all four 0 when standing). Later layers
  // that added to the walk instead would pile their offsets up frame after
  // frame wherever the walk's weight is 0.
  const int idle = b.Layer(kit, anlAnimBlend1, u"idle");
  const int look = b.Layer(kit, anlSeekBlend1, u"look");
  const int walk = b.Layer(kit, anlAnimBlend4, u"walk");
  const int action = b.Layer(kit, anlAnimBlend1, u"action");
  const int move = b.Layer(kit, anlTransform, u"move");
  const int events = b.Layer(kit, anlEvent, u"events");
  const int kitstate = b.Layer(kit, anlState, u"state");
  const int wind = b.Layer(kit, anlPhysicsForce, u"wind");

  const int wisp = b.Object(anoNull, u"wisp");
  f.SetObjectFile(FromUtf8(outdir + "/wisp.png"));
  const int orbit = b.Layer(wisp, anlTransform, u"orbit");
  const int depth = b.Layer(wisp, anlPriority, u"depth");
  const int twinkle = b.Layer(wisp, anlState, u"twinkle");

  const int camera = b.Object(anoCamera, u"camera");
  {
    // Zooms about Kit's middle rather than about the feet.
    TProjectEdit edit(f);
    auto& c = static_cast<TKinetraCameraObject&>(b.Reserve(edit, camera));
    c.RotateOffset = Vector3{0, 200, 0};
  }
  const int push = b.Layer(camera, anlTransform, u"push");

  // ---------------------------------------------------------------- inputs and presets
  // Input 0 "walk": the direction (x right, y up); input 1 "look": y is the
  // look's time, 0 the screen's left, 0.5 ahead, 1 right.
  f.SetSelectObject(kit);
  TProjectInstance& inst = *f.GetObjectInstance(kit);
  inst.InputName[0] = u"walk";
  inst.InputName[1] = u"look";
  inst.DefInputY[1] = 0.5f;
  f.SaveInputValueToObject(kit);
  f.LoadInputValueFromObject(kit);
  const struct {
    const char16_t* name;
    float walkx, walky, look;
  } presets[] = {
      {u"idle", 0, 0, 0.5f},       {u"walk up", 0, 1, 0.5f},    {u"walk right", 1, 0, 0.5f},
      {u"walk down", 0, -1, 0.5f}, {u"walk left", -1, 0, 0.5f}, {u"look left", 0, 0, 0},
      {u"look right", 0, 0, 1},
  };
  for (const auto& p : presets) {
    inst.InputX[0] = p.walkx;
    inst.InputY[0] = p.walky;
    inst.InputY[1] = p.look;
    f.AddInputPreset(p.name);
  }
  inst.DefaultInputValue();

  // ---------------------------------------------------------------- "play"
  const int play = b.Animation(u"play", 72);
  b.Key<TKinetraAnimBlend1Key>(play, kit, idle, 0, Idle);
  b.Key<TKinetraSeekBlend1Key>(play, kit, look, 0, [](auto& k) {
    k.Animation = u"look";
    k.AnimationAllowAlways = false;
    k.SeekTimeY = kInput + 3;  // input 1's y
  });
  b.Key<TKinetraAnimBlend4Key>(play, kit, walk, 0, [](auto& k) {
    Walk(k);
    k.BlendAlphaX = kInput + 0;
    k.BlendAlphaY = kInput + 1;
  });
  b.Key<TKinetraStateKey>(play, kit, kitstate, 0);
  b.Key<TKinetraPhysicsForceKey>(play, kit, wind, 0, [](auto& k) {
    // A light breeze from the left that comes and goes.
    k.PhysicsTarget = u"all";
    k.ForceVector = Vector3{40, 0, 0};
    k.WiggleRatio = 1;
    k.WiggleCycle = 0.5f;
  });
  // The wisp's path: an ellipse around Kit's chest, far side at the top.
  for (int i = 0; i <= 8; ++i) {
    const double angle = 2 * std::numbers::pi * i / 8;
    b.Key<TKinetraTransformKey>(play, wisp, orbit, i * 9, [&](auto& k) {
      k.Position = Vector3{float(std::lround(-190 * std::cos(angle))), float(std::lround(230 + 60 * std::sin(angle))), 0};
      const float s = float(std::lround(100 - 20 * std::sin(angle))) / 100;
      k.Scale = Vector3{s, s, 1};
      k.TransSpline = 2;
    });
  }
  b.Key<TKinetraPriorityKey>(play, wisp, depth, 0, [](auto& k) { k.Priority = -1; });
  b.Key<TKinetraPriorityKey>(play, wisp, depth, 36, [](auto& k) { k.Priority = 1; });
  b.Key<TKinetraStateKey>(play, wisp, twinkle, 0);
  b.Key<TKinetraStateKey>(play, wisp, twinkle, 60, [](auto& k) { k.Visible = false; });
  b.Key<TKinetraStateKey>(play, wisp, twinkle, 63);
  b.Key<TKinetraTransformKey>(play, camera, push, 0);

  // ---------------------------------------------------------------- "wave"
  const int wave = b.Animation(u"wave", 36);
  b.Key<TKinetraAnimBlend1Key>(wave, kit, action, 0, [](auto& k) {
    Loop(k, u"wave");
    k.BlendAlphaY = 1;
  });
  b.Key<TKinetraEventKey>(wave, kit, events, 9, [](auto& k) {
    k.ID = u"hello";
    k.EventString = {u"wave", u""};
  });
  b.Key<TKinetraPhysicsForceKey>(wave, kit, wind, 0, [](auto& k) {
    k.PhysicsTarget = u"tail";
    k.ForceVector = Vector3{0, 120, 0};
  });
  b.Key<TKinetraPhysicsForceKey>(wave, kit, wind, 12, [](auto& k) { k.PhysicsTarget = u"tail"; });
  for (const auto& [frame, scale] : {std::pair{0, 1.0f}, {12, 0.92f}, {30, 0.92f}, {36, 1.0f}})
    b.Key<TKinetraTransformKey>(wave, camera, push, frame, [&](auto& k) {
      k.Scale = Vector3{scale, scale, 1};
      k.TransformEasing = 5;  // quad in out
    });

  // ---------------------------------------------------------------- "stroll"
  // Walks right for 50 frames, turns, walks back: the blend keys steer the
  // walk, the move keys carry Kit at the walk's pace.
  const int stroll = b.Animation(u"stroll", 120);
  for (const auto& [frame, x] : {std::pair{0, 1.0f}, {50, 1.0f}, {60, -1.0f}, {110, -1.0f}, {120, 1.0f}})
    b.Key<TKinetraAnimBlend4Key>(stroll, kit, walk, frame, [&](auto& k) {
      Walk(k);
      k.BlendAlphaX = x;
      k.BlendAlphaEasing = 5;
    });
  for (const auto& [frame, x] : {std::pair{0, -75.0f}, {50, 75.0f}, {60, 75.0f}, {110, -75.0f}, {120, -75.0f}})
    b.Key<TKinetraTransformKey>(stroll, kit, move, frame, [&](auto& k) { k.Position = Vector3{x, 0, 0}; });
  b.Key<TKinetraAnimBlend1Key>(stroll, kit, idle, 0, Idle);
  b.Key<TKinetraStateKey>(stroll, kit, kitstate, 0);
  b.Key<TKinetraEventKey>(stroll, kit, events, 55, [](auto& k) {
    k.ID = u"turn";
    k.EventString = {u"left", u""};
  });
  b.Key<TKinetraEventKey>(stroll, kit, events, 115, [](auto& k) {
    k.ID = u"turn";
    k.EventString = {u"right", u""};
  });
  b.Key<TKinetraTransformKey>(stroll, camera, push, 0);

  f.SetSelectAnimation(play);
  f.SetSelectObject(kit);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: make-startup-project [OUTDIR]\n");
    return 2;
  }
  const std::string outdir = std::filesystem::absolute(argc == 2 ? argv[1] : "data/startup").lexically_normal().string();
  FailingHost host;
  SetHost(&host);
  std::string reason;
  if (!WriteWispImage(outdir + "/wisp.png", reason)) {
    std::fprintf(stderr, "%s/wisp.png: %s\n", outdir.c_str(), reason.c_str());
    return 1;
  }
  TProject project(false);
  TProjectFile& f = *project.CurrentFile();
  f.SetFilename(FromUtf8(outdir + "/startup.kinetra"));
  Builder b(f);
  try {
    Build(b, outdir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-startup-project: %s\n", e.what());
    return 1;
  }
  if (!f.SaveToBinary() || host.failed) return 1;
  std::printf("%s/startup.kinetra\n", outdir.c_str());
  return 0;
}
