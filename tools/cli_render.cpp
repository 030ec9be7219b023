// kinetra-cli render scene: draws a JSON list of polygons straight through the
// rasteriser and writes the destination as a 32-bit PNG, so that the pixel
// arithmetic can be compared from outside.
#include <simdjson.h>

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ARGB8888Lib.h"
#include "cli.h"
#include "uALSG_TBitmap.h"
#include "uFileIO.h"

namespace {

// The position of a name is the filter's code, since Named casts the index to TALSGTextureFilter.
// The order must follow that enum.
const char* const kFilterNames[] = {"tfPoint", "tfLinear", "tfLinearPoint", "tfPointLinear"};

// The largest width and height. At four bytes a pixel, 16384 x 16384 comes to 1 GiB for one
// surface.
constexpr int kMaxSceneSide = 16384;

// A scene error: the message names what is wrong; the caller adds the file.
struct SceneError {
  // Thrown by the readers below and caught in RunScene, which puts the scene's path in front of
  // the text.
  std::string what;
};

using simdjson::dom::element;
using simdjson::dom::object;

// For keys that must be there. The element returned is a view into the parser's document, so it
// must not outlive the parser.
element Field(const object& o, const char* key, const std::string& where) {
  element e;
  if (o[key].get(e)) throw SceneError{where + ": missing \"" + key + "\""};
  return e;
}

// Tells whether the key is there, whatever its value: "mask": null counts as present and is then
// refused for not being a string. After a true answer the callers may take the value unchecked.
bool Has(const object& o, const char* key) {
  element e;
  return !o[key].get(e);
}

// Takes whole and fractional numbers alike, so 3 and 3.0 give the same coordinate. A number in
// quotes is refused.
double Number(const element& e, const std::string& what) {
  double d;
  if (e.is_int64() || e.is_uint64()) return double(int64_t(e.get_int64().value_unsafe()));
  if (e.get(d)) throw SceneError{what + " must be a number"};
  return d;
}

// Refuses fractional notation, even 3.0. The bounds are inclusive and are tested after the read
// has succeeded, so v is not used unset; callers pass bounds that fit int, so their casts lose
// nothing.
int64_t Integer(const element& e, const std::string& what, int64_t lo, int64_t hi) {
  int64_t v;
  if (e.get(v) || v < lo || v > hi)
    throw SceneError{what + " must be a whole number from " + std::to_string(lo) + " to " +
                     std::to_string(hi)};
  return v;
}

// Returns a copy, so the text does not depend on the parser's buffers.
std::string Text(const element& e, const std::string& what) {
  std::string_view s;
  if (e.get(s)) throw SceneError{what + " must be a string"};
  return std::string(s);
}

// Needs exactly the given number of digits. The characters are checked before std::stoul, which
// would otherwise accept a sign, leading blanks or "0x", or throw an exception RunScene does not
// catch. With at most 8 digits the value fits 32 bits: "ff000000" gives 4278190080.
uint32_t Hex(const element& e, const std::string& what, size_t digits) {
  const std::string s = Text(e, what);
  if (s.size() != digits || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw SceneError{what + " must be " + std::to_string(digits) + " hex digits"};
  return uint32_t(std::stoul(s, nullptr, 16));
}

// The size is checked before the loop, so the index cannot run past out[3]. Each value is read as
// double and then narrowed to float.
void Four(const object& o, const char* key, const std::string& where, float out[4]) {
  simdjson::dom::array a;
  if (Field(o, key, where).get(a) || a.size() != 4)
    throw SceneError{where + ": \"" + key + "\" must be a list of 4 numbers"};
  int i = 0;
  for (element v : a) out[i++] = float(Number(v, where + ": \"" + key + "\""));
}

// The code whose name(i) is the text of e.
template <class E, class Name>
E Named(const element& e, const std::string& what, size_t count, Name name) {
  // A case-sensitive search whose index becomes the enum value: "tfLinear" is found at 1 and
  // returned as code 1. It holds only while name(i) follows the order of the enum.
  const std::string s = Text(e, what);
  for (size_t i = 0; i < count; ++i)
    if (s == name(i)) return static_cast<E>(i);
  throw SceneError{what + ": unknown name \"" + s + "\""};
}

// Keeps the slash, so that Resolve can simply join the two parts: "a/b/scene.json" gives "a/b/",
// and a bare "scene.json" gives an empty text, which leaves names relative to the working
// directory.
std::string Directory(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name starting with a slash is taken as it is; others are joined to dir, so "a/b/" and "t.png"
// give "a/b/t.png".
std::string Resolve(const std::string& dir, const std::string& file) {
  return !file.empty() && file[0] == '/' ? file : dir + file;
}

// The DOM keeps every field of an object, so that a repeated key would be
// taken from whichever copy a lookup meets first: refuse it instead.
void RefuseDuplicateKeys(const element& e, const std::string& where) {
  // Walks the whole document depth first. Values that are neither object nor list fall through
  // both tests. The path grows on the way down, so an error reads like: scene.draws[2]: the key
  // "x" appears twice.
  object o;
  simdjson::dom::array a;
  if (!e.get(o)) {
    std::set<std::string_view> seen;
    for (auto field : o) {
      if (!seen.insert(field.key).second)
        throw SceneError{where + ": the key \"" + std::string(field.key) + "\" appears twice"};
      RefuseDuplicateKeys(field.value, where + "." + std::string(field.key));
    }
  } else if (!e.get(a)) {
    size_t i = 0;
    for (element v : a) RefuseDuplicateKeys(v, where + "[" + std::to_string(i++) + "]");
  }
}

// A file name of the scene, resolved against the scene's folder.
std::string SceneFile(const element& e, const std::string& what, const std::string& dir) {
  const std::string name = Text(e, what);
  // An empty name would resolve to the scene's folder itself, so it is refused here with a clearer
  // message.
  if (name.empty()) throw SceneError{what + ": the file name is empty"};
  return Resolve(dir, name);
}

// Compares device and inode rather than text, so other spellings of a path and links to the same
// file are caught. If either file does not exist, as with a new output, the answer is false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Returns an image that has a bitmap or throws. RunScene relies on this when it hands texture and
// mask bitmaps to the drawing calls without checking them.
std::unique_ptr<TARGB8888> LoadImage(const std::string& path, const std::string& what) {
  auto image = std::make_unique<TARGB8888>(false);
  if (!image->LoadFromFile(path) || !image->Bitmap())
    throw SceneError{what + ": " + (image->LastError.empty() ? path + ": cannot be read"
                                                             : image->LastError)};
  return image;
}

// Everything is drawn in memory and the output is written last, so an error in the scene, however
// late in the list, leaves an existing output file as it was. A bad output path is a usage error;
// all later failures return kInputFailure.
int RunScene(const std::string& scenePath, const std::string& outPath) {
  if (ARGB8888LowerExtension(outPath) != ".png") {
    std::fprintf(stderr, "error: %s: the output must be a .png file\n", outPath.c_str());
    return kcli::kUsage;
  }
  // Must run before anything is written, since the write would replace the scene file with the
  // picture.
  if (SameFile(scenePath, outPath)) {
    std::fprintf(stderr, "error: %s: the output would replace the scene\n", outPath.c_str());
    return kcli::kUsage;
  }
  std::string bytes;
  if (const TFileResult r = ReadWholeFile(scenePath, bytes); !r) {
    std::fprintf(stderr, "error: %s\n", r.Message().c_str());
    return kcli::kInputFailure;
  }
  try {
    simdjson::dom::parser parser;
    // simdjson reads a little past the end of its input, so the text is copied into a padded
    // buffer. The parser owns the document and must live as long as the elements taken from it.
    const simdjson::padded_string json(bytes);
    element doc;
    if (auto err = parser.parse(json).get(doc))
      throw SceneError{std::string("not valid JSON: ") + simdjson::error_message(err)};
    object root;
    if (doc.get(root)) throw SceneError{"the scene must be a JSON object"};
    // Runs before the first lookup, so that each key read below has one meaning.
    RefuseDuplicateKeys(doc, "scene");

    const int w = int(Integer(Field(root, "width", "scene"), "width", 2, kMaxSceneSide));
    const int h = int(Integer(Field(root, "height", "scene"), "height", 2, kMaxSceneSide));
    const uint32_t background = Hex(Field(root, "background", "scene"), "background", 8);
    // Optional, with -1 when absent; -1, 0 and 1 are accepted.
    const int interlace =
        Has(root, "interlace") ? int(Integer(root["interlace"].value_unsafe(), "interlace", -1, 1))
                               : -1;
    const std::string dir = Directory(scenePath);

    // Owns the images for the whole run, and the draws look them up by name. Each listed texture
    // is loaded, so one that cannot be read fails the scene even if no draw uses it.
    std::map<std::string, std::unique_ptr<TARGB8888>> textures;
    if (Has(root, "textures")) {
      object t;
      if (root["textures"].get(t)) throw SceneError{"\"textures\" must be an object"};
      for (auto field : t) {
        const std::string name(field.key);
        textures[name] = LoadImage(SceneFile(field.value, "texture " + name, dir), "texture " + name);
      }
    }
    std::unique_ptr<TARGB8888> mask;
    if (Has(root, "mask")) mask = LoadImage(SceneFile(root["mask"].value_unsafe(), "mask", dir), "mask");

    TALSGBitmap dst;
    if (!dst.SetSize(w, h)) throw SceneError{"the destination size cannot be made"};
    // Lays down the background before the draws, which then go over it, and over each other, in
    // list order.
    dst.FillPixel(0, 0, w, h, background);
    dst.SetInterlaceIndex(interlace);

    simdjson::dom::array draws;
    if (Field(root, "draws", "scene").get(draws)) throw SceneError{"\"draws\" must be a list"};
    // Counts from zero, so the third entry is reported as "draw 2".
    int index = 0;
    for (element item : draws) {
      const std::string where = "draw " + std::to_string(index++);
      object d;
      if (item.get(d)) throw SceneError{where + " must be an object"};
      // Made anew for each draw, so nothing carries over from the one before. Its tx and ty are
      // filled in the textured branch alone.
      TALSGPolyData poly;
      poly.Point = int(Integer(Field(d, "points", where), where + ": \"points\"", INT32_MIN,
                               INT32_MAX));
      Four(d, "x", where, poly.x);
      Four(d, "y", where, poly.y);
      const auto alp = uint32_t(Integer(Field(d, "alp", where), where + ": \"alp\"", 0, 255));
      const uint32_t mul = Hex(Field(d, "mul", where), where + ": \"mul\"", 6);
      const uint32_t add = Hex(Field(d, "add", where), where + ": \"add\"", 6);
      // Works like the filter names: the index in kBlendFacts becomes the blend mode, so that
      // table must follow the enum.
      const auto blend = Named<TALSGBlendMode>(Field(d, "blend", where), where + ": \"blend\"",
                                               kBlendModeCount, [](size_t i) { return kBlendFacts[i].name; });
      bool useMask = false;
      // An absent key leaves false; a present one must be a real boolean, so 0 or 1 is refused.
      if (Has(d, "usemask") && d["usemask"].get(useMask))
        throw SceneError{where + ": \"usemask\" must be true or false"};
      // Guarantees that the mask exists where its bitmap is taken below.
      if (useMask && !mask) throw SceneError{where + ": \"usemask\" without a scene \"mask\""};
      // The limits used without a "band"; 65535 lies beyond the tallest scene allowed, 16384.
      int y1 = 0, y2 = 65535;
      if (Has(d, "band")) {
        simdjson::dom::array band;
        // The length is checked first because the two entries are then taken unchecked.
        if (d["band"].get(band) || band.size() != 2)
          throw SceneError{where + ": \"band\" must be a list of 2 whole numbers"};
        y1 = int(Integer(band.at(0).value_unsafe(), where + ": \"band\"", INT32_MIN, INT32_MAX));
        y2 = int(Integer(band.at(1).value_unsafe(), where + ": \"band\"", INT32_MIN, INT32_MAX));
      }
      const TALSGBitmap* maskSurface = useMask ? mask->Bitmap() : nullptr;
      // This key alone chooses between a textured and a plain polygon. With it, "tx", "ty" and
      // "filter" are required; without it they are ignored if given.
      if (Has(d, "texture")) {
        const std::string name = Text(d["texture"].value_unsafe(), where + ": \"texture\"");
        const auto it = textures.find(name);
        if (it == textures.end()) throw SceneError{where + ": unknown texture \"" + name + "\""};
        Four(d, "tx", where, poly.tx);
        Four(d, "ty", where, poly.ty);
        const auto filter = Named<TALSGTextureFilter>(Field(d, "filter", where),
                                                      where + ": \"filter\"", std::size(kFilterNames),
                                                      [](size_t i) { return kFilterNames[i]; });
        dst.DrawPolygon(poly, it->second->Bitmap(), alp, TMulColor(mul), TAddColor(add), blend, filter, maskSurface, y1,
                        y2);
      } else {
        dst.DrawPolygonFill(poly, alp, TMulColor(mul), TAddColor(add), blend, maskSurface, y1, y2);
      }
    }

    TARGB8888 out(false);
    // The PNG writer belongs to TARGB8888, so the drawn surface is copied into one of the same
    // size, pixel by pixel.
    out.SetSize(w, h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.Bitmap()->SetPixel(x, y, dst.Pixel(x, y));
    std::vector<uint8_t> png;
    // awWrite keeps the alpha channel even when no pixel is transparent, so the file has 32 bits a
    // pixel whatever was drawn.
    if (!out.SavePngToStream(png, 6, awWrite)) {
      std::fprintf(stderr, "error: %s: the PNG could not be encoded\n", outPath.c_str());
      return kcli::kInputFailure;
    }
    if (const TFileResult r = WriteFileAtomically(outPath, png); !r) {
      std::fprintf(stderr, "error: %s\n", r.Message().c_str());
      return kcli::kInputFailure;
    }
  } catch (const SceneError& e) {
    std::fprintf(stderr, "error: %s: %s\n", scenePath.c_str(), e.what.c_str());
    return kcli::kInputFailure;
  }
  return kcli::kOk;
}

static kcli::Registrar reg(40, [](CLI::App& root) {
  CLI::App* group = kcli::Group(root, "render", "Draw with the software renderer");
  auto* scene = group->add_subcommand(
      "scene", "Draw the polygons of a JSON scene and write the result as a 32-bit PNG");
  // Static, because the options and the callback use them during the parse, after this setup has
  // returned.
  static std::string scenePath, outPath;
  scene->add_option("SCENE", scenePath, "scene description (JSON)")->required();
  scene->add_option("OUT", outPath, "PNG file to write")->required();
  scene->callback([] { kcli::SetExit(RunScene(scenePath, outPath)); });
});

}  // namespace
