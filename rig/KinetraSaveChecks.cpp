/*
 * Turns values that break a limit into readable messages: the Check functions each test one kind
 * of value, First keeps the earliest problem of several, and Within puts an item's index in front,
 * so nested calls spell out the path to the bad value.
 */
#include "KinetraSaveChecks.h"

#include "Kinetra.h"
#include "KinetraRecord.h"

namespace KinetraSaveChecks {

using KinetraRecord::Num;
using KinetraRecord::Text;
using namespace TKinetraMisc;

std::u16string CheckString(const std::u16string& s, size_t limit, const char* what) {
  if (s.size() <= limit) return {};
  return Text(what) + u" : text of " + Num(static_cast<long long>(s.size())) + u" characters (at most " +
         Num(static_cast<long long>(limit)) + u")";
}

std::u16string CheckList(const TStringList& sl, size_t maxcount, const char* what) {
  // The line count is tested first, so an overlong list is reported without scanning its lines.
  if (sl.size() > maxcount)
    return Text(what) + u" : " + Num(static_cast<long long>(sl.size())) + u" lines (at most " +
           Num(static_cast<long long>(maxcount)) + u")";
  for (size_t i = 0; i < sl.size(); ++i)
    if (auto p = CheckString(sl[i], kStringLimit, what); !p.empty())
      return u"line " + Num(static_cast<long long>(i)) + u" of " + p;
  return {};
}

std::u16string CheckCount(size_t n, const char* what) {
  if (n <= static_cast<size_t>(TKinetra::kMaxItems)) return {};
  return Text(what) + u" : " + Num(static_cast<long long>(n)) + u" items (at most 255)";
}

std::u16string CheckCode(int32_t code, const char* what) {
  if (code >= 0 && code <= 255) return {};
  return Text(what) + u" : code out of range : " + Num(code);
}

std::u16string CheckStrictFloat(float v, float min_, float max_, const char* what) {
  // Both bounds are allowed; NaN fails both comparisons and so is reported as out of range.
  if (v >= min_ && v <= max_) return {};
  return Text(what) + u" : out of range : " + Text(FloatToText(v));
}

// The checks in the list have all run by the time this is entered; only the choice among their
// answers goes in order.
std::u16string First(std::initializer_list<std::u16string> problems) {
  for (const auto& p : problems)
    if (!p.empty()) return p;
  return {};
}

std::u16string Within(const char* what, size_t index, const std::u16string& problem) {
  if (problem.empty()) return {};
  return Text(what) + u" " + Num(static_cast<long long>(index)) + u" : " + problem;
}

}  // namespace KinetraSaveChecks
