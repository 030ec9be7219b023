// File names as rigs store them: "/" separated in memory, relative to the
// rig's folder where they can be. Windows forms ("C:\\...", "\\") from older
// files are understood. Used by the model's ChangeBasePath and by the
// document's file handling.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Starts with "/" or "\\", or with a drive letter and ":".
bool IsAbsolutePath(std::u16string_view p);

// An absolute path as its drive ("C:" for a Windows form, else empty) and its
// folder and file names, "\\" read as "/" and "." and ".." resolved.
struct TSplitPath {
  std::u16string drive;
  std::vector<std::u16string> parts;
};
TSplitPath SplitPath(std::u16string path);

// The relative form of the file oldpath + filename seen from the folder newpath
// ("/" separated; a different drive keeps the absolute path; a relative
// oldpath or newpath is taken against the process's current folder).
std::u16string KinetraRelativePath(const std::u16string& oldpath, const std::u16string& filename,
                                   const std::u16string& newpath);
