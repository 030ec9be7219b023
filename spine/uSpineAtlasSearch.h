// Which atlas belongs to a skeleton file. Exports do not always name the
// atlas after the skeleton: "hero-pro.json" comes with "hero.atlas", a Unity
// pair "hero.skel.bytes" with "hero.atlas.txt", and many folders hold one
// atlas for every skeleton in them. The search keeps the names it tried, so
// that a failure can say where it looked.
#pragma once

#include <string>
#include <vector>

struct TAtlasSearch {
  // The atlas's file name in the skeleton's folder (a chosen one as chosen);
  // empty when none was found.
  std::u16string Found;
  // Every name looked for, in order; the last step reads "*.atlas".
  std::vector<std::u16string> Tried;
  // "NAME.atlas" and "NAME.atlas.txt" both lie beside the skeleton.
  bool Ambiguous = false;

  // "a, b, c": the tried names for a message.
  std::u16string TriedText() const;
};

// `folder` ends with "/" (or is empty); `skeleton` is the file name in it.
// A `chosen` atlas (a name relative to the folder, or absolute) is the only
// one tried. Otherwise: "BASE.atlas.txt" and "BASE.atlas" for the skeleton's
// name without its last extension, then the same for that name without a
// trailing ".skel", ".json" or "-pro", then the only atlas file of the folder.
TAtlasSearch FindAtlasFile(const std::u16string& folder, const std::u16string& skeleton,
                           const std::u16string& chosen = {});
