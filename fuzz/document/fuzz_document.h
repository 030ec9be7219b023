// What the document's fuzz targets share: one project for the whole run, its
// file cleared once as a new document is, and input bytes read the way the
// program reads a text file of a given name.
#pragma once

#include "uMisc.h"
#include "uProjectCommon.h"

#include <cstdint>
#include <string_view>

inline TProject& FuzzedProject() {
  static TProject project(false);
  static const bool cleared = (project.CurrentFile()->Clear(), true);
  (void)cleared;
  return project;
}

// False where the holder refuses the bytes (the target then has nothing to do).
inline bool ReadTextInput(TStringList& lines, const uint8_t* data, size_t size, std::u16string_view filename) {
  return LoadTextStream(lines, std::string_view(reinterpret_cast<const char*>(data), size), filename);
}
