/*
 * Turns raw bytes into text and lines, and cuts those lines into sections, items and values.
 * LoadTextStream picks a decoder from the file name or byte-order mark, then splits the result
 * into lines that TSectionStringList can group and search. The locale functions reduce environment
 * variables or an override to an identifier and a language code. The stream string functions write
 * and read the same little-endian layout, so each pair must change together. The locale override
 * is the only mutable global and sits behind a mutex.
 */
#include "uMisc.h"

#include "KinetraMisc.h"
#include "uUtf.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace {

std::u16string Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return std::u16string(s.substr(b, e - b));
}

// The search resumes after the inserted text, so a replacement is not itself replaced. `from` must
// not be empty, because an empty pattern matches at every position.
void ReplaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to) {
  for (size_t p = s.find(from); p != std::u16string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
}

}  // namespace

char16_t FoldCase(char16_t c) {
  // These capitals lie 0x20 below their small letters. 0xD7 is left out because it is the
  // multiplication sign, and adding 0x20 would turn it into the division sign.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) ||
      (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A))
    return static_cast<char16_t>(c + 0x20);
  // This Cyrillic block is 0x50 away from its small letters: 0x401 becomes 0x451.
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
  return c;
}

bool SameTextIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// ---------------------------------------------------------------------------
// TSectionStringList

TSectionStringList::TSectionStringList(const TStringList* sl, bool CommentCut, bool Triming) {
  // "root" is created first, so index 0 is valid before any header is seen, and a later "[root]"
  // header continues it.
  FSections.push_back({u"root", {}});
  size_t current = 0;
  if (sl) {
    for (const auto& source : *sl) {
      std::u16string line = source;
      if (CommentCut) {
        // Cutting comes before trimming, so the blanks that stood in front of "//" go too.
        const size_t p = line.find(u"//");
        if (p != std::u16string::npos) line.resize(p);
      }
      if (Triming) line = Trim(line);
      // A header needs "[" as its very first character, so an indented one counts only with
      // Triming. The name is the whole line without brackets: "[en] x" opens "en x". A bare "[]"
      // is too short and is stored as an ordinary line.
      if (line.size() > 2 && line[0] == u'[' && line.find(u']', 1) != std::u16string::npos) {
        std::u16string name;
        for (char16_t c : line)
          if (c != u'[' && c != u']') name += c;
        // A line of brackets only, such as "[[]", names nothing and leaves a blank line in the
        // current section.
        if (name.empty()) {
          FSections[current].Lines.emplace_back();
          continue;
        }
        // The size serves as "not found". A repeated header, even in other letter case, goes on
        // filling the first section of that name.
        size_t found = FSections.size();
        for (size_t i = 0; i < FSections.size(); ++i)
          if (SameTextIgnoreCase(FSections[i].Name, name)) {
            found = i;
            break;
          }
        if (found == FSections.size()) FSections.push_back({std::move(name), {}});
        current = found;
        continue;
      }
      FSections[current].Lines.push_back(std::move(line));
    }
  }
  // At most this many blank lines are removed at each end of a section; blank lines between others
  // stay.
  constexpr size_t kMaxStrip = 4097;
  for (auto& section : FSections) {
    auto& lines = section.Lines;
    size_t n = 0;
    while (n < kMaxStrip && !lines.empty() && lines.back().empty()) lines.pop_back(), ++n;
    size_t lead = 0;
    while (lead < kMaxStrip && lead < lines.size() && lines[lead].empty()) ++lead;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lead));
    // The marks are replaced after comment cutting and stripping, so a slash produced from ":s:"
    // cannot start a comment.
    for (auto& line : lines) {
      ReplaceAll(line, u":s:", u"/");
      ReplaceAll(line, u":none:", u"");
    }
  }
}

const TStringList* TSectionStringList::Sections(std::u16string_view sname) const {
  if (sname.empty()) sname = u"root";
  for (const auto& section : FSections)
    if (SameTextIgnoreCase(section.Name, sname)) return &section.Lines;
  return nullptr;
}

std::u16string TSectionStringList::Values(std::u16string_view sname,
                                          std::u16string_view vname) const {
  const TStringList* lines = Sections(sname);
  if (!lines) return {};
  for (const auto& line : *lines) {
    // Only the first "=" separates, so "k=a=b" gives "a=b" for "k". Blanks next to the "=" belong
    // to the name or the value: "k =1" is not found under "k".
    const size_t p = line.find(u'=');
    if (p != std::u16string::npos && SameTextIgnoreCase(std::u16string_view(line).substr(0, p), vname))
      return line.substr(p + 1);
  }
  return {};
}

// ---------------------------------------------------------------------------
// TStringWriter

TStringWriter::TStringWriter() { Init(); }

// Also gives memory back, since Reserve(0) shrinks the buffer to its smallest size.
void TStringWriter::Init() {
  FLength = 0;
  Reserve(0);
}

// The buffer itself is not resized here; the new step applies from the next Reserve.
void TStringWriter::SetMallocStretchSize(int size) { FMallocSize = std::max(size, 1); }

void TStringWriter::Reserve(int n) {
  if (n < 0) n = 0;
  // Rounds up to whole steps with more than four characters to spare. With a step of 128, n = 123
  // gives 128 and n = 124 gives 256. The result depends on n alone, which is why a smaller n
  // shrinks the buffer.
  const int capacity = FMallocSize * ((n + 4) / FMallocSize + 1);
  if (capacity != FBufferLength) {
    FBuffer.resize(static_cast<size_t>(capacity));
    FBuffer.shrink_to_fit();
    FBufferLength = capacity;
  }
}

void TStringWriter::Add(char16_t c) {
  Reserve(FLength + 1);
  FBuffer[static_cast<size_t>(FLength++)] = c;
}

std::u16string TStringWriter::Buffer() const {
  return std::u16string(FBuffer.data(), static_cast<size_t>(FLength));
}

// ---------------------------------------------------------------------------
// Splitters

TStringList TKinetraMisc::DivideString(std::u16string_view delimiter, std::u16string_view src) {
  TStringList out;
  std::u16string piece;
  for (char16_t c : src) {
    if (!delimiter.empty() && c == delimiter[0]) {
      out.push_back(std::move(piece));
      // A moved-from string has no specified content, so it must be cleared before it is filled
      // again.
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

TStringList SplitText(std::u16string_view delimiter, std::u16string_view text, bool trimspace,
                      bool plain, int mincount, bool commentcut) {
  TStringList out;
  const bool has_delimiter = !delimiter.empty();
  const char16_t d = has_delimiter ? delimiter[0] : 0;
  std::u16string item;
  int depth = 0;
  bool quoted = false;
  char16_t last = 0;
  bool examined = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    last = c, examined = true;
    // CR+LF ends an item in every mode, even without a delimiter or inside brackets and quotes. A
    // lone CR or LF is an ordinary character.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      out.push_back(std::move(item));
      item.clear();
      last = u'\n';
      ++i;
      continue;
    }
    // Drops blanks anywhere in the text, not just at the ends of items, and inside quotes too.
    if (trimspace && (c == u'\t' || c == u' ' || c == u'\u00A0')) continue;
    // Ends the scan of the whole text, not just of the current line.
    if (commentcut && c == u'/' && i + 1 < text.size() && text[i + 1] == u'/') break;
    // One counter serves all three bracket kinds, and the brackets and quotes stay in the item:
    // "a,(b,c),d" gives "a", "(b,c)" and "d".
    if (!plain) {
      if (c == u'(' || c == u'[' || c == u'{') ++depth;
      else if (c == u')' || c == u']' || c == u'}') --depth;
      else if (c == u'"') quoted = !quoted;
    }
    if (has_delimiter && c == d && depth == 0 && !quoted) {
      out.push_back(std::move(item));
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) out.push_back(std::move(item));
  // The line above adds only a non-empty rest, so the empty item after a closing delimiter is
  // added here: "a," gives "a" and "". `examined` keeps empty text from matching on the initial
  // value of `last`.
  if (examined && has_delimiter && last == d) out.emplace_back();
  while (static_cast<int64_t>(out.size()) < mincount) out.emplace_back();
  return out;
}

// ---------------------------------------------------------------------------
// Text loading

TTextBOM DetectTextBOM(std::string_view bytes) {
  // Plain char may be signed, and 0xFF would then compare as -1.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) return tbUtf16LE;
  if (bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF) return tbUtf16BE;
  if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return tbUtf8;
  return tbNone;
}

namespace {

// The position may stand past the end, so it is clamped first. The view points into the stream's
// buffer and is valid only while that buffer is unchanged.
std::string_view Remaining(const TMemoryStream& stream) {
  const size_t pos = std::min(stream.Position(), stream.Size());
  return {reinterpret_cast<const char*>(stream.Data()) + pos, stream.Size() - pos};
}

std::u16string DecodeUtf16(std::string_view bytes, bool big_endian) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  // An odd last byte is ignored. In big-endian order the bytes 30 42 give 0x3042.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto lo = static_cast<unsigned char>(bytes[big_endian ? i + 1 : i]);
    const auto hi = static_cast<unsigned char>(bytes[big_endian ? i : i + 1]);
    out += static_cast<char16_t>(lo | (hi << 8));
  }
  return out;
}

// Code page 932 through iconv; bytes it cannot map become U+FFFD. False when the
// platform has no such converter.
bool DecodeCp932(std::string_view bytes, std::u16string& out) {
  // Naming the byte order makes the output match the little-endian DecodeUtf16 call below.
  iconv_t cd = iconv_open("UTF-16LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char buffer[4096];
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    const size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    // Saved at once, because appending to `out` may allocate and change errno.
    const int err = errno;
    out += DecodeUtf16(std::string_view(buffer, sizeof buffer - dst_left), false);
    if (rc != static_cast<size_t>(-1)) break;
    // The buffer was full: its content is already appended and `in` has moved on, so the next
    // round continues from there.
    if (err == E2BIG) continue;
    out += u'\uFFFD';
    if (err == EILSEQ) {
      // Skips one byte only, so decoding picks up again right after a bad one.
      ++in, --in_left;
    } else {
      break;  // EINVAL: a sequence cut short by the end of the data
    }
  }
  iconv_close(cd);
  return true;
}

// CR, LF and CR+LF each end one line, and an ending at the very end adds no empty line:
// "a\r\n\nb\n" gives "a", "" and "b".
void SplitLines(std::u16string_view text, TStringList& list) {
  list.clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u'\r' && c != u'\n') continue;
    list.emplace_back(text.substr(start, i - start));
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) list.emplace_back(text.substr(start));
}

bool NameMarksUtf16(std::u16string_view filename) {
  std::u16string lower(filename);
  for (auto& c : lower)
    if (c >= u'A' && c <= u'Z') c += 32;
  return lower.find(u".u.") != std::u16string::npos;
}

}  // namespace

TTextBOM DetectTextBOM(const TMemoryStream& stream) { return DetectTextBOM(Remaining(stream)); }

bool LoadTextStream(TStringList& list, std::string_view bytes, std::u16string_view filename) {
  std::u16string text;
  TTextBOM bom = DetectTextBOM(bytes);
  if (NameMarksUtf16(filename)) {
    // The mark is optional for such names; when present it is removed so that it does not become
    // part of the first line.
    if (bom == tbUtf16LE) bytes.remove_prefix(2);
    text = DecodeUtf16(bytes, false);
  } else if (bom == tbNone) {
    // Returns before SplitLines clears the list, which keeps the caller's lines.
    if (!DecodeCp932(bytes, text)) return false;
  } else if (bom == tbUtf8) {
    text = FromUtf8(bytes.substr(3));
  } else {
    text = DecodeUtf16(bytes.substr(2), bom == tbUtf16BE);
  }
  SplitLines(text, list);
  return true;
}

bool LoadTextStream(TStringList& list, const TMemoryStream& stream, std::u16string_view filename) {
  return LoadTextStream(list, Remaining(stream), filename);
}

// ---------------------------------------------------------------------------
// Language codes

namespace {

// Language is stored in lower case and territory in upper case, the form LocaleNameToLCID converts
// to before its exact comparison.
struct LocaleEntry {
  const char* lang;
  const char* territory;
  int lcid;
  const char16_t* code;  // first two letters of the abbreviated language name
};

// The first entry of each language is its default when the territory is unknown.
constexpr LocaleEntry kLocales[] = {
    {"en", "US", 1033, u"en"}, {"en", "GB", 2057, u"en"}, {"en", "AU", 3081, u"en"},
    {"en", "CA", 4105, u"en"}, {"en", "NZ", 5129, u"en"}, {"en", "IE", 6153, u"en"},
    {"ja", "JP", 1041, u"jp"}, {"de", "DE", 1031, u"de"}, {"de", "CH", 2055, u"de"},
    {"de", "AT", 3079, u"de"}, {"fr", "FR", 1036, u"fr"}, {"fr", "BE", 2060, u"fr"},
    {"fr", "CA", 3084, u"fr"}, {"fr", "CH", 4108, u"fr"}, {"es", "ES", 3082, u"es"},
    {"es", "MX", 2058, u"es"}, {"it", "IT", 1040, u"it"}, {"pt", "BR", 1046, u"pt"},
    {"pt", "PT", 2070, u"pt"}, {"nl", "NL", 1043, u"nl"}, {"nl", "BE", 2067, u"nl"},
    {"ko", "KR", 1042, u"ko"}, {"zh", "CN", 2052, u"ch"}, {"zh", "TW", 1028, u"ch"},
    {"zh", "HK", 3076, u"zh"}, {"zh", "SG", 4100, u"zh"}, {"ru", "RU", 1049, u"ru"},
    {"uk", "UA", 1058, u"uk"}, {"pl", "PL", 1045, u"pl"}, {"cs", "CZ", 1029, u"cs"},
    {"sk", "SK", 1051, u"sk"}, {"hu", "HU", 1038, u"hu"}, {"ro", "RO", 1048, u"ro"},
    {"bg", "BG", 1026, u"bg"}, {"hr", "HR", 1050, u"hr"}, {"sv", "SE", 1053, u"sv"},
    {"da", "DK", 1030, u"da"}, {"nb", "NO", 1044, u"no"}, {"nn", "NO", 2068, u"no"},
    {"fi", "FI", 1035, u"fi"}, {"is", "IS", 1039, u"is"}, {"el", "GR", 1032, u"el"},
    {"tr", "TR", 1055, u"tr"}, {"he", "IL", 1037, u"he"}, {"ar", "SA", 1025, u"ar"},
    {"th", "TH", 1054, u"th"}, {"vi", "VN", 1066, u"vi"}, {"id", "ID", 1057, u"in"},
    {"ms", "MY", 1086, u"ms"}, {"hi", "IN", 1081, u"hi"}, {"ca", "ES", 1027, u"ca"},
};
constexpr int kDefaultLCID = 1033;

// Guards g_lcid_override, where -1 means that no override is set.
std::mutex g_lcid_mutex;
int g_lcid_override = -1;

}  // namespace

// Encoding and modifier are cut off first, then language and territory are split. "ja_JP.UTF-8"
// gives 1041, while "de_LU" has no entry of its own and takes the first German one, 1031.
int LocaleNameToLCID(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  const size_t sep = name.find_first_of("_-");
  std::string lang(name.substr(0, sep));
  std::string territory(sep == std::string_view::npos ? std::string_view{} : name.substr(sep + 1));
  // The cast to unsigned char is required, as tolower is undefined for negative values other than
  // EOF.
  for (auto& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : territory) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const LocaleEntry* fallback = nullptr;
  for (const auto& e : kLocales) {
    if (lang != e.lang) continue;
    if (territory == e.territory) return e.lcid;
    if (!fallback) fallback = &e;
  }
  return fallback ? fallback->lcid : kDefaultLCID;
}

int GetUserDefaultLCID() {
  {
    std::lock_guard lock(g_lcid_mutex);
    if (g_lcid_override >= 0) return g_lcid_override;
  }
  // The first variable that is set and not empty decides, even if its name is unknown and ends up
  // as 1033.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return LocaleNameToLCID(value);
  }
  return kDefaultLCID;
}

void SetUserDefaultLCID(int lcid) {
  std::lock_guard lock(g_lcid_mutex);
  g_lcid_override = lcid < 0 ? -1 : lcid;
}

std::u16string GetLanguageCode(bool numeric, int lcid) {
  if (lcid == -1) lcid = GetUserDefaultLCID();
  if (!numeric)
    for (const auto& e : kLocales)
      if (e.lcid == lcid) return e.code;
  return FromUtf8(std::to_string(lcid));
}

// ---------------------------------------------------------------------------
// Stream strings

namespace {

// A short read still moves the position to the end of the stream before the exception is thrown.
void ReadExact(TMemoryStream& stream, void* buffer, size_t size) {
  if (stream.Read(buffer, size) != size)
    throw EKinetraError(u"_LoadString : can not read stream.");
}

}  // namespace

void _SaveString(TMemoryStream& stream, std::u16string_view s) {
  // The final length is settled before the prefix is written, so prefix and units always agree.
  size_t n = std::min<size_t>(s.size(), 32767);
  // Never leave half of a surrogate pair behind when cutting.
  if (n < s.size() && n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
  const uint8_t head[2] = {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)};
  stream.Write(head, 2);
  std::string units;
  units.reserve(n * 2);
  // Splitting units by shifts keeps the file layout independent of the machine's byte order.
  for (size_t i = 0; i < n; ++i) {
    units += static_cast<char>(s[i] & 0xFF);
    units += static_cast<char>(s[i] >> 8);
  }
  stream.Write(units.data(), units.size());
}

std::u16string _LoadString(TMemoryStream& stream) {
  uint8_t head[2];
  ReadExact(stream, head, 2);
  // Bytes FF 7F give 32767. From 0x8000 on the value is negative, which reads as an empty string
  // and consumes nothing beyond the prefix.
  const auto length = static_cast<int16_t>(static_cast<uint16_t>(head[0] | (head[1] << 8)));
  if (length <= 0) return {};
  std::string units(static_cast<size_t>(length) * 2, '\0');
  ReadExact(stream, units.data(), units.size());
  return DecodeUtf16(units, false);
}

void _SaveStringList(TMemoryStream& stream, const TStringList& list) {
  const auto count = static_cast<uint32_t>(list.size());
  const uint8_t head[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                           static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
  stream.Write(head, 4);
  for (const auto& line : list) _SaveString(stream, line);
}

// The list changes as reading goes on: it may already be cleared when the count is refused, and it
// keeps the strings read before an exception.
bool _LoadStringList(TMemoryStream& stream, TStringList& list, bool clear) {
  if (clear) list.clear();
  uint8_t head[4];
  ReadExact(stream, head, 4);
  const auto count = static_cast<int32_t>(static_cast<uint32_t>(head[0]) | (head[1] << 8) |
                                          (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24));
  // A count of -1 passes and adds nothing, as 0 does.
  if (count < -1 || count > 65535) return false;
  for (int32_t i = 0; i < count; ++i) list.push_back(_LoadString(stream));
  return true;
}

// ---------------------------------------------------------------------------
// Packed colours

uint32_t ColorMultiply(uint32_t x, uint32_t y) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t a = (x >> shift) & 0xFF, b = (y >> shift) & 0xFF;
    // b + (b >> 7) stretches 255 to 256, so that full intensity leaves the other channel unchanged
    // after the shift. For a = 200 and b = 128 it is 200 * 129 >> 8 = 100.
    out |= ((a * (b + (b >> 7))) >> 8) << shift;
  }
  return out;
}

uint32_t ColorAddSaturate(uint32_t x, uint32_t y) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t a = (x >> shift) & 0xFF, b = (y >> shift) & 0xFF;
    // Clamping keeps a sum such as 200 + 100 at 255 instead of carrying into the next channel.
    out |= std::min<uint32_t>(a + b, 255) << shift;
  }
  return out;
}
