// The undo list, the block pool with its tree index, and rig snapshots.
#include "uUndoData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// An entry that is just a number: equal numbers are the same state.
struct NumberEntry : TSingleUndoObjectBase {
  explicit NumberEntry(int v) : value(v) {}
  // The cast is unchecked, so a list under test may hold nothing but NumberEntry objects.
  bool Compare(const TSingleUndoObjectBase& o) const override {
    return static_cast<const NumberEntry&>(o).value == value;
  }
  // Lets AddReplica keep a copy of its own, which is why the tests can hand it temporaries.
  std::unique_ptr<TSingleUndoObjectBase> Replicate() const override { return std::make_unique<NumberEntry>(value); }
  int value;
};

// Maps a null entry to -1, a value no test stores, so a missing entry shows up as a failed
// comparison and not as a crash.
int ValueOf(TSingleUndoObjectBase* e) { return e ? static_cast<NumberEntry*>(e)->value : -1; }

TEST(SingleUndo, AddsUndoesRedoesAndCutsTheRedoBranch) {
  TSingleUndo u;
  EXPECT_EQ(u.Current(), nullptr);
  EXPECT_TRUE(u.AddReplica(NumberEntry(1)));
  EXPECT_FALSE(u.AddReplica(NumberEntry(1)));  // equal to the current entry
  EXPECT_TRUE(u.Add(std::make_unique<NumberEntry>(2)));
  EXPECT_TRUE(u.AddReplica(NumberEntry(3)));
  EXPECT_EQ(u.Count(), 3);
  EXPECT_EQ(u.Redo(), nullptr);
  EXPECT_EQ(ValueOf(u.Undo()), 2);
  EXPECT_EQ(ValueOf(u.Undo()), 1);
  // At the oldest entry Undo returns null and the position stays at 0, so the Redo that follows
  // goes to the second entry.
  EXPECT_EQ(u.Undo(), nullptr);
  EXPECT_EQ(u._Index(), 0);
  EXPECT_EQ(ValueOf(u.Redo()), 2);
  // The list is 1, 2, 3 with 2 current. Adding 7 removes the 3 and appends, leaving 1, 2, 7; the
  // count is the same as before, so the checks on Redo and Current are what show the cut.
  EXPECT_TRUE(u.AddReplica(NumberEntry(7)));
  EXPECT_EQ(u.Count(), 3);  // 3 was cut
  EXPECT_EQ(u.Redo(), nullptr);
  EXPECT_EQ(ValueOf(u.Current()), 7);
}

TEST(SingleUndo, TheLimitDropsTheOldestAndKeepsTheIndexOnTheNewest) {
  TSingleUndo u;
  // 65 different values against a limit of 64: 0 falls out, 1 to 64 remain, and the current
  // position is 63. Equal values would be refused and would never fill the list.
  for (int i = 0; i < 65; ++i) u.AddReplica(NumberEntry(i));
  EXPECT_EQ(u.Count(), 64);
  EXPECT_EQ(u._Index(), 63);
  EXPECT_EQ(ValueOf(u.Current()), 64);
  EXPECT_EQ(ValueOf(u.Item(0)), 1);
}

// With true as last argument GetBlock creates the record or adds a reference to the existing one.
// With false it only looks, returning null when nothing matches and adding no reference.
TEST(MemoryBlockPool, SharesEqualBytesAndFreesWithTheLastReference) {
  TMemoryBlockPool pool;
  // The texts differ in their last byte only, so a comparison that stopped early would merge them.
  const char a[] = "abcdefgh", b[] = "abcdefgi";
  EXPECT_EQ(pool.GetBlock(a, 8, false), nullptr);
  EXPECT_EQ(pool.Counter(), 0);
  TMemoryBlockData* x = pool.GetBlock(a, 8, true);
  TMemoryBlockData* y = pool.GetBlock(a, 8, true);
  TMemoryBlockData* z = pool.GetBlock(b, 8, true);
  EXPECT_EQ(x, y);
  EXPECT_NE(x, z);
  EXPECT_EQ(x->Reference(), 2);
  EXPECT_EQ(pool.Counter(), 2);
  EXPECT_FALSE(x->Release());
  // Release returns true when it gives up the last reference. The block is gone then, and neither
  // x nor y may be used again.
  EXPECT_TRUE(x->Release());
  EXPECT_EQ(pool.Counter(), 1);
  EXPECT_EQ(pool.GetBlock(a, 8, false), nullptr);
  // A record of length zero is valid, and its data pointer is not read: null and a real pointer
  // find the same block. One Release is enough below because the lookup took no reference.
  TMemoryBlockData* e = pool.GetBlock(nullptr, 0, true);
  EXPECT_EQ(e->Hash(), 250815574u);
  EXPECT_EQ(pool.GetBlock("", 0, false), e);
  e->Release();
  z->Release();
  EXPECT_EQ(pool.Counter(), 0);
}

TEST(MemoryBlockPool, TellsApartRecordsOfTheSameHash) {
  // Words 8 and 0 give (1 ^ 64) = 65 and 0; words 0 and 8 give the same sum.
  const uint8_t a[8] = {8, 0, 0, 0, 0, 0, 0, 0}, b[8] = {0, 0, 0, 0, 8, 0, 0, 0};
  ASSERT_EQ(MemoryBlockHash(a, 8), MemoryBlockHash(b, 8));
  TMemoryBlockPool pool;
  TMemoryBlockData* x = pool.GetBlock(a, 8, true);
  TMemoryBlockData* y = pool.GetBlock(b, 8, true);
  // Both records sit under one hash key, so the pool has to compare the bytes to tell them apart,
  // and releasing one must remove its own node and not the other's.
  EXPECT_NE(x, y);
  EXPECT_EQ(pool.GetBlock(b, 8, false), y);
  EXPECT_TRUE(x->Release());
  EXPECT_EQ(pool.GetBlock(b, 8, false), y);
  EXPECT_TRUE(y->Release());
  EXPECT_EQ(pool.Counter(), 0);
}

TEST(MiscBinaryTree, DeletesInnerNodesAndKeepsEveryOtherFindable) {
  TMiscBinaryTree t;
  // 30 occurs twice, and both 50 and the first 30 have two children when the tree is built.
  // Deleting them covers the harder removals, in which other nodes must be relinked.
  const uint32_t keys[] = {50, 30, 70, 20, 40, 60, 80, 30, 35, 45};
  int freed = 0;
  // The callback belongs to the node and runs once when it is removed, by Delete or by Clear: 2
  // deletions and the 8 nodes left make 10.
  for (uint32_t k : keys) t.Add(k, nullptr, [&](void*) { ++freed; });
  EXPECT_EQ(t.Counter(), 10);
  EXPECT_TRUE(t.Delete(t.Search(t.Root(), 50)));  // the root, with two children
  EXPECT_TRUE(t.Delete(t.Search(t.Root(), 30)));
  EXPECT_FALSE(t.Delete(nullptr));
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(t.Counter(), 8);
  EXPECT_NE(t.Search(t.Root(), 30), nullptr);  // the second 30
  for (uint32_t k : {70u, 20u, 40u, 60u, 80u, 35u, 45u}) EXPECT_NE(t.Search(t.Root(), k), nullptr) << k;
  EXPECT_EQ(t.Search(t.Root(), 50), nullptr);
  t.Clear();
  EXPECT_EQ(freed, 10);
  EXPECT_EQ(t.Root(), nullptr);
}

// A rig of `animations` animations over two objects, each with a transform layer of keys.
std::unique_ptr<TKinetra> MakeRig(int animations) {
  auto rig = std::make_unique<TKinetra>();
  for (ObjectType t : {anoSpine, anoNull}) {
    auto o = TKinetraObject::CreateFromObjectType(t);
    // The layer goes onto the rig's own objects first, since the animations' objects are modelled
    // on them below.
    o->LayerList().push_back(TKinetraLayer::CreateFromLayerType(anlTransform));
    rig->ObjectList().push_back(std::move(o));
  }
  for (int i = 0; i < animations; ++i) {
    auto a = std::make_unique<TKinetraAnimation>();
    // One digit is appended, so this naming suits fewer than ten animations.
    a->Name = u"anim" + std::u16string(1, char16_t(u'0' + i));
    for (auto& ro : rig->ObjectList()) {
      auto o = TKinetraObject::CreateFromObjectType(ro->GetObjectType());
      // Layer(0) is used right after this, so Assign has to bring the layer along.
      o->Assign(*ro, false);
      for (int k = 0; k < 4; ++k) o->Layer(0).AddKey(k, 10 * k);
      a->ObjectList().push_back(std::move(o));
    }
    rig->AnimationList().push_back(std::move(a));
  }
  return rig;
}

// Equal pointers mean shared records, because the pool hands out one block for equal bytes. The
// test runs without and with the image cache; the rig keeps its edit from the first pass, and each
// pass compares only its own two snapshots.
TEST(ProjectFileUndoData, AOneKeyEditSharesEveryOtherRecord) {
  TMemoryBlockPool pool;
  auto rig = MakeRig(3);
  for (bool cached : {false, true}) {
    TUndoImageCache cache(pool);
    TUndoImageCache* c = cached ? &cache : nullptr;
    TProjectFileUndoData before(pool, rig.get(), c);
    int blocks = pool.Counter();
    TKinetraObject& o = rig->Animation(1).Object(0);
    o.Layer(0).Key(2).Frame += 1;
    // The key was written directly, so Change has to report the edit; otherwise an image kept from
    // the earlier snapshot could be taken as current.
    o.Change();
    TProjectFileUndoData after(pool, rig.get(), c);
    EXPECT_FALSE(after.Compare(before));
    EXPECT_EQ(after.Global, before.Global);
    EXPECT_EQ(after.ReserveObjects, before.ReserveObjects);
    EXPECT_EQ(after.Data[0], before.Data[0]);
    EXPECT_NE(after.Data[1], before.Data[1]);
    EXPECT_EQ(after.Data[2], before.Data[2]);
    EXPECT_EQ(pool.Counter(), blocks + 1);  // only the changed animation is new
    auto replica = after.Replicate();
    EXPECT_TRUE(replica->Compare(after));
    // The snapshot and its replica hold one reference each, and the cache holds a third when it is
    // in use.
    EXPECT_EQ(after.Data[1]->Reference(), cached ? 3 : 2);
  }
  // Snapshots and cache end with each pass and return their references, so nothing may remain.
  EXPECT_EQ(pool.Counter(), 0);
}

TEST(ProjectFileUndoData, RestoringReadsBackOnlyWhatDiffers) {
  TMemoryBlockPool pool;
  TUndoImageCache cache(pool);
  auto rig = MakeRig(3);
  TProjectFileUndoData start(pool, rig.get(), &cache);
  TMemoryStream saved;
  ASSERT_TRUE(rig->SaveToBinary(saved, false));

  // Raw addresses, kept to show later that unchanged parts were left in place and not rebuilt with
  // equal content.
  TKinetraAnimation* untouched = rig->AnimationList()[0].get();
  TKinetraObject* reserve0 = rig->ObjectList()[0].get();
  rig->Animation(2).Name = u"renamed";
  rig->Animation(2).Change();
  rig->Object(1).Name = u"other";
  rig->Object(1).Change();
  rig->SetFramerate(60);
  rig->Change();
  EXPECT_TRUE(LoadUndoData(*rig, start, &cache));
  EXPECT_EQ(rig->AnimationList()[0].get(), untouched);
  EXPECT_EQ(rig->ObjectList()[0].get(), reserve0);
  TMemoryStream again;
  ASSERT_TRUE(rig->SaveToBinary(again, false));
  EXPECT_EQ(again.Bytes(), saved.Bytes());
  // The rig already matches the snapshot, so nothing is read and the result is false.
  EXPECT_FALSE(LoadUndoData(*rig, start, &cache));

  // Different counts rebuild the lists.
  rig->AnimationList().pop_back();
  rig->ObjectList().pop_back();
  EXPECT_TRUE(LoadUndoData(*rig, start, &cache));
  TMemoryStream third;
  ASSERT_TRUE(rig->SaveToBinary(third, false));
  EXPECT_EQ(third.Bytes(), saved.Bytes());
}

// A restore does not copy the record: the animation and its objects view the
// block's bytes, which stay valid after the undo store and its pool are gone.
TEST(ProjectFileUndoData, ARestoredAnimationViewsItsBlockAndOutlivesIt) {
  auto rig = MakeRig(2);
  TKinetraAnimation& a = rig->Animation(1);
  std::vector<uint8_t> before;
  {
    // The inner scope destroys the snapshots, the cache and the pool before the checks that follow
    // it.
    TMemoryBlockPool pool;
    TUndoImageCache cache(pool);
    TProjectFileUndoData start(pool, rig.get(), &cache);
    before = a.UndoData().Bytes();
    TKinetraObject& o = a.Object(1);
    // Without an edit the restore would find the animation equal and leave it alone, so no view of
    // the block would be made.
    o.Layer(0).Key(2).Frame += 1;
    o.Change();
    TProjectFileUndoData edited(pool, rig.get(), &cache);
    ASSERT_TRUE(LoadUndoData(*rig, start, &cache));
    const std::vector<uint8_t>& block = start.Data[1]->Data();
    EXPECT_EQ(a.UndoData().Data(), block.data());
    const uint8_t* object = a.Object(1).UndoData().Data();
    // The object's record lies within the animation's record, past its first byte, so both are
    // views of the same block.
    EXPECT_TRUE(object > block.data() && object < block.data() + block.size());
  }
  // The pool and its blocks are gone: the images still read the record.
  EXPECT_EQ(a.UndoData().Bytes(), before);
  TMemoryStream again;
  a.SaveToBinary(again, true);
  EXPECT_EQ(again.Bytes(), before);
  // An edit after the restore writes a record of its own again.
  TKinetraObject& o = a.Object(1);
  o.Layer(0).Key(1).Frame += 1;
  // The change reaches upward as well: the object gets a new record, and the image of the
  // animation that holds it is renewed too.
  o.Change();
  TMemoryStream plain;
  o.SaveToBinary(plain);
  EXPECT_EQ(o.UndoData().Bytes(), plain.Bytes());
  EXPECT_NE(a.UndoData().Bytes(), before);
}

TEST(ProjectFileUndoData, ABrokenRecordRaisesTheNamedError) {
  TMemoryBlockPool pool;
  auto rig = MakeRig(1);
  TProjectFileUndoData entry(pool, rig.get());
  // A null rig gives an empty snapshot, which is then filled by hand.
  auto bad = std::make_unique<TProjectFileUndoData>(pool, nullptr);
  TMemoryBlockData* junk = pool.GetBlock("junk", 4, true);
  bad->Data.push_back(junk);
  junk->AddRef();
  // Sound object records are needed here so that the animation record is the first thing to fail.
  // They are now listed by two snapshots, hence the extra reference for each.
  bad->ReserveObjects = entry.ReserveObjects;
  for (auto* b : bad->ReserveObjects) b->AddRef();
  try {
    LoadUndoData(*rig, *bad);
    FAIL();
  } catch (const EKinetraError& e) {
    EXPECT_EQ(e.Message(), u"LoadUndoData : Animationset data is broken.");
  }
  // The broken animation record is still in place, yet the error names the reserve objects, which
  // shows that they are read first.
  bad->ReserveObjects.push_back(junk);
  junk->AddRef();
  try {
    LoadUndoData(*rig, *bad);
    FAIL();
  } catch (const EKinetraError& e) {
    EXPECT_EQ(e.Message(), u"LoadUndoData : ReserveObject data is broken.");
  }
}

}  // namespace
