// Saving and loading with the preset sidecar, failures that must leave the old
// files whole, file names relative to the rig, presets, input definitions and
// export formats.
#include "ProjectPaths.h"
#include "doc_fixture.h"
#include "uProjectEdit.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

using namespace doctest;

namespace {

// Members are built in order and destroyed in reverse: the host is there before the project and
// outlives it, and f must follow project because it refers into it. Each test starts with a saved
// pair on disk, the rig and its sidecar, holding one preset.
struct SavedDoc {
  RecordingHost host;
  ScratchDir dir;
  TProject project{false};
  TProjectFile& f = *project.CurrentFile();
  std::string rig = dir / "r.kinetra";
  SavedDoc() {
    f.Clear();
    f.SetFilename(FromUtf8(rig));
    // The input is set before the preset is added, because the preset records the values the
    // inputs have at that moment.
    f.GetObjectInstance(0)->InputX[1] = 0.5f;
    f.AddInputPreset(u"half");
    EXPECT_TRUE(f.SaveToBinary());
  }
  // Opens PATH, which must not read, and answers the one message box it gave.
  std::string OpenFails(const std::string& path) {
    // Earlier boxes are dropped so that the count below covers this load alone.
    host.boxes.clear();
    f.SetFilename(FromUtf8(path));
    EXPECT_FALSE(f.LoadFromBinary());
    EXPECT_EQ(host.boxes.size(), 1u);
    // EXPECT does not stop the test, so an empty list can reach this line and must not be indexed.
    return host.boxes.empty() ? std::string() : host.boxes[0];
  }
};

TEST(ProjectFiles, SaveAndLoadRoundTripTheRigAndItsPresets) {
  SavedDoc d;
  EXPECT_FALSE(d.f.Changed());
  const std::string bytes = ReadBytes(d.rig);
  const std::string sidecar = ReadBytes(d.rig + ".preset.txt");
  // The sidecar starts with the UTF-16 little-endian byte order mark.
  EXPECT_EQ(sidecar.substr(0, 2), "\xFF\xFE");
  TProject other(false);
  TProjectFile& g = *other.CurrentFile();
  g.SetFilename(FromUtf8(d.rig));
  ASSERT_TRUE(g.LoadFromBinary());
  ASSERT_EQ(g.InputPreset().size(), 1u);
  // Preset items are numbered through X and Y in turn: item 2*i is InputX[i] and item 2*i+1 is
  // InputY[i]. The 0.5 in InputX[1] is therefore item 2, and the 22 characters compared end just
  // before its value, which the load below checks.
  EXPECT_EQ(g.InputPreset()[0].substr(0, 22), u"half=0:0.000,1:0.000,2");
  g.LoadInputPreset(0, -1);
  EXPECT_FLOAT_EQ(g.GetObjectInstance(0)->InputX[1], 0.5f);
  // Saving what was just loaded under a new name must give the same bytes for both files, so
  // nothing is lost or reordered on the way through memory.
  g.SetFilename(FromUtf8(d.dir / "copy.kinetra"));
  ASSERT_TRUE(g.SaveToBinary());
  EXPECT_EQ(ReadBytes(d.dir / "copy.kinetra"), bytes);
  EXPECT_EQ(ReadBytes(d.dir / "copy.kinetra.preset.txt"), sidecar);
}

TEST(ProjectFiles, DamagedOrMissingSidecarsStillLoadTheRig) {
  SavedDoc d;
  // The length 11 is given because the text holds a zero byte that would otherwise end it. After
  // the byte order mark comes half a surrogate pair and then an odd number of bytes. The third
  // text covers a line without "=", a missing index, an index too large for an integer and a value
  // that is not a number.
  const std::string damaged[] = {std::string("\xFF\xFE\x00\xD8garbage", 11), std::string(4096, '\0'),
                                 "no equals sign\r\nname=1:x,:5,x:1.5,99999999999999999999:1,3:nan\r\n", ""};
  for (const std::string& bytes : damaged) {
    WriteBytes(d.rig + ".preset.txt", bytes);
    TProject other(false);
    TProjectFile& g = *other.CurrentFile();
    g.SetFilename(FromUtf8(d.rig));
    ASSERT_TRUE(g.LoadFromBinary());
    // Whatever presets survive the damage are applied too. No values are checked; the calls only
    // have to get through.
    for (int i = 0; i < static_cast<int>(g.InputPreset().size()); ++i) g.LoadInputPreset(i, 0);
  }
  std::filesystem::remove(d.rig + ".preset.txt");
  d.host.boxes.clear();
  // This preset exists only in memory. Loading without a sidecar must empty the list rather than
  // keep it, and must do so without a message.
  d.f.AddInputPreset(u"more");
  ASSERT_TRUE(d.f.LoadFromBinary());
  EXPECT_TRUE(d.f.InputPreset().empty());
  EXPECT_TRUE(d.host.boxes.empty());
}

TEST(ProjectFiles, ARigThatDoesNotReadLeavesTheOpenOneAsItWas) {
  SavedDoc d;
  // This step makes the document changed and gives the history a last entry, so the checks below
  // can tell whether a failed load touched either.
  d.f.AddAnimation(1);
  d.f.SetSelectAnimation(1);
  const int animations = d.f.Anim().AnimationCount();
  const std::string bad = d.dir / "bad.kinetra";
  // One file is wrong from its first byte; the other has the rig's real beginning but stops after
  // 200 bytes, so reading fails only part of the way through.
  for (const std::string& bytes : {std::string("garbage"), ReadBytes(d.rig).substr(0, 200)}) {
    WriteBytes(bad, bytes);
    const std::string box = d.OpenFails(bad);
    EXPECT_NE(box.find("bad.kinetra"), std::string::npos) << box;
    EXPECT_EQ(d.f.Anim().AnimationCount(), animations);
    EXPECT_EQ(d.f.SelectAnimation(), 1);
    EXPECT_TRUE(d.f.Changed());
    ASSERT_EQ(d.f.InputPreset().size(), 1u);
  }
  // The history still belongs to the open rig.
  d.f.ExecuteUndo();
  // A single undo takes back the added animation, so the failed loads neither cleared the history
  // nor added a step to it.
  EXPECT_EQ(d.f.Anim().AnimationCount(), animations - 1);
}

TEST(ProjectFiles, AnObjectRecordThatCannotBeCreatedIsNamedAsTheReason) {
  // The rig's reader stops on such a record without a reason of its own; the
  // message must not call a file with a good header "not a rig file".
  SavedDoc d;
  std::string bytes = ReadBytes(d.rig);
  // The record is found by the hash of its name, stored as four raw bytes, so the test does not
  // depend on a fixed offset in the file.
  const int32_t hash = TKinetraMisc::GetStringHash(u"reserveobject");
  const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&hash), 4));
  ASSERT_NE(at, std::string::npos);
  const size_t type = at + 8;  // the head and the record's version
  // The type name is stored as a 16-bit count of UTF-16 units followed by the units. memcpy is
  // used because the position in the buffer need not be aligned for a uint16_t.
  uint16_t length;
  std::memcpy(&length, bytes.data() + type, 2);
  const std::u16string unknown = u"abmp";  // a stored type name this version cannot create
  std::string name(2, '\0');
  const uint16_t unknownLength = 4;
  std::memcpy(name.data(), &unknownLength, 2);
  name.append(reinterpret_cast<const char*>(unknown.data()), 2 * unknown.size());
  // The count and the old name are replaced together, 2 + 2 * length bytes. The new name takes 2 +
  // 2 * 4 = 10 bytes, so the file may change size, but the count still fits the text after it.
  bytes.replace(type, 2 + 2 * size_t(length), name);
  const std::string bad = d.dir / "unknown.kinetra";
  WriteBytes(bad, bytes);
  const std::string box = d.OpenFails(bad);
  EXPECT_NE(box.find("unknown.kinetra"), std::string::npos) << box;
  EXPECT_NE(box.find("object 0 is of a type this version does not know"), std::string::npos) << box;
  EXPECT_EQ(box.find("unknown header"), std::string::npos) << box;
}

TEST(ProjectFiles, PresetItemsAreClampedAndBadItemsSkipped) {
  RecordingHost host;
  TProject p(false);
  TProjectFile& f = *p.CurrentFile();
  f.Clear();
  TProjectInstance& inst = *f.GetObjectInstance(0);
  inst.Scale[15] = 2;
  inst.Scale[0] = 1;
  // Values are limited to plus or minus the input's Scale and indexes to the last item. 40 becomes
  // 31, which is InputY[15], and 1.5 fits its scale of 2. With Scale[0] at 1, 7 becomes 1 in
  // InputX[0] and -3 becomes -1 in InputY[0]. "x:1.5" has no index and "3" no value, so both are
  // skipped.
  f.InputPreset() = {u"a=40:1.5,x:1.5,0:7,1:-3,3"};
  f.LoadInputPreset(0, -1);
  EXPECT_FLOAT_EQ(inst.InputY[15], 1.5f);
  EXPECT_FLOAT_EQ(inst.InputX[0], 1.0f);
  EXPECT_FLOAT_EQ(inst.InputY[0], -1.0f);
}

TEST(ProjectFiles, InputDefinitionsReadAndWrite) {
  RecordingHost host;
  TProject p(false);
  TProjectFile& f = *p.CurrentFile();
  f.Clear();
  TKinetraObject& o = f.Anim().Object(0);
  // The first entry has no "no" and lands in input 0; its scale of 0.5 is raised to 1. In the
  // second, 20 is limited to input 15, the empty name becomes "unnamed" and the unreadable scale
  // becomes 1. The default of -2 is kept although it lies beyond that scale.
  o.InputPanelField() = {u"name:walk,scale:0.5,defx:0.25", u"no:20,name:,scale:x,defy:-2,range:9"};
  f.LoadInputValueFromObject(0);
  TProjectInstance& inst = *f.GetObjectInstance(0);
  EXPECT_EQ(inst.InputName[0], u"walk");
  EXPECT_FLOAT_EQ(inst.Scale[0], 1.0f);
  EXPECT_FLOAT_EQ(inst.InputX[0], 0.25f);
  EXPECT_EQ(inst.InputName[15], u"unnamed");
  EXPECT_FLOAT_EQ(inst.Scale[15], 1.0f);
  EXPECT_FLOAT_EQ(inst.InputY[15], -2.0f);
  // Writing gives one entry for each of the 16 inputs, including those the object had no entry
  // for, with the number spelled out and three decimals.
  f.SaveInputValueToObject(0);
  ASSERT_EQ(o.InputPanelField().size(), 16u);
  EXPECT_EQ(o.InputPanelField()[0], u"no:0,name:walk,scale:1.000,defx:0.250,defy:0.000");
}

TEST(ProjectFiles, ExportFormatsSubstituteInputValues) {
  RecordingHost host;
  ScratchDir dir;
  TProject p(false);
  TProjectFile& f = *p.CurrentFile();
  f.Clear();
  TProjectInstance& inst = *f.GetObjectInstance(0);
  inst.InputName[1] = u"walk";
  inst.InputX[1] = 0.5f;
  inst.InputY[1] = -1.25f;
  // Input names match in any letter case. Values count from 0 through X and Y in turn, so value2
  // is InputX[1] and value3 is InputY[1]; set1 is input 1. With 16 inputs the last value is 31, so
  // value33 stays as written, as does the unknown name.
  p.ExportFormatList() = {u"{Walk.x}_{WALK.y}_{value2}{value3}_{set1.x}_{value33}_{nothing.x}"};
  ASSERT_TRUE(p.SaveExportFormat(dir / "formats.txt", false));
  p.ExportFormatList().clear();
  ASSERT_TRUE(p.LoadExportFormat(dir / "formats.txt", false));
  ASSERT_EQ(p.ConvertExportFormat(),
            TStringList{u"0.500_-1.250_0.500-1.250_0.500_{value33}_{nothing.x}"});
  // A load that fails must leave the current list alone, hence the one format still there.
  EXPECT_FALSE(p.LoadExportFormat(dir / "missing.txt", false));
  EXPECT_EQ(p.ExportFormatList().size(), 1u);
}

// Every step of the save failing leaves both old files as they were and the
// document marked changed.
TEST(ProjectFiles, AFailedSaveLeavesTheOldFiles) {
  SavedDoc d;
  const std::string rig = ReadBytes(d.rig), sidecar = ReadBytes(d.rig + ".preset.txt");
  d.f.AddAnimation(0);
  d.f.AddInputPreset(u"second");
  for (const char* step : {"create", "write", "flush", "rename"})
    for (const std::string& target : {d.rig, d.rig + ".preset.txt"}) {
      // Returning false makes that step fail. Only one step of one target fails per round, so the
      // four steps and two files give eight rounds. The hook holds references to the loop
      // variables and must be removed before they go.
      ProjectPaths::SetWriteStepHook([&](const std::string& s, const std::string& path) {
        return !(s == step && path == target);
      });
      d.host.boxes.clear();
      EXPECT_FALSE(d.f.SaveToBinary()) << step << ' ' << target;
      ProjectPaths::SetWriteStepHook(nullptr);
      EXPECT_EQ(ReadBytes(d.rig), rig) << step << ' ' << target;
      EXPECT_EQ(ReadBytes(d.rig + ".preset.txt"), sidecar) << step << ' ' << target;
      EXPECT_TRUE(d.f.Changed());
      EXPECT_EQ(d.host.boxes.size(), 1u);
      // The two entries are the rig and its sidecar; anything more is a leftover of the failed
      // save.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.dir.path), {}), 2) << "temporary files left";
    }
  // A real failure of the system: the disk is full for files past 64 bytes.
  std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the process.
  // Only the soft limit is lowered, so it can be raised again afterwards.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool saved = d.f.SaveToBinary();
  // The limit holds for the whole process, so it is lifted before anything else, such as the
  // test's own output, writes to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadBytes(d.rig), rig);
  EXPECT_EQ(ReadBytes(d.rig + ".preset.txt"), sidecar);
  // A folder that does not exist refuses the temporary file.
  d.f.SetFilename(FromUtf8(d.dir / "nowhere/r.kinetra"));
  EXPECT_FALSE(d.f.SaveToBinary());
  EXPECT_TRUE(d.f.Changed());
}

// A save ended by a signal between the rig's and the sidecar's commit: a
// signal that can be caught waits until both are new and the backups gone;
// after SIGKILL the next open puts the old pair back and removes the backups.
TEST(ProjectFiles, ASaveCutOffBetweenItsTwoFilesLeavesAMatchingPair) {
  SavedDoc d;
  const std::string sidecarPath = d.rig + ".preset.txt";
  const std::string oldRig = ReadBytes(d.rig), oldSidecar = ReadBytes(sidecarPath);
  d.f.AddAnimation(0);
  d.f.AddInputPreset(u"second");
  // Lists what the folder holds besides the pair itself. Names starting with ".kt" are passed over
  // and count neither way.
  auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(d.dir.path)) {
      const std::string n = e.path().filename().string();
      if (n != "r.kinetra" && n != "r.kinetra.preset.txt" && n.rfind(".kt", 0) != 0) names.push_back(n);
    }
    return names;
  };
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    // A round with a caught signal ends with the new pair on disk, so the old one is put back
    // first. The edits stay in the parent's memory, and each child saves the same ones.
    WriteBytes(d.rig, oldRig);
    WriteBytes(sidecarPath, oldSidecar);
    // Output still buffered would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The signal arrives when the sidecar is about to be flushed. The hook answers true, so a
      // save that holds the signal back carries on to its end.
      ProjectPaths::SetWriteStepHook([&](const std::string& step, const std::string& path) {
        if (step == "flush" && path == sidecarPath) ::raise(sig);
        return true;
      });
      // The child should die of its signal during or after this call. If it does not, _exit ends
      // it with status 0, which the parent's check rejects, and skips destructors that would act
      // on the parent's folder.
      d.f.SaveToBinary();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A signal that was held back must still end the process afterwards; a save that swallowed it
    // would fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ' ' << status;
    if (sig != SIGKILL) {
      EXPECT_NE(ReadBytes(d.rig), oldRig) << sig;
      EXPECT_NE(ReadBytes(sidecarPath), oldSidecar) << sig;
      EXPECT_EQ(leftovers(), std::vector<std::string>()) << sig;
      continue;
    }
    EXPECT_NE(leftovers(), std::vector<std::string>());
    // Cleared so that the count at the end covers only what opening the cut-off save reports.
    d.host.lines.clear();
    TProject other(false);
    TProjectFile& g = *other.CurrentFile();
    g.SetFilename(FromUtf8(d.rig));
    ASSERT_TRUE(g.LoadFromBinary());
    EXPECT_EQ(ReadBytes(d.rig), oldRig);
    EXPECT_EQ(ReadBytes(sidecarPath), oldSidecar);
    // The old sidecar has one preset and the unsaved document two, so this shows that the presets
    // come from the restored file.
    EXPECT_EQ(g.InputPreset().size(), 1u);
    EXPECT_EQ(leftovers(), std::vector<std::string>());
    EXPECT_EQ(d.host.Count("r.kinetra"), 1);
  }
}

// Backups and journals that are not a half-done save of this pair: stray
// backups go, anything else in the folder stays.
TEST(ProjectFiles, OpeningLeavesFilesThatAreNotItsBackups) {
  SavedDoc d;
  const std::string rig = ReadBytes(d.rig);
  // Near misses of a backup's name: no suffix, a suffix of three characters, one of six with
  // punctuation, and a backup of another rig. The two strays below have six letters or digits and
  // belong to this pair.
  const std::string keep[] = {"r.kinetra.old", "r.kinetra.oldabc", "r.kinetra.old-x_y.z", "other.kinetra.oldabc123"};
  for (const std::string& n : keep) WriteBytes(d.dir / n, "mine");
  WriteBytes(d.dir / "r.kinetra.oldabc123", "stray");
  WriteBytes(d.dir / "r.kinetra.preset.txt.oldZZ9zz9", "stray");
  ASSERT_TRUE(d.f.LoadFromBinary());
  for (const std::string& n : keep) EXPECT_TRUE(std::filesystem::exists(d.dir / n)) << n;
  EXPECT_FALSE(std::filesystem::exists(d.dir / "r.kinetra.oldabc123"));
  EXPECT_FALSE(std::filesystem::exists(d.dir / "r.kinetra.preset.txt.oldZZ9zz9"));
  // A journal that names files outside the pair's backups is not acted on.
  WriteBytes(d.rig + ".journal", "replace-set 1\n../../x\n-\n");
  // The same stray that was removed above now stays, because a journal that is not accepted stops
  // the clearing of backups as well.
  WriteBytes(d.dir / "r.kinetra.oldabc123", "stray");
  ASSERT_TRUE(d.f.LoadFromBinary());
  EXPECT_EQ(ReadBytes(d.rig), rig);
  EXPECT_TRUE(std::filesystem::exists(d.rig + ".preset.txt"));
  EXPECT_TRUE(std::filesystem::exists(d.dir / "r.kinetra.oldabc123"));
}

// A real write failure of any one file of the set, and a set whose files are
// symbolic links: every target is the complete new file or its old self.
TEST(ProjectFiles, ReplacingASetOfFilesIsAllOrNothing) {
  ScratchDir dir;
  const std::string a = dir / "a.kinetra", b = dir / "b.txt", real = dir / "real.kinetra";
  // Replaces both files in one call; the texts are named for the sizes the failing rounds use,
  // with the larger one second.
  auto put = [&](const std::string& small, const std::string& large) {
    std::string reason;
    return ProjectPaths::ReplaceFiles({{a, std::vector<uint8_t>(small.begin(), small.end())},
                                       {b, std::vector<uint8_t>(large.begin(), large.end())}},
                                      reason);
  };
  WriteBytes(real, "old a");
  // An unusual mode is set so that the end of the test can tell whether the new file took over the
  // old one's permissions.
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  std::filesystem::create_symlink(real, a);
  WriteBytes(b, "old b");
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // The disk is full for files past the limit: the second file, then both.
  for (rlim_t limit : {rlim_t(100), rlim_t(4)}) {
    rlimit small = old;
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool replaced = put("new a", std::string(200, 'b'));
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(replaced) << limit;
    EXPECT_EQ(ReadBytes(a), "old a") << limit;
    EXPECT_EQ(ReadBytes(b), "old b") << limit;
    // The three entries are the real file, the link to it and b.txt.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 3) << "temporary files left";
  }
  ASSERT_TRUE(put("new a", "new b"));
  // The replacement goes through the link: the link remains, and the file it points to gets the
  // new content and keeps mode 0600.
  EXPECT_TRUE(std::filesystem::is_symlink(a));
  EXPECT_EQ(ReadBytes(real), "new a");
  EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(ReadBytes(b), "new b");
}

TEST(ProjectFiles, FileNamesStayRelativeToTheRig) {
  RecordingHost host;
  TProject p(false);
  TProjectFile& f = *p.CurrentFile();
  f.Clear();
  f.SetFilename(u"/data/rigs/a.kinetra");
  auto& spine = static_cast<TKinetraSpineObject&>(f.Anim().Object(0));
  spine.SpineFilename = u"hero/hero.json";
  f.AddObject(0, anoNull);
  auto& null = static_cast<TKinetraNullObject&>(f.Anim().Object(1));
  null.ImageFilename = u"D:\\pictures\\sky.png";
  // Moving the rig rewrites relative names so that they reach the same file: hero/hero.json under
  // /data/rigs is ../../rigs/hero/hero.json from /data/other/deep. A name with a drive letter
  // stays absolute and only has its backslashes turned.
  f.SetFilename(u"/data/other/deep/b.kinetra");
  EXPECT_EQ(spine.SpineFilename, u"../../rigs/hero/hero.json");
  EXPECT_EQ(null.ImageFilename, u"D:/pictures/sky.png");
  EXPECT_EQ(f.GetRelativeFilename(u"/data/other/x.png"), u"../x.png");
  // No relative path leads to another drive, and the answer is then an empty name.
  EXPECT_EQ(f.GetRelativeFilename(u"E:\\x.png"), u"");
  EXPECT_EQ(f.FilePath(), u"/data/other/deep/");
}

// Undo and redo after a save into another folder bring back names that are
// valid where the rig is now, and the history still matches the rig.
TEST(ProjectFiles, UndoAfterSavingElsewhereKeepsFileNamesValid) {
  SavedDoc d;
  // This is the first undo step and the added animation the second; the undo calls below rely on
  // that order.
  d.f.SetObjectFile(FromUtf8(d.dir / "kit.json"));
  d.f.AddAnimation(0);
  std::filesystem::create_directories(d.dir.path / "sub");
  d.f.SetFilename(FromUtf8(d.dir / "sub/r.kinetra"));
  ASSERT_TRUE(d.f.SaveToBinary());
  // The object is looked up on each call, because undo and redo may put another one in its place.
  const auto& spine = [&]() -> const TKinetraSpineObject& {
    return static_cast<const TKinetraSpineObject&>(d.f.Anim().Object(0));
  };
  EXPECT_EQ(spine().SpineFilename, u"../kit.json");
  // An edit that changes nothing must not add a step. It would add one if the history still held
  // the file name from before the move.
  const int step = d.f.UndoData()._Index();
  { TProjectEdit nothing(d.f); }
  EXPECT_EQ(d.f.UndoData()._Index(), step);
  // The first undo removes the animation and must show the name as seen from the new folder, not
  // the one recorded before the save. The second takes back the setting of the name itself.
  d.f.ExecuteUndo();
  EXPECT_EQ(d.f.Anim().AnimationCount(), 1);
  EXPECT_EQ(spine().SpineFilename, u"../kit.json");
  d.f.ExecuteUndo();
  EXPECT_EQ(spine().SpineFilename, u"");
  d.f.ExecuteRedo();
  d.f.ExecuteRedo();
  EXPECT_EQ(spine().SpineFilename, u"../kit.json");
  EXPECT_EQ(d.f.Anim().AnimationCount(), 2);
}

// The sidecar keeps "name=values": a name holding "=" is refused, from the
// window and from the script alike.
TEST(ProjectFiles, APresetNameWithAnEqualsSignIsRefused) {
  SavedDoc d;
  const TStringList before = d.f.InputPreset();
  EXPECT_FALSE(d.f.AddInputPreset(u"a=b"));
  EXPECT_EQ(d.f.InputPreset(), before);
  ASSERT_EQ(d.host.boxes.size(), 1u);
  EXPECT_EQ(d.host.boxes[0], "a preset name cannot contain \"=\" : a=b");
  std::istringstream in("preset add x=y\n");
  std::ostringstream out, err;
  RunProjectScript(d.project, in, "t", out, err);
  EXPECT_EQ(d.f.InputPreset(), before);
}

TEST(ProjectPaths, WindowsNamesResolveUnderTheRigFolder) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path / "art");
  WriteBytes(dir / "art/hero.json", "{}");
  WriteBytes(dir / "sky.png", "x");
  const std::u16string folder = FromUtf8(dir.path.string() + "/");
  // The folders of a foreign path are dropped from the front until the rest exists under the rig
  // folder: work/art/hero.json does not, art/hero.json does. For the picture only sky.png is left.
  EXPECT_EQ(ProjectPaths::Resolve(folder, u"C:\\work\\art\\hero.json"), folder + u"art/hero.json");
  EXPECT_EQ(ProjectPaths::Resolve(folder, u"art\\hero.json"), folder + u"art/hero.json");
  EXPECT_EQ(ProjectPaths::Resolve(folder, u"D:\\pictures\\sky.png"), folder + u"sky.png");
  // When nothing matches, the name comes back whole, with forward slashes.
  EXPECT_EQ(ProjectPaths::Resolve(folder, u"D:\\nothing.png"), u"D:/nothing.png");
}

TEST(ProjectPaths, TheDataFolderFollowsTheProgramsLayout) {
  ScratchDir dir;
  // The result ends in a slash because the folders are compared as text with what DataFolderOf
  // returns.
  const auto folder = [&](const std::string& rel) {
    std::filesystem::create_directories(dir.path / rel);
    return FromUtf8((dir.path / rel).string() + "/");
  };
  const std::u16string build = folder("build/bin"), prefix = folder("opt/k/bin"), both = folder("both/bin"),
                       bare = folder("bare/bin");
  const std::u16string share = folder("opt/k/share/kinetra");
  folder("both/share/kinetra");
  WriteBytes(dir / "build/bin/message.u.txt", "x");
  WriteBytes(dir / "opt/k/share/kinetra/message.u.txt", "x");
  WriteBytes(dir / "both/bin/message.u.txt", "x");
  WriteBytes(dir / "both/share/kinetra/message.u.txt", "x");
  // The program's own folder is the answer if it holds the message file, even when the share
  // folder has one too. Otherwise ../share/kinetra is taken if the file is there, and with neither
  // it is the program's folder again.
  struct Case {
    std::u16string program, data;
  } cases[] = {{build, build}, {prefix, share}, {both, both}, {bare, bare}};
  for (const Case& c : cases) EXPECT_EQ(ProjectPaths::DataFolderOf(c.program), c.data) << ToUtf8(c.program);
}

TEST(ProjectFiles, ExportFormatsPersistInTheFileTheHolderIsGiven) {
  ScratchDir dir;
  const std::string formats = dir / "config/local_exportformat.txt";
  std::filesystem::create_directories(dir.path / "config");
  {
    // The formats are written when the project is destroyed, so the block has to end before the
    // file is looked for. The second project reads them as it is built.
    TProject p(true, formats);
    p.ExportFormatList() = {u"mine"};
  }
  ASSERT_TRUE(std::filesystem::exists(formats));
  TProject again(true, formats);
  EXPECT_EQ(again.ExportFormatList(), TStringList{u"mine"});
}

}  // namespace
