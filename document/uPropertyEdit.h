// Edits the property panel makes that need no widget: rounding the canvas to
// whole, even sizes centred on the origin, and the name=value lines of one
// physics group inside an object's settings text.
#pragma once

#include "KinetraTypes.h"
#include "uMisc.h"

#include <string>
#include <string_view>

// Each size component becomes floor(|size|), raised to the next even number
// when odd; each offset component becomes minus half of it.
void CenterCanvas(Vector3& size, Vector3& offset);

namespace PhysicsSettingText {

// The physics group a settings line names: the text before its first "."
// when the line holds "=" with a "." before it and no "//" in the name; "".
std::u16string GroupOfLine(std::u16string_view line);
// The first line whose name (before "=") equals `name` ignoring case, or -1.
int Find(const TStringList& lines, std::u16string_view name);
// The value after "=" of that line, or "".
std::u16string Get(const TStringList& lines, std::u16string_view name);
// Writes group + key = value. An existing line is replaced, or removed for an
// empty value; a new line goes after the last line that mentions group + ".",
// or at the end when none does. An empty value for a missing line does nothing.
void Set(TStringList& lines, const std::u16string& group, std::u16string_view key, const std::u16string& value);

}  // namespace PhysicsSettingText
