// TProjectFile's edit operations and undo, TProject's clipboard, and the
// edit scope they all run in. Every operation that changes the model marks
// each object it touched with Change(), so the undo images and the runtime's
// sampling copies follow.
#include "uProjectEdit.h"
#include "uProjectCommon.h"
#include "uProjectInternal.h"

#include "uHost.h"

#include <algorithm>
#include <cmath>

using kdoc::InsertPosition;
using kdoc::Num;

namespace {
// Carries out the editor's changes to the rig and turns them into undo steps. An operation opens a
// TProjectEdit, checks its indexes, changes the model, marks what it touched, and lets CheckSelect
// or Restructured repair the selection. Operations call one another inside their own scopes;
// fEditDepth lets the outermost scope alone commit, either with a snapshot or, for a gesture, by
// waiting for EndGesture. Undo and redo run the other way, loading a stored entry into the rig
// without adding a new one. The clipboard holds detached copies, which a paste assigns into items
// that already exist.
constexpr int32_t kLastFrame = TProjectFile::kLastFrame;

// Exchanges the owning pointers, not the items, so pointers to the items stay valid. Neither index
// is checked here; callers do that first.
template <typename List>
void SwapItems(List& list, int a, int b) {
  std::swap(list[static_cast<size_t>(a)], list[static_cast<size_t>(b)]);
}

// After items were added, removed or reordered: the selection back in range,
// the drawable instances rebuilt in the new order.
void Restructured(TProjectFile& f) {
  f.CheckSelect(true);
  f.RebuildInstance(false);
}
}  // namespace

// ---------------------------------------------------------------- the edit scope

TProjectEdit::TProjectEdit(TProjectFile& f, const void* gesture) : fFile(f), fGesture(gesture) {
  // Depth 0 means no other edit is running. CloneAnimation, for example, raises it to 1 and the
  // AddAnimation it calls to 2, so the inner call neither ends a gesture nor takes a snapshot, and
  // the clone is one undo step.
  if (f.fEditDepth++ == 0) f.OpenEdit(gesture);
}

TProjectEdit::~TProjectEdit() {
  // Runs on early returns and exceptions too, so a refused operation also gets here. The gesture
  // that counts is the one given to the outermost scope; those of nested scopes are ignored.
  if (--fFile.fEditDepth == 0) fFile.CommitEdit(fGesture);
}

// The accessors mark on access, before the caller writes. The write itself must happen while the
// scope is open, because closing the outermost one may take the snapshot.
TKinetra& TProjectEdit::Rig() const {
  fFile.Anim().Change();
  return fFile.Anim();
}

TKinetraAnimation* TProjectEdit::Animation() const {
  TKinetraAnimation* a = fFile.CurrentAnimation();
  if (a) a->Change();
  return a;
}

TKinetraObject* TProjectEdit::Object() const {
  TKinetraObject* o = fFile.CurrentObject();
  if (o) o->Change();
  return o;
}

TKinetraObject* TProjectEdit::ReserveObject() const {
  TKinetraObject* o = fFile.CurrentReserveObject();
  if (o) o->Change();
  return o;
}

// The mark goes on the current object, since this code marks changes on objects and animations and
// not on single keys. A key index of -2 asks for the layer's previous key.
TKinetraKey* TProjectEdit::Key(int layerindex, int keyindex) const {
  TKinetraKey* k = fFile.GetKeyFromIndex(layerindex, keyindex);
  if (k) fFile.CurrentObject()->Change();
  return k;
}

TKinetraKey* TProjectEdit::CurrentKey() const { return Key(fFile.SelectLayer(), fFile.SelectKey()); }

// For objects that are not the selected one: marks the object and hands it back, so the call can
// stand at the head of the expression that changes it.
TKinetraObject& TProjectEdit::Touch(TKinetraObject& o) const {
  o.Change();
  return o;
}

TKinetraAnimation& TProjectEdit::Touch(TKinetraAnimation& a) const {
  a.Change();
  return a;
}

// Edits with the same gesture pointer run together. Two edits with pointer A followed by a plain
// one give two steps: opening the plain edit finds A pending and records it, then the plain edit
// records itself on closing.
void TProjectFile::OpenEdit(const void* gesture) {
  // What the gesture did comes before this edit, as a step of its own.
  if (fGesture != gesture) EndGesture();
}

void TProjectFile::CommitEdit(const void* gesture) {
  // A gesture is only remembered here. Its snapshot, and with it the change flag that EntryUndo
  // raises, waits for EndGesture.
  if (gesture)
    fGesture = gesture;
  else
    EntryUndo();
}

// Does nothing without a pending gesture, so callers need not check first.
void TProjectFile::EndGesture() {
  if (!fGesture) return;
  fGesture = nullptr;
  EntryUndo();
}

void TProjectFile::EntryUndo() {
  TProjectFileUndoData snapshot(fPool, fAnimationset.get(), &fUndoCache);
  // The document counts as changed only when the history reports that it took the entry.
  if (fUndoData.AddReplica(snapshot)) fChangeFlag = true;
}

// ---------------------------------------------------------------- animations

void TProjectFile::AddAnimation(int index) {
  TProjectEdit edit(*this);
  AddLog(u"project.addanimation : " + Num(index));
  TKinetra& rig = *fAnimationset;
  if (rig.AnimationCount() >= TKinetra::kMaxItems) return;
  auto a = std::make_unique<TKinetraAnimation>();
  // Gives the animation one object per rig-level object, of the same type and in the same order.
  // An object's index must mean the same thing in the rig and in each animation.
  for (const auto& ro : rig.ObjectList()) {
    auto o = TKinetraObject::CreateFromObjectType(ro->GetObjectType());
    o->Assign(*ro, false);
    o->Change();
    a->ObjectList().push_back(std::move(o));
  }
  a->Change();
  auto& list = rig.AnimationList();
  list.insert(list.begin() + InsertPosition(index, rig.AnimationCount()), std::move(a));
  fChangeFlag = true;
  Restructured(*this);
}

// The item limit is checked here as well because AddAnimation returns silently when the rig is
// full. Without this check, index + 1 would then name a different animation and be overwritten, or
// lie past the end.
void TProjectFile::CloneAnimation(int index) {
  TProjectEdit edit(*this);
  AddLog(u"project.cloneanimation : " + Num(index));
  if (!ValidAnimation(index) || fAnimationset->AnimationCount() >= TKinetra::kMaxItems) return;
  AddAnimation(index);
  TKinetraAnimation& src = fAnimationset->Animation(index);
  TKinetraAnimation& dst = fAnimationset->Animation(index + 1);
  dst.Assign(src);
  for (auto& o : dst.ObjectList()) o->Change();
  dst.Name = u"cloned " + src.Name;
  dst.Change();
  // AddAnimation has already rebuilt the instances, but for an animation without the source's
  // content, so this is repeated after the copy.
  Restructured(*this);
}

void TProjectFile::DeleteAnimation(int index) {
  TProjectEdit edit(*this);
  AddLog(u"project.deleteanimation : " + Num(index));
  if (!ValidAnimation(index)) return;
  auto& list = fAnimationset->AnimationList();
  list.erase(list.begin() + index);
  fChangeFlag = true;
  Restructured(*this);
}

void TProjectFile::SwapAnimation(int index1, int index2) {
  TProjectEdit edit(*this);
  AddLog(u"project.swapanimation : " + Num(index1) + u" : " + Num(index2));
  if (!ValidAnimation(index1) || !ValidAnimation(index2)) return;
  SwapItems(fAnimationset->AnimationList(), index1, index2);
  fAnimationset->Animation(index1).Change();
  fAnimationset->Animation(index2).Change();
  Restructured(*this);
}

// The index names the animation; the object is the selected one. Only that object in that
// animation is cleared, and its counterparts elsewhere keep their layers.
void TProjectFile::ClearAllLayers(int index) {
  TProjectEdit edit(*this);
  AddLog(u"project.clearanimation : " + Num(index));
  if (!ValidAnimation(index)) return;
  TKinetraAnimation& a = fAnimationset->Animation(index);
  if (fSelectObject < 0 || fSelectObject >= a.ObjectCount()) return;
  a.Object(fSelectObject).Clear(true);
  a.Object(fSelectObject).Change();
  Restructured(*this);
}

// ---------------------------------------------------------------- objects

void TProjectFile::AddObject(int index, ObjectType objecttype) {
  TProjectEdit edit(*this);
  AddLog(u"project.addobject : " + Num(index) + u" : " + TKinetraMisc::ObjectTypeToString(objecttype));
  TKinetra& rig = *fAnimationset;
  if (rig.ObjectCount() >= TKinetra::kMaxItems) return;
  // Worked out before the insertion and used for the rig and the animations alike, so the new
  // object gets the same index throughout.
  const int pos = InsertPosition(index, rig.ObjectCount());
  auto& objects = rig.ObjectList();
  objects.insert(objects.begin() + pos, TKinetraObject::CreateFromObjectType(objecttype));
  for (auto& a : rig.AnimationList()) {
    auto& list = a->ObjectList();
    // An animation with fewer objects than the rig takes the new one at its end, since inserting
    // past the end of a vector is undefined.
    list.insert(list.begin() + std::min(pos, a->ObjectCount()), TKinetraObject::CreateFromObjectType(objecttype));
    a->Change();
  }
  const int last = rig.ObjectCount() - 1;
  // Parents are stored as indexes, so those at or behind the new object move up by one. Adding
  // after index 1 puts the object at 2: a parent index of 2 becomes 3 and one of 1 stays. The
  // 64-bit sum keeps index + 1 from overflowing, and the cap keeps the result within the list.
  for (auto& o : objects)
    if (o->ParentObjectIndex >= int64_t(index) + 1) {
      o->ParentObjectIndex = std::min(o->ParentObjectIndex + 1, last);
      o->Change();
    }
  fChangeFlag = true;
  Restructured(*this);
}

// AddObject first makes room at index + 1 in the rig and the animations and renumbers the parents;
// the contents are then copied over the blank objects.
void TProjectFile::CloneObject(int index) {
  TProjectEdit edit(*this);
  AddLog(u"project.cloneobject : " + Num(index));
  if (!ValidObject(index) || fAnimationset->ObjectCount() >= TKinetra::kMaxItems) return;
  TKinetra& rig = *fAnimationset;
  AddObject(index, rig.Object(index).GetObjectType());
  TKinetraObject& clone = rig.Object(index + 1);
  clone.Assign(rig.Object(index), true);
  clone.Name = u"cloned " + rig.Object(index).Name;
  clone.AliasName.clear();
  clone.Change();
  for (auto& a : rig.AnimationList()) {
    // An animation too short to hold the source got its new object at its end, before index + 1.
    // With index 3 and two objects, the new one is at 2 and the count is 3, so there is nothing to
    // copy.
    if (index + 1 >= a->ObjectCount()) continue;
    a->Object(index + 1).Assign(a->Object(index), true);
    a->Object(index + 1).Change();
  }
  Restructured(*this);
}

void TProjectFile::DeleteObject(int index) {
  TProjectEdit edit(*this);
  AddLog(u"project.deleteobject : " + Num(index));
  if (!ValidObject(index)) return;
  TKinetra& rig = *fAnimationset;
  // The evaluator's inputs point at the instance's renderer until it is rebuilt.
  for (int i = 0; i < fAnimationState->InputCount(); ++i) fAnimationState->Input(i)->Renderer = nullptr;
  rig.ObjectList().erase(rig.ObjectList().begin() + index);
  for (auto& a : rig.AnimationList()) {
    if (index < a->ObjectCount()) a->ObjectList().erase(a->ObjectList().begin() + index);
    a->Change();
  }
  // Keeps parent indexes on the same objects after the removal. Deleting object 2 turns a parent
  // index of 2 into -1 and 3 into 2, and leaves 1 alone.
  for (auto& o : rig.ObjectList()) {
    if (o->ParentObjectIndex == index) {
      o->ParentObjectIndex = -1;
      o->Change();
    } else if (o->ParentObjectIndex > index) {
      --o->ParentObjectIndex;
      o->Change();
    }
  }
  fChangeFlag = true;
  Restructured(*this);
}

void TProjectFile::SwapObject(int index1, int index2) {
  TProjectEdit edit(*this);
  AddLog(u"project.swapobject : " + Num(index1) + u" : " + Num(index2));
  if (!ValidObject(index1) || !ValidObject(index2)) return;
  TKinetra& rig = *fAnimationset;
  SwapItems(rig.ObjectList(), index1, index2);
  for (auto& a : rig.AnimationList()) {
    if (index1 < a->ObjectCount() && index2 < a->ObjectCount()) SwapItems(a->ObjectList(), index1, index2);
    a->Change();
  }
  for (auto& o : rig.ObjectList()) {
    // Both cases must be one if/else chain. When 0 and 2 are swapped, a parent index of 0 becomes
    // 2; a separate second test would turn it straight back to 0.
    if (o->ParentObjectIndex == index1)
      o->ParentObjectIndex = index2;
    else if (o->ParentObjectIndex == index2)
      o->ParentObjectIndex = index1;
    o->Change();
  }
  fChangeFlag = true;
  Restructured(*this);
}

// Works on the rig-level object alone; its counterparts in the animations are not touched. An
// index out of range changes nothing.
void TProjectFile::ClearObject(int index) {
  TProjectEdit edit(*this);
  if (ValidObject(index)) edit.Touch(fAnimationset->Object(index)).Clear(true);
}

// ---------------------------------------------------------------- layers of the selected object

std::vector<TKinetraObject*> TProjectFile::SelectedObjectColumn() const {
  // The rig-level object comes first, and callers rely on that: column.front() supplies the layer
  // count they check against. The result is empty without a valid selection. The pointers do not
  // own the objects and last only until one of those is removed.
  std::vector<TKinetraObject*> r;
  if (!ValidObject(fSelectObject)) return r;
  r.push_back(&fAnimationset->Object(fSelectObject));
  for (const auto& a : fAnimationset->AnimationList())
    if (fSelectObject < a->ObjectCount()) r.push_back(&a->Object(fSelectObject));
  return r;
}

namespace {
// Measures the rig-level object only. The operations test each counterpart's own layer count
// before they touch it.
bool ValidLayer(const std::vector<TKinetraObject*>& column, int i) {
  return !column.empty() && i >= 0 && i < column.front()->LayerCount();
}
// After layers of the column were added, removed or reordered.
void ColumnRestructured(TProjectFile& f, const std::vector<TKinetraObject*>& column) {
  for (TKinetraObject* o : column) o->Change();
  Restructured(f);
  // The multiple selection stores layer and key indexes, which may name other layers after the
  // change, so it is dropped.
  f.ClearMultiSelect();
}
}  // namespace

void TProjectFile::AddLayer(int index, LayerType layertype) {
  TProjectEdit edit(*this);
  AddLog(u"project.addlayer : " + Num(index) + u" : " + TKinetraMisc::LayerTypeToString(layertype));
  auto column = SelectedObjectColumn();
  if (column.empty() || column.front()->LayerCount() >= TKinetra::kMaxItems) return;
  // Made before anything is inserted: an unsupported type raises with the rig untouched.
  std::vector<std::unique_ptr<TKinetraLayer>> layers;
  for (size_t i = 0; i < column.size(); ++i) layers.push_back(std::make_unique<TKinetraLayer>(layertype));
  for (size_t i = 0; i < column.size(); ++i) {
    auto& list = column[i]->LayerList();
    // The position is worked out from each object's own layer count, so a shorter list is not
    // indexed by the rig-level count.
    list.insert(list.begin() + InsertPosition(index, column[i]->LayerCount()), std::move(layers[i]));
  }
  fChangeFlag = true;
  ColumnRestructured(*this, column);
}

void TProjectFile::DeleteLayer(int index) {
  TProjectEdit edit(*this);
  AddLog(u"project.deletelayer : " + Num(index));
  auto column = SelectedObjectColumn();
  if (!ValidLayer(column, index)) return;
  for (TKinetraObject* o : column)
    if (index < o->LayerCount()) o->LayerList().erase(o->LayerList().begin() + index);
  ColumnRestructured(*this, column);
}

void TProjectFile::SwapLayer(int index1, int index2) {
  TProjectEdit edit(*this);
  AddLog(u"project.swaplayer : " + Num(index1) + u" : " + Num(index2));
  auto column = SelectedObjectColumn();
  if (!ValidLayer(column, index1) || !ValidLayer(column, index2)) return;
  for (TKinetraObject* o : column)
    if (index1 < o->LayerCount() && index2 < o->LayerCount()) SwapItems(o->LayerList(), index1, index2);
  ColumnRestructured(*this, column);
}

void TProjectFile::MoveLayer(int index1, int index2) {
  TProjectEdit edit(*this);
  AddLog(u"project.movelayer : " + Num(index1) + u" : " + Num(index2));
  auto column = SelectedObjectColumn();
  if (!ValidLayer(column, index1) || !ValidLayer(column, index2) || index1 == index2) return;
  const int step = index2 > index1 ? 1 : -1;
  for (TKinetraObject* o : column) {
    if (index1 >= o->LayerCount() || index2 >= o->LayerCount()) continue;
    // Carries the layer along by neighbour swaps, so the others keep their order. Moving 0 to 2 in
    // A B C D gives B A C D, then B C A D, where SwapLayer would give C B A D.
    for (int i = index1; i != index2; i += step) SwapItems(o->LayerList(), i, i + step);
  }
  ColumnRestructured(*this, column);
}

// Unlike the layer operations above, this touches the current layer alone and not the whole
// column, because keys are not kept parallel between animations.
void TProjectFile::ClearLayerKeys() {
  TProjectEdit edit(*this);
  AddLog(u"project.clearlayerkeys : " + Num(SelectLayer()));
  TKinetraLayer* layer = CurrentLayer();
  if (!layer) return;
  layer->Clear();
  CurrentObject()->Change();
  Restructured(*this);
  ClearMultiSelect();
}

// ---------------------------------------------------------------- keys

int TProjectFile::Addkey(int frame, bool canslide) {
  TProjectEdit edit(*this);
  TKinetraLayer* layer = CurrentLayer();
  if (!layer || frame < 0) return -1;
  auto used = [&](int f) {
    return std::any_of(layer->KeyList().begin(), layer->KeyList().end(), [&](const auto& k) { return k->Frame == f; });
  };
  // Tries up to 32 later frames. With keys on 10 and 11, a request for 10 lands on 12. If the last
  // frame tried is taken too, the check below refuses it, as it does a frame past the end or a
  // full layer.
  if (canslide)
    for (int i = 0; i < 32 && used(frame); ++i) ++frame;
  if (used(frame) || frame > kLastFrame || layer->KeyCount() >= TKinetraLayer::kMaxKeys) return -1;
  layer->AddKey(0, frame);
  // The new key's index is looked up by its frame, which is unambiguous because no other key was
  // on it. The key is not selected here; InsertKey does that.
  int result = -1;
  for (int k = 0; k < layer->KeyCount(); ++k)
    if (layer->Key(k).Frame == frame) result = k;
  CurrentObject()->Change();
  CheckSelect(true);
  ClearMultiSelect();
  return result;
}

int TProjectFile::InsertKey(int frame) {
  TProjectEdit edit(*this);
  // Addkey refuses negative frames, so they are raised to 0 first.
  const int i = Addkey(std::max(frame, 0), true);
  if (i < 0) return -1;
  SetSelectKey(i);
  TKinetraLayer* layer = CurrentLayer();
  TKinetraKey& key = layer->Key(i);
  // Saved so that the key stays on the free frame Addkey found, whatever Assign brings over from
  // the predecessor. The first key has none and takes the layer's previous key instead.
  const int32_t own = key.Frame;
  key.Assign(i > 0 ? layer->Key(i - 1) : layer->PrevKey());
  key.Frame = own;
  CurrentObject()->Change();
  return i;
}

void TProjectFile::MoveKey(int addframe) {
  TProjectEdit edit(*this);
  TKinetraLayer* layer = CurrentLayer();
  const int k = SelectKey();
  if (!layer || k < 0 || k >= layer->KeyCount()) return;
  // The key stays between its neighbours, so the order of the list holds. With neighbours on 10
  // and 20, a key on 15 moved by 9 or more stops at 19, and moved by -9 stops at 10. The sums are
  // 64-bit so that a huge addframe cannot overflow.
  const int64_t lo = k > 0 ? layer->Key(k - 1).Frame : 0;
  const int64_t hi = k + 1 < layer->KeyCount() ? int64_t(layer->Key(k + 1).Frame) - 1 : kLastFrame;
  // Neighbours sharing a frame leave no room: the key stays.
  if (hi < lo) return;
  const int64_t f = std::min(std::max(int64_t(layer->Key(k).Frame) + addframe, lo), hi);
  layer->Key(k).Frame = static_cast<int32_t>(f);
  CurrentObject()->Change();
}

void TProjectFile::SlideKey(int addframe) {
  TProjectEdit edit(*this);
  TKinetraLayer* layer = CurrentLayer();
  const int k = SelectKey();
  if (!layer || k < 0 || k >= layer->KeyCount()) return;
  const int64_t f = layer->Key(k).Frame;
  const int64_t lo = k > 0 ? layer->Key(k - 1).Frame : 0;
  // Going back stops at the previous key. With keys on 20, 30 and 40 and the middle one selected,
  // -15 is cut to -10 and gives 20, 20 and 30: the later keys take the same step and keep their
  // distance.
  int64_t step = std::max<int64_t>(addframe, lo - f);
  if (f + step > kLastFrame) step = kLastFrame - f;
  for (int i = k; i < layer->KeyCount(); ++i) {
    const int64_t moved = layer->Key(i).Frame + step;
    // The step was limited for the selected key only, so a later key that would pass the last
    // frame stops on it.
    layer->Key(i).Frame = static_cast<int32_t>(std::min<int64_t>(moved, kLastFrame));
  }
  CurrentObject()->Change();
}

namespace {
// The distance from f to the nearest multiple of grid, halves going up. With grid 5, frame 17
// gives -2 (to 15) and 18 gives 2 (to 20); with grid 10, frame 5 gives 5. The grid must be above
// 0, which both callers check.
int GridStep(int32_t f, int grid) {
  return static_cast<int>(int64_t(grid) * int64_t(std::floor(double(f) / grid + 0.5)) - f);
}
}  // namespace

// The test on SelectKey leaves out the layer's previous key, whose index is -2. MoveKey still
// applies its limits, so a close neighbour can keep the key off the grid.
void TProjectFile::GridMoveKey(int grid) {
  if (TKinetraKey* key = CurrentKey(); key && grid > 0 && SelectKey() >= 0) MoveKey(GridStep(key->Frame, grid));
}

// Only the selected key is fitted to the grid. The later ones take the same step and are not
// rounded themselves.
void TProjectFile::GridSlideKey(int grid) {
  if (TKinetraKey* key = CurrentKey(); key && grid > 0 && SelectKey() >= 0) SlideKey(GridStep(key->Frame, grid));
}

namespace {
// Every selected key of the object (the layer's previous key aside) given to act(layer, key index).
template <class Act>
void EachSelectedKey(const TProjectFile& f, TKinetraObject& o, Act act) {
  // The layer index is checked against this object; the key index is passed on as it is. The
  // action must leave key indexes as they are, since later entries still use them.
  for (int i = 0; i < f.MultiKeyCount(); ++i) {
    const TSelectKey& e = f.MultiKey(i);
    if (e.Key != -2 && e.Layer >= 0 && e.Layer < o.LayerCount()) act(o.Layer(e.Layer), e.Key);
  }
}
}  // namespace

void TProjectFile::ClearMultiKeys() {
  TProjectEdit edit(*this);
  TKinetraObject* o = CurrentObject();
  if (!o) return;
  EachSelectedKey(*this, *o, [](TKinetraLayer& layer, int key) { layer.ClearKey(key); });
  o->Change();
  CheckSelect(true);
  ClearMultiSelect();
}

void TProjectFile::DeleteMultiKeys() {
  TProjectEdit edit(*this);
  TKinetraObject* o = CurrentObject();
  if (!o) return;
  EachSelectedKey(*this, *o, [](TKinetraLayer& layer, int key) { layer.DeleteKey(key); });
  // Keys leave in a second pass, after the selected indexes have been visited. If key 2 left at
  // once, the old key 3 would become 2, and a selected index of 3 would hit the old key 4.
  for (auto& layer : o->LayerList()) layer->ExecuteDeleteKey();
  o->Change();
  // Emptied before CheckSelect runs, so that it meets no entry for a key that is gone.
  fMultiKeyCount = 0;
  CheckSelect(true);
  ClearMultiSelect();
}

void TProjectFile::UpdateGUIKey() {
  TKinetraObject* o = CurrentObject();
  if (!o) return;
  for (auto& layer : o->LayerList()) {
    const int n = layer->KeyCount();
    layer->PrevKey().UpdateGUI(n > 0 ? layer->Key(0) : layer->PrevKey());
    // Each key is given its successor, and the last one itself; above, the previous key gets the
    // first key, or itself in an empty layer. This opens no edit scope and marks nothing.
    for (int k = 0; k < n; ++k) layer->Key(k).UpdateGUI(k + 1 < n ? layer->Key(k + 1) : layer->Key(k));
  }
}

// ---------------------------------------------------------------- undo

// The rig then equals the entry, so no snapshot follows. A record that does
// not load is reported and leaves the rig and the undo position as they were.
bool TProjectFile::RestoreUndoEntry(const TSingleUndoObjectBase& entry) {
  bool rebuild = false;
  try {
    // The cast holds because EntryUndo stores entries of this class. The result tells whether the
    // drawable instances must be rebuilt.
    rebuild = LoadUndoData(*fAnimationset, static_cast<const TProjectFileUndoData&>(entry), &fUndoCache);
  } catch (const EKinetraError& e) {
    ShowError(e.Message(), true);
    return false;
  }
  if (rebuild) RebuildInstance(false);
  CheckSelect(false);
  fChangeFlag = true;
  return true;
}

bool TProjectFile::ExecuteUndo() {
  EndGesture();
  // Entry 0 is the starting state, so there is nothing before it to go back to. Undo() has already
  // moved the position when the entry is loaded, so a failed load calls Redo() to move it back.
  // Ending the gesture first makes an unfinished drag a step that can be undone.
  if (fUndoData._Index() > 0 && !RestoreUndoEntry(*fUndoData.Undo())) fUndoData.Redo();
  return false;
}

bool TProjectFile::ExecuteRedo() {
  EndGesture();
  // The mirror of undo: with three entries, position 1 can go to 2, and position 2 is the end.
  if (fUndoData._Index() < fUndoData.Count() - 1 && !RestoreUndoEntry(*fUndoData.Redo())) fUndoData.Undo();
  return false;
}

// ---------------------------------------------------------------- a new document

void TProjectFile::Clear() {
  AddLog(u"project.clear");
  fGesture = nullptr;  // what it did goes with the old document
  fPreviewMode = pmEdit;
  fInputPreset.clear();
  // The evaluator goes before the rig it works on is emptied; NewState supplies the one used
  // below.
  fAnimationState.reset();
  fAnimationset->Clear(false);
  TKinetraKeyPool::Trim();
  fFilename.clear();
  NewState();
  fAnimationState->ClearObjects();
  fAnimationState->ClearTracks();
  fSelectObject = fSelectAnimation = fSelectLayer = fSelectKey = -1;
  fMultiKeyCount = 0;
  {
    // The start is not a step of its own: the history begins with it.
    TProjectEdit edit(*this);
    // The order matters: AddLayer works on the selected object and Addkey on the selected layer,
    // so each selection is made before the call that needs it.
    AddObject(0, anoSpine);
    AddAnimation(0);
    SetSelectObject(0);
    SetSelectAnimation(0);
    AddLayer(0, anlTransform);
    AddLayer(0, anlAnimBlend1);
    SetSelectLayer(0);
    Addkey(0, false);
    SetSelectLayer(1);
    Addkey(0, false);
    SetSelectLayer(0);
    SetSelectKey(0);
    LoadInputValueFromObject(0);
    CheckSelect(false);
  }
  // The scope above has just added an entry on closing. History and image cache are emptied after
  // it, so the entry that follows is the first one.
  fUndoData.Clear();
  fUndoCache.Forget();
  EntryUndo();
  // Comes last, because the operations and EntryUndo above raise the flag.
  fChangeFlag = false;
}

// ---------------------------------------------------------------- clipboard

namespace {
// What the clipboard holds of a key or a layer: one of its class with its values.
std::unique_ptr<TKinetraKey> Copied(const TKinetraKey& key) {
  auto copy = TKinetraKey::CreateKeyFromLayerType(key.GetLayerType(), 0);
  copy->Assign(key);
  return copy;
}
std::unique_ptr<TKinetraLayer> Copied(const TKinetraLayer& layer) {
  auto copy = TKinetraLayer::CreateFromLayerType(layer.GetLayerType());
  copy->Assign(layer);
  return copy;
}
}  // namespace

// With no current key the clipboard keeps what it had. Copying leaves the document alone, so it
// needs no edit scope.
void TProject::CopyKey() {
  TProjectFile* f = CurrentFile();
  if (TKinetraKey* key = f ? f->CurrentKey() : nullptr) fKeyData = Copied(*key);
}

void TProject::CopyLayer() {
  TProjectFile* f = CurrentFile();
  if (TKinetraLayer* layer = f ? f->CurrentLayer() : nullptr) fLayerData = Copied(*layer);
}

void TProject::CopyAllLayers() {
  TProjectFile* f = CurrentFile();
  TKinetraObject* o = f ? f->CurrentObject() : nullptr;
  if (!o) return;
  // Emptied only once an object is known to exist, so a failed copy does not lose the earlier
  // layers.
  fAllLayerData.clear();
  for (const auto& layer : o->LayerList()) fAllLayerData.push_back(Copied(*layer));
}

void TProject::CopyAnimationset() {
  TProjectFile* f = CurrentFile();
  TKinetraAnimation* a = f ? f->CurrentAnimation() : nullptr;
  if (!a) return;
  fAnimationsetData = std::make_unique<TKinetraAnimation>();
  fAnimationsetData->Assign(*a);
  fAnimationsetData->Name = a->Name;
}

bool TProject::PasteKey(bool multikey) {
  TProjectFile* f = CurrentFile();
  if (!f) return false;
  TProjectEdit edit(*f);
  f->CheckSelect(false);
  if (!fKeyData || !f->CurrentKey()) return false;
  std::vector<TKinetraKey*> targets;
  // Pasting to many keys uses the multiple selection alone; the current key is included only if it
  // is part of it.
  if (multikey)
    for (int i = 0; i < f->MultiKeyCount(); ++i) {
      if (TKinetraKey* k = f->GetKeyFromIndex(f->MultiKey(i).Layer, f->MultiKey(i).Key)) targets.push_back(k);
    }
  else
    targets.push_back(f->CurrentKey());
  bool ok = true;
  for (TKinetraKey* k : targets) {
    // A target keeps its own place in time: a key copied from frame 40 onto one at frame 12 stays
    // at 12.
    const int32_t frame = k->Frame;
    try {
      k->Assign(*fKeyData);
    } catch (const EKinetraError&) {
      // The first key that refuses the content ends the paste, and the result is false even when
      // earlier targets were changed.
      ok = false;
      break;
    }
    k->Frame = frame;
  }
  // Keys pasted before a mismatch stay, so the change is recorded either way.
  f->CurrentObject()->Change();
  return ok;
}

bool TProject::PasteLayer() {
  TProjectFile* f = CurrentFile();
  if (!f) return false;
  TProjectEdit edit(*f);
  TKinetraLayer* layer = f->CurrentLayer();
  // The types must agree, because the layer's content is replaced in place and its counterparts in
  // the rig keep their type.
  if (!layer || !fLayerData || layer->GetLayerType() != fLayerData->GetLayerType()) return false;
  layer->Assign(*fLayerData);
  f->CurrentObject()->Change();
  f->CheckSelect(false);
  return true;
}

bool TProject::PasteAllLayers() {
  TProjectFile* f = CurrentFile();
  if (!f) return false;
  TProjectEdit edit(*f);
  TKinetraObject* o = f->CurrentObject();
  if (!o || fAllLayerData.empty()) return false;
  int pasted = 0;
  for (int i = 0; i < o->LayerCount() && i < ClipboardLayerCount(); ++i) {
    // Layers are paired by position, and one of another type is skipped without shifting the rest.
    // Copied types A, B pasted onto A, C, B fill only the first layer: the second differs and the
    // third has no partner. One pasted layer is enough for true.
    if (o->Layer(i).GetLayerType() != fAllLayerData[static_cast<size_t>(i)]->GetLayerType()) continue;
    o->Layer(i).Assign(*fAllLayerData[static_cast<size_t>(i)]);
    ++pasted;
  }
  o->Change();
  f->CheckSelect(false);
  return pasted > 0;
}

bool TProject::PasteAnimationset() {
  TProjectFile* f = CurrentFile();
  if (!f) return false;
  TProjectEdit edit(*f);
  TKinetraAnimation* a = f->CurrentAnimation();
  // Both ways: a copy holding more objects or layers than the animation it
  // lands in would break the parallel structure of the rig.
  if (!a || !fAnimationsetData || !fAnimationsetData->CheckSameType(a) || !a->CheckSameType(fAnimationsetData.get()))
    return false;
  a->Assign(*fAnimationsetData);
  for (auto& o : a->ObjectList()) o->Change();
  f->CheckSelect(false);
  // Objects were replaced as a whole, so the drawable instances are rebuilt; pasting keys or
  // layers does without this.
  f->RebuildInstance(false);
  return true;
}
