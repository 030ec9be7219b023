// Save checks: why a rig our own reader would not take back cannot be saved.
// Each answers an empty string when the value is fine.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "KinetraMisc.h"

namespace KinetraSaveChecks {

std::u16string CheckString(const std::u16string& s, size_t limit, const char* what);
std::u16string CheckList(const TStringList& sl, size_t maxcount, const char* what);
std::u16string CheckCount(size_t n, const char* what);
std::u16string CheckCode(int32_t code, const char* what);
std::u16string CheckStrictFloat(float v, float min_, float max_, const char* what);
// The first non-empty problem of a list of checks.
std::u16string First(std::initializer_list<std::u16string> problems);
// The problem of item `index` of a list, named.
std::u16string Within(const char* what, size_t index, const std::u16string& problem);

}  // namespace KinetraSaveChecks
