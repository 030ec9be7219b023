// File names as the document handles them: "/" separated in memory ("\" read
// from files becomes "/"), a name starting with "/" or a drive form such as
// "C:\" is absolute, and names inside objects are relative to the rig file.
// Also replacing a set of files all at once (whole files are read with
// ReadWholeFile of rig/uFileIO.h). The path rules themselves are rig/uFilePath.h's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ProjectPaths {

std::u16string Normalize(std::u16string path);
bool IsAbsolute(std::u16string_view path);
// The folder part with its trailing "/", or "" when the name has none.
std::u16string ExtractFileDir(const std::u16string& filename);
std::u16string ExtractFileName(const std::u16string& filename);
// The file oldpath + filename seen from the folder newpath: common leading
// folders dropped, ".." for each remaining folder of newpath. A file on
// another drive keeps its absolute name.
std::u16string RelativePath(const std::u16string& oldpath, const std::u16string& filename,
                            const std::u16string& newpath);
// Where a file named inside a rig lies: folder + name for a relative name, the
// name itself for an absolute one that exists. A Windows name that does not
// exist here ("C:\art\hero.json") is looked for under folder by its trailing
// parts ("art/hero.json", then "hero.json"); the first that exists wins.
std::u16string Resolve(const std::u16string& folder, const std::u16string& name);
// The folder of the running program with a trailing "/".
std::u16string ProgramFolder();
// Where the data files (messages, images, the start-up rig) of a program in
// `programFolder` lie, with a trailing "/": beside the program in a build tree
// or a flat copy, else "../share/kinetra/" of the prefix the program is
// installed in (any prefix, so a relocated install works too). Without either,
// the program folder itself, so that the missing files are named there.
std::u16string DataFolderOf(const std::u16string& programFolder);
// DataFolderOf the running program.
std::u16string DataFolder();
// The manual's front page for a program in `programFolder`: share/doc/kinetra/
// beside the program's bin/ folder, in a build folder as under a prefix.
std::u16string ManualFileOf(const std::u16string& programFolder);
bool FileExists(const std::u16string& path);
std::string Native(const std::u16string& path);

// The small text files beside the rig and the program (presets, export
// formats, settings): read whole with byte-order-mark detection, written as
// UTF-16LE with a byte-order mark and CR LF after every line.
bool ReadTextLines(const std::string& path, std::vector<std::u16string>& lines, std::string& reason);
std::vector<uint8_t> Utf16Lines(const std::vector<std::u16string>& lines);

// Writes every file completely to its own atomic file (rig/uFileIO.h: a
// temporary in the target's folder; a symbolic link's target is replaced and
// keeps its permission bits), then commits them one after another. A failure
// at any point leaves every target as it was: earlier commits are rolled back
// from hard-linked copies of the old files. SIGINT, SIGTERM and SIGHUP wait
// while targets change, so they end the program with every target old or
// every target new; after a kill that cannot wait, RecoverFiles puts the old
// set back.
struct TFileImage {
  std::string path;
  std::vector<uint8_t> bytes;
};
bool ReplaceFiles(const std::vector<TFileImage>& files, std::string& reason);

// Called before reading a set that ReplaceFiles writes (the same paths in the
// same order): when a replace of it was killed half-way, every target gets
// its old self back; backups left behind are removed. Answers whether a
// half-done replace was undone.
bool RecoverFiles(const std::vector<std::string>& paths);

// Test seam: called before each step ("create", "write", "flush", "rename")
// of ReplaceFiles with the target path; answering false makes that step fail.
using TWriteStepHook = std::function<bool(const std::string& step, const std::string& path)>;
void SetWriteStepHook(TWriteStepHook hook);

}  // namespace ProjectPaths
