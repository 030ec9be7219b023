// The fixed small rig the snapshot fuzz target loads against: two objects
// whose layers cover every layer type the runtime samples, two animations.
#pragma once

#include "Kinetra.h"

#include <memory>

inline void BuildSnapshotRig(TKinetra& rig) {
  rig.Clear(false);
  const LayerType spineLayers[] = {anlAnimBlend4, anlAnimBlend2, anlSeekBlend1, anlTransform,
                                   anlEvent,      anlState,      anlPhysicsForce};
  auto spine = TKinetraObject::CreateFromObjectType(anoSpine);
  spine->Name = u"body";
  for (LayerType t : spineLayers) spine->LayerList().push_back(TKinetraLayer::CreateFromLayerType(t));
  auto cam = TKinetraObject::CreateFromObjectType(anoCamera);
  cam->Name = u"cam";
  cam->LayerList().push_back(TKinetraLayer::CreateFromLayerType(anlPriority));
  // The moves leave spine and cam null, so names and layers have to be set before this.
  rig.ObjectList().push_back(std::move(spine));
  rig.ObjectList().push_back(std::move(cam));
  for (const char16_t* name : {u"idle", u"walk"}) {
    auto anim = std::make_unique<TKinetraAnimation>();
    anim->Name = name;
    // Each animation repeats the rig's own objects in the same order, with the same object and
    // layer types, so the rig's list must be complete before this loop. Names are not copied.
    for (const auto& reserve : rig.ObjectList()) {
      auto o = TKinetraObject::CreateFromObjectType(reserve->GetObjectType());
      for (const auto& l : reserve->LayerList()) {
        o->LayerList().push_back(TKinetraLayer::CreateFromLayerType(l->GetLayerType()));
        // back() is the layer just added to the animation's object; the rig's own layers get no
        // keys here.
        o->LayerList().back()->AddKey(0, 0);
        o->LayerList().back()->AddKey(1, 10);
      }
      anim->ObjectList().push_back(std::move(o));
    }
    // The rig takes ownership, and anim is null afterwards.
    rig.AnimationList().push_back(std::move(anim));
  }
}
