// Rigs built in code: a rig with every layer type and non-default values in
// every stored field, and the pieces of the benchmark's large rig; and the
// text of a rig error a call raises. Shared by the tests, the fuzz corpus and
// bench.
#pragma once

#include "Kinetra.h"
#include "uUtf.h"

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace rigsamples {

inline TKinetraObject& AddReserve(TKinetra& rig, ObjectType type, const std::u16string& name) {
  rig.ObjectList().push_back(TKinetraObject::CreateFromObjectType(type));
  rig.ObjectList().back()->Name = name;
  return *rig.ObjectList().back();
}

inline TKinetraLayer& AddLayer(TKinetraObject& object, LayerType type, const std::u16string& name) {
  object.LayerList().push_back(TKinetraLayer::CreateFromLayerType(type));
  object.LayerList().back()->Name = name;
  return *object.LayerList().back();
}

// An animation whose objects and layers parallel the rig's reserve objects.
inline TKinetraAnimation& AddAnimation(TKinetra& rig, const std::u16string& name) {
  rig.AnimationList().push_back(std::make_unique<TKinetraAnimation>());
  TKinetraAnimation& a = *rig.AnimationList().back();
  a.Name = name;
  for (const auto& reserve : rig.ObjectList()) {
    a.ObjectList().push_back(TKinetraObject::CreateFromObjectType(reserve->GetObjectType()));
    for (const auto& layer : reserve->LayerList()) AddLayer(*a.ObjectList().back(), layer->GetLayerType(), u"");
  }
  return a;
}

template <typename K>
K& KeyAt(TKinetraLayer& layer, int32_t frame) {
  layer.AddKey(layer.KeyCount(), frame);
  return static_cast<K&>(layer.Key(layer.GetKeyIndex(frame)));
}

// Runs `f` and answers the text of the rig error it raised, or "" when it raised none.
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKinetraError& e) {
    return ToUtf8(e.Message());
  }
  return "";
}

// The body blend and seek keys share: the animation a key plays, then two
// values and their curve (the blend alphas of a blend key, the seek times of a
// seek key). Flags and the mix mode are set off their defaults.
struct AnimBody {
  std::u16string animation;
  float mixDuration, loopBegin, loopEnd;
  float x, y;
  SplineKind spline;
  EasingMode easing;
  float power;
};

template <typename K>
void SetAnimBody(K& k, const AnimBody& b) {
  k.Animation = b.animation;
  k.AnimationAllowAlways = false;
  k.AnimationAdd = true;
  k.AnimationMixBlend = anmReplace;
  k.AnimationLoop = true;
  k.AnimationMixDuration = b.mixDuration;
  k.AnimationLoopBegin = b.loopBegin;
  k.AnimationLoopEnd = b.loopEnd;
  if constexpr (std::is_same_v<K, TKinetraAnimBlend4Key>) {
    k.BlendAlphaX = b.x;
    k.BlendAlphaY = b.y;
    k.BlendAlphaSpline = b.spline;
    k.BlendAlphaEasing = b.easing;
    k.BlendAlphaPower = b.power;
  } else {
    static_assert(std::is_same_v<K, TKinetraSeekBlend4Key>);
    k.SeekTimeX = b.x;
    k.SeekTimeY = b.y;
    k.SeekTimeSpline = b.spline;
    k.SeekTimeEasing = b.easing;
    k.SeekTimePower = b.power;
  }
}

// The small rig the program opens at start: a null object that shows an image
// and a camera, one looping animation.
// Every object type, every layer type with a key class, and in every stored
// field a value other than its default: a re-save of a loaded copy that gives
// the same bytes shows that the reader took every field back.
inline std::unique_ptr<TKinetra> MakeRichRig() {
  auto rig = std::make_unique<TKinetra>();
  rig->SetFramerate(24);
  rig->Offset = Vector3{-1, -2, -3};
  rig->Size = Vector3{640, 480, 10};
  rig->UserMemo() = {u"memo", u"\u65e5\u672c"};

  auto& spine = static_cast<TKinetraSpineObject&>(AddReserve(*rig, anoSpine, u"hero"));
  spine.AliasName = u"alias";
  spine.Enable = false;
  spine.Visible = false;
  spine.Offset = Vector3{1, 2, 3};
  spine.Scale = Vector3{2, 2, 1};
  spine.ParentObjectIndex = 1;
  spine.ParentBoneName = u"bone";
  spine.DrawPriority = 4;
  spine.SettingField() = {u"[physics]", u"a=1"};
  spine.InputPanelField() = {u"input0", u"input1"};
  spine.SpineFilename = u"skel/hero.json";
  spine.MixDuration = 0.5f;
  spine.PreMultiplyAlpha = true;
  spine.BaseScale = 0.5f;
  spine.DefaultSkin = u"red";
  const LayerType types[] = {anlAnimBlend4, anlAnimBlend2, anlAnimBlend1, anlSeekBlend4, anlSeekBlend1,
                             anlTransform,  anlEvent,      anlPriority,   anlState,      anlPhysicsForce};
  for (LayerType t : types) AddLayer(spine, t, u"layer " + TKinetraMisc::LayerTypeToString(t)).Enable = t != anlState;

  auto& null = static_cast<TKinetraNullObject&>(AddReserve(*rig, anoNull, u"image"));
  null.ImageFilename = u"img/face.png";
  AddLayer(null, anlTransform, u"t");
  auto& camera = static_cast<TKinetraCameraObject&>(AddReserve(*rig, anoCamera, u"cam"));
  camera.RotateOffset = Vector3{0.25f, 0, 0};
  camera.AreaBegin = -10;
  camera.AreaEnd = 10;

  auto& a = AddAnimation(*rig, u"walk");
  a.LoopEnable = true;
  a.SetLoopBeginFrame(5);
  a.SetLoopEndFrame(25);
  a.PreviewBaseAnimation = u"idle";
  AddAnimation(*rig, u"idle");

  auto common = [](TKinetraKey& k) {
    k.PrevTrackAlpha = 0.5f;
    k.CurrentTrackAlpha = 65537;  // an input-value reference
    k.TrackAlphaEasing = 3;
    k.TrackAlphaPower = 1.5f;
  };
  TKinetraObject& o = a.Object(0);
  for (int i = 0; i < 3; ++i) {
    TKinetraLayer& layer = o.Layer(i);
    common(layer.PrevKey());
    auto& k = KeyAt<TKinetraAnimBlend4Key>(layer, 10 + i);
    common(k);
    SetAnimBody(k, {u"run", 0.3f, 2, 8, 0.5f, 65540, 2, 7, 65536});
  }
  for (int i = 3; i < 5; ++i) {
    auto& k = KeyAt<TKinetraSeekBlend4Key>(o.Layer(i), 3);
    common(k);
    SetAnimBody(k, {u"look", 2, 1, 3, -1, 65539, 3, 130, 0.25f});
  }
  auto& t = KeyAt<TKinetraTransformKey>(o.Layer(5), 7);
  common(t);
  t.Position = Vector3{1, 65536, -3};
  t.Scale = Vector3{2, 3, 4};
  t.Rotate = Vector3{0.5f, -0.25f, 1};
  t.RotateOrder = anrZYX;
  t.TransSpline = 1;
  t.TransformEasing = 9;
  t.TransformPower = 0.5f;
  t.MulColor = 0x123456;
  t.TintColor = 0x654321;
  t.ColorAlpha = 0.75f;
  t.ColorEasing = 0;
  t.ColorPower = 2;
  auto& e = KeyAt<TKinetraEventKey>(o.Layer(6), 4);
  common(e);
  e.ID = u"hit";
  e.EventString = {u"a", u"\u00e9"};
  e.EventFloat = {1.5f, 65545};
  e.AllowAlways = false;
  e.IgnitionAlways = true;
  auto& p = KeyAt<TKinetraPriorityKey>(o.Layer(7), 0);
  p.Priority = -2;
  p.PriorityEasing = 1;
  p.PriorityPower = 0.5f;
  auto& s = KeyAt<TKinetraStateKey>(o.Layer(8), 1);
  s.Enable = false;
  s.Visible = false;
  auto& f = KeyAt<TKinetraPhysicsForceKey>(o.Layer(9), 2);
  f.ObjectTarget = u"other";
  f.PhysicsTarget = u"hair";
  f.ForceVector = Vector3{1, -1, 65550};
  f.ForceEasing = 2;
  f.ForcePower = 0.5f;
  f.ForceSpline = 1;
  f.WiggleRatio = 0.5f;
  f.WiggleCycle = 10;
  KeyAt<TKinetraTransformKey>(a.Object(1).Layer(0), 0).Scale = Vector3{3, 3, 3};
  return rig;
}

// The benchmark's rig: `objects` Spine objects with `layers` transform layers
// of `keys` keys each, in one animation.
inline std::unique_ptr<TKinetra> MakeLargeRig(int objects, int layers, int keys) {
  auto rig = std::make_unique<TKinetra>();
  for (int i = 0; i < objects; ++i) {
    auto& o = AddReserve(*rig, anoSpine, u"object" + std::u16string(1, u'A' + i % 26));
    for (int j = 0; j < layers; ++j) AddLayer(o, anlTransform, u"layer");
  }
  auto& a = AddAnimation(*rig, u"large");
  for (auto& o : a.ObjectList())
    for (auto& layer : o->LayerList())
      for (int k = 0; k < keys; ++k) {
        layer->KeyList().push_back(TKinetraKey::CreateKeyFromLayerType(anlTransform, k));
        static_cast<TKinetraTransformKey&>(*layer->KeyList().back()).Position = Vector3{float(k), 1, 2};
      }
  return rig;
}

inline TMemoryStream Save(TKinetra& rig, bool undomode = false) {
  TMemoryStream ms;
  rig.SaveToBinary(ms, undomode);
  return ms;
}

}  // namespace rigsamples
