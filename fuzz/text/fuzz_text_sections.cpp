// Arbitrary bytes through the text loader, the sectioned reader, the splitters
// and the stream-string reader. The first byte picks the options.
#include "KinetraMisc.h"
#include "uMisc.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  DetectTextBOM(bytes);
  TStringList lines;
  if (!LoadTextStream(lines, bytes, (flags & 1) ? u"message.u.txt" : u"data.txt")) return 0;

  const TSectionStringList sections(&lines, flags & 2, flags & 4);
  for (const auto& section : sections.SectionList()) {
    sections.Values(section.Name, u"key");
    for (const auto& line : section.Lines) {
      SplitText(u",", line, flags & 8, flags & 16, flags >> 6, flags & 32);
      TKinetraMisc::DivideString(u"=", line);
    }
  }

  TMemoryStream ms(data + 1, size - 1);
  try {
    TStringList list;
    _LoadStringList(ms, list, true);
  } catch (const EKinetraError&) {
  }
  return 0;
}
