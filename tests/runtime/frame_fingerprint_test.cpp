// A fingerprint of everything the evaluator hands out over a long play: every
// renderer call with its arguments, every renderer field after every frame and
// every event, bit for bit. The expected value was recorded from the plain
// implementation before any speed work (extended-precision easing throughout),
// so a faster path that changes a single bit of any Single shows up here.
#include "KinetraMath.h"
#include "KinetraState.h"
#include "runtime_rig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Text mixes the length before the characters, so that two strings in a row cannot be confused
// with the same characters split at another place.
struct Fingerprint : TKinetraMisc::TBitHash {
  void Text(const std::u16string& s) {
    Mix(s.size());
    for (char16_t c : s) Mix(c);
  }
};

// Feeds each renderer call into the hash as it happens. The renderers share one hash with the
// event handler, so the order of calls between objects counts as well as their arguments.
class RecordingRenderer : public TKinetraStateAnyRenderer {
 public:
  RecordingRenderer(ObjectType type, Fingerprint& fp) : TKinetraStateAnyRenderer(type), fp_(fp) {}

  void SetAnimation(int t, int n, const std::u16string& name, bool loop, bool add, MixBlend mix,
                    float duration, bool seek, float begin, float end) override {
    // The first number is a tag for the kind of call; 1 to 5 are renderer calls and 6 is an event.
    // Without it, a blend alpha call and a seek time call with equal arguments would look the
    // same. Tags and mixing order are part of the expected value.
    fp_.Mix(1), fp_.Mix(t), fp_.Mix(n), fp_.Text(name), fp_.Mix(loop), fp_.Mix(add), fp_.Mix(mix);
    fp_.Bits(duration), fp_.Mix(seek), fp_.Bits(begin), fp_.Bits(end);
  }
  void SetTrackBlendAlpha(int t, int n, float a1, float a2, float a3, float a4, bool exists) override {
    fp_.Mix(2), fp_.Mix(t), fp_.Mix(n), fp_.Bits(a1), fp_.Bits(a2), fp_.Bits(a3), fp_.Bits(a4);
    fp_.Mix(exists);
  }
  void SetTrackSeekTime(int t, int n, float a1, float a2, float a3, float a4, bool exists) override {
    fp_.Mix(3), fp_.Mix(t), fp_.Mix(n), fp_.Bits(a1), fp_.Bits(a2), fp_.Bits(a3), fp_.Bits(a4);
    fp_.Mix(exists);
  }
  void AddPhysicsForce(const std::u16string& target, double x, double y, double z) override {
    fp_.Mix(4), fp_.Text(target), fp_.Bits(x), fp_.Bits(y), fp_.Bits(z);
  }
  void SetMixDuration(float d) override { fp_.Mix(5), fp_.Bits(d); }

  // Covers results that are left in fields and not passed through a call. It must run after
  // Update, once per renderer and frame, in the same order each time.
  void Record() {
    for (const Matrix4* m : {&TransMatrix, &CameraMatrix})
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) fp_.Bits(m->row(r)[c]);
    for (float f : {TransPosition.x, TransPosition.y, TransPosition.z, TransColor.a, TransColor.r,
                    TransColor.g, TransColor.b, TintColor.r, TintColor.g, TintColor.b,
                    DrawPriorityDesign, DrawPriorityZ})
      fp_.Bits(f);
    for (bool b : {RendererEnable, RendererVisible, RendererInheritedEnable, RendererInheritedVisible})
      fp_.Mix(b);
  }

 private:
  // Not owned: the hash has to outlive the renderers that refer to it.
  Fingerprint& fp_;
};

constexpr int kObjects = 12;
constexpr int kAnimations = 4;
// Transform and one-track blend appear twice, so each object also has to combine two layers of the
// same type.
const std::vector<LayerType> kLayers = {anlAnimBlend4, anlAnimBlend2, anlAnimBlend1, anlSeekBlend4,
                                        anlSeekBlend1, anlTransform,  anlEvent,      anlPriority,
                                        anlState,      anlPhysicsForce, anlTransform, anlAnimBlend1};

// Keys that between them use every easing mode, every spline kind, input
// references, quarter turns (where a sine or cosine nears zero) and zeros.
void FillKey(TKinetraKey& key, int i) {
  key.PrevTrackAlpha = i % 3 == 0 ? 0.0f : 1.0f;
  key.CurrentTrackAlpha = 0.5f + 0.25f * (i % 3);
  key.TrackAlphaEasing = i % 27;
  key.TrackAlphaPower = 0.25f * (i % 9);
  switch (key.GetLayerType()) {
    case anlAnimBlend4: case anlAnimBlend2: case anlAnimBlend1: {
      auto& k = static_cast<TKinetraAnimBlend4Key&>(key);
      k.Animation = i % 2 ? u"walk" : u"run";
      k.AnimationAllowAlways = i % 4 == 0;
      // X takes an even input slot and Y the odd one after it: i = 3 reads slots 6 and 7. The
      // modulo 16 keeps both below the 32 slots the test fills.
      k.BlendAlphaX = i % 5 ? InputRef(2 * (i % 16)) : 0.0f;
      k.BlendAlphaY = InputRef(2 * (i % 16) + 1);
      k.BlendAlphaSpline = i % 5;
      // 7 shares no factor with 26, so 26 consecutive values of i reach each easing from 0 to 25
      // once, in a different order from the track alpha easing.
      k.BlendAlphaEasing = (i * 7) % 26;
      k.BlendAlphaPower = 0.1f * (i % 21);
      break;
    }
    case anlSeekBlend4: case anlSeekBlend1:
      FillSeekKey(static_cast<TKinetraSeekBlend4Key&>(key), i, (i * 5) % 26);
      break;
    case anlTransform: {
      auto& k = static_cast<TKinetraTransformKey&>(key);
      // Negative zero compares equal to zero but has a different bit pattern, so a path that loses
      // the sign can show up in the hash.
      k.Position = {InputRef(i % 32), 2.0f * i, i % 3 ? 0.0f : -0.0f};
      k.Scale = {1 + 0.01f * i, i % 4 ? 1.0f : 0.5f, 1};
      k.Rotate = {0.25f * (i % 5), 0.125f * (i % 3), 0.01f * i};
      k.RotateOrder = static_cast<RotateOrder>(i % 8);
      k.TransSpline = i % 4;
      k.TransformEasing = (i * 3) % 26;
      k.TransformPower = 0.2f * (i % 11);
      k.MulColor = 0x808080 + i;
      // At most 0x010203 * 7 = 0x070E15, so no colour channel carries into the next.
      k.TintColor = 0x010203 * (i % 8);
      k.ColorAlpha = 0.9f;
      k.ColorEasing = (i * 11) % 26;
      break;
    }
    case anlEvent: {
      auto& k = static_cast<TKinetraEventKey&>(key);
      k.ID = i % 2 ? u"step" : u"none";
      k.IgnitionAlways = i % 5 == 0;
      k.AllowAlways = i % 3 != 0;
      k.EventFloat = {InputRef(i % 32), 0.5f * i};
      break;
    }
    case anlPriority:
      static_cast<TKinetraPriorityKey&>(key).Priority = 0.5f * (i % 9);
      static_cast<TKinetraPriorityKey&>(key).PriorityEasing = (i * 13) % 26;
      break;
    case anlState:
      // The two flags use different periods, 4 and 7, so they switch off separately on most keys
      // and together at i = 27.
      static_cast<TKinetraStateKey&>(key).Visible = i % 4 != 3;
      static_cast<TKinetraStateKey&>(key).Enable = i % 7 != 6;
      break;
    case anlPhysicsForce: {
      auto& k = static_cast<TKinetraPhysicsForceKey&>(key);
      k.ForceVector = {1, InputRef(3), 0.25f * (i % 3)};
      k.ForceSpline = i % 4;
      k.ForceEasing = (i * 17) % 26;
      k.ObjectTarget = i % 3 == 0 ? u"all" : u"self";
      k.PhysicsTarget = u"hair";
      k.WiggleRatio = 0.3f * (i % 2);
      k.WiggleCycle = 0.7f;
      break;
    }
    default:
      break;
  }
}

TEST(FrameFingerprint, LongPlayIsBitForBitUnchanged) {
  Fingerprint fp;
  TestRig t;
  TKinetra& rig = t.rig;
  for (int o = 0; o < kObjects; ++o)
    t.AddObject(o % 6 == 5 ? anoCamera : anoSpine, o % 2 ? u"odd" : u"even", kLayers).ParentObjectIndex =
        o % 4 == 0 ? -1 : o - 1;
  for (int a = 0; a < kAnimations; ++a) {
    TKinetraAnimation& anim = t.AddAnimation(u"anim");
    // The loops end at 45, 50, 55 and 60, so the tracks drift apart, and the last animation does
    // not loop at all.
    anim.LoopEnable = a != 3;
    anim.SetLoopEndFrame(45 + 5 * a);
    for (int o = 0; o < kObjects; ++o) {
      int n = 0;
      for (auto& layer : anim.Object(o).LayerList()) {
        // Gives each layer one to four keys. The increment happens here, so the FillKey calls
        // below already see n starting from 1.
        const int keys = 1 + (o + a + n++) % 4;
        for (int k = 0; k < keys; ++k) {
          // The frames rise by 11 with k, so the sort in AddKey leaves the new key at index k, and
          // Key(k) on the next line is the one just added.
          layer->AddKey(k, 11 * k + 3 * a + o % 3);
          FillKey(layer->Key(k), o + 3 * k + 5 * a + n);
        }
        FillKey(layer->PrevKey(), o + a + n + 1);
      }
    }
  }

  TKinetraState state(&rig);
  state.SetOnEvent([&fp](TKinetraState&, const TKinetraStateEventData& e) {
    fp.Mix(6), fp.Mix(e.Ignition), fp.Text(e.Id), fp.Bits(e.Floats[0]), fp.Bits(e.Floats[1]);
  });
  std::vector<std::unique_ptr<RecordingRenderer>> renderers;
  for (int o = 0; o < kObjects; ++o) {
    renderers.push_back(std::make_unique<RecordingRenderer>(rig.Object(o).GetObjectType(), fp));
    // The state gets a plain pointer while the vector keeps ownership, so the renderers must stay
    // in place for the whole play.
    state.Input(o)->Renderer = renderers.back().get();
  }
  for (int t = 0; t < kAnimations; ++t) state.EntryTrackFade(t, t, 0.5f, 2 + t, 1);

  // 600 steps of 1/60 make ten seconds of play. The step is fixed and no clock is read, so each
  // run computes the same frames.
  for (int frame = 0; frame < 600; ++frame) {
    // Input values change each half second, seeks come every 97 frames and new fades every 151.
    // These periods share no factor, so the disturbances meet the animations at ever different
    // points.
    if (frame % 30 == 0)
      for (int o = 0; o < kObjects; ++o)
        for (int s = 0; s < 32; ++s)
          state.Input(o)->SetValue(s, (frame / 30 + s) % 26, ((frame / 30 + s) % 3) - 1.0f, 0.5f,
                                   0.5f * (s % 5));
    if (frame % 97 == 0) state.Seek(frame % kAnimations, (frame % 13) * 0.37, frame % 2);
    if (frame % 151 == 0) state.EntryTrackFade(frame % kAnimations, (frame + 1) % kAnimations, 0.3f, frame % 26, 1.5f);
    if (frame == 420) state.ClearTrackFade(1, 5, 0.4f, 1);
    state.Update(1.0 / 60);
    for (auto& r : renderers) r->Record();
  }
  // A mismatch says that something differs, not what. The value also depends on the key formulas,
  // the schedule above and the mixing order, so editing any of these changes it even when the
  // evaluator is untouched.
  EXPECT_EQ(fp.value, 0x82da71c6f318178aull);
}

}  // namespace
