// The Spine export versions our runtime reads, oldest first: the editor's
// banner and title name them. A version the runtime learns goes in here.
#pragma once

#include "SpineData.h"

#include <string>
#include <string_view>
#include <utility>

inline constexpr std::pair<kspine::SpineVersion, const char*> kReadableSpineVersions[] = {
    {kspine::SpineVersion::V37, "3.7"},
    {kspine::SpineVersion::V38, "3.8"},
    {kspine::SpineVersion::V40, "4.0"},
    {kspine::SpineVersion::V41, "4.1"},
    {kspine::SpineVersion::V42, "4.2"},
};

inline std::string ReadableSpineVersions(std::string_view separator) {
  std::string out;
  for (const auto& [version, name] : kReadableSpineVersions) {
    if (!out.empty()) out += separator;
    out += name;
  }
  return out;
}
