// UTF-8 <-> UTF-16 at the boundaries: model text is UTF-16, files, Spine names
// and the operating system speak UTF-8. Invalid sequences become U+FFFD.
#pragma once

#include <string>
#include <string_view>

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Appends UTF-8 text escaped as inside a JSON string (without the quotes):
// quote, backslash and control characters, so that the text can neither end
// its field nor break its line. `extra` characters are escaped as \u00XX too.
void AppendJsonEscaped(std::string& out, std::string_view text, std::string_view extra = {});
