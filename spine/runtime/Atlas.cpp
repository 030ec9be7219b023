#include "Atlas.h"

#include <array>
#include <climits>

#include "SpineRuntime.h"

namespace kspine {

namespace {

struct AtlasError {
  std::string message;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Leading white space goes; at the end only carriage returns do, so a region name may
// keep trailing blanks.
std::string_view TrimLine(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsSpace(s[b])) ++b;
  s.remove_prefix(b);
  while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

// Integer read as strtol does: from the start of the part, stopping at the first
// non-digit, which may lie beyond the part (see Tuple).
int ParseInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<long long>(v * 10 + (s[i] - '0'), INT_MAX + 1LL);
  v = neg ? -v : v;
  return int(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
}

// Up to four comma-separated parts. Every part but the last loses the character just
// before its comma, as the editor's runtime reads them; integers are still whole
// because they are read from the part's start onwards.
struct Tuple {
  int count = 0;
  std::array<std::string_view, 4> parts;
  std::array<std::string_view, 4> rest;  // from the part's start to the end of the line
  int Integer(int i) const { return ParseInt(rest[size_t(i)]); }
};

// Integers `from` and `from + 1` of a tuple or an entry.
template <class Values>
void ReadPair(const Values& values, int from, int& first, int& second) {
  first = values.Integer(from);
  second = values.Integer(from + 1);
}

bool IsPrefixOf(std::string_view part, std::string_view name) { return name.substr(0, part.size()) == part; }

// Last table entry first; the first name that starts with the part wins.
template <size_t N>
int EnumIndex(std::string_view part, const std::array<const char*, N>& names) {
  for (size_t i = N; i-- > 1;)
    if (IsPrefixOf(part, names[i])) return int(i);
  return 0;
}

// The index found in this table is cast straight to AtlasFormat, so the order here must stay that
// of the enum. The same holds for kFilters and AtlasFilter.
const std::array<const char*, 8> kFormats = {"", "Alpha", "Intensity", "LuminanceAlpha",
                                             "RGB565", "RGBA4444", "RGB888", "RGBA8888"};
const std::array<const char*, 8> kFilters = {"",
                                             "Nearest",
                                             "Linear",
                                             "MipMap",
                                             "MipMapNearestNearest",
                                             "MipMapLinearNearest",
                                             "MipMapNearestLinear",
                                             "MipMapLinearLinear"};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }

  std::string_view Line() {
    if (AtEnd()) Fail("unexpected end of the atlas");
    const size_t end = std::min(text_.find('\n', pos_), text_.size());
    std::string_view l = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++lineNumber_;
    return TrimLine(l);
  }

  std::string_view Value() {
    std::string_view l = Line();
    const size_t colon = l.find(':');
    if (colon == std::string_view::npos) Fail("expected a \"key: value\" line");
    return TrimLine(l.substr(colon + 1));
  }

  Tuple ReadTuple() {
    std::string_view v = Value();
    Tuple t;
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
      const size_t comma = v.find(',', start);
      if (comma == std::string_view::npos) break;
      // comma - 1: the character before the comma is dropped
      std::string_view part = TrimLine(v.substr(start, comma > start ? comma - 1 - start : 0));
      t.rest[size_t(t.count)] = v.substr(start);
      t.parts[size_t(t.count++)] = part;
      start = comma + 1;
    }
    std::string_view last = v.substr(start);
    size_t b = 0;
    while (b < last.size() && IsSpace(last[b])) ++b;
    t.rest[size_t(t.count)] = last.substr(b);
    t.parts[size_t(t.count++)] = TrimLine(last);
    return t;
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw AtlasError{what + " (line " + std::to_string(lineNumber_) + ")"};
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int lineNumber_ = 0;
};

void ReadPageHeader(Reader& r, AtlasPage& page) {
  Tuple t = r.ReadTuple();
  if (t.count == 2) {
    ReadPair(t, 0, page.width, page.height);
    t = r.ReadTuple();
  }
  page.format = AtlasFormat(EnumIndex(t.parts[0], kFormats));
  t = r.ReadTuple();
  if (t.count < 2) r.Fail("the filter line needs a min and a mag filter");
  page.minFilter = AtlasFilter(EnumIndex(t.parts[0], kFilters));
  page.magFilter = AtlasFilter(EnumIndex(t.parts[1], kFilters));
  const std::string_view repeat = r.Value();
  page.uWrap = page.vWrap = AtlasWrap::ClampToEdge;
  if (IsPrefixOf(repeat, "none")) return;
  if (repeat.size() == 1) {
    if (repeat[0] == 'x') page.uWrap = AtlasWrap::Repeat;
    if (repeat[0] == 'y') page.vWrap = AtlasWrap::Repeat;
  } else if (repeat == "xy") {
    page.uWrap = page.vWrap = AtlasWrap::Repeat;
  }
}

void ReadRegion(Reader& r, AtlasRegion& region) {
  const std::string_view rotate = r.Value();
  if (IsPrefixOf(rotate, "true"))
    region.degrees = 90;
  else if (IsPrefixOf(rotate, "false"))
    region.degrees = 0;
  else
    region.degrees = ParseInt(rotate);
  region.rotate = region.degrees == 90;

  const auto twoValues = [&](const Tuple& t, const char* line, int& first, int& second) {
    if (t.count != 2) r.Fail(std::string("the ") + line + " line needs two values");
    ReadPair(t, 0, first, second);
  };
  twoValues(r.ReadTuple(), "xy", region.x, region.y);
  twoValues(r.ReadTuple(), "size", region.width, region.height);

  Tuple t = r.ReadTuple();
  if (t.count == 4) {
    region.hasSplits = true;
    for (int i = 0; i < 4; ++i) region.splits[i] = t.Integer(i);
    t = r.ReadTuple();
    if (t.count == 4) {
      region.hasPads = true;
      for (int i = 0; i < 4; ++i) region.pads[i] = t.Integer(i);
      t = r.ReadTuple();
    }
  }
  twoValues(t, "orig", region.originalWidth, region.originalHeight);
  twoValues(r.ReadTuple(), "offset", region.offsetX, region.offsetY);
  region.index = ParseInt(r.Value());
}

void SetUVs(AtlasRegion& region) {
  const float w = float(region.page->width), h = float(region.page->height);
  // A page of unknown size leaves the UVs at 0 instead of dividing by zero.
  if (w <= 0 || h <= 0) return;
  // In float: positions and sizes near the int limits must not overflow.
  const float x = float(region.x), y = float(region.y);
  const float width = float(region.rotate ? region.height : region.width);
  const float height = float(region.rotate ? region.width : region.height);
  region.u = x / w;
  region.v = y / h;
  region.u2 = (x + width) / w;
  region.v2 = (y + height) / h;
}

// Creates the page and hands it to the texture callback once its fields are known.
AtlasPage& AddPage(Atlas& atlas, std::string_view name) {
  atlas.pages.push_back(std::make_unique<AtlasPage>());
  AtlasPage& page = *atlas.pages.back();
  page.atlas = &atlas;
  page.name = std::string(name);
  return page;
}

void CreateTexture(AtlasPage& page, std::string_view directory) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += page.name;
  const int declaredWidth = page.width, declaredHeight = page.height;
  if (const auto& cb = InstalledCallbacks(); cb.createTexture) cb.createTexture(&page, path.c_str());
  // Regions are placed in the atlas's page size; a downscaled image still
  // covers the same part of the page, so its own size must not move the UVs.
  if (declaredWidth > 0 && declaredHeight > 0) {
    page.width = declaredWidth;
    page.height = declaredHeight;
  }
}

void Read3(Reader& r, Atlas& atlas, std::string_view directory) {
  AtlasPage* page = nullptr;
  while (!r.AtEnd()) {
    const std::string_view l = r.Line();
    if (l.empty()) {
      page = nullptr;
      continue;
    }
    if (!page) {
      page = &AddPage(atlas, l);
      ReadPageHeader(r, *page);
      CreateTexture(*page, directory);
      continue;
    }
    AtlasRegion region;
    region.page = page;
    region.name = std::string(l);
    ReadRegion(r, region);
    SetUVs(region);
    atlas.regions.push_back(std::move(region));
  }
}

// ---- the key-driven layout of the 4.x editor: `key: v1, v2, ...` entries in any order

struct Entry {
  std::string_view key;
  std::array<std::string_view, 4> values;
  int count = 0;
  int Integer(int i) const { return i < count ? ParseInt(values[size_t(i)]) : 0; }
};

// A non-empty line with a colon; the values are split at commas (at most four).
bool ParseEntry(std::string_view line, Entry& e) {
  const size_t colon = line.find(':');
  if (line.empty() || colon == std::string_view::npos) return false;
  e = Entry{};
  e.key = TrimLine(line.substr(0, colon));
  std::string_view rest = line.substr(colon + 1);
  while (e.count < 4) {
    const size_t comma = rest.find(',');
    e.values[size_t(e.count++)] = TrimLine(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return true;
}

template <size_t N>
int ExactIndex(std::string_view v, const std::array<const char*, N>& names) {
  for (size_t i = 1; i < N; ++i)
    if (v == names[i]) return int(i);
  return 0;
}

class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  std::string_view Peek() const {
    const size_t end = std::min(text_.find('\n', pos_), text_.size());
    return TrimLine(text_.substr(pos_, end - pos_));
  }
  void Next() {
    pos_ = std::min(text_.find('\n', pos_), text_.size()) + 1;
    ++line_;
  }
  int LineNumber() const { return line_ + 1; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 0;
};

void ApplyPageField(AtlasPage& page, const Entry& e) {
  if (e.key == "size") {
    ReadPair(e, 0, page.width, page.height);
  } else if (e.key == "format") {
    page.format = AtlasFormat(ExactIndex(e.values[0], kFormats));
  } else if (e.key == "filter") {
    page.minFilter = AtlasFilter(ExactIndex(e.values[0], kFilters));
    page.magFilter = AtlasFilter(ExactIndex(e.count > 1 ? e.values[1] : std::string_view(), kFilters));
  } else if (e.key == "repeat") {
    page.uWrap = e.values[0].find('x') != std::string_view::npos ? AtlasWrap::Repeat : AtlasWrap::ClampToEdge;
    page.vWrap = e.values[0].find('y') != std::string_view::npos ? AtlasWrap::Repeat : AtlasWrap::ClampToEdge;
  } else if (e.key == "pma") {
    page.pma = e.values[0] == "true";
  }
  // `scale` (the export's image scale) changes nothing: regions are in page pixels.
}

// The newer atlas text writes `bounds` and `offsets` (four values each) where the older one writes
// `xy`, `size`, `orig` and `offset`.
void ApplyRegionField(AtlasRegion& region, const Entry& e) {
  if (e.key == "bounds" || e.key == "xy") ReadPair(e, 0, region.x, region.y);
  if (e.key == "bounds")
    ReadPair(e, 2, region.width, region.height);
  else if (e.key == "size")
    ReadPair(e, 0, region.width, region.height);
  else if (e.key == "offsets" || e.key == "offset")
    ReadPair(e, 0, region.offsetX, region.offsetY);
  if (e.key == "offsets") {
    ReadPair(e, 2, region.originalWidth, region.originalHeight);
  } else if (e.key == "orig") {
    ReadPair(e, 0, region.originalWidth, region.originalHeight);
  } else if (e.key == "rotate") {
    const std::string_view v = e.values[0];
    region.degrees = v == "true" ? 90 : v == "false" ? 0 : ParseInt(v);
    region.rotate = region.degrees == 90;
  } else if (e.key == "index") {
    region.index = e.Integer(0);
  } else if (e.key == "split" || e.key == "pad") {
    int* out = e.key == "split" ? region.splits : region.pads;
    (e.key == "split" ? region.hasSplits : region.hasPads) = true;
    for (int i = 0; i < 4; ++i) out[i] = e.Integer(i);
  }
}

void Read4(std::string_view text, Atlas& atlas, std::string_view directory) {
  LineCursor c(text);
  Entry e;
  while (!c.AtEnd() && c.Peek().empty()) c.Next();
  while (!c.AtEnd() && ParseEntry(c.Peek(), e)) c.Next();  // a file header: nothing in it is used
  AtlasPage* page = nullptr;
  while (!c.AtEnd()) {
    const std::string_view line = c.Peek();
    const int lineNumber = c.LineNumber();
    c.Next();
    if (line.empty()) {
      page = nullptr;
      continue;
    }
    if (!page) {
      page = &AddPage(atlas, line);
      page->format = AtlasFormat::RGBA8888;
      page->minFilter = page->magFilter = AtlasFilter::Nearest;
      for (; !c.AtEnd() && ParseEntry(c.Peek(), e); c.Next()) ApplyPageField(*page, e);
      CreateTexture(*page, directory);
      if (page->width <= 0 || page->height <= 0)
        throw AtlasError{"page " + std::string("\"") + page->name + "\" has no size (line " +
                         std::to_string(lineNumber) + ")"};
      continue;
    }
    AtlasRegion region;
    region.page = page;
    region.name = std::string(line);
    region.index = 0;
    for (; !c.AtEnd() && ParseEntry(c.Peek(), e); c.Next()) ApplyRegionField(region, e);
    if (region.originalWidth == 0 && region.originalHeight == 0) {
      region.originalWidth = region.width;
      region.originalHeight = region.height;
    }
    SetUVs(region);
    atlas.regions.push_back(std::move(region));
  }
}

// The 3.x layout is positional; the 4.x one is keyed and writes `bounds` for every
// region (and `scale`, `pma`, `offsets`), which the 3.x layout never has.
bool IsKeyedLayout(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = TrimLine(text.substr(pos, end - pos));
    pos = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = TrimLine(line.substr(0, colon));
    if (key == "bounds" || key == "offsets" || key == "pma" || key == "scale") return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<Atlas> ReadAtlas(std::string_view text, std::string_view directory, void* rendererObject,
                                 std::string_view fileName, std::string* error) {
  auto atlas = std::make_unique<Atlas>();
  atlas->rendererObject = rendererObject;
  try {
    if (IsKeyedLayout(text)) {
      Read4(text, *atlas, directory);
    } else {
      Reader r(text);
      Read3(r, *atlas, directory);
    }
  } catch (const AtlasError& e) {
    if (error) *error = std::string(fileName) + ": " + e.message;
    return nullptr;
  }
  return atlas;
}

}  // namespace kspine
