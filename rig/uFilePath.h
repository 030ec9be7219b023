// File names as rigs store them: "/" separated in memory, relative to the
// rig's folder where they can be. Windows forms ("C:\\...", "\\") from older
// files are understood. Used by the model's ChangeBasePath and by the
// document's file handling.
#pragma once

#include <string>
#include <string_view>

// Starts with "/" or "\\", or with a drive letter and ":".
bool IsAbsolutePath(std::u16string_view p);

// The relative form of the file oldpath + filename seen from the folder newpath
// ("/" separated; a different drive keeps the absolute path; a relative
// oldpath or newpath is taken against the process's current folder).
std::u16string KinetraRelativePath(const std::u16string& oldpath, const std::u16string& filename,
                                   const std::u16string& newpath);
