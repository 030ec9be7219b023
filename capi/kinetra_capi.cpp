// The C interface of the rig runtime. Everything a call does runs inside
// Guard, which turns every C++ failure into a status and a message on the
// handle: nothing may unwind into a caller written in C, C#, Rust or Python.
// The per-frame calls (update, states, commands, events, draw) write into
// buffers the handle keeps, so after the first frames they allocate nothing.
#define KINETRA_BUILDING 1
#include "kinetra/kinetra.h"

#include "ARGB8888Lib.h"
#include "Kinetra.h"
#include "KinetraMath.h"
#include "KinetraSpine.h"
#include "KinetraState.h"
#include "uALSG_TBitmap.h"
#include "uFileIO.h"
#include "uFilePath.h"
#include "uMemoryStream.h"
#include "uMisc.h"
#include "uSpineObject.h"
#include "uUtf.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Two steps are needed: KINETRA_STR expands its argument before KINETRA_STR2 turns it into text.
// With # applied directly, the string would hold the macro's name instead of its number.
#define KINETRA_STR2(x) #x
#define KINETRA_STR(x) KINETRA_STR2(x)
constexpr const char* kVersionString =
    KINETRA_STR(KINETRA_VERSION_MAJOR) "." KINETRA_STR(KINETRA_VERSION_MINOR) "." KINETRA_STR(KINETRA_VERSION_PATCH);

// Bounds on what a caller may hand in: far above any real rig, far below
// what would exhaust memory.
constexpr size_t kMaxBytes = size_t(kReadFileLimit);
// The longest step, in seconds, that one kinetra_update takes.
constexpr double kMaxStep = 3600;

// The message of a failure that has no open handle to hold it, such as a failed open or a bad
// handle. Each thread sees its own.
thread_local std::string gThreadError;

// The handles that are open. A pointer that is not in here is never
// dereferenced, so a closed or made-up handle is an error, not a crash.
std::mutex gHandlesLock;
// Allocated once and never freed, so a close that runs while the program's static objects are
// destroyed still finds the set. Hold gHandlesLock while using it.
std::unordered_set<const kinetra_rig*>& Handles() {
  static auto* set = new std::unordered_set<const kinetra_rig*>;
  return *set;
}

// What the code below throws to end a call with a chosen status. It is not a std::exception, so
// Guarded has a handler of its own for it.
struct Failure {
  kinetra_status status;
  std::string message;
};

[[noreturn]] void Fail(kinetra_status status, std::string message) { throw Failure{status, std::move(message)}; }

// Takes a plain C string, so a check that passes builds no std::string and allocates nothing.
void Require(bool ok, kinetra_status status, const char* message) {
  if (!ok) Fail(status, message);
}

uint32_t Rgb(const FloatColor& c) { return uint32_t(TKinetraMisc::ColorRgb(c)); }

// Copies 16 floats starting at _11, which relies on the matrix keeping its elements in one
// contiguous row-by-row block.
void CopyMatrix(const Matrix4& m, float out[16]) { std::memcpy(out, &m._11, sizeof(float) * 16); }

// Rounds down and keeps the side within 8 to 4096: 720.6 gives 720 and 5000 gives 4096. The first
// test is written as a negation so that a NaN also ends up as 8.
int CanvasSide(double size) {
  const double v = std::floor(size);
  return !(v >= 9) ? 8 : v > 4096 ? 4096 : int(v);
}

std::u16string Normalize(std::u16string path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  return path;
}

// Keeps the closing slash, so a file name can be appended directly: "a/b.skel" gives "a/", and a
// bare "b.skel" gives an empty folder. It looks for forward slashes, so the path must have been
// through Normalize.
std::u16string FolderOf(const std::u16string& path) {
  const size_t s = path.rfind(u'/');
  return s == std::u16string::npos ? std::u16string() : path.substr(0, s + 1);
}

std::u16string FileNameOf(const std::u16string& path) {
  const size_t s = path.rfind(u'/');
  return s == std::u16string::npos ? path : path.substr(s + 1);
}

// Replaces the extension or adds one: "hero.skel" with ".atlas" becomes "hero.atlas". A dot before
// the last slash belongs to a folder, so "a.b/hero" becomes "a.b/hero.atlas".
std::u16string WithExtension(const std::u16string& file, const std::u16string& ext) {
  const size_t dot = file.rfind(u'.');
  const size_t slash = file.rfind(u'/');
  const bool has = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  return (has ? file.substr(0, dot) : file) + ext;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The whole text must be a decimal number: empty text, "12x" and values too large for a long long
// return false. `v` may have been written even then, so use it only after true.
bool ParseInt(std::u16string_view s, long long& v) {
  const std::string a = ToUtf8(s);
  if (a.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtoll(a.c_str(), &end, 10);
  return errno == 0 && end == a.c_str() + a.size();
}

// Empty text, trailing characters and results that are not finite give the fallback: "1e999" reads
// as infinity and is refused.
float ParseFloat(std::u16string_view s, float fallback) {
  const std::string a = ToUtf8(s);
  if (a.empty()) return fallback;
  char* end = nullptr;
  const double d = std::strtod(a.c_str(), &end);
  return end == a.c_str() + a.size() && std::isfinite(d) ? static_cast<float>(d) : fallback;
}

// A texture page; draw batches name it by its index in kinetra_rig::pages. `rgba` has four bytes a
// pixel and stays empty when the images are left to the caller.
struct Page {
  std::string file;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// The values stay as text, in the form "0:10,3:-5", and are parsed when the preset is applied.
struct Preset {
  std::string name;
  std::u16string values;
};

}  // namespace

// Keeps the Spine calls the evaluator makes, for games that drive their own
// Spine runtime, and passes them on to ours.
class TRecordingSpineRenderer : public TKinetraStateSpinePhysicsRenderer {
 public:
  // The owner is held by reference: the rig owns its objects and through them this renderer, so it
  // outlives it. The object index is stamped on each command recorded here.
  TRecordingSpineRenderer(kinetra_rig& owner, int object) : fOwner(owner), fObject(object) {}

  void SetAnimation(int trackindex, int usetrack, const std::u16string& basename, bool loop, bool addanim,
                    MixBlend trackmix, float duration, bool seekmode, float loopbegin, float loopend) override;
  void SetTrackBlendAlpha(int trackindex, int usetrack, float alpha1, float alpha2, float alpha3, float alpha4,
                          bool exists) override;
  void SetTrackSeekTime(int trackindex, int usetrack, float time1, float time2, float time3, float time4,
                        bool exists) override;
  void SetMixDuration(float duration) override;
  void SetSkin(const std::u16string& skinname) override;

 private:
  // The reference points into the rig's command list and is good only until the next command is
  // added, which may move the list.
  kinetra_spine_command& Add(int kind, int track, int count);
  void AddValues(int kind, int track, int count, float v1, float v2, float v3, float v4, bool exists);
  kinetra_rig& fOwner;
  int fObject;
};

// What the interface keeps for one object of the rig. The strings are UTF-8 copies whose pointers
// are handed to the caller, so they must not change while the rig is open. `spine` comes before
// `renderer` so that the renderer is destroyed first, while the skeleton it was given still
// exists.
struct TCapiObject {
  ObjectType type = anoAny;
  std::unique_ptr<TSpineObject> spine;
  std::unique_ptr<TKinetraStateRenderer> renderer;
  bool posed = false;  // the skeleton was posed once since it was loaded
  int imagePage = -1;  // null objects: their image
  std::string name, parentBone, skeleton, image;
  std::array<std::string, KINETRA_INPUT_PAIRS> inputNames;
};

// The handle itself. Opening fills the upper part; the lists further down are refilled by the
// calls and lent out by pointer. The rig comes before the state built on it, so the state is
// destroyed first.
struct kinetra_rig {
  // The last failure on this handle; a call that succeeds clears it.
  std::string error;
  // Where relative file names start; it is empty or ends with a slash, so names are simply
  // appended.
  std::u16string folder;
  kinetra_read_fn read = nullptr;
  kinetra_release_fn release = nullptr;
  void* user = nullptr;
  bool loadImages = true;

  std::unique_ptr<TKinetra> rig;
  std::unique_ptr<TKinetraState> state;
  std::vector<std::unique_ptr<TCapiObject>> objects;
  std::vector<Page> pages;
  std::vector<Preset> presets;
  std::vector<std::string> animationNames;
  std::string loadProblem;  // the first file that failed while a skeleton loaded
  // The files read so far while opening. A skeleton and its atlas are wanted more than once, and
  // this spares the caller's reader the repeats. Open empties it when the objects are loaded.
  std::map<std::u16string, std::vector<uint8_t>> readCache;

  // What the calls hand out; reused from call to call.
  std::unordered_set<std::string> strings;
  // The bytes of the last kinetra_save_state, kept here because the caller gets a pointer to them.
  std::vector<uint8_t> snapshot;
  std::vector<kinetra_object_state> states;
  std::vector<double> sortValues;
  // Object indexes from the first drawn to the last. `drawOrder` is the same list in the integer
  // type of the C interface.
  std::vector<int> order;
  bool sorted = false;  // order follows sortValues
  std::vector<int32_t> drawOrder;
  std::vector<kinetra_spine_command> commands;
  std::vector<kinetra_event> events;
  std::vector<kinetra_vertex> vertices;
  std::vector<int32_t> indices;
  std::vector<kinetra_draw_batch> batches;
  // Of the draw under way.
  int drawObject = 0;
  float drawWidth = 0, drawHeight = 0;

  // Gives text a pointer that lasts as long as the rig. The elements of an unordered_set do not
  // move when it grows, and equal texts share one entry, so a name repeated each frame is stored
  // once.
  const char* Intern(std::u16string_view text) { return strings.insert(ToUtf8(text)).first->c_str(); }

  // Turns a file name stored in the rig into a path to read. Relative names go below the folder,
  // and absolute ones without a drive letter stay as they are.
  std::u16string Resolve(const std::u16string& name) const {
    const std::u16string n = Normalize(name);
    if (!IsAbsolutePath(n)) return folder + n;
    const bool drive = n.size() >= 2 && n[1] == u':';
    // With a reader the disk cannot be probed, so of a drive path just the file name is kept:
    // "C:/work/hero.skel" becomes "hero.skel" below the folder.
    if (!drive || read) return drive ? folder + FileNameOf(n) : n;
    // A Windows path from the machine the rig was made on: the same file
    // below our folder, longest tail first.
    const TSplitPath p = SplitPath(n);
    // For the parts a, b and c this tries a/b/c, then b/c, then c, and takes the first that is a
    // file.
    for (size_t first = 0; first < p.parts.size(); ++first) {
      std::u16string tail;
      for (size_t i = first; i < p.parts.size(); ++i) tail += (i > first ? u"/" : u"") + p.parts[i];
      if (IsFile(ToUtf8(folder + tail))) return folder + tail;
    }
    // Nothing matched: the name goes back unchanged, so the error that follows shows the path the
    // rig holds.
    return n;
  }

  // The bytes of `path`, through the caller's reader when there is one.
  bool ReadBytes(const std::u16string& path, std::vector<uint8_t>& bytes, std::string& reason) {
    // Keyed by the exact path text, so two spellings of one file are read twice.
    if (auto it = readCache.find(path); it != readCache.end()) {
      bytes = it->second;
      return true;
    }
    const std::string native = ToUtf8(path);
    if (read) {
      const void* data = nullptr;
      size_t size = 0;
      // A result other than 0 means failure, and release is then not called. A null pointer is
      // accepted for an empty file only.
      if (read(user, native.c_str(), &data, &size) != 0 || (!data && size)) {
        reason = "not found";
        return false;
      }
      // Decided before copying but reported after the release below, so the caller gets its buffer
      // back even when the file is too large.
      const bool fits = size <= kMaxBytes;
      bytes.clear();
      if (fits && size) bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
      if (release) release(user, data);
      if (!fits) {
        reason = "larger than the library reads";
        return false;
      }
    } else if (const TFileResult r = ReadWholeFile(native, bytes); !r) {
      reason = r.reason;
      return false;
    }
    // Only successful reads are kept; a missing file is asked for again each time.
    readCache[path] = bytes;
    return true;
  }

  // The caller's reader has no question for existence, so this reads the whole file. The bytes
  // stay in the cache, and the real read that follows costs no second request.
  bool Exists(const std::u16string& path) {
    std::vector<uint8_t> bytes;
    std::string reason;
    return ReadBytes(path, bytes, reason);
  }

  // Adds a page and returns its index, or -1 with the reason in loadProblem. The first reason is
  // kept, since later failures often follow from it. A failed page is not added.
  int AddPage(const std::u16string& path) {
    Page page;
    page.file = ToUtf8(path);
    // Without images the page gets its file name alone; for a skeleton, the texture callback fills
    // in the size from the atlas.
    if (loadImages) {
      std::vector<uint8_t> bytes;
      std::string reason;
      if (!ReadBytes(path, bytes, reason)) {
        if (loadProblem.empty()) loadProblem = page.file + ": " + reason;
        return -1;
      }
      TARGB8888 image(true);
      if (!image.LoadFromStream(bytes, page.file) || image.Width() <= 0 || image.Height() <= 0) {
        if (loadProblem.empty()) loadProblem = page.file + ": not an image this library decodes";
        return -1;
      }
      page.width = image.Width();
      page.height = image.Height();
      page.rgba.resize(size_t(page.width) * size_t(page.height) * 4);
      uint8_t* out = page.rgba.data();
      const TALSGBitmap& b = *image.Bitmap();
      for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x, out += 4) {
          // The bitmap's pixel has alpha in the top byte, then red, green and blue, while the page
          // wants R, G, B, A in memory: 0x80FF4020 is written as FF, 40, 20, 80.
          const uint32_t c = b.Pixel(x, y);
          out[0] = uint8_t(c >> 16);
          out[1] = uint8_t(c >> 8);
          out[2] = uint8_t(c);
          out[3] = uint8_t(c >> 24);
        }
    }
    pages.push_back(std::move(page));
    return int(pages.size()) - 1;
  }

  void Open(TMemoryStream& ms, const std::string* presetBytes);
  void LoadSpine(TCapiObject& o, const TKinetraSpineObject& def);
  void LoadNull(TCapiObject& o, const TKinetraNullObject& def);
  void BindRenderers();
  void Restart();
  // Commands and events belong to one step. Clearing keeps the vectors' memory, so the next step
  // can fill them without allocating.
  void ClearFrame() {
    commands.clear();
    events.clear();
  }
  void FillStates();
  void OnPolygon(const Matrix4& matrix, const PolygonData& poly, int page, int alpha, uint32_t mul, uint32_t add,
                 int blend, bool premultiplied);
  void Draw(int width, int height);
};

// ---------------------------------------------------------------- recording

// Called for every blend and seek layer of every object each frame: built in
// place, no temporary.
kinetra_spine_command& TRecordingSpineRenderer::Add(int kind, int track, int count) {
  // The new entry starts zeroed, so fields that a kind of command does not use read as 0.
  kinetra_spine_command& c = fOwner.commands.emplace_back();
  c.object = fObject;
  c.kind = kind;
  c.track = track;
  c.track_count = count;
  // Commands without a name carry an empty string, so the caller need not test for NULL.
  c.name = "";
  return c;
}

void TRecordingSpineRenderer::SetAnimation(int trackindex, int usetrack, const std::u16string& basename, bool loop,
                                           bool addanim, MixBlend trackmix, float duration, bool seekmode,
                                           float loopbegin, float loopend) {
  kinetra_spine_command& c = Add(KINETRA_COMMAND_ANIMATION, trackindex, usetrack);
  // Interned because the caller reads the pointer after this call has returned and `basename` may
  // be gone.
  c.name = fOwner.Intern(basename);
  c.loop = loop;
  c.add = addanim;
  // The C interface knows two ways to mix; whatever is not anmAdd is reported as replace.
  c.mix_blend = trackmix == anmAdd ? KINETRA_MIX_ADD : KINETRA_MIX_REPLACE;
  c.seek_mode = seekmode;
  c.mix_duration = duration;
  c.loop_begin = loopbegin;
  c.loop_end = loopend;
  TKinetraStateSpinePhysicsRenderer::SetAnimation(trackindex, usetrack, basename, loop, addanim, trackmix, duration,
                                                  seekmode, loopbegin, loopend);
}

// A blend or seek command: the four directions' values, and whether any
// track had the layer.
void TRecordingSpineRenderer::AddValues(int kind, int track, int count, float v1, float v2, float v3, float v4,
                                        bool exists) {
  kinetra_spine_command& c = Add(kind, track, count);
  c.exists = exists;
  c.values[0] = v1;
  c.values[1] = v2;
  c.values[2] = v3;
  c.values[3] = v4;
}

void TRecordingSpineRenderer::SetTrackBlendAlpha(int trackindex, int usetrack, float alpha1, float alpha2,
                                                 float alpha3, float alpha4, bool exists) {
  AddValues(KINETRA_COMMAND_BLEND_ALPHA, trackindex, usetrack, alpha1, alpha2, alpha3, alpha4, exists);
  TKinetraStateSpinePhysicsRenderer::SetTrackBlendAlpha(trackindex, usetrack, alpha1, alpha2, alpha3, alpha4, exists);
}

void TRecordingSpineRenderer::SetTrackSeekTime(int trackindex, int usetrack, float time1, float time2, float time3,
                                               float time4, bool exists) {
  AddValues(KINETRA_COMMAND_SEEK_TIME, trackindex, usetrack, time1, time2, time3, time4, exists);
  TKinetraStateSpinePhysicsRenderer::SetTrackSeekTime(trackindex, usetrack, time1, time2, time3, time4, exists);
}

void TRecordingSpineRenderer::SetMixDuration(float duration) {
  // The duration travels in the first of the four values; track and count are 0, as it belongs to
  // no single track.
  Add(KINETRA_COMMAND_MIX_DURATION, 0, 0).values[0] = duration;
  TKinetraStateSpinePhysicsRenderer::SetMixDuration(duration);
}

void TRecordingSpineRenderer::SetSkin(const std::u16string& skinname) {
  Add(KINETRA_COMMAND_SKIN, 0, 0).name = fOwner.Intern(skinname);
  TKinetraStateSpinePhysicsRenderer::SetSkin(skinname);
}

// ---------------------------------------------------------------- opening

void kinetra_rig::LoadSpine(TCapiObject& o, const TKinetraSpineObject& def) {
  // The cast relies on Open having given each Spine object a renderer of this family before the
  // files are loaded.
  auto* r = static_cast<TKinetraStateSpineRenderer*>(o.renderer.get());
  const std::u16string path = Resolve(def.SpineFilename);
  const std::u16string dir = FolderOf(path), file = FileNameOf(path);
  const std::string shown = ToUtf8(path);
  // A Spine object that names no skeleton yet is a placeholder: it plays
  // (its Spine commands are still reported) and draws nothing.
  if (def.SpineFilename.empty()) return;
  // A name that ends in a slash leaves no file to load.
  if (file.empty()) Fail(KINETRA_ERROR_FILE, shown + ": not a skeleton file name");
  std::vector<uint8_t> bytes;
  std::string reason;
  // Read here first so that a missing skeleton is reported with its path and reason. The bytes
  // stay in readCache for the loader's own request.
  if (!ReadBytes(path, bytes, reason)) Fail(KINETRA_ERROR_FILE, shown + ": " + reason);
  const std::u16string atlasTxt = WithExtension(file, u".atlas.txt");
  // "hero.atlas.txt" wins over "hero.atlas" when both are there. If neither is, the error below
  // names the second.
  const std::u16string atlas = Exists(dir + atlasTxt) ? atlasTxt : WithExtension(file, u".atlas");
  if (!ReadBytes(dir + atlas, bytes, reason)) Fail(KINETRA_ERROR_FILE, ToUtf8(dir + atlas) + ": " + reason);

  o.spine = std::make_unique<TSpineObject>();
  // The loader's file access goes through ReadBytes too, so the caller's reader and the cache
  // serve it. A null stream tells it that the file could not be read.
  o.spine->OnLoad = [this](const std::u16string& name) -> std::unique_ptr<TMemoryStream> {
    std::vector<uint8_t> data;
    std::string why;
    if (!ReadBytes(name, data, why)) return nullptr;
    return std::make_unique<TMemoryStream>(std::move(data));
  };
  o.spine->OnCreateTexture = [this](kspine::AtlasPage* page, const std::u16string& filename) {
    // A callback cannot end the load itself: on failure AddPage leaves the reason in loadProblem,
    // which is checked after LoadFromFile.
    const int index = AddPage(Normalize(filename));
    if (index < 0) return;
    Page& p = pages[size_t(index)];
    // A decoded image decides the page's size; without one, the size written in the atlas is taken
    // over.
    if (loadImages) {
      page->width = p.width;
      page->height = p.height;
    } else {
      p.width = page->width;
      p.height = page->height;
    }
    // Stores the index plus one, so that page 0 is not a null pointer: page 0 is kept as 1 and
    // page 3 as 4. The draw callback subtracts the one again, and a polygon without a texture
    // comes out as page -1.
    page->rendererObject = reinterpret_cast<void*>(intptr_t(index) + 1);
  };
  o.spine->OnDrawPolygon = [this](const Matrix4& matrix, const PolygonData& poly, void*, void* texture, float,
                                  int alpha, int mulcolor, int addcolor, TSpineObject::BlendMode blend,
                                  TSpineObject::TextureFilter, bool premultiplyalpha) {
    // Blend modes other than the three tested below are drawn as normal.
    int b = KINETRA_BLEND_NORMAL;
    if (blend == TSpineObject::spBlnAdd) b = KINETRA_BLEND_ADDITIVE;
    else if (blend == TSpineObject::spBlnModulate) b = KINETRA_BLEND_MULTIPLY;
    else if (blend == TSpineObject::spBlnScreen) b = KINETRA_BLEND_SCREEN;
    OnPolygon(matrix, poly, int(reinterpret_cast<intptr_t>(texture)) - 1, alpha, uint32_t(mulcolor),
              uint32_t(addcolor), b, premultiplyalpha);
  };
  // Emptied so that what it holds afterwards comes from this skeleton's pages.
  loadProblem.clear();
  const bool loaded = o.spine->LoadFromFile(dir, atlas, file);
  // A load that failed reports the page's problem if there is one, since it says more than the
  // loader's general error.
  if (!loaded)
    Fail(KINETRA_ERROR_FORMAT, loadProblem.empty() ? shown + ": " + ToUtf8(o.spine->LastError()) : loadProblem);
  // The loader can succeed although a page is missing, so this is tested separately and reported
  // as a file error.
  if (!loadProblem.empty()) Fail(KINETRA_ERROR_FILE, loadProblem);
  o.spine->PreMultiplyAlpha = def.PreMultiplyAlpha;
  // The renderer gets the animation state and the skeleton before physics and the default skin are
  // set up on it.
  r->SetAnimationState(o.spine->Animation());
  r->SetSkeleton(o.spine->Skeleton());
  r->SetupPhysics(def.SettingField());
  r->SetSkin(def.DefaultSkin);
}

void kinetra_rig::LoadNull(TCapiObject& o, const TKinetraNullObject& def) {
  // No image is not an error: Draw then shows a plain quad of 100 by 100 units.
  if (def.ImageFilename.empty()) return;
  loadProblem.clear();
  const bool images = loadImages;
  loadImages = true;  // a null object's image is what it draws: always read
  o.imagePage = AddPage(Resolve(def.ImageFilename));
  // Put back at once, so skeletons loaded after this object still follow the caller's flag.
  loadImages = images;
  if (o.imagePage < 0) Fail(KINETRA_ERROR_FILE, loadProblem);
}

// Connects the state's inputs to the objects' renderers, matched by index. The state holds plain
// pointers, so this must run again whenever its inputs may have been rebuilt: after Rebuild and
// after a snapshot is loaded.
void kinetra_rig::BindRenderers() {
  const int n = std::min(state->InputCount(), int(objects.size()));
  for (int i = 0; i < n; ++i) {
    TKinetraStateInput* input = state->Input(i);
    input->Renderer = objects[size_t(i)]->renderer.get();
    input->SetValueCount(TKinetraState::kInputSlots);
  }
}

// The editor's start from the top with no track: skeletons back to their
// setup pose, two warm-up seconds for inputs and springs, springs at rest.
void kinetra_rig::Restart() {
  state->ClearTracks();
  for (auto& o : objects)
    if (o->spine && o->spine->Animation()) {
      o->spine->ClearAnimation();
      o->renderer->Update(10, -1);
    }
  for (int i = 0; i < 2; ++i) state->Update(1.0);
  state->Update(0);
  state->AppeasePhysics();
}

// Builds everything from the rig's bytes: the objects and their renderers, then their files, then
// the state that drives them, then the presets. A failure is thrown at any point, and OpenWith
// then discards the half-built rig.
void kinetra_rig::Open(TMemoryStream& ms, const std::string* presetBytes) {
  static std::once_flag runtime;
  // The Spine runtime is set up once per process, even when several threads open rigs at the same
  // time.
  std::call_once(runtime, [] { TSpineObject::ImplementRuntime(); });
  rig = std::make_unique<TKinetra>();
  ms.Seek(0);
  if (!rig->LoadFromBinary(ms, false)) {
    const std::string why = ToUtf8(rig->LastError());
    Fail(KINETRA_ERROR_FORMAT, why.empty() ? "not a rig file, or a damaged one" : "not a rig file: " + why);
  }
  for (int i = 0; i < rig->AnimationCount(); ++i) animationNames.push_back(ToUtf8(rig->Animation(i).Name));
  // All objects get their renderers in this first pass; files are read in a second one, when the
  // list is complete.
  for (int i = 0; i < rig->ObjectCount(); ++i) {
    TKinetraObject& def = rig->Object(i);
    auto o = std::make_unique<TCapiObject>();
    o->type = def.GetObjectType();
    o->name = ToUtf8(def.Name);
    o->parentBone = ToUtf8(def.ParentBoneName);
    if (o->type == anoSpine) {
      // The index goes into the `object` field of each command, so it must be the object's place
      // in the rig.
      o->renderer = std::make_unique<TRecordingSpineRenderer>(*this, i);
      o->skeleton = ToUtf8(static_cast<TKinetraSpineObject&>(def).SpineFilename);
    } else if (o->type == anoNull) {
      o->renderer = std::make_unique<TKinetraStateNullRenderer>();
      o->image = ToUtf8(static_cast<TKinetraNullObject&>(def).ImageFilename);
    } else {
      o->renderer = std::make_unique<TKinetraStateAnyRenderer>(o->type);
    }
    objects.push_back(std::move(o));
  }
  for (int i = 0; i < rig->ObjectCount(); ++i) {
    TKinetraObject& def = rig->Object(i);
    TCapiObject& o = *objects[size_t(i)];
    try {
      if (o.type == anoSpine) LoadSpine(o, static_cast<TKinetraSpineObject&>(def));
      if (o.type == anoNull) LoadNull(o, static_cast<TKinetraNullObject&>(def));
    } catch (Failure& f) {
      // The exception is caught by reference and thrown on, so the added object name reaches the
      // caller with the original status.
      f.message = "object " + o.name + ": " + f.message;
      throw;
    }
  }
  // The loaders are done with the files, so their bytes need not take up memory while the rig is
  // open.
  readCache.clear();
  state = std::make_unique<TKinetraState>(rig.get());
  // Runs inside the state's update. It turns the state's pointers into indexes a C caller can use,
  // with -1 where no match is found, and interns the texts so that they outlast the callback.
  state->SetOnEvent([this](TKinetraState& s, const TKinetraStateEventData& d) {
    kinetra_event e{};
    e.object = -1;
    for (int i = 0; i < s.InputCount(); ++i)
      if (s.Input(i) == d.Input) e.object = i;
    e.track = -1;
    for (int i = 0; i < s.TrackCount(); ++i)
      if (s.Track(i) == d.Track) e.track = i;
    e.ignition = d.Ignition;
    e.id = Intern(d.Id);
    e.strings[0] = Intern(d.Strings[0]);
    e.strings[1] = Intern(d.Strings[1]);
    e.floats[0] = d.Floats[0];
    e.floats[1] = d.Floats[1];
    events.push_back(e);
  });
  // Rebuild comes first, since BindRenderers works through the state's inputs.
  state->Rebuild();
  BindRenderers();
  for (int i = 0; i < int(objects.size()) && i < state->InputCount(); ++i) {
    const TKinetraStateInput& in = *state->Input(i);
    for (int k = 0; k < KINETRA_INPUT_PAIRS; ++k) objects[size_t(i)]->inputNames[size_t(k)] = ToUtf8(in.ValueNames[size_t(2 * k)]);
  }
  state->AppeasePhysics();

  if (presetBytes) {
    TStringList lines;
    if (!LoadTextStream(lines, *presetBytes, u"presets"))
      Fail(KINETRA_ERROR_FORMAT, "the presets cannot be decoded");
    for (const auto& line : lines) {
      if (line.empty()) continue;
      // Split at the first "=": "Smile=0:10,1:5" is the preset Smile with the values "0:10,1:5". A
      // line without one becomes a preset with no values.
      const size_t eq = line.find(u'=');
      presets.push_back({ToUtf8(line.substr(0, eq)), eq == std::u16string::npos ? u"" : line.substr(eq + 1)});
    }
  }
  Restart();
  // Drops the commands and events of loading and warming up, so a new handle starts with empty
  // lists.
  ClearFrame();
  // The states and the draw order can be read before the first update.
  FillStates();
}

// ---------------------------------------------------------------- results

void kinetra_rig::FillStates() {
  const int n = int(objects.size());
  states.resize(size_t(n));
  sortValues.resize(size_t(n));
  order.resize(size_t(n));
  drawOrder.resize(size_t(n));
  // `sorted` matters on the first call: the fresh sort values are all 0 and could equal the real
  // priorities while `order` was never computed.
  bool same = sorted;
  for (int i = 0; i < n; ++i) {
    const double v = objects[size_t(i)]->renderer->GetPrioritySortValue();
    same = same && v == sortValues[size_t(i)];
    sortValues[size_t(i)] = v;
  }
  // The sort is quadratic (it keeps equal priorities in rig order) and the
  // priorities rarely change from frame to frame.
  if (!same) TKinetraMisc::GetSortedIndexes(order, true, n, sortValues);
  sorted = true;
  for (int k = 0; k < n; ++k) {
    drawOrder[size_t(k)] = order[size_t(k)];
    // The inverse of `order`: with {2, 0, 1}, object 2 gets draw_order 0, object 0 gets 1 and
    // object 1 gets 2.
    states[size_t(order[size_t(k)])].draw_order = k;
  }
  for (int i = 0; i < n; ++i) {
    const TKinetraStateRenderer& r = *objects[size_t(i)]->renderer;
    kinetra_object_state& s = states[size_t(i)];
    CopyMatrix(r.TransMatrix, s.matrix);
    CopyMatrix(r.CameraMatrix, s.camera);
    s.color[0] = r.TransColor.r;
    s.color[1] = r.TransColor.g;
    s.color[2] = r.TransColor.b;
    s.color[3] = r.TransColor.a;
    s.tint[0] = r.TintColor.r;
    s.tint[1] = r.TintColor.g;
    s.tint[2] = r.TintColor.b;
    s.priority = r.DrawPriorityDesign;
    s.z = r.DrawPriorityZ;
    s.enabled = r.RendererInheritedEnable;
    s.visible = r.RendererInheritedVisible;
  }
}

// Appends one polygon to the draw list: a batch when the drawing state changes, the projected
// vertices, then the indices. Both the Spine draw callback and the null objects end here.
void kinetra_rig::OnPolygon(const Matrix4& m, const PolygonData& poly, int page, int alpha, uint32_t mul,
                            uint32_t add, int blend, bool premultiplied) {
  // Only triangles and quads fit the index table below, and a polygon without alpha would show
  // nothing.
  if ((poly.Point != 3 && poly.Point != 4) || alpha <= 0) return;
  const float tint[3] = {float((add >> 16) & 255) / 255, float((add >> 8) & 255) / 255, float(add & 255) / 255};
  // Joins the polygon to the last batch only. Looking further back for a match would change the
  // order in which things are drawn.
  if (batches.empty() || batches.back().object != drawObject || batches.back().page != page ||
      batches.back().blend != blend || batches.back().premultiplied != int32_t(premultiplied) ||
      std::memcmp(batches.back().tint, tint, sizeof tint) != 0) {
    kinetra_draw_batch b{};
    b.object = drawObject;
    b.page = page;
    b.blend = blend;
    b.premultiplied = premultiplied;
    std::memcpy(b.tint, tint, sizeof tint);
    b.first_index = int32_t(indices.size());
    batches.push_back(b);
  }
  // Indices count from the start of the whole vertex list, not from the batch.
  const int32_t base = int32_t(vertices.size());
  for (int i = 0; i < poly.Point; ++i) {
    const Vector3& p = poly.V[i];
    // The point is a row vector, so the matrix keeps its translation in the fourth row: _41, _42
    // and _43.
    const float x = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
    const float y = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
    // Depth is held at 50 or more, which keeps points at or behind the eye from dividing by zero
    // or flipping over.
    const float z = std::max(p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43, 50.0f);
    // The export's projection: 1000 units in front of the eye, one unit is one pixel.
    kinetra_vertex v;
    // On a canvas 800 wide, x = 100 lands at 500 when z is 1000 and at 450 when z is 2000.
    v.x = drawWidth / 2 + x * 1000 / z;
    // Subtracted because y points up in the rig and down on the canvas.
    v.y = drawHeight / 2 - y * 1000 / z;
    v.r = uint8_t(mul >> 16);
    v.g = uint8_t(mul >> 8);
    v.b = uint8_t(mul);
    v.a = uint8_t(std::min(alpha, 255));
    v.u = poly.UV[i].u;
    v.v = poly.UV[i].v;
    vertices.push_back(v);
  }
  static const int32_t kTri[6] = {0, 1, 2, 2, 3, 0};
  // A triangle takes the first three entries, a quad all six: with base 8 these are 8, 9, 10, 10,
  // 11, 8.
  for (int k = 0; k < (poly.Point == 4 ? 6 : 3); ++k) indices.push_back(base + kTri[k]);
  // The last batch reaches to the end of the index list, so its count follows from where it began.
  batches.back().index_count = int32_t(indices.size()) - batches.back().first_index;
}

// Builds the draw list for one canvas size from the current state, without moving time on.
void kinetra_rig::Draw(int width, int height) {
  vertices.clear();
  indices.clear();
  batches.clear();
  drawWidth = float(width);
  drawHeight = float(height);
  // Taken afresh, since calls such as kinetra_settle_physics change the state without refilling
  // the lists.
  FillStates();
  Matrix4 frame = TKinetraMisc::IdentityMatrix;
  // Moves the middle of the rig's box to the origin, and the next move puts it 1000 in front of
  // the eye. With offset 0 and size 800 x 600 x 0, the point (400, 300, 0) becomes (0, 0, 1000)
  // and is drawn in the middle of the canvas at scale 1.
  TKinetraMisc::m4PushMove(frame, -rig->Offset.x - rig->Size.x / 2, -rig->Offset.y - rig->Size.y / 2,
                           -rig->Offset.z - rig->Size.z / 2);
  TKinetraMisc::m4PushMove(frame, 0, 0, 1000);
  for (int i : order) {
    TCapiObject& o = *objects[size_t(i)];
    TKinetraStateRenderer& r = *o.renderer;
    if (!r.RendererInheritedEnable || !r.RendererInheritedVisible) continue;
    // Read by OnPolygon, which the skeleton's drawing reaches through a callback that carries no
    // object index.
    drawObject = i;
    // The object's own matrix is applied first, then the camera's, then the move in front of the
    // eye.
    Matrix4 m = r.TransMatrix;
    TKinetraMisc::m43PushMatrix(m, r.CameraMatrix);
    m = MatrixProduct(m, frame);
    const int alpha = 255 * TKinetraMisc::ColorByte(r.TransColor.a) / 255;
    if (o.spine) {
      // Poses the skeleton with a step of zero seconds before its first drawing; later draws rely
      // on the updates.
      if (!o.posed) {
        o.spine->UpdateSec(0, false);
        o.spine->Apply();
        r.Update(0, 0);
        o.posed = true;
      }
      o.spine->Draw3D(this, m, 1.0f, 0, alpha, int(Rgb(r.TransColor)), int(Rgb(r.TintColor)),
                      TSpineObject::spBlnPass, TSpineObject::spTexPass);
    } else if (o.type == anoNull) {
      const Page* img = o.imagePage >= 0 ? &pages[size_t(o.imagePage)] : nullptr;
      // Half the image's size, so the quad is centred on the object: an image of 200 x 80 reaches
      // 100 to each side and 40 up and down.
      const float w = img ? img->width / 2.0f : 50.0f, h = img ? img->height / 2.0f : 50.0f;
      PolygonData p;
      // Top left first, then clockwise with y up, matching the texture coordinates below, where
      // (0, 0) is the image's top left.
      const float corners[4][2] = {{-w, h}, {w, h}, {w, -h}, {-w, -h}};
      const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int k = 0; k < 4; ++k) {
        p.V[k] = Vector3{corners[k][0], corners[k][1], 0};
        p.UV[k].u = uv[k][0];
        p.UV[k].v = uv[k][1];
      }
      p.Point = 4;
      OnPolygon(m, p, o.imagePage, alpha, Rgb(r.TransColor), 0, KINETRA_BLEND_NORMAL, false);
    }
  }
}

// ---------------------------------------------------------------- the boundary

namespace {

// Stores the message and returns the status. Copying the text can itself run out of memory; that
// is swallowed, so the caller still gets the right status, perhaps with an older message.
kinetra_status Report(kinetra_rig* rig, kinetra_status status, const std::string& message) {
  try {
    (rig ? rig->error : gThreadError) = message;
  } catch (...) {
  }
  return status;
}

// Runs `body` and turns whatever it throws into a status. The handlers go from specific to
// general: std::bad_alloc is a std::exception and would otherwise be reported as an internal
// error. Success clears the earlier message.
template <class F>
kinetra_status Guarded(kinetra_rig* rig, F&& body) {
  try {
    body();
    if (rig) rig->error.clear(); else gThreadError.clear();
    return KINETRA_OK;
  } catch (const Failure& f) {
    return Report(rig, f.status, f.message);
  } catch (const std::bad_alloc&) {
    return Report(rig, KINETRA_ERROR_MEMORY, "out of memory");
  } catch (const EKinetraError& e) {
    return Report(rig, KINETRA_ERROR_INTERNAL, ToUtf8(e.Message()));
  } catch (const std::exception& e) {
    return Report(rig, KINETRA_ERROR_INTERNAL, e.what());
  } catch (...) {
    return Report(rig, KINETRA_ERROR_INTERNAL, "unknown failure");
  }
}

// Compares the pointer's value with the open handles and does not look through it, so a stale
// pointer can be asked about.
bool IsOpen(const kinetra_rig* rig) {
  if (!rig) return false;
  std::lock_guard lock(gHandlesLock);
  return Handles().count(rig) != 0;
}

// Runs `body` on an open rig; anything else is a handle error kept for the thread.
template <class F>
kinetra_status OnRig(kinetra_rig* rig, F&& body) {
  if (!IsOpen(rig))
    return Report(nullptr, rig ? KINETRA_ERROR_HANDLE : KINETRA_ERROR_ARGUMENT,
                  rig ? "not an open rig handle" : "the rig handle is NULL");
  // From here on failures are kept on the handle itself, where kinetra_last_error finds them.
  return Guarded(rig, [&] { body(*rig); });
}

template <class T>
void NotNull(const T* p, const char* what) {
  if (!p) Fail(KINETRA_ERROR_ARGUMENT, std::string(what) + " is NULL");
}

// Lends the caller one of the rig's lists, as it stands until the next call on the rig.
template <class T>
kinetra_status OnRigList(kinetra_rig* rig, std::vector<T> kinetra_rig::*list, const T** items, const char* what,
                         int32_t* count) {
  return OnRig(rig, [&](kinetra_rig& r) {
    NotNull(items, what);
    NotNull(count, "count");
    *items = (r.*list).data();
    *count = int32_t((r.*list).size());
  });
}

// Accepts 0 to count - 1: with a count of 4, the value 4 fails with "is out of range (0 to 3)".
void InRange(long long v, long long count, const char* what) {
  if (v < 0 || v >= count)
    Fail(KINETRA_ERROR_RANGE, std::string(what) + " " + std::to_string(v) + " is out of range (0 to " +
                                  std::to_string(count - 1) + ")");
}

// How many entries one of the rig's lists has.
template <class T>
kinetra_status OnRigCount(kinetra_rig* rig, std::vector<T> kinetra_rig::*list, int32_t* count) {
  return OnRig(rig, [&](kinetra_rig& r) {
    NotNull(count, "count");
    *count = int32_t((r.*list).size());
  });
}

// The name (`of` an entry) of entry `index` of one of the rig's lists.
template <class T, class Of>
kinetra_status OnRigName(kinetra_rig* rig, std::vector<T> kinetra_rig::*list, const char* what, int32_t index,
                         const char** name, Of of) {
  return OnRig(rig, [&](kinetra_rig& r) {
    NotNull(name, "name");
    InRange(index, int((r.*list).size()), what);
    *name = of((r.*list)[size_t(index)]);
  });
}

// Both bounds are included. The test is negated because a NaN fails each comparison and so is
// refused as well.
void Finite(double v, double low, double high, const char* what) {
  if (!(v >= low && v <= high)) Fail(KINETRA_ERROR_ARGUMENT, std::string(what) + " is out of range or not a number");
}

TCapiObject& ObjectAt(kinetra_rig& r, int32_t object) {
  InRange(object, int(r.objects.size()), "object");
  return *r.objects[size_t(object)];
}

// Checks the object and the pair and returns the object's input. A pair p uses two value slots, 2p
// for x and 2p + 1 for y, so the callers can index without checking again.
TKinetraStateInput& InputAt(kinetra_rig& r, int32_t object, int32_t pair) {
  ObjectAt(r, object);
  InRange(pair, KINETRA_INPUT_PAIRS, "input pair");
  TKinetraStateInput* in = r.state->Input(object);
  Require(in && in->ValueCount() >= 2 * KINETRA_INPUT_PAIRS, KINETRA_ERROR_INTERNAL, "the object has no inputs");
  return *in;
}

// A glide above 0 eases to the new value over that many seconds; 0 or less sets it with no
// duration. Pair 3 writes slots 6 and 7.
void SetPair(TKinetraStateInput& in, int pair, float x, float y, float glide) {
  const bool ease = glide > 0;
  const EasingMode mode = ease ? TKinetraMisc::aneQuadInOut : TKinetraMisc::aneLinear;
  in.SetValue(2 * pair, mode, x, ease ? glide : 0, 1);
  in.SetValue(2 * pair + 1, mode, y, ease ? glide : 0, 1);
}

// The common end of both open calls. The rig is owned by a unique_ptr until it is complete, so a
// failure frees it and `*out` keeps the null the caller put there.
kinetra_status OpenWith(std::vector<uint8_t> bytes, const std::string* presets, std::u16string folder,
                        const kinetra_open_options* options, kinetra_rig** out) {
  return Guarded(nullptr, [&] {
    if (options) {
      // The least size covers two 32-bit fields and one pointer. The upper limit below catches a
      // struct_size that was never set.
      Require(options->struct_size >= sizeof(uint32_t) * 2 + sizeof(void*), KINETRA_ERROR_ARGUMENT,
              "options.struct_size is too small");
      Require(options->struct_size <= 4096, KINETRA_ERROR_ARGUMENT, "options.struct_size is not a size");
    }
    auto rig = std::make_unique<kinetra_rig>();
    if (options) {
      if (options->folder) {
        // A folder in the options replaces the one derived from the rig's path, and gets the
        // closing slash that Resolve counts on.
        folder = Normalize(FromUtf8(options->folder));
        if (!folder.empty() && folder.back() != u'/') folder += u'/';
      }
      const size_t size = options->struct_size;
      // True when the caller's struct reaches past the pointer field at this offset. Fields beyond
      // struct_size are not read and keep their defaults, so callers built with a shorter struct
      // still work.
      auto has = [&](size_t offset) { return size >= offset + sizeof(void*); };
      if (has(offsetof(kinetra_open_options, read))) rig->read = options->read;
      if (has(offsetof(kinetra_open_options, release))) rig->release = options->release;
      if (has(offsetof(kinetra_open_options, user))) rig->user = options->user;
      rig->loadImages = (options->flags & KINETRA_OPEN_NO_IMAGES) == 0;
    }
    rig->folder = std::move(folder);
    TMemoryStream ms(std::move(bytes));
    // Loading happens outside the handle lock, so a slow open does not hold up calls on other
    // rigs. The handle is entered in the set only once it is complete.
    rig->Open(ms, presets);
    {
      std::lock_guard lock(gHandlesLock);
      Handles().insert(rig.get());
    }
    *out = rig.release();
  });
}

}  // namespace

extern "C" {

uint32_t kinetra_version(void) {
  // Packed so that versions compare as numbers: 1.2.3 gives 0x010203, which is 66051.
  return uint32_t(KINETRA_VERSION_MAJOR) << 16 | uint32_t(KINETRA_VERSION_MINOR) << 8 | KINETRA_VERSION_PATCH;
}

const char* kinetra_version_string(void) { return kVersionString; }

int32_t kinetra_rig_format_version(void) { return TKinetra::kFileVersion; }

kinetra_status kinetra_open_file(const char* path, const kinetra_open_options* options, kinetra_rig** rig) {
  // Cleared first, so the caller holds NULL after a failure and not an old pointer.
  if (rig) *rig = nullptr;
  if (!path || !rig) return Report(nullptr, KINETRA_ERROR_ARGUMENT, path ? "rig is NULL" : "path is NULL");
  std::vector<uint8_t> bytes;
  std::string presets;
  std::u16string folder;
  const kinetra_status s = Guarded(nullptr, [&] {
    TReadOptions ro;
    ro.magic = TKinetra::kFileMagic;
    if (const TFileResult r = ReadWholeFile(path, bytes, ro); !r) Fail(KINETRA_ERROR_FILE, r.Message());
    std::string text;
    // Presets lie beside the rig, "hero.kinetra.preset.txt" for "hero.kinetra". They are optional:
    // a failed read leaves them empty and is not reported.
    if (ReadWholeFile(std::string(path) + ".preset.txt", text)) presets = std::move(text);
    folder = FolderOf(Normalize(FromUtf8(path)));
  });
  if (s != KINETRA_OK) return s;
  const kinetra_status o = OpenWith(std::move(bytes), presets.empty() ? nullptr : &presets, folder, options, rig);
  // Puts the path before the message. An out-of-memory message is left as it is, since joining the
  // strings would need memory too.
  if (o != KINETRA_OK && o != KINETRA_ERROR_MEMORY) gThreadError = std::string(path) + ": " + gThreadError;
  return o;
}

kinetra_status kinetra_open_memory(const void* data, size_t size, const char* presets,
                                   const kinetra_open_options* options, kinetra_rig** rig) {
  if (rig) *rig = nullptr;
  if (!rig || (!data && size)) return Report(nullptr, KINETRA_ERROR_ARGUMENT, rig ? "data is NULL" : "rig is NULL");
  // Checked before the bytes are copied, so an absurd size does not lead to a huge allocation.
  if (size > kMaxBytes) return Report(nullptr, KINETRA_ERROR_ARGUMENT, "size is larger than a rig can be");
  std::vector<uint8_t> bytes;
  std::string text;
  // Copying can run out of memory, so it runs guarded like the rest.
  const kinetra_status s = Guarded(nullptr, [&] {
    if (size) bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    // UTF-8 by contract; without its mark the text reader would take the
    // bytes for the editor's old code page.
    if (presets) text = std::string("\xEF\xBB\xBF") + presets;
  });
  if (s != KINETRA_OK) return s;
  // Bytes in memory have no folder: relative file names are used as they stand unless the options
  // name one.
  return OpenWith(std::move(bytes), presets ? &text : nullptr, u"", options, rig);
}

// Closing NULL does nothing and succeeds. The handle leaves the set before it is deleted, so a
// second close of the same pointer is reported as an error. Pointers the rig handed out end here.
kinetra_status kinetra_close(kinetra_rig* rig) {
  if (!rig) return KINETRA_OK;
  {
    std::lock_guard lock(gHandlesLock);
    if (!Handles().erase(rig)) return Report(nullptr, KINETRA_ERROR_HANDLE, "not an open rig handle");
  }
  delete rig;
  return KINETRA_OK;
}

// With a handle that is not open, or NULL, this gives the thread's message, which is where a
// failed open leaves its reason. The text belongs to the library and changes with later calls.
const char* kinetra_last_error(const kinetra_rig* rig) {
  return IsOpen(rig) ? rig->error.c_str() : gThreadError.c_str();
}

kinetra_status kinetra_animation_count(kinetra_rig* rig, int32_t* count) {
  return OnRigCount(rig, &kinetra_rig::animationNames, count);
}

kinetra_status kinetra_animation_name(kinetra_rig* rig, int32_t index, const char** name) {
  return OnRigName(rig, &kinetra_rig::animationNames, "animation", index, name,
                   [](const std::string& n) { return n.c_str(); });
}

// The name must match exactly, case included; among equal names the first one is found.
kinetra_status kinetra_find_animation(kinetra_rig* rig, const char* name, int32_t* index) {
  return OnRig(rig, [&](kinetra_rig& r) {
    NotNull(name, "name");
    NotNull(index, "index");
    const auto it = std::find(r.animationNames.begin(), r.animationNames.end(), name);
    if (it == r.animationNames.end()) Fail(KINETRA_ERROR_RANGE, std::string("no animation ") + name);
    *index = int32_t(it - r.animationNames.begin());
  });
}

kinetra_status kinetra_object_count(kinetra_rig* rig, int32_t* count) {
  return OnRigCount(rig, &kinetra_rig::objects, count);
}

// The strings point into the object's own copies and stay valid until the rig is closed.
kinetra_status kinetra_object_info_get(kinetra_rig* rig, int32_t object, kinetra_object_info* info) {
  return OnRig(rig, [&](kinetra_rig& r) {
    NotNull(info, "info");
    const TCapiObject& o = ObjectAt(r, object);
    info->name = o.name.c_str();
    info->type = o.type == anoSpine ? KINETRA_OBJECT_SPINE
                 : o.type == anoNull ? KINETRA_OBJECT_NULL
                 : o.type == anoCamera ? KINETRA_OBJECT_CAMERA
                                       : KINETRA_OBJECT_OTHER;
    const int parent = r.rig->Object(object).ParentObjectIndex;
    // A parent outside the list, or an object named as its own parent, is reported as -1, so the
    // caller can follow parents without checking the index.
    info->parent = parent >= 0 && parent < int(r.objects.size()) && parent != object ? parent : -1;
    info->parent_bone = o.parentBone.c_str();
    info->skeleton = o.skeleton.c_str();
    info->image = o.image.c_str();
  });
}

// Unlike the search for animations this ignores case. The first match wins.
kinetra_status kinetra_find_object(kinetra_rig* rig, const char* name, int32_t* index) {
  return OnRig(rig, [&](kinetra_rig& r) {
    NotNull(name, "name");
    NotNull(index, "index");
    const std::u16string n = FromUtf8(name);
    for (int i = 0; i < r.rig->ObjectCount(); ++i)
      if (SameTextIgnoreCase(r.rig->Object(i).Name, n)) {
        *index = i;
        return;
      }
    Fail(KINETRA_ERROR_RANGE, std::string("no object ") + name);
  });
}

kinetra_status kinetra_input_info_get(kinetra_rig* rig, int32_t object, int32_t pair, kinetra_input_info* info) {
  return OnRig(rig, [&](kinetra_rig& r) {
    NotNull(info, "info");
    const TKinetraStateInput& in = InputAt(r, object, pair);
    info->name = r.objects[size_t(object)]->inputNames[size_t(pair)].c_str();
    info->default_x = in.DefaultValues[size_t(2 * pair)];
    info->default_y = in.DefaultValues[size_t(2 * pair + 1)];
    // One scale is reported for both axes, taken from the pair's x slot.
    info->scale = in.DefaultScales[size_t(2 * pair)];
  });
}

kinetra_status kinetra_preset_count(kinetra_rig* rig, int32_t* count) {
  return OnRigCount(rig, &kinetra_rig::presets, count);
}

kinetra_status kinetra_preset_name(kinetra_rig* rig, int32_t index, const char** name) {
  return OnRigName(rig, &kinetra_rig::presets, "preset", index, name, [](const Preset& p) { return p.name.c_str(); });
}

// Each of the three pointers may be NULL when that value is not wanted. The sides are whole
// numbers between 8 and 4096.
kinetra_status kinetra_canvas(kinetra_rig* rig, int32_t* width, int32_t* height, int32_t* framerate) {
  return OnRig(rig, [&](kinetra_rig& r) {
    if (width) *width = CanvasSide(r.rig->Size.x);
    if (height) *height = CanvasSide(r.rig->Size.y);
    if (framerate) *framerate = r.rig->Framerate();
  });
}

// Starts an animation on a track, faded in when fade_seconds is above 0 and at once otherwise.
kinetra_status kinetra_track_enter(kinetra_rig* rig, int32_t track, const char* animation, float fade_seconds) {
  return OnRig(rig, [&](kinetra_rig& r) {
    NotNull(animation, "animation");
    InRange(track, KINETRA_TRACKS, "track");
    // Negative times pass and mean no fade; the check is there to refuse NaN and times above an
    // hour.
    Finite(fade_seconds, -1e9, 3600, "fade_seconds");
    const std::u16string name = FromUtf8(animation);
    Require(r.rig->Search(name) >= 0, KINETRA_ERROR_RANGE, "no such animation");
    TKinetraStateTrack* t = fade_seconds > 0
                                ? r.state->EntryTrackFade(track, name, fade_seconds, TKinetraMisc::aneQuadInOut, 1)
                                : r.state->EntryTrack(track, name, true);
    Require(t != nullptr, KINETRA_ERROR_INTERNAL, "the track could not be entered");
    // The track is made to run whatever flags it carries, for example a pause set through
    // kinetra_track_set_speed.
    t->Pause = false;
    t->Enable = true;
  });
}

kinetra_status kinetra_track_clear(kinetra_rig* rig, int32_t track, float fade_seconds) {
  return OnRig(rig, [&](kinetra_rig& r) {
    InRange(track, KINETRA_TRACKS, "track");
    Finite(fade_seconds, -1e9, 3600, "fade_seconds");
    if (fade_seconds > 0)
      r.state->ClearTrackFade(track, TKinetraMisc::aneQuadInOut, fade_seconds, 1);
    else
      r.state->ClearTrack(track);
  });
}

// Works on a track that is playing; an empty one is an error. Speeds below 0 are accepted.
kinetra_status kinetra_track_set_speed(kinetra_rig* rig, int32_t track, double speed, int paused) {
  return OnRig(rig, [&](kinetra_rig& r) {
    InRange(track, KINETRA_TRACKS, "track");
    Finite(speed, -65535, 65535, "speed");
    TKinetraStateTrack* t = r.state->Track(track);
    Require(t != nullptr, KINETRA_ERROR_RANGE, "nothing plays on that track");
    t->PlaySpeed = speed;
    t->Pause = paused != 0;
  });
}

kinetra_status kinetra_track_state(kinetra_rig* rig, int32_t track, int* playing, double* seconds) {
  return OnRig(rig, [&](kinetra_rig& r) {
    InRange(track, KINETRA_TRACKS, "track");
    const TKinetraStateTrack* t = r.state->Track(track);
    if (playing) *playing = t != nullptr;
    // The position is kept in frames: 90 frames at 30 a second are 3 seconds. A frame rate below 1
    // counts as 1, which avoids a division by zero, and an empty track reports 0.
    if (seconds) *seconds = t && t->PlayFrame > 0 ? t->PlayFrame / std::max(r.rig->Framerate(), 1) : 0.0;
  });
}

// Sets the x and y of one input pair, at once or as a glide. The limits of 65535 either way also
// refuse NaN.
kinetra_status kinetra_set_input(kinetra_rig* rig, int32_t object, int32_t pair, float x, float y,
                                 float glide_seconds) {
  return OnRig(rig, [&](kinetra_rig& r) {
    Finite(x, -65535, 65535, "x");
    Finite(y, -65535, 65535, "y");
    Finite(glide_seconds, -1e9, 3600, "glide_seconds");
    SetPair(InputAt(r, object, pair), pair, x, y, glide_seconds);
  });
}

kinetra_status kinetra_get_input(kinetra_rig* rig, int32_t object, int32_t pair, float* x, float* y) {
  return OnRig(rig, [&](kinetra_rig& r) {
    const TKinetraStateInput& in = InputAt(r, object, pair);
    if (x) *x = in.GetValue(2 * pair);
    if (y) *y = in.GetValue(2 * pair + 1);
  });
}

// Applies a preset's values to all input pairs of one object, with the same glide for each.
kinetra_status kinetra_apply_preset(kinetra_rig* rig, int32_t preset, int32_t object, float glide_seconds) {
  return OnRig(rig, [&](kinetra_rig& r) {
    InRange(preset, int(r.presets.size()), "preset");
    Finite(glide_seconds, -1e9, 3600, "glide_seconds");
    // Pair 0 is asked for only to check the object; the input returned holds the slots of all
    // pairs.
    TKinetraStateInput& in = InputAt(r, object, 0);
    std::array<float, 2 * KINETRA_INPUT_PAIRS> values;
    // Starts from the values last set, so slots the preset does not mention keep theirs.
    for (int k = 0; k < 2 * KINETRA_INPUT_PAIRS; ++k) values[size_t(k)] = in.Values[size_t(k)].SetValue;
    for (const auto& item : TKinetraMisc::DivideString(u",", r.presets[size_t(preset)].values)) {
      const size_t colon = item.find(u':');
      long long k;
      // An entry without a colon, or whose slot number is not a whole number, is skipped and the
      // rest still apply.
      if (colon == std::u16string::npos || colon < 1 || !ParseInt(item.substr(0, colon), k)) continue;
      // A slot number outside the list is moved to the nearest slot rather than refused.
      k = std::clamp<long long>(k, 0, 2 * KINETRA_INPUT_PAIRS - 1);
      const float scale = std::clamp(in.DefaultScales[size_t(k)], 1.0f, 65535.0f);
      // Limited to the slot's scale, which counts as at least 1: with a scale of 100, "0:250" sets
      // 100. A value that is not a number sets 0.
      values[size_t(k)] = std::clamp(ParseFloat(item.substr(colon + 1), 0), -scale, scale);
    }
    for (int p = 0; p < KINETRA_INPUT_PAIRS; ++p)
      SetPair(in, p, values[size_t(2 * p)], values[size_t(2 * p + 1)], glide_seconds);
  });
}

// Moves the rig on by `seconds`. Commands and events are cleared first, so afterwards they hold
// those of this step alone; the states are refilled last, from the new positions.
kinetra_status kinetra_update(kinetra_rig* rig, double seconds) {
  return OnRig(rig, [&](kinetra_rig& r) {
    Finite(seconds, 0, kMaxStep, "seconds");
    r.ClearFrame();
    // The root is set back to identity for each step, so the results are in the rig's own space.
    r.state->RootMatrix = TKinetraMisc::IdentityMatrix;
    r.state->Update(seconds);
    r.FillStates();
  });
}

// Moves a playing track to a time. Like an update it replaces the commands, events and states of
// the step before.
kinetra_status kinetra_seek(kinetra_rig* rig, int32_t track, double seconds) {
  return OnRig(rig, [&](kinetra_rig& r) {
    InRange(track, KINETRA_TRACKS, "track");
    Finite(seconds, 0, 16777215.0 / 120, "seconds");
    Require(r.state->Track(track) != nullptr, KINETRA_ERROR_RANGE, "nothing plays on that track");
    r.ClearFrame();
    r.state->Seek(track, seconds, true);
    r.FillStates();
  });
}

kinetra_status kinetra_settle_physics(kinetra_rig* rig) {
  // The object states are not refilled here; the next update, seek or draw shows the effect.
  return OnRig(rig, [&](kinetra_rig& r) { r.state->AppeasePhysics(); });
}

kinetra_status kinetra_save_state(kinetra_rig* rig, const void** data, size_t* size) {
  return OnRig(rig, [&](kinetra_rig& r) {
    NotNull(data, "data");
    NotNull(size, "size");
    TMemoryStream ms;
    r.state->SaveToBinary(ms);
    // The stream ends with this call, so its bytes are copied to the handle. The next save
    // overwrites them: copy a snapshot that has to last.
    r.snapshot.assign(ms.Data(), ms.Data() + ms.Size());
    *data = r.snapshot.data();
    *size = r.snapshot.size();
  });
}

kinetra_status kinetra_load_state(kinetra_rig* rig, const void* data, size_t size) {
  return OnRig(rig, [&](kinetra_rig& r) {
    Require(data || !size, KINETRA_ERROR_ARGUMENT, "data is NULL");
    Require(size <= kMaxBytes, KINETRA_ERROR_ARGUMENT, "size is larger than a snapshot can be");
    TMemoryStream ms(data, size);
    ms.Seek(0);
    // The result is tested only at the end. Renderers are bound again and the lists refilled
    // first, so the handle matches its state even when the snapshot was refused.
    const bool ok = r.state->LoadFromBinary(ms);
    r.BindRenderers();
    r.ClearFrame();
    r.FillStates();
    if (!ok) Fail(KINETRA_ERROR_FORMAT, "not a state snapshot of this rig: " + ToUtf8(r.state->LastError()));
  });
}

kinetra_status kinetra_object_states(kinetra_rig* rig, const kinetra_object_state** states, int32_t* count) {
  return OnRigList(rig, &kinetra_rig::states, states, "states", count);
}

kinetra_status kinetra_draw_order(kinetra_rig* rig, const int32_t** objects, int32_t* count) {
  return OnRigList(rig, &kinetra_rig::drawOrder, objects, "objects", count);
}

// Needs an object with a loaded skeleton: one that names no skeleton file is refused like one that
// is not a Spine object.
kinetra_status kinetra_bone_matrix(kinetra_rig* rig, int32_t object, const char* bone, float matrix[16]) {
  return OnRig(rig, [&](kinetra_rig& r) {
    NotNull(bone, "bone");
    NotNull(matrix, "matrix");
    TCapiObject& o = ObjectAt(r, object);
    Require(o.spine && o.spine->SkeletonData(), KINETRA_ERROR_RANGE, "the object is not a Spine skeleton");
    // Checked by name first, so that a misspelt bone is an error and not some matrix.
    Require(o.spine->SkeletonData()->FindBone(bone) >= 0, KINETRA_ERROR_RANGE, "the skeleton has no such bone");
    CopyMatrix(o.renderer->GetBoneMatrix(FromUtf8(bone)), matrix);
  });
}

kinetra_status kinetra_spine_commands(kinetra_rig* rig, const kinetra_spine_command** commands, int32_t* count) {
  return OnRigList(rig, &kinetra_rig::commands, commands, "commands", count);
}

kinetra_status kinetra_events(kinetra_rig* rig, const kinetra_event** events, int32_t* count) {
  return OnRigList(rig, &kinetra_rig::events, events, "events", count);
}

kinetra_status kinetra_draw(kinetra_rig* rig, int32_t width, int32_t height, kinetra_draw_list* list) {
  return OnRig(rig, [&](kinetra_rig& r) {
    NotNull(list, "list");
    Require(width >= 1 && width <= 65536 && height >= 1 && height <= 65536, KINETRA_ERROR_RANGE,
            "width and height must be 1 to 65536");
    r.Draw(width, height);
    // The list points into the rig's own vectors; the next draw on this rig refills them, so use
    // or copy the data before that.
    list->vertices = r.vertices.data();
    list->vertex_count = int32_t(r.vertices.size());
    list->indices = r.indices.data();
    list->index_count = int32_t(r.indices.size());
    list->batches = r.batches.data();
    list->batch_count = int32_t(r.batches.size());
  });
}

kinetra_status kinetra_page_count(kinetra_rig* rig, int32_t* count) {
  return OnRigCount(rig, &kinetra_rig::pages, count);
}

kinetra_status kinetra_page_info_get(kinetra_rig* rig, int32_t page, kinetra_page_info* info) {
  return OnRig(rig, [&](kinetra_rig& r) {
    NotNull(info, "info");
    InRange(page, int(r.pages.size()), "page");
    const Page& p = r.pages[size_t(page)];
    info->file = p.file.c_str();
    info->width = p.width;
    info->height = p.height;
    // NULL when the rig was opened without images. Pages of null objects have their pixels even
    // then, as LoadNull reads those regardless.
    info->rgba = p.rgba.empty() ? nullptr : p.rgba.data();
  });
}

}  // extern "C"
