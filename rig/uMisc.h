// Text utilities shared by every layer: sectioned key=value text, a growable
// character buffer, splitters, encoding-guessing text loading, the user's
// language code, length-prefixed stream strings and packed-colour helpers.
#pragma once

#include "uMemoryStream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TStringList = std::vector<std::u16string>;

// Lines grouped under bracketed section headers; the lines before the first
// header form the section "root". Section and value names compare ignoring case.
class TSectionStringList {
 public:
  struct Section {
    std::u16string Name;
    TStringList Lines;
  };

  // `sl` null gives only an empty "root". With CommentCut each line loses
  // everything from its first "//"; with Triming blanks and control characters
  // at both ends. In every stored line ":s:" becomes "/" and ":none:" nothing.
  TSectionStringList(const TStringList* sl, bool CommentCut, bool Triming);

  // The section's lines, or null; an empty name means "root".
  const TStringList* Sections(std::u16string_view sname) const;
  // The text after the first "=" of the first line whose name is `vname`, or "".
  std::u16string Values(std::u16string_view sname, std::u16string_view vname) const;
  const std::vector<Section>& SectionList() const { return FSections; }

 private:
  std::vector<Section> FSections;
};

// A character buffer that grows (and shrinks) in steps of MallocStretchSize.
class TStringWriter {
 public:
  TStringWriter();
  void Init();
  void Add(char16_t c);
  std::u16string Buffer() const;
  int Length() const { return FLength; }
  // Capacity in characters.
  int BufferLength() const { return FBufferLength; }
  int MallocStretchSize() const { return FMallocSize; }
  // Steps below 1 are taken as 1.
  void SetMallocStretchSize(int size);

 private:
  void Reserve(int n);

  std::vector<char16_t> FBuffer;
  int FBufferLength = 0;
  int FLength = 0;
  int FMallocSize = 128;
};

// Lower case for the simple case pairs of Latin (with Latin-1), Greek,
// Cyrillic and full-width Latin: the scripts names are written in.
char16_t FoldCase(char16_t c);
bool SameTextIgnoreCase(std::u16string_view a, std::u16string_view b);

namespace TKinetraMisc {
// Splits at every occurrence of the delimiter's first character; empty pieces
// between delimiters are kept, a trailing empty piece is not.
TStringList DivideString(std::u16string_view delimiter, std::u16string_view src);
}  // namespace TKinetraMisc

// Splits at the delimiter's first character outside brackets and double quotes
// (everywhere in plain mode), then pads with empty items up to mincount.
TStringList SplitText(std::u16string_view delimiter, std::u16string_view text, bool trimspace,
                      bool plain, int mincount, bool commentcut);

enum TTextBOM : int { tbNone = 0, tbUtf16LE = 1, tbUtf16BE = 2, tbUtf8 = 3 };
TTextBOM DetectTextBOM(std::string_view bytes);
TTextBOM DetectTextBOM(const TMemoryStream& stream);  // looks from the position on

// Decodes the bytes and replaces `list` with their lines. A file name holding
// ".u." means UTF-16LE; otherwise the byte-order mark decides, and no mark
// means code page 932. False (list untouched) when that code page is missing.
bool LoadTextStream(TStringList& list, std::string_view bytes, std::u16string_view filename);
bool LoadTextStream(TStringList& list, const TMemoryStream& stream, std::u16string_view filename);

// The user's language: the two-letter code of a locale identifier ("en" for
// 1033, "jp" for 1041), or with `numeric` the identifier in decimal; an
// identifier missing from the table answers in decimal. lcid -1 means the
// user's default, taken from LC_ALL, LC_MESSAGES or LANG.
std::u16string GetLanguageCode(bool numeric, int lcid = -1);
int GetUserDefaultLCID();
// Overrides the user's default locale identifier (tests, settings); -1 returns
// to the environment.
void SetUserDefaultLCID(int lcid);
// The locale identifier of a POSIX locale name such as "ja_JP.UTF-8"; 1033 for
// "C", "POSIX", empty or unknown names.
int LocaleNameToLCID(std::string_view name);

// Stream strings: a 16-bit signed length, then that many UTF-16LE code units.
// Strings longer than 32767 units are cut there on writing, since a longer
// length would read back as negative and desynchronise everything after it.
void _SaveString(TMemoryStream& stream, std::u16string_view s);
std::u16string _LoadString(TMemoryStream& stream);
void _SaveStringList(TMemoryStream& stream, const TStringList& list);
// False for a count below -1 or above 65535. Data ending early raises
// EKinetraError, like the other readers.
bool _LoadStringList(TMemoryStream& stream, TStringList& list, bool clear);

// Packed 0xAARRGGBB colours, byte by byte.
uint32_t ColorMultiply(uint32_t x, uint32_t y);
uint32_t ColorAddSaturate(uint32_t x, uint32_t y);
