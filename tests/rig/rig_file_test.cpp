#include "Kinetra.h"
#include "rig_samples.h"
#include "uUtf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

using namespace TKinetraMisc;
using rigsamples::KeyAt;
using rigsamples::Save;

namespace {

// The header and global chunk of a rig file, as our writer lays them out.
TMemoryStream Header(int32_t version, int32_t fps = 30) {
  TMemoryStream ms;
  ms.Write("kinetra", 8);
  WriteInteger(ms, version);
  WriteHead(ms, u"global");
  WriteInteger(ms, 2);
  WriteInteger(ms, fps);
  for (int i = 0; i < 6; ++i) WriteFloat(ms, 0);
  WriteInteger(ms, 0);
  return ms;
}

struct LoadResult {
  bool ok;
  std::string error;
};

LoadResult Load(TKinetra& rig, const TMemoryStream& bytes, bool undomode = false) {
  TMemoryStream ms(bytes.Bytes());
  bool ok = rig.LoadFromBinary(ms, undomode);
  return {ok, ToUtf8(rig.LastError())};
}

// Saves, loads into a fresh rig and answers the loaded rig.
std::unique_ptr<TKinetra> RoundTrip(TKinetra& rig) {
  auto back = std::make_unique<TKinetra>();
  auto r = Load(*back, Save(rig));
  EXPECT_TRUE(r.ok) << r.error;
  return back;
}

}  // namespace

TEST(RigFile, EmptyRigIs76Bytes) {
  TKinetra rig;
  TMemoryStream ms = Save(rig);
  EXPECT_EQ(ms.Size(), 76u);
  EXPECT_EQ(std::memcmp(ms.Data(), "kinetra\0", 8), 0);
  TKinetra back;
  EXPECT_TRUE(Load(back, ms).ok);
  EXPECT_EQ(back.LoadVersion(), 42);
}

TEST(RigFile, EveryFieldSurvivesSaveAndLoad) {
  auto rig = rigsamples::MakeRichRig();
  TMemoryStream first = Save(*rig);
  auto back = RoundTrip(*rig);
  // A field the reader dropped would come back as its default and change the bytes.
  EXPECT_EQ(Save(*back).Bytes(), first.Bytes());

  auto& hero = static_cast<TKinetraSpineObject&>(back->Object(0));
  EXPECT_EQ(hero.Name, u"hero");
  EXPECT_EQ(hero.AliasName, u"alias");
  EXPECT_EQ(hero.SpineFilename, u"skel/hero.json");
  EXPECT_EQ(hero.Layer(0).Name, u"layer anim4");
  EXPECT_FALSE(hero.Layer(8).Enable);
  EXPECT_EQ(back->UserMemo(), rig->UserMemo());
  EXPECT_EQ(back->Framerate(), 24);
  auto& walk = back->Animation(0);
  EXPECT_EQ(walk.PreviewBaseAnimation, u"idle");
  EXPECT_EQ(walk.LoopBeginFrame(), 5);
  // Per-animation objects and layers carry no names in the file.
  EXPECT_EQ(walk.Object(0).Name, u"");
  EXPECT_EQ(walk.Object(0).Layer(0).Name, u"");
  EXPECT_TRUE(walk.Object(0).Layer(0).PrevKey().IsPrevKey);
  auto& t = static_cast<TKinetraTransformKey&>(walk.Object(0).Layer(5).Key(0));
  EXPECT_EQ(t.Position.y, 65536);
  EXPECT_EQ(t.RotateOrder, anrZYX);
  EXPECT_EQ(t.TintColor, 0x654321);
  auto& f = static_cast<TKinetraPhysicsForceKey&>(walk.Object(0).Layer(9).Key(0));
  EXPECT_EQ(f.ObjectTarget, u"other");
  EXPECT_EQ(f.WiggleCycle, 10);
}

TEST(RigFile, FileNamesTravelWithSlashes) {
  TKinetra rig;
  auto& n = static_cast<TKinetraNullObject&>(rigsamples::AddReserve(rig, anoNull, u"n"));
  n.ImageFilename = u"img\\face.png";
  auto back = RoundTrip(rig);
  EXPECT_EQ(static_cast<TKinetraNullObject&>(back->Object(0)).ImageFilename, u"img/face.png");
}

TEST(RigFile, UndoModeStopsAfterTheGlobalChunk) {
  auto rig = rigsamples::MakeRichRig();
  TMemoryStream undo = Save(*rig, true);
  EXPECT_EQ(undo.Size(), 52u + (2 + 2 * 4) + (2 + 2 * 2));  // header, global chunk, two memo lines
  TKinetra target;
  rigsamples::AddReserve(target, anoNull, u"kept");
  ASSERT_TRUE(Load(target, undo, true).ok);
  EXPECT_EQ(target.ObjectCount(), 1);
  EXPECT_EQ(target.Framerate(), 24);
  EXPECT_EQ(target.UserMemo(), rig->UserMemo());

  // The animation's undo image is its record with the objects' cached records.
  TMemoryStream plainRecord;
  rig->Animation(0).SaveToBinary(plainRecord, false);
  EXPECT_EQ(rig->Animation(0).UndoData().Bytes(), plainRecord.Bytes());
  EXPECT_FALSE(rig->Animation(0).IsChanged());
  rig->Animation(0).Object(0).Change();
  EXPECT_TRUE(rig->Animation(0).IsChanged());

  // An object's image refreshed on its own still leaves the animation's stale.
  ASSERT_GT(rig->Animation(0).Object(0).LayerCount(), 0);
  rig->Animation(0).Object(0).Layer(0).Enable = !rig->Animation(0).Object(0).Layer(0).Enable;
  rig->Animation(0).Object(0).Change();
  rig->Animation(0).Object(0).UndoData();
  EXPECT_TRUE(rig->Animation(0).IsChanged());
  TMemoryStream edited;
  rig->Animation(0).SaveToBinary(edited, false);
  EXPECT_EQ(rig->Animation(0).UndoData().Bytes(), edited.Bytes());
}

TEST(RigFile, HeaderAndGlobalChunkRules) {
  struct Case {
    TMemoryStream bytes;
    bool ok;
    const char* error;
    int32_t fps;
  } cases[] = {
      {Header(43), false, "Load version error : 43", 0},
      {Header(-1), false, "Load version error : -1", 0},
      {Header(0), false, "Reserve Chunk data error.", 30},  // version 0 passes the header
      {Header(42, 200), false, "Reserve Chunk data error.", 120},
      {Header(42, 2), false, "Reserve Chunk data error.", 5},
      {TMemoryStream("kinetra", 5), false, "Header error.", 0},
      {TMemoryStream("kinetrb\0\0\0\0\0", 12), false, "", 0},
      {TMemoryStream("kinetra\0\0\0", 10), false, "Header error.", 0},
  };
  for (auto& c : cases) {
    TKinetra rig;
    auto r = Load(rig, c.bytes);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.error, c.error);
    if (c.fps) {
      EXPECT_EQ(rig.Framerate(), c.fps);
    }
  }
  // A head stored out of the head range fails the global chunk.
  TMemoryStream bad;
  bad.Write("kinetra", 8);
  WriteInteger(bad, 42);
  WriteInteger(bad, 16777216);
  TKinetra rig;
  EXPECT_EQ(Load(rig, bad).error, "Global Chunk data error.");
}

TEST(RigFile, ReserveObjectsOfUnsupportedTypesStopWithoutAReason) {
  for (const char16_t* type : {u"any", u"abmp", u"nothing"}) {
    TMemoryStream ms = Header(42);
    WriteHead(ms, u"reserveobjects");
    WriteInteger(ms, 1);
    WriteInteger(ms, 1);
    WriteHead(ms, u"reserveobject");
    WriteInteger(ms, 3);
    WriteString(ms, type);
    TKinetra rig;
    auto r = Load(rig, ms);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "") << ToUtf8(type);
  }
}

TEST(RigFile, OlderChunkVersionsKeepDefaults) {
  // A setting record of version 1 has no offset, scale, parent or priority.
  TMemoryStream setting;
  WriteInteger(setting, 1);
  WriteBool(setting, false);
  WriteBool(setting, true);
  WriteInteger(setting, 1);
  WriteString(setting, u"line");
  WriteHead(setting, u"nullobject");
  WriteInteger(setting, 1);
  WriteString(setting, u"a\\b.png");
  setting.Seek(0);
  TKinetraNullObject n;
  n.Name = u"before";
  ASSERT_TRUE(n.LoadSettingFromBinary(setting));
  EXPECT_EQ(n.Name, u"before");
  EXPECT_FALSE(n.Enable);
  EXPECT_EQ(n.Scale.x, 1);
  EXPECT_EQ(n.ParentObjectIndex, -1);
  EXPECT_EQ(n.ParentBoneName, u"none");
  EXPECT_EQ(n.InputPanelField(), TStringList{u"line"});
  EXPECT_EQ(n.ImageFilename, u"a/b.png");

  // A physics force body of version 1 has no object target.
  TMemoryStream force;
  WriteHead(force, u"physicsforcekey");
  WriteInteger(force, 1);
  WriteString(force, u"hair");
  for (int i = 0; i < 3; ++i) WriteFloat(force, 1);
  WriteInteger(force, 1);
  WriteFloat(force, 1);
  WriteInteger(force, 0);
  WriteFloat(force, 0.5f);
  WriteFloat(force, 0);  // clamped up to 0.1
  force.Seek(0);
  TKinetraPhysicsForceKey k;
  ASSERT_TRUE(k.LoadValuesFromBinary(force));
  EXPECT_EQ(k.ObjectTarget, u"self");
  EXPECT_EQ(k.PhysicsTarget, u"hair");
  EXPECT_EQ(k.WiggleCycle, 0.1f);

  // A per-animation object record of version 2 still carries its name.
  for (int version : {2, 3}) {
    TMemoryStream object;
    WriteHead(object, u"object");
    WriteInteger(object, version);
    WriteString(object, u"camera");
    if (version < 3) WriteString(object, u"old name");
    WriteInteger(object, 0);
    object.Seek(0);
    auto o = TKinetraObject::CreateFromBinary(object, u"object");
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->LoadFromBinary(object));
    EXPECT_EQ(o->Name, version < 3 ? u"old name" : u"");
  }

  // A blend key body of version 1 has no mix duration or loop range.
  TMemoryStream blend;
  WriteHead(blend, u"animblend4key");
  WriteInteger(blend, 1);
  WriteString(blend, u"run");
  for (int i = 0; i < 2; ++i) WriteBool(blend, true);
  WriteInteger(blend, 0);
  WriteBool(blend, true);
  WriteFloat(blend, 9);  // clamped to 4
  WriteFloat(blend, 0);
  WriteInteger(blend, 9);  // spline folded to 3
  WriteInteger(blend, 1);
  WriteFloat(blend, 1);
  blend.Seek(0);
  TKinetraAnimBlend4Key b;
  ASSERT_TRUE(b.LoadValuesFromBinary(blend));
  EXPECT_EQ(b.AnimationMixDuration, -1);
  EXPECT_EQ(b.BlendAlphaX, 4);
  EXPECT_EQ(b.BlendAlphaSpline, 3);
}

TEST(RigFile, StrictFieldsFailTheirChunk) {
  // Each case patches one stored value of the rich rig and names the chunk that must fail.
  auto rig = rigsamples::MakeRichRig();
  TMemoryStream good = Save(*rig);

  struct Case {
    const char* what;
    std::function<void(TKinetra&)> spoil;
    const char* error;
  } cases[] = {
      {"key frame", [](TKinetra& r) { r.Animation(0).Object(0).Layer(7).Key(0).Frame = -1; },
       "Animation Chunk data error."},
      {"mix blend", [](TKinetra& r) {
         static_cast<TKinetraAnimBlend4Key&>(r.Animation(0).Object(0).Layer(0).Key(0)).AnimationMixBlend =
             static_cast<MixBlend>(2);
       }, "Animation Chunk data error."},
      {"mix duration", [](TKinetra& r) { static_cast<TKinetraSpineObject&>(r.Object(0)).MixDuration = -1; },
       "Reserve Chunk data error."},
      {"base scale", [](TKinetra& r) { static_cast<TKinetraSpineObject&>(r.Object(0)).BaseScale = NAN; },
       "Reserve Chunk data error."},
      {"input lines", [](TKinetra& r) { r.Object(0).InputPanelField().resize(257); }, "Reserve Chunk data error."},
      {"preview name", [](TKinetra& r) { r.Animation(0).PreviewBaseAnimation.assign(257, u'x'); },
       "Animation Chunk data error."},
  };
  for (auto& c : cases) {
    // The writer refuses these values; write them anyway through the record
    // writers to see the reader's side.
    auto spoiled = rigsamples::MakeRichRig();
    c.spoil(*spoiled);
    EXPECT_FALSE(spoiled->SaveProblem(false).empty()) << c.what;
    TMemoryStream ms = Header(42, 24);
    WriteHead(ms, u"reserveobjects");
    WriteInteger(ms, 1);
    WriteInteger(ms, spoiled->ObjectCount());
    for (auto& o : spoiled->ObjectList()) o->SaveReserveToBinary(ms);
    WriteHead(ms, u"animations");
    WriteInteger(ms, 1);
    WriteInteger(ms, spoiled->AnimationCount());
    for (auto& a : spoiled->AnimationList()) a->SaveToBinary(ms, false);
    TKinetra back;
    EXPECT_EQ(Load(back, ms).error, c.error) << c.what;
  }
}

TEST(RigFile, WriterRefusesWhatTheReaderWouldReject) {
  struct Case {
    const char* what;
    std::function<void(TKinetra&)> spoil;
  } cases[] = {
      {"long animation name", [](TKinetra& r) { r.Animation(0).Name.assign(4097, u'a'); }},
      {"long preview name", [](TKinetra& r) { r.Animation(0).PreviewBaseAnimation.assign(257, u'a'); }},
      {"long memo line", [](TKinetra& r) { r.UserMemo().push_back(std::u16string(4097, u'm')); }},
      {"long event id", [](TKinetra& r) {
         static_cast<TKinetraEventKey&>(r.Animation(0).Object(0).Layer(6).Key(0)).ID.assign(70000, u'e');
       }},
      {"256 reserve objects", [](TKinetra& r) {
         while (r.ObjectCount() < 256) rigsamples::AddReserve(r, anoCamera, u"c");
       }},
      {"256 animations", [](TKinetra& r) {
         while (r.AnimationCount() < 256) r.AnimationList().push_back(std::make_unique<TKinetraAnimation>());
       }},
      {"256 layers", [](TKinetra& r) {
         while (r.Object(2).LayerCount() < 256) rigsamples::AddLayer(r.Object(2), anlState, u"s");
       }},
      {"negative frame", [](TKinetra& r) { r.Animation(0).Object(0).Layer(8).PrevKey().Frame = -3; }},
      {"easing code", [](TKinetra& r) { r.Animation(0).Object(0).Layer(8).Key(0).TrackAlphaEasing = 300; }},
  };
  for (auto& c : cases) {
    auto rig = rigsamples::MakeRichRig();
    c.spoil(*rig);
    TMemoryStream ms;
    EXPECT_FALSE(rig->SaveToBinary(ms, false)) << c.what;
    EXPECT_EQ(ms.Size(), 0u) << c.what;
    EXPECT_EQ(ToUtf8(rig->LastError()).rfind("SaveToBinary : ", 0), 0u) << ToUtf8(rig->LastError());
  }
  // Exactly at the limits the rig saves and loads.
  auto rig = rigsamples::MakeRichRig();
  rig->Animation(0).Name.assign(4096, u'a');
  rig->Animation(0).PreviewBaseAnimation.assign(256, u'p');
  while (rig->ObjectCount() < 255) rigsamples::AddReserve(*rig, anoCamera, u"c");
  auto back = RoundTrip(*rig);
  EXPECT_EQ(back->ObjectCount(), 255);
  EXPECT_EQ(back->Animation(0).Name.size(), 4096u);
}

TEST(RigFile, EveryTruncationFailsWithAPrescribedReason) {
  auto rig = rigsamples::MakeRichRig();
  TMemoryStream full = Save(*rig);
  const std::set<std::string> reasons = {"Header error.", "Global Chunk data error.", "Reserve Chunk data error.",
                                         "Animation Chunk data error.", ""};
  std::string last = "Header error.";
  auto rank = [](const std::string& e) {
    if (e == "Header error.") return 0;
    if (e == "Global Chunk data error.") return 1;
    if (e == "Reserve Chunk data error." || e.empty()) return 2;
    return 3;
  };
  for (size_t cut = 0; cut < full.Size(); ++cut) {
    TKinetra back;
    auto r = Load(back, TMemoryStream(full.Data(), cut));
    ASSERT_FALSE(r.ok) << cut;
    ASSERT_TRUE(reasons.count(r.error)) << cut << ": " << r.error;
    EXPECT_GE(rank(r.error), rank(last)) << cut;  // the reason moves forward with the cut
    if (cut < 12) {
      EXPECT_EQ(r.error, "Header error.");
    }
    last = r.error;
  }
  EXPECT_EQ(last, "Animation Chunk data error.");
}

TEST(RigFile, DamagedCountsDoNotDriveAllocation) {
  // A layer that claims 16 million keys but holds none fails quickly.
  TKinetraLayer layer(anlState);
  TMemoryStream ms;
  layer.PrevKey().SaveToBinary(ms);
  WriteInteger(ms, 16777215);
  ms.Seek(0);
  EXPECT_FALSE(layer.LoadFromBinary(ms));
  EXPECT_EQ(layer.KeyCount(), 0);
  // A negative count gives no keys.
  TMemoryStream neg;
  layer.PrevKey().SaveToBinary(neg);
  WriteInteger(neg, -5);
  neg.Seek(0);
  EXPECT_TRUE(layer.LoadFromBinary(neg));
  EXPECT_EQ(layer.KeyCount(), 0);
}

// The shipped start-up rig (written by tools/make_startup_project.cpp) reads
// back whole: saving what was read gives its bytes again.
TEST(RigFile, StartupRigResavesToItsOwnBytes) {
  const std::string path = std::string(KINETRA_SOURCE_DIR) + "/data/startup/startup.kinetra";
  std::string reason;
  TMemoryStream shipped;
  ASSERT_TRUE(shipped.LoadFromFile(path, reason)) << reason;
  TKinetra back;
  ASSERT_TRUE(back.LoadFromBinary(shipped, false)) << ToUtf8(back.LastError());
  EXPECT_GT(back.AnimationCount(), 0);
  EXPECT_EQ(Save(back).Bytes(), shipped.Bytes());
}

TEST(RigFile, SaveToFileReplacesWholeOrNotAtAll) {
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "/rig_save_test.kinetra";
  TMemoryStream a(std::vector<uint8_t>{1, 2, 3});
  std::string reason;
  ASSERT_TRUE(a.SaveToFile(path, reason)) << reason;
  TMemoryStream b(std::vector<uint8_t>(1000, 7));
  ASSERT_TRUE(b.SaveToFile(path, reason));
  TMemoryStream back;
  ASSERT_TRUE(back.LoadFromFile(path, reason));
  EXPECT_EQ(back.Bytes(), b.Bytes());
  EXPECT_FALSE(b.SaveToFile(dir + "/no/such/folder/x.kinetra", reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(back.LoadFromFile(dir + "/missing.kinetra", reason));
  std::remove(path.c_str());
}

// KINETRA_WRITE_CORPUS=1 writes the seed corpus of the rig loader's fuzz
// target: sound rigs of every layer type and a few damaged ones.
TEST(RigFile, WriteFuzzCorpus) {
  const char* w = std::getenv("KINETRA_WRITE_CORPUS");
  if (!w || std::string(w) != "1") GTEST_SKIP() << "set KINETRA_WRITE_CORPUS=1 to write the corpus";
  const std::string dir = std::string(KINETRA_SOURCE_DIR) + "/fuzz/rig/corpus/fuzz_rig_load/";
  std::string reason;
  auto put = [&](const std::string& name, const TMemoryStream& ms) {
    ASSERT_TRUE(ms.SaveToFile(dir + name, reason)) << reason;
  };
  TKinetra empty;
  put("empty.kinetra", Save(empty));
  TMemoryStream startup;
  ASSERT_TRUE(startup.LoadFromFile(std::string(KINETRA_SOURCE_DIR) + "/data/startup/startup.kinetra", reason));
  put("startup.kinetra", startup);
  auto rich = rigsamples::MakeRichRig();
  TMemoryStream full = Save(*rich);
  put("rich.kinetra", full);
  put("rich_undo.kinetra", Save(*rich, true));
  for (LayerType t : {anlAnimBlend4, anlAnimBlend2, anlAnimBlend1, anlSeekBlend4, anlSeekBlend1, anlTransform,
                      anlEvent, anlPriority, anlState, anlPhysicsForce}) {
    TKinetra rig;
    auto& o = rigsamples::AddReserve(rig, t == anlTransform ? anoCamera : anoSpine, u"o");
    rigsamples::AddLayer(o, t, u"l");
    auto& a = rigsamples::AddAnimation(rig, u"a");
    a.Object(0).Layer(0).AddKey(0, 3);
    a.Object(0).Layer(0).AddKey(1, 9);
    put("layer_" + ToUtf8(LayerTypeToString(t)) + ".kinetra", Save(rig));
  }
  put("damaged_truncated.kinetra", TMemoryStream(full.Data(), full.Size() * 2 / 3));
  TMemoryStream flipped(full.Bytes());
  flipped.SetBytes([&] {
    auto b = full.Bytes();
    b[b.size() / 2] ^= 0x5A;
    return b;
  }());
  put("damaged_flipped.kinetra", flipped);
  put("damaged_version.kinetra", Header(43));
  TMemoryStream counts = Header(42);
  WriteHead(counts, u"reserveobjects");
  WriteInteger(counts, 1);
  WriteInteger(counts, 255);
  put("damaged_count.kinetra", counts);
}

TEST(RigFile, StreamReuseAndGapsReadAsWritten) {
  TMemoryStream ms;
  ms.Write("abcdefgh", 8);
  ms.Clear();  // the buffer stays; its old bytes must not show through
  ms.Write("xy", 2);
  ms.Seek(5);  // a gap past the end reads as zeros
  ms.Write("z", 1);
  EXPECT_EQ(ms.Bytes(), (std::vector<uint8_t>{'x', 'y', 0, 0, 0, 'z'}));
  ms.Seek(0);
  char buf[8] = {};
  EXPECT_EQ(ms.Read(buf, 8), 6u);
  EXPECT_EQ(ms.Read(buf, 1), 0u);
}

// A record's fixed-size fields are read straight from the buffer when all of
// them are there and one by one near the end of the data. A version-1
// transform key is shorter than the run its reader asks for, so on its own it
// takes the second path and followed by more data the first: with any field
// damaged, both must give the same answer, the same values and the same
// position.
TEST(RigFile, KeyFieldsReadAlikeFromTheBufferAndNearTheEnd) {
  TMemoryStream record;
  const std::vector<int32_t> common = {GetStringHash(u"key"), 1, 7};  // then two alphas
  const std::vector<int32_t> body = {GetStringHash(u"transformkey"), 1};
  for (int32_t v : common) WriteInteger(record, v);
  for (float v : {0.5f, 65537.0f}) WriteFloat(record, v);
  for (int32_t v : body) WriteInteger(record, v);
  for (float v : {1.f, 2.f, 3.f, 1.f, 1.f, 1.f, 0.f, 0.25f, 65540.0f}) WriteFloat(record, v);
  for (int32_t v : {3, 1, 2}) WriteInteger(record, v);
  WriteFloat(record, 0.5f);
  WriteInteger(record, 0x123456);
  WriteFloat(record, 0.75f);
  WriteInteger(record, 4);
  WriteFloat(record, 1.5f);
  ASSERT_EQ(record.Size(), 20u + 76u);

  auto read = [](std::vector<uint8_t> bytes, size_t padding) {
    bytes.resize(bytes.size() + padding, 0xEE);
    TMemoryStream ms(bytes);
    std::string r;
    auto key = TKinetraKey::CreateKeyFromBinary(ms, u"key", anlTransform);
    bool ok = key && key->LoadFromBinary(ms);
    r = (key ? "key " : "null ") + std::to_string(ok) + " at " + std::to_string(ms.Position());
    if (key) {
      TMemoryStream out;
      key->SaveToBinary(out);
      r += " " + std::string(out.Data(), out.Data() + out.Size());
    }
    return r;
  };
  const int32_t damage[] = {-1, 3, 0x7FFFFFFF, 16777216, 0x47800000 /* 65536.0f */, 0x47802000 /* slot 32 */};
  for (size_t at = 0; at + 4 <= record.Size(); at += 4)
    for (int32_t d : damage) {
      auto bytes = record.Bytes();
      std::memcpy(&bytes[at], &d, 4);
      ASSERT_EQ(read(bytes, 0), read(bytes, 64)) << "field at " << at << " set to " << d;
    }
  EXPECT_EQ(read(record.Bytes(), 0).substr(0, 12), "key 1 at 96 ");
}
