// Small rigs built in code for the runtime tests and the state benchmark:
// reserve objects with their layers, and animations whose object lists run
// parallel to them.
#pragma once

#include "Kinetra.h"
#include "KinetraStateScript.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct TestRig {
  TKinetra rig;

  TestRig() { rig.Clear(false); }

  // A reserve object with one layer per type; animations made later mirror it.
  TKinetraObject& AddObject(ObjectType type, const std::u16string& name,
                            std::vector<LayerType> layers) {
    auto o = TKinetraObject::CreateFromObjectType(type);
    o->Name = name;
    for (LayerType t : layers) o->LayerList().push_back(TKinetraLayer::CreateFromLayerType(t));
    rig.ObjectList().push_back(std::move(o));
    return *rig.ObjectList().back();
  }

  TKinetraObject& ObjectAt(int i) { return rig.Object(i); }

  TKinetraAnimation& AddAnimation(const std::u16string& name) {
    auto a = std::make_unique<TKinetraAnimation>();
    a->Name = name;
    for (const auto& reserve : rig.ObjectList()) {
      auto o = TKinetraObject::CreateFromObjectType(reserve->GetObjectType());
      for (const auto& l : reserve->LayerList())
        o->LayerList().push_back(TKinetraLayer::CreateFromLayerType(l->GetLayerType()));
      a->ObjectList().push_back(std::move(o));
    }
    rig.AnimationList().push_back(std::move(a));
    return *rig.AnimationList().back();
  }

  // Adds a key at `frame` to a layer of an animation's object and returns it.
  template <class K>
  K& Key(int anim, int object, int layer, int frame) {
    TKinetraLayer& l = rig.Animation(anim).Object(object).Layer(layer);
    l.AddKey(l.KeyCount(), frame);
    for (auto& k : l.KeyList())
      if (k->Frame == frame) return static_cast<K&>(*k);
    throw std::logic_error("key not added");
  }

  template <class K>
  K& PrevKey(int anim, int object, int layer) {
    return static_cast<K&>(rig.Animation(anim).Object(object).Layer(layer).PrevKey());
  }

  // Runs a play script; answers standard output, or the error text after "ERROR ".
  std::string Play(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out, err;
    const int rc = RunKinetraStateScript(rig, in, "script", out, err);
    return rc == 0 ? out.str() : out.str() + "ERROR " + err.str();
  }
};

inline float InputRef(int slot) { return 65536.0f + slot; }

// The seek key of the long plays (the frame fingerprint and the state
// benchmark): key `i` of a run, its time Y read from an input.
inline void FillSeekKey(TKinetraSeekBlend4Key& k, int i, EasingMode easing) {
  k.Animation = u"aim";
  k.SeekTimeX = 0.1f * (i % 7);
  k.SeekTimeY = InputRef(i % 32);
  k.SeekTimeSpline = (i + 1) % 4;
  k.SeekTimeEasing = easing;
}
