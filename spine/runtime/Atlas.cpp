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

bool IsPrefixOf(std::string_view part, std::string_view name) { return name.substr(0, part.size()) == part; }

// Last table entry first; the first name that starts with the part wins.
template <size_t N>
int EnumIndex(std::string_view part, const std::array<const char*, N>& names) {
  for (size_t i = N; i-- > 1;)
    if (IsPrefixOf(part, names[i])) return int(i);
  return 0;
}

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
    page.width = t.Integer(0);
    page.height = t.Integer(1);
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

  Tuple t = r.ReadTuple();
  if (t.count != 2) r.Fail("the xy line needs two values");
  region.x = t.Integer(0);
  region.y = t.Integer(1);
  t = r.ReadTuple();
  if (t.count != 2) r.Fail("the size line needs two values");
  region.width = t.Integer(0);
  region.height = t.Integer(1);

  t = r.ReadTuple();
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
  if (t.count != 2) r.Fail("the orig line needs two values");
  region.originalWidth = t.Integer(0);
  region.originalHeight = t.Integer(1);
  t = r.ReadTuple();
  if (t.count != 2) r.Fail("the offset line needs two values");
  region.offsetX = t.Integer(0);
  region.offsetY = t.Integer(1);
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

}  // namespace

std::unique_ptr<Atlas> ReadAtlas(std::string_view text, std::string_view directory, void* rendererObject,
                                 std::string_view fileName, std::string* error) {
  auto atlas = std::make_unique<Atlas>();
  atlas->rendererObject = rendererObject;
  Reader r(text);
  try {
    AtlasPage* page = nullptr;
    while (!r.AtEnd()) {
      const std::string_view l = r.Line();
      if (l.empty()) {
        page = nullptr;
        continue;
      }
      if (!page) {
        atlas->pages.push_back(std::make_unique<AtlasPage>());
        page = atlas->pages.back().get();
        page->atlas = atlas.get();
        page->name = std::string(l);
        ReadPageHeader(r, *page);
        std::string path(directory);
        if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
        path += page->name;
        const int declaredWidth = page->width, declaredHeight = page->height;
        if (const auto& cb = InstalledCallbacks(); cb.createTexture) cb.createTexture(page, path.c_str());
        // Regions are placed in the atlas's page size; a downscaled image still
        // covers the same part of the page, so its own size must not move the UVs.
        if (declaredWidth > 0 && declaredHeight > 0) {
          page->width = declaredWidth;
          page->height = declaredHeight;
        }
        continue;
      }
      AtlasRegion region;
      region.page = page;
      region.name = std::string(l);
      ReadRegion(r, region);
      SetUVs(region);
      atlas->regions.push_back(std::move(region));
    }
  } catch (const AtlasError& e) {
    if (error) *error = std::string(fileName) + ": " + e.message;
    return nullptr;
  }
  return atlas;
}

}  // namespace kspine
