// TProjectFile's files: the rig and its preset sidecar, file names relative to
// the rig, input definitions and presets; TProject's export formats.
#include "ProjectPaths.h"
#include "uFileIO.h"
#include "uProjectCommon.h"
#include "uProjectEdit.h"
#include "uProjectInternal.h"
#include "uPropertyEdit.h"

#include "uHost.h"
#include "uMessage.h"
#include "uMisc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using kdoc::Num;
using ProjectPaths::ReadTextLines;
using ProjectPaths::Utf16Lines;

namespace {

// Moves rigs between disk, memory and other project files, and turns input values into text and
// back. Rigs pass through a memory stream, so a file that fails to parse leaves the open rig
// alone, and a rig that fails to serialize leaves the saved pair alone. Object files are stored
// relative to the rig's folder, which is why SetFilename rewrites them when that folder changes.
// Input definitions are kept in the rig's objects as key:value text, while presets are name=values
// lines in the sidecar. TProject owns the open files and fills its export format lines with the
// current instance's values.
std::u16string Fixed3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return FromUtf8(buf);
}

// An integer as the whole text (optional sign, digits), else nothing.
bool ParseInt(std::u16string_view s, long long& v) {
  std::string a = ToUtf8(s);
  const char* b = a.data();
  // from_chars accepts a minus sign but not a plus, so the plus is stepped over here.
  if (!a.empty() && a[0] == '+') ++b;
  auto [p, ec] = std::from_chars(b, a.data() + a.size(), v);
  // Stopping short of the end rejects text such as "12a", and a number too large for long long
  // fails through ec.
  return ec == std::errc() && p == a.data() + a.size() && b != a.data() + a.size();
}

// A number as the whole text, else `fallback`.
float ParseFloat(std::u16string_view s, float fallback) {
  std::string a = ToUtf8(s);
  if (a.empty()) return fallback;
  char* end = nullptr;
  double d = std::strtod(a.c_str(), &end);
  // Trailing characters, infinity and NaN all count as unreadable: "1.5x" gives the fallback, not
  // 1.5.
  if (end != a.c_str() + a.size() || !std::isfinite(d)) return fallback;
  return static_cast<float>(d);
}

}  // namespace

// ---------------------------------------------------------------- file names

void TProjectFile::SetFilename(const std::u16string& v) {
  const std::u16string name = ProjectPaths::Normalize(v);
  // Must be read before fFilename changes, because FilePath derives the folder from it.
  const std::u16string oldpath = FilePath();
  const std::u16string newpath = name.empty() ? ProjectPaths::ProgramFolder() : ProjectPaths::ExtractFileDir(name);
  if (oldpath != newpath) {
    for (auto& o : fAnimationset->ObjectList()) {
      o->ChangeBasePath(oldpath, newpath);
      o->Change();
    }
    // Undo entries hold paths too. Without this, an undo after saving to another folder would
    // bring back paths relative to the old one.
    RebaseUndoData(fUndoData, fPool, oldpath, newpath);
  }
  fFilename = name;
}

std::u16string TProjectFile::FilePath() const {
  std::u16string dir = ProjectPaths::ExtractFileDir(fFilename);
  // A bare file name has no folder part and means the current directory. The program folder is
  // used when the rig has no name yet.
  if (!fFilename.empty() && dir.empty()) dir = u"./";
  return dir.empty() ? ProjectPaths::ProgramFolder() : dir;
}

std::u16string TProjectFile::GetRelativeFilename(const std::u16string& filename_) const {
  std::u16string r = ProjectPaths::RelativePath(u"", filename_, FilePath());
  // A result that is still absolute with a drive letter could not be made relative, so empty is
  // returned and SetObjectFile falls back to the normalized full path.
  return ProjectPaths::IsAbsolute(r) && r.size() >= 2 && r[1] == u':' ? std::u16string() : r;
}

void TProjectFile::SetObjectFile(const std::u16string& filename_) {
  // Opened before the object is fetched and closed on return, after RebuildInstance, so the new
  // name and the rebuild fall inside one edit.
  TProjectEdit edit(*this);
  TKinetraObject* o = edit.ReserveObject();
  if (!o) return;
  std::u16string name = GetRelativeFilename(filename_);
  if (name.empty()) name = ProjectPaths::Normalize(filename_);
  if (auto* spine = dynamic_cast<TKinetraSpineObject*>(o))
    spine->SpineFilename = name;
  else if (auto* null = dynamic_cast<TKinetraNullObject*>(o))
    null->ImageFilename = name;
  else
    return;
  RebuildInstance(false);
}

void TProjectFile::SetObjectAtlasFile(const std::u16string& filename_) {
  TProjectEdit edit(*this);
  auto* spine = dynamic_cast<TKinetraSpineObject*>(edit.ReserveObject());
  if (!spine) return;
  std::u16string name;
  // An empty file name is stored as an empty setting and skips the path work.
  if (!filename_.empty()) {
    // The atlas is stored relative to the skeleton's folder, not the rig's. With the skeleton at
    // a/hero.skel below the rig, the path is worked out from folder a.
    const std::u16string skeleton = ProjectPaths::Resolve(FilePath(), spine->SpineFilename);
    name = ProjectPaths::RelativePath(u"", ProjectPaths::Normalize(filename_), ProjectPaths::ExtractFileDir(skeleton));
    if (name.empty()) name = ProjectPaths::Normalize(filename_);
  }
  PhysicsSettingText::Set(spine->SettingField(), u"", kAtlasSettingKey, name);
  RebuildInstance(false);
}

// ---------------------------------------------------------------- rig and sidecar

namespace {

// The pair that is saved and opened together, in the order it is replaced.
std::vector<std::string> RigFiles(const std::string& rig) { return {rig, rig + ".preset.txt"}; }

// Supplies a message where the reader stopped without an error text of its own; a damaged object
// record is named by its index.
std::u16string SilentStopText(const TKinetra& rig) {
  if (rig.SilentStop() == TKinetra::TSilentStop::ObjectRecord)
    return u"object " + FromUtf8(std::to_string(rig.SilentStopObject())) +
           u" is of a type this version does not know, or its record is damaged";
  return u"not a rig file (unknown header)";
}

}  // namespace

bool TProjectFile::LoadFromBinary() {
  const std::string path = ProjectPaths::Native(fFilename);
  // Has to come before the existence test, since recovery may put back the very file that the test
  // looks for.
  if (ProjectPaths::RecoverFiles(RigFiles(path)))
    ShowWarning(GetMessageText(u"project.restored", true) + u" : " + fFilename, false);
  // A folder or a device exists: the reader below names it for what it is.
  if (struct stat st {}; ::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    ShowError(GetMessageText(u"error.fileexists", true) + u" : " + fFilename, true);
    return false;
  }
  TMemoryStream ms;
  std::string reason;
  if (!ms.LoadFromFile(path, reason)) {
    // Failures other than a missing file arrive here with the reader's own reason.
    ShowError(GetMessageText(u"error.load", true) + u" : " + fFilename + u" : " + FromUtf8(reason), true);
    return false;
  }
  // Parsed into a rig of its own first: a file that does not read leaves the open
  // rig, its selection, undo history and presets exactly as they were.
  auto loaded = std::make_unique<TKinetra>();
  if (!loaded->LoadFromBinary(ms, false)) {
    // A file of another kind, or an object record the reader cannot create, stops the
    // rig's reader with no reason of its own.
    std::u16string loadError = loaded->LastError();
    if (loadError.empty()) loadError = SilentStopText(*loaded);
    ShowError(GetMessageText(u"error.project.load", true) + u" : " + fFilename + u" : " + loadError, true);
    return false;
  }
  // The evaluator points into the rig that the load replaces.
  fGesture = nullptr;
  fAnimationState.reset();
  fAnimationset = std::move(loaded);
  NewState();
  fAnimationState->ClearObjects();
  fAnimationState->ClearTracks();
  // CheckSelect turns these into a valid selection: a key of -1 becomes 0 if the first layer has
  // keys, and all indices become -1 where there is nothing to select.
  fSelectObject = fSelectAnimation = fSelectLayer = 0;
  fSelectKey = -1;
  fMultiKeyCount = 0;
  fEventList.clear();
  // A structure mismatch is reported, but the load carries on with the rig as read.
  CheckSelect(true);
  RebuildInstance(true);
  // An undo entry of the rig that was open before would bring it back into this one.
  fUndoData.Clear();
  fUndoCache.Forget();
  // With the history emptied, this records the loaded state as the one that later undo steps lead
  // back to.
  EntryUndo();
  // Cleared after the rebuild and the snapshot, so a freshly opened rig counts as unchanged
  // whatever those steps did to the flag.
  fChangeFlag = false;
  fInputPreset.clear();
  TStringList presets;
  // A sidecar that cannot be read is no error: the presets stay empty and the load still succeeds.
  if (ReadTextLines(path + ".preset.txt", presets, reason)) {
    fInputPreset = std::move(presets);
    LoadInputValueFromObject(0);
  }
  return true;
}

// Copies by writing the source rig to memory and reading it back, so the two files share no
// objects. The undo history is not copied.
bool TProjectFile::LoadCopyOf(TProjectFile& source) {
  TMemoryStream ms;
  auto copy = std::make_unique<TKinetra>();
  bool ok = source.fAnimationset->SaveToBinary(ms, false);
  // Writing leaves the stream at its end; the reader has to start from the beginning.
  ms.Seek(0);
  ok = ok && copy->LoadFromBinary(ms, false);
  fGesture = nullptr;
  fAnimationState.reset();
  // If the copy fails, an empty rig takes its place. The steps below still run, so this file ends
  // up consistent even when false is returned.
  fAnimationset = ok ? std::move(copy) : std::make_unique<TKinetra>();
  fFilename = source.fFilename;
  NewState();
  fAnimationState->ClearObjects();
  fAnimationState->ClearTracks();
  fPreviewMode = source.fPreviewMode;
  fSelectObject = source.fSelectObject;
  fSelectAnimation = source.fSelectAnimation;
  fSelectLayer = source.fSelectLayer;
  fSelectKey = -1;
  fMultiKeyCount = 0;
  fEventList.clear();
  CheckSelect(true);
  RebuildInstance(false);
  // Live input values belong to the instances and not to the rig, so they are copied separately,
  // after RebuildInstance has created the instances to receive them.
  for (int i = 0; ok && i < fAnimationset->ObjectCount(); ++i) {
    const TProjectInstance* from = source.GetObjectInstance(i);
    TProjectInstance* to = GetObjectInstance(i);
    if (!from || !to) continue;
    to->InputX = from->InputX;
    to->InputY = from->InputY;
  }
  fChangeFlag = false;
  return ok;
}

bool TProjectFile::SaveToBinary() {
  TMemoryStream ms;
  // A rig whose animations lost objects or layers would read back as another rig.
  const char16_t* broken = StructureProblem(*fAnimationset);
  if (broken || !fAnimationset->SaveToBinary(ms, false)) {
    ShowError(GetMessageText(u"error.save", true) + u" : " + fFilename + u" : " +
                  (broken ? std::u16string(broken) : fAnimationset->LastError()),
              true);
    return false;
  }
  const std::string path = ProjectPaths::Native(fFilename);
  std::string reason;
  const std::vector<std::string> names = RigFiles(path);
  // Both files go into one call so that rig and presets are replaced as a pair; RigFiles gives the
  // load the same order for recovery.
  if (!ProjectPaths::ReplaceFiles({{names[0], ms.Bytes()}, {names[1], Utf16Lines(fInputPreset)}}, reason)) {
    ShowError(GetMessageText(u"error.save", true) + u" : " + FromUtf8(reason), true);
    return false;
  }
  // Reached only once the files are written, so a failed save leaves the rig marked as changed.
  fChangeFlag = false;
  return true;
}

// ---------------------------------------------------------------- input definitions and presets

void TProjectFile::SaveInputValueToObject(int objectindex) {
  TProjectInstance* inst = GetObjectInstance(objectindex);
  if (!inst) return;
  // Opened after the null test, so an object without an instance causes no edit. Touch then marks
  // the object changed before its lines are rewritten.
  TProjectEdit edit(*this);
  TKinetraObject& o = edit.Touch(fAnimationset->Object(objectindex));
  o.InputPanelField().clear();
  for (int i = 0; i < TProjectInstance::kInputs; ++i)
    o.InputPanelField().push_back(u"no:" + Num(i) + u",name:" + inst->InputName[i] + u",scale:" +
                                  Fixed3(inst->Scale[i]) + u",defx:" + Fixed3(inst->DefInputX[i]) + u",defy:" +
                                  Fixed3(inst->DefInputY[i]));
}

void TProjectFile::LoadInputValueFromObject(int objectindex) {
  TProjectInstance* inst = GetObjectInstance(objectindex);
  if (!inst) return;
  for (const auto& line : fAnimationset->Object(objectindex).InputPanelField()) {
    // Holds the input that the following items apply to, so "no" has to come first in a line;
    // without it they go to input 0. For example, "no:20,scale:0.5" sets input 15 to scale 1.
    // Unknown keys are skipped, and fields not mentioned keep their values.
    int a = 0;
    for (const auto& item : TKinetraMisc::DivideString(u",", line)) {
      const size_t colon = item.find(u':');
      // Only the first colon separates key from value, so a name may contain further colons.
      if (colon == std::u16string::npos) continue;
      const std::u16string key = item.substr(0, colon), value = item.substr(colon + 1);
      if (key == u"no" || key == u"index") {
        long long n = 0;
        if (!ParseInt(value, n)) n = 0;
        a = static_cast<int>(std::clamp<long long>(n, 0, 15));
      } else if (key == u"name") {
        inst->InputName[a] = value.empty() ? u"unnamed" : value;
      } else if (key == u"scale") {
        inst->Scale[a] = std::clamp(ParseFloat(value, 1), 1.0f, 65535.0f);
      } else if (key == u"defx") {
        inst->DefInputX[a] = ParseFloat(value, 0);
      } else if (key == u"defy") {
        inst->DefInputY[a] = ParseFloat(value, 0);
      }
    }
  }
  // Comes after the whole text is read, so it works from the new defaults and scales.
  inst->DefaultInputValue();
}

bool TProjectFile::UsablePresetName(const std::u16string& name) {
  // The sidecar keeps a preset as name=values: an "=" in the name would cut it there.
  if (name.find(u'=') == std::u16string::npos) return true;
  ShowWarning(u"a preset name cannot contain \"=\" : " + name, true);
  return false;
}

bool TProjectFile::AddInputPreset(const std::u16string& name) {
  TProjectInstance* inst = CurrentInstance();
  if (!inst || !UsablePresetName(name)) return false;
  std::u16string value;
  // Even entries hold X and odd ones Y of input k / 2, so entry 5 is InputY[2]. LoadInputPreset
  // relies on the same numbering.
  for (int k = 0; k < 2 * TProjectInstance::kInputs; ++k) {
    const float v = k % 2 ? inst->InputY[k / 2] : inst->InputX[k / 2];
    value += (k ? u"," : u"") + Num(k) + u":" + Fixed3(v);
  }
  const std::u16string line = name + u"=" + value;
  for (auto& p : fInputPreset)
    if (p.substr(0, p.find(u'=')) == name) {
      // A preset of the same name is overwritten in place, so the indices of the others stay
      // valid. Names are compared with case.
      p = line;
      return true;
    }
  fInputPreset.push_back(line);
  return true;
}

// An objectindex of -1 means the selected object. Inputs that the preset does not list keep their
// current values.
void TProjectFile::LoadInputPreset(int index, int objectindex) {
  if (index < 0 || index >= static_cast<int>(fInputPreset.size())) return;
  TProjectInstance* inst = objectindex == -1 ? CurrentInstance() : GetObjectInstance(objectindex);
  if (!inst) return;
  const std::u16string& p = fInputPreset[static_cast<size_t>(index)];
  const size_t eq = p.find(u'=');
  const std::u16string value = eq == std::u16string::npos ? std::u16string() : p.substr(eq + 1);
  for (const auto& item : TKinetraMisc::DivideString(u",", value)) {
    const size_t colon = item.find(u':');
    if (colon == std::u16string::npos || colon < 1) continue;
    long long k;
    if (!ParseInt(item.substr(0, colon), k)) continue;
    // Out-of-range entries are pulled in and not skipped: 40 becomes 31, the Y of input 15.
    k = std::clamp<long long>(k, 0, 31);
    const int input = static_cast<int>(k / 2);
    const float scale = inst->Scale[input];
    // Limits the value to the input's own scale: 3.2 with a scale of 2 becomes 2. std::clamp needs
    // the lower bound not above the upper, so the scale must not be negative.
    const float v = std::clamp(ParseFloat(item.substr(colon + 1), 0), -scale, scale);
    (k % 2 ? inst->InputY : inst->InputX)[input] = v;
  }
}

// ---------------------------------------------------------------- the holder

TProject::TProject(bool persistformats, std::string formatfile)
    : fPersistFormats(persistformats), fFormatFile(std::move(formatfile)) {
  // Tested first because a missing format file is normal; the list then stays as it was
  // constructed.
  if (fPersistFormats && ProjectPaths::FileExists(FromUtf8(fFormatFile))) LoadExportFormat(fFormatFile, false);
  // A project starts with one empty file, so index 0 is valid from the outset.
  Add();
  SetSelectIndex(0);
}

TProject::~TProject() {
  if (fPersistFormats) SaveExportFormat(fFormatFile, false);
  // Files are destroyed here, while the project's other members still exist, because each one
  // holds a reference to fPool.
  fFileList.clear();
}

TProjectFile* TProject::Add() {
  // The list stores owning pointers, so the returned address stays valid when later files are
  // added. The selection does not move to the new file.
  fFileList.push_back(std::make_unique<TProjectFile>(fPool));
  return fFileList.back().get();
}

void TProject::SetSelectIndex(int v) { fIndex = FileCount() == 0 ? -1 : std::clamp(v, 0, FileCount() - 1); }

TProjectFile* TProject::CurrentFile() const { return fIndex >= 0 && fIndex < FileCount() ? File(fIndex) : nullptr; }

// ---------------------------------------------------------------- export formats

bool TProject::LoadExportFormat(const std::string& filename, bool errordialog) {
  // Read into a local list first, so a failed read keeps the formats already loaded.
  TStringList lines;
  std::string reason;
  if (!ReadTextLines(filename, lines, reason)) {
    ShowError(GetMessageText(u"error.fileexists", true) + u" : " + FromUtf8(filename), errordialog);
    return false;
  }
  fExportFormatList = std::move(lines);
  return true;
}

bool TProject::SaveExportFormat(const std::string& filename, bool errordialog) {
  std::string reason;
  if (!ProjectPaths::ReplaceFiles({{filename, Utf16Lines(fExportFormatList)}}, reason)) {
    ShowError(GetMessageText(u"error.save", true) + u" : " + FromUtf8(filename), errordialog);
    return false;
  }
  return true;
}

namespace {
void ReplaceIgnoreCase(std::u16string& line, const std::u16string& what, const std::u16string& with) {
  // Empty text would match at every position and the loop would not end.
  if (what.empty()) return;
  for (size_t i = 0; i + what.size() <= line.size();) {
    if (SameTextIgnoreCase(std::u16string_view(line).substr(i, what.size()), what)) {
      line.replace(i, what.size(), with);
      // Continues behind the inserted text, so a replacement that contains the searched text is
      // not replaced again.
      i += with.size();
    } else {
      ++i;
    }
  }
}
}  // namespace

std::u16string ConvertExportFormatLine(const std::u16string& line, const TProjectInstance& inst) {
  std::u16string r = line;
  const int n = TProjectInstance::kInputs;
  // The placeholder includes its closing brace, so {value1} does not match inside {value12}. As in
  // the presets, even numbers are X and odd ones Y: {value5} is the Y of input 2.
  for (int i = 0; i < n; ++i) ReplaceIgnoreCase(r, u"{value" + Num(2 * i) + u"}", Fixed3(inst.InputX[i]));
  for (int i = 0; i < n; ++i) ReplaceIgnoreCase(r, u"{value" + Num(2 * i + 1) + u"}", Fixed3(inst.InputY[i]));
  for (int i = 0; i < n; ++i) ReplaceIgnoreCase(r, u"{set" + Num(i) + u".x}", Fixed3(inst.InputX[i]));
  for (int i = 0; i < n; ++i) ReplaceIgnoreCase(r, u"{set" + Num(i) + u".y}", Fixed3(inst.InputY[i]));
  // Names come after the numbered forms, so an input called "set0" cannot take over {set0.x}. If
  // two inputs share a name, the first supplies the value.
  for (int i = 0; i < n; ++i) ReplaceIgnoreCase(r, u"{" + inst.InputName[i] + u".x}", Fixed3(inst.InputX[i]));
  for (int i = 0; i < n; ++i) ReplaceIgnoreCase(r, u"{" + inst.InputName[i] + u".y}", Fixed3(inst.InputY[i]));
  return r;
}

TStringList TProject::ConvertExportFormat() const {
  TStringList r;
  TProjectFile* f = CurrentFile();
  TProjectInstance* inst = f ? f->CurrentInstance() : nullptr;
  // Without a file or a selected instance the result is empty; otherwise it has one line per
  // format line, in the same order.
  if (!inst) return r;
  for (const auto& line : fExportFormatList) r.push_back(ConvertExportFormatLine(line, *inst));
  return r;
}
