// TProjectFile: selection, the runtime and instance links, the lists the
// windows show, input values and fired events.
#include "uProjectCommon.h"
#include "uProjectInternal.h"

#include "uHost.h"
#include "uMisc.h"
#include "uSpineObject.h"

#include <algorithm>
#include <cmath>

using kdoc::Num;

// Ties an open rig to what follows it: the selection, the evaluator that plays it, and the
// per-object instances that hold input values and renderers. The selection is stored as indices;
// CheckSelect pulls them back into range and the Current... methods turn them into pointers on
// demand, giving null where nothing fits. The evaluator points into the rig and at the instances'
// renderers, so NewState must follow a change of rig, and BindRenderers a rebuild of the
// evaluator. The list methods read skeletons and renderers through the instances. Events fired by
// the evaluator arrive in OnStateEvent and age out in Update.
TProjectFile::TProjectFile(TMemoryBlockPool& pool)
    : fPool(pool), fAnimationset(std::make_unique<TKinetra>()), fUndoCache(pool) {
  NewState();
}

TProjectFile::~TProjectFile() {
  // The evaluator's inputs point at the instances' renderers: it goes first.
  fAnimationState.reset();
  fUndoData.Clear();
  fAnimationset.reset();
  // The closed rig's keys leave empty slabs behind; give them back.
  TKinetraKeyPool::Trim();
}

void TProjectFile::NewState() {
  fAnimationState = std::make_unique<TKinetraState>(fAnimationset.get());
  // The callback captures this, so the evaluator must not outlive the file object and the file
  // object must stay at its address.
  fAnimationState->SetOnEvent([this](TKinetraState&, const TKinetraStateEventData& d) { OnStateEvent(d); });
  BindRenderers();
}

// Copies raw pointers from the instances into the evaluator's inputs. They go stale when the
// evaluator is rebuilt or an instance is replaced, so callers bind again after either.
void TProjectFile::BindRenderers() {
  // The two counts may differ while one side has yet to be rebuilt; the smaller one keeps both
  // lookups in range.
  const int n = std::min(fAnimationState->InputCount(), fAnimationset->ObjectCount());
  for (int i = 0; i < n; ++i) {
    auto* inst = dynamic_cast<TProjectInstance*>(fAnimationset->Object(i).UserObject());
    TKinetraStateInput* input = fAnimationState->Input(i);
    input->UserObject = inst;
    input->Renderer = inst ? inst->Renderer() : nullptr;
  }
}

// ---------------------------------------------------------------- selection

void TProjectFile::SetSelectObject(int v) {
  // Layer and key indices belong to the former object, so they restart at 0 on a change. Selecting
  // the same object again keeps them.
  if (v != fSelectObject) {
    fSelectLayer = 0;
    fSelectKey = 0;
  }
  fSelectObject = v;
  // Clamp first: ClearMultiSelect seeds its list from the selected layer and key, which must
  // already be valid.
  CheckSelect(false);
  ClearMultiSelect();
}

void TProjectFile::SetSelectAnimation(int v) {
  const bool changed = v != fSelectAnimation;
  if (changed) {
    fSelectLayer = 0;
    fSelectKey = 0;
  }
  fSelectAnimation = v;
  CheckSelect(false);
  ClearMultiSelect();
  // The test uses the index as requested, before clamping. With three animations and 2 selected, a
  // request for 9 ends at 2 again but still resets layer and key and rebuilds the evaluator.
  if (changed) {
    fAnimationState->Rebuild();
    BindRenderers();
  }
}

void TProjectFile::SetSelectLayer(int v) {
  fSelectLayer = v;
  // The old key index may not exist in the new layer. Sending it through SetSelectKey clamps it
  // and brings the multi-selection in line.
  SetSelectKey(fSelectKey);
  CheckSelect(false);
}

void TProjectFile::SetSelectKey(int v) {
  fSelectKey = v;
  CheckSelect(false);
  // In multi-select mode the clamped key joins the list; otherwise the list shrinks to the new
  // selection.
  if (fMultiSelectMode)
    AddMultiSelect(SelectLayer(), SelectKey());
  else
    ClearMultiSelect();
}

namespace {
// Clamps into 0 .. count - 1; -1 for an empty list.
int ClampIndex(int v, int count) { return count == 0 ? -1 : std::clamp(v, 0, count - 1); }
}  // namespace

// Each animation must mirror the rig's objects by index, type and layers. Counts are compared
// before the loops that index by them, so a short animation is reported and not read past its end.
// Returns the first mismatch as a literal, or null when all agree.
const char16_t* StructureProblem(const TKinetra& rig) {
  for (const auto& a : rig.AnimationList()) {
    if (a->ObjectCount() != rig.ObjectCount()) return u"data inspection : miss match object count.";
    for (int i = 0; i < rig.ObjectCount(); ++i) {
      const TKinetraObject &r = rig.Object(i), &x = a->Object(i);
      if (r.GetObjectType() != x.GetObjectType()) return u"data inspection : miss match object type.";
      if (r.LayerCount() != x.LayerCount()) return u"data inspection : miss match layer count.";
      for (int j = 0; j < r.LayerCount(); ++j)
        if (r.Layer(j).GetLayerType() != x.Layer(j).GetLayerType()) return u"data inspection : miss match layer type.";
    }
  }
  return nullptr;
}

// Works from the outside in, because each range depends on the level above: object and animation,
// then layer, then key. An index of -1 means nothing to select, and a key of -2 stands for the
// layer's PrevKey.
void TProjectFile::CheckSelect(bool inspection) {
  fSelectObject = ClampIndex(fSelectObject, fAnimationset->ObjectCount());
  fSelectAnimation = ClampIndex(fSelectAnimation, fAnimationset->AnimationCount());
  TKinetraObject* o = CurrentObject();
  if (!o) {
    fSelectLayer = fSelectKey = -1;
    fMultiKeyCount = 0;
  } else {
    fSelectLayer = ClampIndex(fSelectLayer, o->LayerCount());
    if (fSelectLayer < 0) {
      fSelectKey = -1;
    } else {
      const int keys = o->Layer(fSelectLayer).KeyCount();
      // A layer without keys gives -1 even if -2 was selected. Otherwise -2 is kept and other
      // values are clamped: with 3 keys, 7 becomes 2 and -1 becomes 0.
      if (keys == 0)
        fSelectKey = -1;
      else if (fSelectKey != -2)
        fSelectKey = std::clamp(fSelectKey, 0, keys - 1);
    }
    for (int i = 0; i < fMultiKeyCount; ++i) {
      const TSelectKey& e = fMultiKeys[static_cast<size_t>(i)];
      if (e.Layer < 0 || e.Layer >= o->LayerCount() ||
          (e.Key != -2 && (e.Key < 0 || e.Key >= o->Layer(e.Layer).KeyCount()))) {
        // One entry that no longer exists drops the whole list, which restarts from the selection
        // clamped above. The loop must stop here because the list it walks has just been replaced.
        ClearMultiSelect();
        break;
      }
    }
  }
  if (!inspection) return;
  if (const char16_t* problem = StructureProblem(*fAnimationset)) ShowError(problem, true);
}

// The list holds distinct layer and key pairs whose keys share one layer type, up to
// kMaxMultiKeys. The first entry sets the type.
bool TProjectFile::AddMultiSelect(int layerindex, int keyindex) {
  if (!CurrentAnimation() || !CurrentObject() || fMultiKeyCount >= kMaxMultiKeys) return false;
  for (int i = 0; i < fMultiKeyCount; ++i)
    if (fMultiKeys[static_cast<size_t>(i)].Layer == layerindex && fMultiKeys[static_cast<size_t>(i)].Key == keyindex)
      return false;
  TKinetraKey* key = GetKeyFromIndex(layerindex, keyindex);
  if (!key) return false;
  if (fMultiKeyCount > 0) {
    TKinetraKey* first = GetKeyFromIndex(fMultiKeys[0].Layer, fMultiKeys[0].Key);
    if (!first || first->GetLayerType() != key->GetLayerType()) {
      // A key of another type, or a first entry that no longer resolves, restarts the list from
      // the current selection and leaves the new key out.
      ClearMultiSelect();
      return false;
    }
  }
  fMultiKeys[static_cast<size_t>(fMultiKeyCount++)] = {layerindex, keyindex};
  return false;
}

// Leaves the selected key as the sole entry, or an empty list if layer or key is -1. A key of -2
// counts as selected.
void TProjectFile::ClearMultiSelect() {
  fMultiKeyCount = 0;
  if (SelectLayer() != -1 && SelectKey() != -1) fMultiKeys[static_cast<size_t>(fMultiKeyCount++)] = {SelectLayer(), SelectKey()};
}

void TProjectFile::SelectAllKey(bool prevkey) {
  TKinetraLayer* layer = CurrentLayer();
  if (!layer || layer->KeyCount() == 0) return;
  // This seeds the list with the selected key, and AddMultiSelect turns away the duplicate in the
  // loop. With key 2 of 4 selected, the order becomes 2, 0, 1, 3.
  ClearMultiSelect();
  for (int k = 0; k < layer->KeyCount(); ++k) AddMultiSelect(fSelectLayer, k);
  if (prevkey) AddMultiSelect(fSelectLayer, -2);
}

TKinetraAnimation* TProjectFile::CurrentAnimation() const {
  return ValidAnimation(fSelectAnimation) ? &fAnimationset->Animation(fSelectAnimation) : nullptr;
}

// Looks in the selected animation, whereas CurrentReserveObject uses the same index on the rig
// itself. The bounds come from the animation's own count, which may differ from the rig's if the
// structure is damaged.
TKinetraObject* TProjectFile::CurrentObject() const {
  TKinetraAnimation* a = CurrentAnimation();
  return a && fSelectObject >= 0 && fSelectObject < a->ObjectCount() ? &a->Object(fSelectObject) : nullptr;
}

TKinetraLayer* TProjectFile::CurrentLayer() const {
  TKinetraObject* o = CurrentObject();
  const int l = SelectLayer();
  return o && l >= 0 && l < o->LayerCount() ? &o->Layer(l) : nullptr;
}

TKinetraKey* TProjectFile::CurrentKey() const { return GetKeyFromIndex(SelectLayer(), SelectKey()); }

TKinetraObject* TProjectFile::CurrentReserveObject() const {
  return ValidObject(fSelectObject) ? &fAnimationset->Object(fSelectObject) : nullptr;
}

TKinetraKey* TProjectFile::GetKeyFromIndex(int layerindex, int keyindex) const {
  // Test mode hides the keys from callers, so CurrentKey and CurrentKeyCheck give null there and
  // AddMultiSelect adds nothing.
  if (fPreviewMode == pmTest) return nullptr;
  TKinetraObject* o = CurrentObject();
  if (!o || layerindex < 0 || layerindex >= o->LayerCount()) return nullptr;
  TKinetraLayer& l = o->Layer(layerindex);
  if (keyindex == -2) return &l.PrevKey();
  return keyindex >= 0 && keyindex < l.KeyCount() ? &l.Key(keyindex) : nullptr;
}

TKinetraKey* TProjectFile::CurrentKeyCheck(LayerType layertype) const {
  TKinetraKey* k = CurrentKey();
  return k && k->GetLayerType() == layertype ? k : nullptr;
}

// ---------------------------------------------------------------- instances and runtime

TProjectInstance* TProjectFile::GetObjectInstance(int index) const {
  // Null for an index out of range, for an object without a user object, and for a user object of
  // another class.
  return ValidObject(index) ? dynamic_cast<TProjectInstance*>(fAnimationset->Object(index).UserObject()) : nullptr;
}

TProjectInstance* TProjectFile::CurrentInstance() const { return GetObjectInstance(fSelectObject); }

TKinetraStateInput* TProjectFile::CurrentInputObject() const {
  return ValidObject(fSelectObject) ? fAnimationState->Input(fSelectObject) : nullptr;
}

TKinetraStateRenderer* TProjectFile::CurrentRenderer() const {
  TKinetraStateInput* i = CurrentInputObject();
  return i ? i->Renderer : nullptr;
}

float TProjectFile::GetObjectInputIndex(int objectindex, int inputindex) const {
  TKinetraStateInput* input = ValidObject(objectindex) ? fAnimationState->Input(objectindex) : nullptr;
  if (!input || inputindex < 0 || inputindex >= input->ValueCount()) return 0;
  return input->GetValue(inputindex);
}

// A value of 65536 or more is a reference to an input of the object: 65536 plus the index. 65538
// reads input 2. The result is returned as it is, without following a further reference.
float TProjectFile::GetObjectInputValue(int objectindex, float v) const {
  // Written as a negation so that NaN, which fails the comparison, is returned unchanged and never
  // reaches the cast to int.
  if (!(v >= 65536.0f)) return v;
  // Adding 0.5 before floor rounds to the nearest index: 65538.6 gives 3. An index beyond the
  // object's inputs reads as 0.
  return GetObjectInputIndex(objectindex, static_cast<int>(std::floor(double(v) - 65536.0 + 0.5)));
}

TProjectInstance* TProjectFile::EnsureInstance(TKinetraObject& o) {
  if (auto* inst = dynamic_cast<TProjectInstance*>(o.UserObject())) return inst;
  std::unique_ptr<TProjectInstance> inst;
  switch (o.GetObjectType()) {
    case anoSpine: inst = std::make_unique<TProjectInstanceSpine>(this); break;
    case anoNull: inst = std::make_unique<TProjectInstanceNull>(this); break;
    default: inst = std::make_unique<TProjectInstanceAny>(this, o.GetObjectType()); break;
  }
  // Taken before the move, which leaves inst empty. The caller gets a pointer it does not own.
  TProjectInstance* raw = inst.get();
  o.SetUserObject(std::move(inst));
  return raw;
}

void TProjectFile::RebuildInstance(bool reload) {
  TKinetra& rig = *fAnimationset;
  // Objects that already have an instance are passed over, so the input values and names they hold
  // are not reread from the rig.
  for (int i = 0; i < rig.ObjectCount(); ++i)
    if (!rig.Object(i).UserObject()) {
      EnsureInstance(rig.Object(i));
      LoadInputValueFromObject(i);
    }
  // Uses GetObjectInstance without a null test and so relies on the pass above having given every
  // object its instance.
  for (int i = 0; i < rig.ObjectCount(); ++i) GetObjectInstance(i)->Rebuild(&rig.Object(i), reload);
  // The order matters: the inputs are bound after the evaluator's rebuild, and AppeasePhysics runs
  // once the renderers are in place.
  fAnimationState->Rebuild();
  BindRenderers();
  fAnimationState->AppeasePhysics();
}

void TProjectFile::ClearAllInstance() {
  for (int i = 0; i < fAnimationset->ObjectCount(); ++i) {
    auto* spine = dynamic_cast<TProjectInstanceSpine*>(GetObjectInstance(i));
    // Skips other kinds of object, instances without a loaded skeleton, and those with no
    // animation to clear.
    if (!spine || !spine->Spine() || !spine->Spine()->Animation()) continue;
    spine->Spine()->ClearAnimation();
    spine->Renderer()->Update(10, -1);
  }
}

// ---------------------------------------------------------------- handles

bool TProjectFile::GetGUIHandleEnable(THandleMode mode, const TKinetraKey* key) {
  if (!key) return false;
  switch (mode) {
    case hmMove: return key->CanMove();
    case hmScale: return key->CanScale();
    case hmRotate: return key->CanRotate();
    default: return false;
  }
}

// A null key or one without a transform yields the origin, so callers needing to tell the two
// apart must ask the key itself.
Vector3 TProjectFile::GetGUIHandlePosition(const TKinetraKey* key) {
  auto* t = dynamic_cast<const TKinetraKeyHasTransform*>(key);
  return t && t->HasTransform() ? t->Position : Vector3{0, 0, 0};
}

Vector3 TProjectFile::GetGUIHandleValue(THandleMode mode, const TKinetraKey* key) {
  auto* t = dynamic_cast<const TKinetraKeyHasTransform*>(key);
  if (!t || !t->HasTransform()) return {0, 0, 0};
  switch (mode) {
    case hmMove: return t->Position;
    case hmScale: return t->Scale;
    case hmRotate: return t->Rotate;
    default: return {0, 0, 0};
  }
}

void TProjectFile::SetGUIHandleValue(THandleMode mode, TKinetraKey* key, const Vector3& v) {
  auto* t = dynamic_cast<TKinetraKeyHasTransform*>(key);
  if (!t || !t->HasTransform()) return;
  switch (mode) {
    case hmMove: t->Position = v; break;
    case hmScale: t->Scale = v; break;
    case hmRotate: t->Rotate = v; break;
    default: return;
  }
  // Runs after the component is stored, so the key checks the new value. Modes other than move,
  // scale and rotate have returned already and mark nothing changed.
  t->EditHandleValueCheck();
  // The key belongs to the current object whenever the windows hand one in.
  if (TKinetraObject* o = CurrentObject()) o->Change();
}

// ---------------------------------------------------------------- lists

TStringList TProjectFile::GetObjectNameList(bool addnumber) const {
  TStringList r;
  for (int i = 0; i < fAnimationset->ObjectCount(); ++i)
    r.push_back(addnumber ? Num(i) + u" : " + fAnimationset->Object(i).Name : fAnimationset->Object(i).Name);
  return r;
}

// Names and aliases are each listed once, in rig order, with empty ones left out. The two headings
// are ordinary entries of the result, so index 0 is a heading. Text used as both name and alias
// appears in both parts.
TStringList TProjectFile::GetObjectAliasNameList() const {
  TStringList names, aliases;
  auto addOnce = [](TStringList& l, const std::u16string& s) {
    if (!s.empty() && std::find(l.begin(), l.end(), s) == l.end()) l.push_back(s);
  };
  for (const auto& o : fAnimationset->ObjectList()) {
    addOnce(names, o->Name);
    addOnce(aliases, o->AliasName);
  }
  TStringList r{u"---names---"};
  r.insert(r.end(), names.begin(), names.end());
  r.push_back(u"---alias---");
  r.insert(r.end(), aliases.begin(), aliases.end());
  return r;
}

namespace {
const kspine::SkeletonData* SkeletonOf(const TProjectInstance* inst) {
  auto* s = dynamic_cast<const TProjectInstanceSpine*>(inst);
  return s && s->Spine() ? s->Spine()->SkeletonData() : nullptr;
}
}  // namespace

TStringList TProjectFile::GetSpineSkinList() const {
  TStringList r;
  if (const kspine::SkeletonData* d = SkeletonOf(CurrentInstance()))
    for (const auto& skin : d->skins) r.push_back(FromUtf8(skin->name));
  return r;
}

TStringList TProjectFile::GetSpineBoneList(TKinetraStateRenderer* renderer) const {
  TStringList r;
  // A null renderer ends the loop at once and gives an empty list. Otherwise the first instance
  // that uses the renderer decides the result.
  for (int i = 0; i < fAnimationset->ObjectCount() && renderer; ++i) {
    TProjectInstance* inst = GetObjectInstance(i);
    if (!inst || inst->Renderer() != renderer) continue;
    if (const kspine::SkeletonData* d = SkeletonOf(inst))
      for (const auto& b : d->bones) r.push_back(FromUtf8(b.name));
    break;
  }
  std::sort(r.begin(), r.end());
  return r;
}

TStringList TProjectFile::GetPhysicsGroupList(const std::u16string& objecttarget) const {
  TStringList r;
  for (int i = 0; i < fAnimationset->ObjectCount(); ++i) {
    const TKinetraObject& o = fAnimationset->Object(i);
    // "all" takes each object and "self" the selected one; other text must equal a name or alias
    // exactly, case included. Several objects may match, and a group name they share is listed
    // once.
    const bool take = objecttarget == u"all" || (objecttarget == u"self" ? i == fSelectObject
                                                                          : o.Name == objecttarget || o.AliasName == objecttarget);
    TProjectInstance* inst = GetObjectInstance(i);
    if (!take || !inst) continue;
    for (const auto& g : inst->Renderer()->PhysicsGroups())
      if (std::find(r.begin(), r.end(), g->Name) == r.end()) r.push_back(g->Name);
  }
  return r;
}

TStringList TProjectFile::GetInstanceAnimationList() const {
  TStringList r;
  if (const kspine::SkeletonData* d = SkeletonOf(CurrentInstance()))
    for (const auto& a : d->animations) {
      std::u16string name = FromUtf8(a.name);
      if (name.find(u"___") != std::u16string::npos) continue;
      // Directional variants fold into one entry: walk, walk@up and walk@left all give walk.
      // Without an "@", find returns npos and substr keeps the whole name.
      name = name.substr(0, name.find(u'@'));
      if (std::find(r.begin(), r.end(), name) == r.end()) r.push_back(name);
    }
  return r;
}

std::array<bool, 4> TProjectFile::GetInstanceAnimationExists() const {
  std::array<bool, 4> r{};
  TKinetraLayer* layer = CurrentLayer();
  const kspine::SkeletonData* d = SkeletonOf(CurrentInstance());
  if (!layer || !d || !CurrentKey()) return r;
  const LayerType t = layer->GetLayerType();
  // This test must precede the casts below, which read the keys of both layer types as
  // TKinetraAnimBlend4Key.
  if (t != anlAnimBlend4 && t != anlAnimBlend1) return r;
  std::u16string base = static_cast<const TKinetraAnimBlend4Key&>(layer->PrevKey()).Animation;
  // Searches from the last key back for a name other than "none", with PrevKey as the fallback.
  // Keys walk, run, none give run, whichever key is selected.
  for (int k = layer->KeyCount() - 1; k >= 0; --k) {
    const auto& key = static_cast<const TKinetraAnimBlend4Key&>(layer->Key(k));
    if (key.Animation != u"none") {
      base = key.Animation;
      break;
    }
  }
  auto has = [&](const std::u16string& n) {
    const std::string u = ToUtf8(n);
    return std::any_of(d->animations.begin(), d->animations.end(), [&](const auto& a) { return a.name == u; });
  };
  // The slots are up, right, down, left. The plain name also satisfies the first slot, and a
  // one-way layer fills no other.
  r[0] = has(base) || has(base + u"@up");
  if (t == anlAnimBlend4) {
    r[1] = has(base + u"@right");
    r[2] = has(base + u"@down");
    r[3] = has(base + u"@left");
  }
  return r;
}

// ---------------------------------------------------------------- input values

int TProjectFile::MemoryInputValues(const std::u16string& objectname) {
  for (int i = 0; i < fAnimationset->ObjectCount(); ++i)
    if (SameTextIgnoreCase(fAnimationset->Object(i).Name, objectname)) {
      // There is a single slot, so a second call overwrites the first. If no object has the name,
      // the earlier contents stay.
      fRestoreOnjectIndex = i;
      if (TProjectInstance* inst = GetObjectInstance(i)) {
        std::copy(inst->InputX.begin(), inst->InputX.end(), fRestoreInputX.begin());
        std::copy(inst->InputY.begin(), inst->InputY.end(), fRestoreInputY.begin());
        fRestoreInputCount = 16;
      }
      return i;
    }
  return -1;
}

void TProjectFile::RestoreInputValues() {
  TProjectInstance* inst = GetObjectInstance(fRestoreOnjectIndex);
  // A count of 16 marks that values have been stored. It is not reset here, so the same values can
  // be restored repeatedly.
  if (!inst || fRestoreInputCount != 16) return;
  std::copy(fRestoreInputX.begin(), fRestoreInputX.end(), inst->InputX.begin());
  std::copy(fRestoreInputY.begin(), fRestoreInputY.end(), inst->InputY.begin());
}

// ---------------------------------------------------------------- events and time

void TProjectFile::OnStateEvent(const TKinetraStateEventData& d) {
  // An ignition event replaces earlier entries of the same key, so a key that keeps firing does
  // not pile up. The address serves purely as an identity and is not followed.
  if (d.Ignition)
    std::erase_if(fEventList, [&](const TProjectEventData& e) { return e.key == reinterpret_cast<uintptr_t>(d.Key); });
  TProjectEventData e;
  e.key = reinterpret_cast<uintptr_t>(d.Key);
  e.ignition = d.Ignition;
  // Ignition entries fade quickly unless renewed. With steps of 0.016 an entry of 0.1 is removed
  // at the seventh update.
  e.life = d.Ignition ? 0.1f : 2.0f;
  e.ID = d.Id;
  e.EventString = d.Strings;
  e.EventFloat = d.Floats;
  fEventList.push_back(std::move(e));
}

void TProjectFile::Update(float delta) {
  for (auto& e : fEventList) e.life -= delta;
  // An entry at exactly 0 survives until the next update. The negated test also removes one whose
  // life has become NaN.
  std::erase_if(fEventList, [](const TProjectEventData& e) { return !(e.life >= 0); });
}
