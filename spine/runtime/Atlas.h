// Reads the text atlas of the 3.x editor (pages, then regions, one `key: value` line
// each in a fixed order) and the keyed one of the 4.x editor (any order, `bounds`,
// `offsets`, `pma`, rotation in degrees), telling them apart by their keys.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "SpineData.h"

namespace kspine {

// Null on failure with *error naming the file and the line. `directory` is prefixed to
// page names for the texture callback (SpineRuntime.h), which runs once per page while
// reading; `rendererObject` is stored in the atlas before that so the callback can
// find its host.
std::unique_ptr<Atlas> ReadAtlas(std::string_view text, std::string_view directory, void* rendererObject,
                                 std::string_view fileName, std::string* error);

}  // namespace kspine
