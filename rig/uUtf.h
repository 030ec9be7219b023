// UTF-8 <-> UTF-16 at the boundaries: model text is UTF-16, files, Spine names
// and the operating system speak UTF-8. Invalid sequences become U+FFFD.
#pragma once

#include <string>
#include <string_view>

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
