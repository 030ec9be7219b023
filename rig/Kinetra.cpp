#include "Kinetra.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <sys/mman.h>

using namespace TKinetraMisc;

namespace {

constexpr float kRange = 65535.0f;
constexpr int32_t kMaxFrame = 16777215;
constexpr char kMagic[8] = {'k', 'i', 'n', 'e', 't', 'r', 'a', '\0'};

[[noreturn]] void Raise(const char16_t* message) { throw EKinetraError(message); }

std::u16string Num(long long v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

std::u16string Text(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// --- fixed-size field runs. A record's numbers are read either straight from
// the buffer after one length check for the whole run (BufferFields) or, near
// the end of the data, field by field through the stream (StreamFields); both
// decode and check each field alike, so values, errors and the position after
// a failure are the same on either path.

struct StreamFields {
  TMemoryStream& ms;
  int32_t Integer(int32_t min_, int32_t max_, bool round_) { return ReadInteger(ms, min_, max_, round_); }
  float Float(float min_, float max_, bool round_, bool refs) { return ReadFloat(ms, min_, max_, round_, refs); }
  bool Bool() { return ReadBool(ms); }
  EasingMode Easing() { return ReadEasing(ms); }
  SplineKind Spline() { return ReadSpline(ms); }
  RotateOrder Rotation() { return ReadRotateOrder(ms); }
  void Head(const TChunkHead& h) { ReadHead(ms, h); }
};

class BufferFields {
 public:
  BufferFields(TMemoryStream& ms, const uint8_t* p, size_t size) : fMs(ms), fStart(p), fNext(p), fEnd(p + size) {}
  // Also when a field fails: the stream then stands just past that field.
  ~BufferFields() {
    if (fNext > fEnd) std::abort();  // a reader took more than the run it checked for
    fMs.Seek(fMs.Position() + static_cast<size_t>(fNext - fStart));
  }
  BufferFields(const BufferFields&) = delete;
  BufferFields& operator=(const BufferFields&) = delete;

  [[gnu::always_inline]] int32_t Integer(int32_t min_, int32_t max_, bool round_) {
    return CheckInteger(Int(), min_, max_, round_);
  }
  [[gnu::always_inline]] float Float(float min_, float max_, bool round_, bool refs) {
    float v = LoadUnit<float>(fNext);
    fNext += 4;
    return CheckFloat(v, min_, max_, round_, refs);
  }
  [[gnu::always_inline]] bool Bool() { return DecodeBool(Int()); }
  [[gnu::always_inline]] EasingMode Easing() { return DecodeEasing(Int()); }
  [[gnu::always_inline]] SplineKind Spline() { return DecodeSpline(Int()); }
  [[gnu::always_inline]] RotateOrder Rotation() { return DecodeRotateOrder(Int()); }
  void Head(const TChunkHead& h) {
    if (CheckInteger(Int(), -16777215, 16777215, false) != h.hash) detail::FailHead(h.name);
  }

 private:
  TMemoryStream& fMs;
  const uint8_t* fStart;
  const uint8_t* fNext;
  const uint8_t* fEnd;

  [[gnu::always_inline]] int32_t Int() {
    int32_t v = LoadUnit<int32_t>(fNext);
    fNext += 4;
    return v;
  }
};

// Reads a run of at most `size` bytes of fixed-size fields with read(fields).
template <typename Read>
void ReadFields(TMemoryStream& ms, size_t size, Read&& read) {
  if (const uint8_t* p = ms.Peek(size)) {
    BufferFields fields(ms, p, size);
    read(fields);
  } else {
    StreamFields fields{ms};
    read(fields);
  }
}

template <typename Fields>
[[gnu::always_inline]] inline Vector3 ReadVector(Fields& f, float min_, float max_, bool round_, bool refs) {
  Vector3 v;
  v.x = f.Float(min_, max_, round_, refs);
  v.y = f.Float(min_, max_, round_, refs);
  v.z = f.Float(min_, max_, round_, refs);
  return v;
}

// Writes a run of exactly `size` bytes of fixed-size fields into room made once.
class FieldWriter {
 public:
  FieldWriter(TMemoryStream& ms, size_t size) : fNext(ms.Extend(size)), fEnd(fNext + size) {}
  ~FieldWriter() {
    if (fNext != fEnd) std::abort();  // the fields written do not fill the room made for them
  }
  FieldWriter(const FieldWriter&) = delete;
  FieldWriter& operator=(const FieldWriter&) = delete;
  FieldWriter& Integer(int32_t v) {
    StoreUnit(fNext, v);
    fNext += 4;
    return *this;
  }
  FieldWriter& Float(float v) {
    StoreUnit(fNext, v);
    fNext += 4;
    return *this;
  }
  FieldWriter& Bool(bool b) { return Integer(b ? 1 : 0); }
  FieldWriter& Head(const TChunkHead& h) { return Integer(h.hash); }
  FieldWriter& Vector(const Vector3& v) { return Float(v.x).Float(v.y).Float(v.z); }

 private:
  uint8_t* fNext;
  uint8_t* fEnd;
};

// --- room for the per-animation records, so that a save makes room once
// instead of growing the stream step by step. The sizes follow the writers
// below field for field; the texts of blend, seek, event and physics keys are
// counted as 16 characters each (the stream still grows when they are longer).

size_t StringBytes(std::u16string_view s) { return 2 + 2 * (s.size() & 0xFFFF); }

size_t KeyBytes(LayerType t) {
  constexpr size_t kCommon = 28, kText = 2 + 2 * 16;
  switch (t) {
    case anlAnimBlend4:
    case anlAnimBlend2:
    case anlAnimBlend1:
    case anlSeekBlend4:
    case anlSeekBlend1: return kCommon + 8 + kText + 48;
    case anlTransform: return kCommon + 80;
    case anlEvent: return kCommon + 8 + 3 * kText + 16;
    case anlPriority: return kCommon + 20;
    case anlState: return kCommon + 16;
    case anlPhysicsForce: return kCommon + 8 + 2 * kText + 32;
    default: return kCommon;
  }
}

size_t ObjectBytes(const TKinetraObject& o) {
  size_t n = 8 + StringBytes(ObjectTypeToString(o.GetObjectType())) + 4;
  for (const auto& layer : o.LayerList()) {
    LayerType t = layer->GetLayerType();
    size_t keys = static_cast<size_t>(layer->KeyCount()) + 1;  // with the previous key
    n += 8 + StringBytes(LayerTypeToString(t)) + 2 + 4 + 4 + keys * KeyBytes(t);
  }
  return n;
}

size_t AnimationHeadBytes(const TKinetraAnimation& a) {
  return 8 + StringBytes(a.Name) + 12 + StringBytes(a.PreviewBaseAnimation) + 4;
}

constexpr TChunkHead kKeyHead{u"key"};
constexpr TChunkHead kAnimBlendHead{u"animblend4key"};
constexpr TChunkHead kSeekBlendHead{u"seekblend4key"};
constexpr TChunkHead kTransformHead{u"transformkey"};
constexpr TChunkHead kEventHead{u"eventkey"};
constexpr TChunkHead kPriorityHead{u"prioritykey"};
constexpr TChunkHead kStateHead{u"statekey"};
constexpr TChunkHead kPhysicsForceHead{u"physicsforcekey"};

void WriteVector(TMemoryStream& ms, const Vector3& v) {
  WriteFloat(ms, v.x);
  WriteFloat(ms, v.y);
  WriteFloat(ms, v.z);
}

Vector3 ReadVector(TMemoryStream& ms, float min_, float max_, bool checkspecial) {
  StreamFields f{ms};
  return ReadVector(f, min_, max_, true, checkspecial);
}

bool SameVector(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// File names travel with "/" and stay "/" in memory, whatever separator the
// writer of an older file used.
std::u16string FileNameOut(std::u16string s) {
  std::replace(s.begin(), s.end(), u'\\', u'/');
  return s;
}

// --- save checks: each answers an empty string when the value is fine.

std::u16string CheckString(const std::u16string& s, size_t limit, const char* what) {
  if (s.size() <= limit) return {};
  return Text(what) + u" : text of " + Num(static_cast<long long>(s.size())) + u" characters (at most " +
         Num(static_cast<long long>(limit)) + u")";
}

std::u16string CheckList(const TStringList& sl, size_t maxcount, const char* what) {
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
  if (v >= min_ && v <= max_) return {};
  return Text(what) + u" : out of range : " + Text(FloatToText(v));
}

// The first non-empty problem of a list of checks.
std::u16string First(std::initializer_list<std::u16string> problems) {
  for (const auto& p : problems)
    if (!p.empty()) return p;
  return {};
}

std::u16string Within(const char* what, size_t index, const std::u16string& problem) {
  if (problem.empty()) return {};
  return Text(what) + u" " + Num(static_cast<long long>(index)) + u" : " + problem;
}

// Case-insensitive comparison of names for the simple case pairs of the
// scripts a rig is written in (Latin, Greek, Cyrillic, full-width Latin).
char16_t FoldCase(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) ||
      (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A))
    return static_cast<char16_t>(c + 0x20);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
  return c;
}

bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

}  // namespace

// ================================================================ key storage

namespace TKinetraKeyPool {
namespace {

constexpr size_t kGranule = 8;
constexpr size_t kClasses = kMaxBlock / kGranule;
// Blocks a thread takes from or gives back to the shared slabs at a time; it
// holds at most two batches of each size between those trips.
constexpr uint32_t kBatch = 32;
constexpr size_t kHeaderBytes = 64;

struct Block {
  Block* next;
};

// A slab's header sits at its start; slabs are aligned to their size, so a
// block finds its slab by masking its address.
struct Slab {
  Slab* prev;
  Slab* next;
  Block* free;  // blocks given back
  char* bump;   // start of the room never handed out
  uint32_t used;
  uint32_t blockSize;
  uint32_t cls;
  bool listed;  // in its class's list of slabs with room
};
static_assert(sizeof(Slab) <= kHeaderBytes);

struct Shared {
  std::mutex lock;
  Slab* withRoom[kClasses] = {};
  Slab* empty = nullptr;  // singly linked through next
  size_t slabs = 0;
  size_t emptySlabs = 0;
  size_t blocks = 0;
};

// Never destroyed: keys may be freed by static destructors after everything else.
Shared& TheShared() {
  static Shared* shared = new Shared;
  return *shared;
}

Slab* SlabOf(void* p) { return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~(kSlabBytes - 1)); }

void Link(Shared& sh, Slab* s) {
  s->prev = nullptr;
  s->next = sh.withRoom[s->cls];
  if (s->next) s->next->prev = s;
  sh.withRoom[s->cls] = s;
  s->listed = true;
}

void Unlink(Shared& sh, Slab* s) {
  if (s->prev)
    s->prev->next = s->next;
  else
    sh.withRoom[s->cls] = s->next;
  if (s->next) s->next->prev = s->prev;
  s->listed = false;
}

Slab* NewSlab(Shared& sh, uint32_t cls) {
  Slab* s = sh.empty;
  if (s) {
    sh.empty = s->next;
    --sh.emptySlabs;
  } else {
    s = static_cast<Slab*>(std::aligned_alloc(kSlabBytes, kSlabBytes));
    if (!s) return nullptr;
#ifdef MADV_HUGEPAGE
    // One fault per slab instead of one per page when the system allows it.
    ::madvise(s, kSlabBytes, MADV_HUGEPAGE);
#endif
    ++sh.slabs;
  }
  s->free = nullptr;
  s->bump = reinterpret_cast<char*>(s) + kHeaderBytes;
  s->used = 0;
  s->blockSize = static_cast<uint32_t>((cls + 1) * kGranule);
  s->cls = cls;
  Link(sh, s);
  return s;
}

// Up to n blocks of class cls, chained; fewer only when the system has no memory.
Block* Take(Shared& sh, uint32_t cls, uint32_t n, uint32_t& got) {
  Block* chain = nullptr;
  got = 0;
  while (got < n) {
    Slab* s = sh.withRoom[cls];
    if (!s && !(s = NewSlab(sh, cls))) break;
    char* end = reinterpret_cast<char*>(s) + kSlabBytes;
    for (; got < n; ++got) {
      Block* b = s->free;
      if (b) {
        s->free = b->next;
      } else if (s->bump + s->blockSize <= end) {
        b = reinterpret_cast<Block*>(s->bump);
        s->bump += s->blockSize;
      } else {
        break;
      }
      ++s->used;
      b->next = chain;
      chain = b;
    }
    if (!s->free && s->bump + s->blockSize > end) Unlink(sh, s);
  }
  sh.blocks += got;
  return chain;
}

void Give(Shared& sh, Block* b) {
  Slab* s = SlabOf(b);
  b->next = s->free;
  s->free = b;
  --sh.blocks;
  if (--s->used > 0) {
    if (!s->listed) Link(sh, s);
    return;
  }
  if (s->listed) Unlink(sh, s);
  if ((sh.emptySlabs + 1) * kSlabBytes <= kRetainedBytes) {
    s->next = sh.empty;
    sh.empty = s;
    ++sh.emptySlabs;
  } else {
    std::free(s);
    --sh.slabs;
  }
}

// Each thread's batches. Trivially destructible, so it stays usable after the
// thread's flush below has run (late frees then go straight to the slabs).
struct ThreadBlocks {
  Block* head[kClasses];
  uint32_t count[kClasses];
  bool armed;
  bool closed;
};
thread_local constinit ThreadBlocks tBlocks{};

void GiveBack(ThreadBlocks& t, uint32_t cls, uint32_t n) {
  Shared& sh = TheShared();
  std::lock_guard<std::mutex> guard(sh.lock);
  for (; n > 0 && t.head[cls]; --n) {
    Block* b = t.head[cls];
    t.head[cls] = b->next;
    --t.count[cls];
    Give(sh, b);
  }
}

// Gives a thread's batches back when the thread ends.
struct ThreadFlush {
  bool armed = false;
  ~ThreadFlush() {
    for (uint32_t cls = 0; cls < kClasses; ++cls) GiveBack(tBlocks, cls, UINT32_MAX);
    tBlocks.closed = true;
  }
};
thread_local ThreadFlush tFlush;

void Arm(ThreadBlocks& t) {
  tFlush.armed = true;
  t.armed = true;
}

}  // namespace

void* Allocate(size_t size) {
  if (size == 0 || size > kMaxBlock) return ::operator new(size);
  auto cls = static_cast<uint32_t>((size - 1) / kGranule);
  ThreadBlocks& t = tBlocks;
  if (!t.head[cls]) {
    if (!t.armed && !t.closed) Arm(t);
    Shared& sh = TheShared();
    std::lock_guard<std::mutex> guard(sh.lock);
    uint32_t got;
    t.head[cls] = Take(sh, cls, t.closed ? 1 : kBatch, got);
    t.count[cls] = got;
    if (!got) throw std::bad_alloc();
  }
  Block* b = t.head[cls];
  t.head[cls] = b->next;
  --t.count[cls];
  return b;
}

void Release(void* p, size_t size) {
  if (!p) return;
  if (size == 0 || size > kMaxBlock) {
    ::operator delete(p);
    return;
  }
  auto cls = static_cast<uint32_t>((size - 1) / kGranule);
  ThreadBlocks& t = tBlocks;
  if (!t.armed && !t.closed) Arm(t);
  auto* b = static_cast<Block*>(p);
  b->next = t.head[cls];
  t.head[cls] = b;
  if (++t.count[cls] > (t.closed ? 0 : 2 * kBatch)) GiveBack(t, cls, t.closed ? 1 : kBatch);
}

void Trim() {
  Shared& sh = TheShared();
  std::lock_guard<std::mutex> guard(sh.lock);
  while (Slab* s = sh.empty) {
    sh.empty = s->next;
    std::free(s);
    --sh.slabs;
  }
  sh.emptySlabs = 0;
}

TStats Stats() {
  Shared& sh = TheShared();
  std::lock_guard<std::mutex> guard(sh.lock);
  return {sh.slabs, sh.emptySlabs, sh.blocks};
}

}  // namespace TKinetraKeyPool

static_assert(alignof(TKinetraAnimBlend4Key) <= 8 && alignof(TKinetraSeekBlend4Key) <= 8 &&
                  alignof(TKinetraTransformKey) <= 8 && alignof(TKinetraEventKey) <= 8 &&
                  alignof(TKinetraPhysicsForceKey) <= 8,
              "pool blocks are aligned to 8 bytes");

// Plain new and delete under AddressSanitizer, which then still sees a key
// used after it was freed; the pool would hand the block out again unchecked.
void* TKinetraKey::operator new(size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  return ::operator new(size);
#else
  return TKinetraKeyPool::Allocate(size);
#endif
}

void TKinetraKey::operator delete(void* p, size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  ::operator delete(p, size);
#else
  TKinetraKeyPool::Release(p, size);
#endif
}

// ================================================================ keys

void TKinetraKey::Clear() {
  DeleteFlag = false;
  PrevTrackAlpha = 1.0f;
  CurrentTrackAlpha = 1.0f;
  TrackAlphaPower = 1.0f;
  TrackAlphaEasing = 1;
}

void TKinetraKey::Assign(const TKinetraKey& src) {
  Frame = src.Frame;
  PrevTrackAlpha = src.PrevTrackAlpha;
  CurrentTrackAlpha = src.CurrentTrackAlpha;
  TrackAlphaEasing = src.TrackAlphaEasing;
  TrackAlphaPower = src.TrackAlphaPower;
  GUIMark = src.GUIMark;
  GUILine = src.GUILine;
}

void TKinetraKey::UpdateGUI(const TKinetraKey&) {
  GUIMark = 0;
  GUILine = 0;
}

std::unique_ptr<TKinetraKey> TKinetraKey::CreateKeyFromLayerType(LayerType layertype, int32_t frame) {
  std::unique_ptr<TKinetraKey> key;
  switch (layertype) {
    case anlAnimBlend4: key = std::make_unique<TKinetraAnimBlend4Key>(); break;
    case anlAnimBlend2: key = std::make_unique<TKinetraAnimBlend2Key>(); break;
    case anlAnimBlend1: key = std::make_unique<TKinetraAnimBlend1Key>(); break;
    case anlSeekBlend4: key = std::make_unique<TKinetraSeekBlend4Key>(); break;
    case anlSeekBlend1: key = std::make_unique<TKinetraSeekBlend1Key>(); break;
    case anlTransform: key = std::make_unique<TKinetraTransformKey>(); break;
    case anlEvent: key = std::make_unique<TKinetraEventKey>(); break;
    case anlPriority: key = std::make_unique<TKinetraPriorityKey>(); break;
    case anlState: key = std::make_unique<TKinetraStateKey>(); break;
    case anlPhysicsForce: key = std::make_unique<TKinetraPhysicsForceKey>(); break;
    default: Raise(u"CreateKeyFromLayerType : unsupport type.");
  }
  key->Frame = frame;
  return key;
}

std::unique_ptr<TKinetraKey> TKinetraKey::CreateKeyFromBinary(TMemoryStream& ms, std::u16string_view head,
                                                              LayerType layertype) {
  return ReadKeyRecord(ms, TChunkHead(head), layertype);
}

std::unique_ptr<TKinetraKey> TKinetraKey::ReadKeyRecord(TMemoryStream& ms, const TChunkHead& head,
                                                        LayerType layertype) {
  std::unique_ptr<TKinetraKey> key;
  try {
    ReadFields(ms, 28, [&](auto& f) {
      f.Head(head);
      int32_t version = f.Integer(0, 2, false);
      key = CreateKeyFromLayerType(layertype, f.Integer(0, kMaxFrame, false));
      key->PrevTrackAlpha = f.Float(0, 2, true, true);
      key->CurrentTrackAlpha = f.Float(0, 2, true, true);
      if (version >= 2) {
        key->TrackAlphaEasing = f.Easing();
        key->TrackAlphaPower = f.Float(0, 2, true, false);
      }
    });
    return key;
  } catch (const EKinetraError&) {
    return nullptr;
  }
}

void TKinetraKey::SaveToBinary(TMemoryStream& ms) const {
  FieldWriter(ms, 28)
      .Head(kKeyHead)
      .Integer(2)
      .Integer(Frame)
      .Float(PrevTrackAlpha)
      .Float(CurrentTrackAlpha)
      .Integer(TrackAlphaEasing)
      .Float(TrackAlphaPower);
  SaveValuesToBinary(ms);
}

std::u16string TKinetraKey::SaveProblem() const {
  if (Frame < 0 || Frame > kMaxFrame) return u"frame out of range : " + Num(Frame);
  return CheckCode(TrackAlphaEasing, "track alpha easing");
}

// ---------------------------------------------------------------- blend and seek keys

namespace {

// Blend and seek keys share one body layout; only the head and the meaning
// of the last five fields differ.
struct AnimBody {
  std::u16string& Animation;
  bool& AllowAlways;
  bool& Add;
  MixBlend& Mix;
  bool& Loop;
  float& MixDuration;
  float& LoopBegin;
  float& LoopEnd;
  float& X;
  float& Y;
  SplineKind& Spline;
  EasingMode& Easing;
  float& Power;
};

void SaveAnimBody(TMemoryStream& ms, const TChunkHead& head, const AnimBody& b) {
  FieldWriter(ms, 8).Head(head).Integer(3);
  WriteString(ms, b.Animation);
  FieldWriter(ms, 48)
      .Bool(b.AllowAlways)
      .Bool(b.Add)
      .Integer(b.Mix)
      .Bool(b.Loop)
      .Float(b.MixDuration)
      .Float(b.LoopBegin)
      .Float(b.LoopEnd)
      .Float(b.X)
      .Float(b.Y)
      .Integer(b.Spline)
      .Integer(b.Easing)
      .Float(b.Power);
}

bool LoadAnimBody(TMemoryStream& ms, const TChunkHead& head, const AnimBody& b, bool powerrefs) {
  try {
    ReadHead(ms, head);
    int32_t version = ReadInteger(ms, 0, 3, false);
    ReadStringInto(ms, kStringLimit, b.Animation);
    ReadFields(ms, 48, [&](auto& f) {
      b.AllowAlways = f.Bool();
      b.Add = f.Bool();
      b.Mix = static_cast<MixBlend>(f.Integer(0, 1, false));
      b.Loop = f.Bool();
      if (version >= 2) b.MixDuration = f.Float(-1, 100, true, false);
      if (version >= 3) {
        b.LoopBegin = f.Float(0, 1000, true, false);
        b.LoopEnd = f.Float(0, 1000, true, false);
      }
      b.X = f.Float(-4, 4, true, true);
      b.Y = f.Float(-4, 4, true, true);
      b.Spline = f.Spline();
      b.Easing = f.Easing();
      b.Power = f.Float(0, 2, true, powerrefs);
    });
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

std::u16string AnimBodyProblem(const std::u16string& animation, MixBlend mix, SplineKind spline,
                               EasingMode easing) {
  if (mix != anmReplace && mix != anmAdd) return u"mix blend out of range : " + Num(mix);
  return First({CheckString(animation, kStringLimit, "animation name"), CheckCode(spline, "spline"),
                CheckCode(easing, "easing")});
}

AnimBody BlendBody(TKinetraAnimBlend4Key& k) {
  return {k.Animation, k.AnimationAllowAlways, k.AnimationAdd, k.AnimationMixBlend, k.AnimationLoop,
          k.AnimationMixDuration, k.AnimationLoopBegin, k.AnimationLoopEnd, k.BlendAlphaX, k.BlendAlphaY,
          k.BlendAlphaSpline, k.BlendAlphaEasing, k.BlendAlphaPower};
}

AnimBody SeekBody(TKinetraSeekBlend4Key& k) {
  return {k.Animation, k.AnimationAllowAlways, k.AnimationAdd, k.AnimationMixBlend, k.AnimationLoop,
          k.AnimationMixDuration, k.AnimationLoopBegin, k.AnimationLoopEnd, k.SeekTimeX, k.SeekTimeY,
          k.SeekTimeSpline, k.SeekTimeEasing, k.SeekTimePower};
}

}  // namespace

void TKinetraAnimBlend4Key::SaveValuesToBinary(TMemoryStream& ms) const {
  SaveAnimBody(ms, kAnimBlendHead, BlendBody(const_cast<TKinetraAnimBlend4Key&>(*this)));
}

bool TKinetraAnimBlend4Key::LoadValuesFromBinary(TMemoryStream& ms) {
  return LoadAnimBody(ms, kAnimBlendHead, BlendBody(*this), true);
}

void TKinetraAnimBlend4Key::Clear() {
  TKinetraKey::Clear();
  Animation = u"none";
  AnimationAllowAlways = true;
  AnimationAdd = false;
  AnimationMixBlend = anmAdd;
  AnimationMixDuration = -1.0f;
  BlendAlphaX = 0;
  BlendAlphaY = 0;
  BlendAlphaSpline = 0;
  BlendAlphaEasing = 1;
  BlendAlphaPower = 1.0f;
}

void TKinetraAnimBlend4Key::Assign(const TKinetraKey& src) {
  LayerType t = src.GetLayerType();
  if (t != anlAnimBlend4 && t != anlAnimBlend2 && t != anlAnimBlend1)
    Raise(u"TKinetraAnimBlend4Key.Assign : missmatch layer type.");
  TKinetraKey::Assign(src);
  const auto& s = static_cast<const TKinetraAnimBlend4Key&>(src);
  Animation = s.Animation;
  AnimationAllowAlways = s.AnimationAllowAlways;
  AnimationAdd = s.AnimationAdd;
  AnimationMixBlend = s.AnimationMixBlend;
  AnimationLoop = s.AnimationLoop;
  BlendAlphaX = s.BlendAlphaX;
  BlendAlphaY = s.BlendAlphaY;
  BlendAlphaSpline = s.BlendAlphaSpline;
  BlendAlphaEasing = s.BlendAlphaEasing;
  BlendAlphaPower = s.BlendAlphaPower;
  AnimationLoopBegin = 0;
  AnimationLoopEnd = 0;
}

void TKinetraAnimBlend4Key::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (Animation != u"none") GUIMark = 1;
  if (BlendAlphaEasing != 0 && (next.GetAlphaX() != BlendAlphaX || next.GetAlphaY() != BlendAlphaY)) GUILine = 1;
}

std::u16string TKinetraAnimBlend4Key::SaveProblem() const {
  return First({TKinetraKey::SaveProblem(),
                AnimBodyProblem(Animation, AnimationMixBlend, BlendAlphaSpline, BlendAlphaEasing)});
}

void TKinetraAnimBlend1Key::Clear() {
  TKinetraAnimBlend4Key::Clear();
  AnimationMixBlend = anmReplace;
}

void TKinetraSeekBlend4Key::SaveValuesToBinary(TMemoryStream& ms) const {
  SaveAnimBody(ms, kSeekBlendHead, SeekBody(const_cast<TKinetraSeekBlend4Key&>(*this)));
}

bool TKinetraSeekBlend4Key::LoadValuesFromBinary(TMemoryStream& ms) {
  return LoadAnimBody(ms, kSeekBlendHead, SeekBody(*this), false);
}

void TKinetraSeekBlend4Key::Clear() {
  TKinetraKey::Clear();
  Animation = u"none";
  AnimationAllowAlways = true;
  AnimationAdd = false;
  AnimationMixBlend = anmAdd;
  AnimationMixDuration = -1.0f;
  AnimationLoopBegin = 0;
  AnimationLoopEnd = 0;
  SeekTimeX = 0;
  SeekTimeY = 0;
  SeekTimeSpline = 0;
  SeekTimeEasing = 1;
  SeekTimePower = 1.0f;
}

void TKinetraSeekBlend4Key::Assign(const TKinetraKey& src) {
  LayerType t = src.GetLayerType();
  if (t != anlSeekBlend4 && t != anlSeekBlend1) Raise(u"TKinetraSeekBlend4Key.Assign : missmatch layer type.");
  TKinetraKey::Assign(src);
  const auto& s = static_cast<const TKinetraSeekBlend4Key&>(src);
  Animation = s.Animation;
  AnimationAllowAlways = s.AnimationAllowAlways;
  AnimationAdd = s.AnimationAdd;
  AnimationMixBlend = s.AnimationMixBlend;
  AnimationLoop = s.AnimationLoop;
  AnimationLoopBegin = s.AnimationLoopBegin;
  AnimationLoopEnd = s.AnimationLoopEnd;
  SeekTimeX = s.SeekTimeX;
  SeekTimeY = s.SeekTimeY;
  SeekTimeSpline = s.SeekTimeSpline;
  SeekTimeEasing = s.SeekTimeEasing;
  SeekTimePower = s.SeekTimePower;
}

void TKinetraSeekBlend4Key::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (Animation != u"none") GUIMark = 1;
  if (SeekTimeEasing != 0 && (next.GetAlphaX() != SeekTimeX || next.GetAlphaY() != SeekTimeY)) GUILine = 1;
}

std::u16string TKinetraSeekBlend4Key::SaveProblem() const {
  return First({TKinetraKey::SaveProblem(),
                AnimBodyProblem(Animation, AnimationMixBlend, SeekTimeSpline, SeekTimeEasing)});
}

void TKinetraSeekBlend1Key::Clear() {
  TKinetraSeekBlend4Key::Clear();
  AnimationMixBlend = anmReplace;
}

// ---------------------------------------------------------------- transform key

void TKinetraKeyHasTransform::Clear() {
  TKinetraKey::Clear();
  Position = Vector3{0, 0, 0};
  Scale = Vector3{1, 1, 1};
  Rotate = Vector3{0, 0, 0};
  RotateOrder = anrPass;
  TransSpline = 0;
  TransformEasing = 1;
  TransformPower = 1.0f;
}

void TKinetraKeyHasTransform::EditHandleValueCheck() {
  auto limit = [](Vector3& v, float r) {
    for (float* c : {&v.x, &v.y, &v.z})
      if (!IsInputValue(*c)) *c = std::clamp(*c, -r, r);
  };
  limit(Position, kRange);
  limit(Rotate, 10.0f);
  limit(Scale, 100.0f);
}

void TKinetraTransformKey::SaveValuesToBinary(TMemoryStream& ms) const {
  FieldWriter(ms, 80)
      .Head(kTransformHead)
      .Integer(2)
      .Vector(Position)
      .Vector(Scale)
      .Vector(Rotate)
      .Integer(RotateOrder)
      .Integer(TransSpline)
      .Integer(TransformEasing)
      .Float(TransformPower)
      .Integer(MulColor)
      .Float(ColorAlpha)
      .Integer(TintColor)
      .Integer(ColorEasing)
      .Float(ColorPower);
}

bool TKinetraTransformKey::LoadValuesFromBinary(TMemoryStream& ms) {
  try {
    ReadFields(ms, 80, [&](auto& f) {
      f.Head(kTransformHead);
      int32_t version = f.Integer(0, 2, false);
      Position = ReadVector(f, -kRange, kRange, true, true);
      Scale = ReadVector(f, -kRange, kRange, true, true);
      Rotate = ReadVector(f, -kRange, kRange, true, true);
      RotateOrder = f.Rotation();
      TransSpline = f.Spline();
      TransformEasing = f.Easing();
      TransformPower = f.Float(0, 2, true, false);
      MulColor = f.Integer(0, 0xFFFFFF, true);
      ColorAlpha = f.Float(0, 1, true, true);
      if (version >= 2) TintColor = f.Integer(0, 0xFFFFFF, true);
      ColorEasing = f.Easing();
      ColorPower = f.Float(0, 2, true, false);
    });
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

void TKinetraTransformKey::Clear() {
  TKinetraKeyHasTransform::Clear();
  MulColor = 0xFFFFFF;
  TintColor = 0;
  ColorAlpha = 1.0f;
  ColorEasing = 1;
  ColorPower = 1.0f;
}

void TKinetraTransformKey::Assign(const TKinetraKey& src) {
  if (src.GetLayerType() != anlTransform) Raise(u"TKinetraTransformKey.Assign : missmatch layer type.");
  TKinetraKey::Assign(src);
  const auto& s = static_cast<const TKinetraTransformKey&>(src);
  Position = s.Position;
  Scale = s.Scale;
  Rotate = s.Rotate;
  RotateOrder = s.RotateOrder;
  TransSpline = s.TransSpline;
  TransformEasing = s.TransformEasing;
  TransformPower = s.TransformPower;
  MulColor = s.MulColor;
  TintColor = s.TintColor;
  ColorAlpha = s.ColorAlpha;
  ColorEasing = s.ColorEasing;
  ColorPower = s.ColorPower;
}

void TKinetraTransformKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  const auto* n = dynamic_cast<const TKinetraTransformKey*>(&next);
  if (TransformEasing == 0 || !n) return;
  if (!SameVector(Position, n->Position) || !SameVector(Scale, n->Scale) || !SameVector(Rotate, n->Rotate) ||
      MulColor != n->MulColor || ColorAlpha != n->ColorAlpha || TintColor != n->TintColor)
    GUILine = 1;
}

// ---------------------------------------------------------------- event key

void TKinetraEventKey::SaveValuesToBinary(TMemoryStream& ms) const {
  FieldWriter(ms, 8).Head(kEventHead).Integer(1);
  WriteString(ms, ID);
  WriteString(ms, EventString[0]);
  WriteString(ms, EventString[1]);
  FieldWriter(ms, 16).Float(EventFloat[0]).Float(EventFloat[1]).Bool(AllowAlways).Bool(IgnitionAlways);
}

bool TKinetraEventKey::LoadValuesFromBinary(TMemoryStream& ms) {
  try {
    ReadHead(ms, kEventHead);
    ReadInteger(ms, 0, 1, false);
    ReadStringInto(ms, kStringLimit, ID);
    ReadStringInto(ms, kStringLimit, EventString[0]);
    ReadStringInto(ms, kStringLimit, EventString[1]);
    ReadFields(ms, 16, [&](auto& f) {
      EventFloat[0] = f.Float(-kRange, kRange, true, true);
      EventFloat[1] = f.Float(-kRange, kRange, true, true);
      AllowAlways = f.Bool();
      IgnitionAlways = f.Bool();
    });
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

void TKinetraEventKey::Clear() {
  TKinetraKey::Clear();
  ID = u"none";
  EventString = {};
  EventFloat = {0, 0};
  AllowAlways = true;
  IgnitionAlways = false;
}

void TKinetraEventKey::Assign(const TKinetraKey& src) {
  if (src.GetLayerType() != anlEvent) Raise(u"TKinetraEventKey.Assign : missmatch layer type.");
  TKinetraKey::Assign(src);
  const auto& s = static_cast<const TKinetraEventKey&>(src);
  ID = s.ID;
  EventString = s.EventString;
  EventFloat = s.EventFloat;
  AllowAlways = s.AllowAlways;
  IgnitionAlways = s.IgnitionAlways;
}

void TKinetraEventKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (!ID.empty() && ID != u"none") GUIMark = 1;
  if (IgnitionAlways) GUILine = 1;
}

std::u16string TKinetraEventKey::SaveProblem() const {
  return First({TKinetraKey::SaveProblem(), CheckString(ID, kStringLimit, "event id"),
                CheckString(EventString[0], kStringLimit, "event string"),
                CheckString(EventString[1], kStringLimit, "event string")});
}

// ---------------------------------------------------------------- priority key

void TKinetraPriorityKey::SaveValuesToBinary(TMemoryStream& ms) const {
  FieldWriter(ms, 20).Head(kPriorityHead).Integer(1).Float(Priority).Integer(PriorityEasing).Float(PriorityPower);
}

bool TKinetraPriorityKey::LoadValuesFromBinary(TMemoryStream& ms) {
  try {
    ReadFields(ms, 20, [&](auto& f) {
      f.Head(kPriorityHead);
      f.Integer(0, 1, false);
      Priority = f.Float(-kRange, kRange, true, true);
      PriorityEasing = f.Easing();
      PriorityPower = f.Float(0, 1, true, false);
    });
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

void TKinetraPriorityKey::Clear() {
  TKinetraKey::Clear();
  Priority = 0;
  PriorityEasing = 0;
  PriorityPower = 1.0f;
}

void TKinetraPriorityKey::Assign(const TKinetraKey& src) {
  if (src.GetLayerType() != anlPriority) Raise(u"TKinetraPriorityKey.Assign : missmatch layer type.");
  TKinetraKey::Assign(src);
  const auto& s = static_cast<const TKinetraPriorityKey&>(src);
  Priority = s.Priority;
  PriorityEasing = s.PriorityEasing;
  PriorityPower = s.PriorityPower;
}

void TKinetraPriorityKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (Priority != 0) GUIMark = 1;
  const auto* n = dynamic_cast<const TKinetraPriorityKey*>(&next);
  if (PriorityEasing != 0 && n && n->Priority != Priority) GUILine = 1;
}

// ---------------------------------------------------------------- state key

void TKinetraStateKey::SaveValuesToBinary(TMemoryStream& ms) const {
  FieldWriter(ms, 16).Head(kStateHead).Integer(1).Bool(Enable).Bool(Visible);
}

bool TKinetraStateKey::LoadValuesFromBinary(TMemoryStream& ms) {
  try {
    ReadFields(ms, 16, [&](auto& f) {
      f.Head(kStateHead);
      f.Integer(0, 1, false);
      Enable = f.Bool();
      Visible = f.Bool();
    });
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

void TKinetraStateKey::Clear() {
  TKinetraKey::Clear();
  Enable = true;
  Visible = true;
}

void TKinetraStateKey::Assign(const TKinetraKey& src) {
  if (src.GetLayerType() != anlState) Raise(u"TKinetraStateKey.Assign : missmatch layer type.");
  TKinetraKey::Assign(src);
  const auto& s = static_cast<const TKinetraStateKey&>(src);
  Enable = s.Enable;
  Visible = s.Visible;
}

void TKinetraStateKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (Enable && Visible) GUILine = 1;
}

// ---------------------------------------------------------------- physics force key

void TKinetraPhysicsForceKey::SaveValuesToBinary(TMemoryStream& ms) const {
  FieldWriter(ms, 8).Head(kPhysicsForceHead).Integer(2);
  WriteString(ms, ObjectTarget);
  WriteString(ms, PhysicsTarget);
  FieldWriter(ms, 32)
      .Vector(ForceVector)
      .Integer(ForceEasing)
      .Float(ForcePower)
      .Integer(ForceSpline)
      .Float(WiggleRatio)
      .Float(WiggleCycle);
}

bool TKinetraPhysicsForceKey::LoadValuesFromBinary(TMemoryStream& ms) {
  try {
    ReadHead(ms, kPhysicsForceHead);
    int32_t version = ReadInteger(ms, 0, 2, false);
    if (version >= 2) ReadStringInto(ms, kStringLimit, ObjectTarget);
    ReadStringInto(ms, kStringLimit, PhysicsTarget);
    ReadFields(ms, 32, [&](auto& f) {
      ForceVector = ReadVector(f, -kRange, kRange, true, true);
      ForceEasing = f.Easing();
      ForcePower = f.Float(0, 2, true, false);
      ForceSpline = f.Spline();
      WiggleRatio = f.Float(0, 1, true, false);
      WiggleCycle = f.Float(0.1f, 100, true, false);
    });
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

void TKinetraPhysicsForceKey::Clear() {
  TKinetraKey::Clear();
  ObjectTarget = u"self";
  PhysicsTarget = u"none";
  ForceVector = Vector3{0, 0, 0};
  ForceEasing = 1;
  ForcePower = 1.0f;
  ForceSpline = 0;
  WiggleRatio = 0;
  WiggleCycle = 5.0f;
}

void TKinetraPhysicsForceKey::Assign(const TKinetraKey& src) {
  if (src.GetLayerType() != anlPhysicsForce) Raise(u"TKinetraPhysicsForceKey.Assign : missmatch layer type.");
  TKinetraKey::Assign(src);
  const auto& s = static_cast<const TKinetraPhysicsForceKey&>(src);
  ObjectTarget = s.ObjectTarget;
  PhysicsTarget = s.PhysicsTarget;
  ForceVector = s.ForceVector;
  ForceEasing = s.ForceEasing;
  ForcePower = s.ForcePower;
  ForceSpline = s.ForceSpline;
  WiggleRatio = s.WiggleRatio;
  WiggleCycle = s.WiggleCycle;
}

void TKinetraPhysicsForceKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (ForceVector.x != 0 || ForceVector.y != 0 || ForceVector.z != 0) GUIMark = 1;
  const auto* n = dynamic_cast<const TKinetraPhysicsForceKey*>(&next);
  if (ForceEasing != 0 && n && !SameVector(n->ForceVector, ForceVector)) GUILine = 1;
}

std::u16string TKinetraPhysicsForceKey::SaveProblem() const {
  return First({TKinetraKey::SaveProblem(), CheckString(ObjectTarget, kStringLimit, "object target"),
                CheckString(PhysicsTarget, kStringLimit, "physics target"), CheckCode(ForceEasing, "easing"),
                CheckCode(ForceSpline, "spline")});
}

// ================================================================ layers

TKinetraLayer::TKinetraLayer(LayerType layertype_)
    : fLayerType(layertype_), fPrevKey(TKinetraKey::CreateKeyFromLayerType(layertype_, 0)) {
  fPrevKey->IsPrevKey = true;
}

std::unique_ptr<TKinetraLayer> TKinetraLayer::CreateFromLayerType(LayerType layertype) {
  return std::make_unique<TKinetraLayer>(layertype);
}

std::unique_ptr<TKinetraLayer> TKinetraLayer::CreateFromBinary(TMemoryStream& ms, std::u16string_view head) {
  try {
    ReadHead(ms, head);
    ReadInteger(ms, 0, 1, false);
    auto layer = CreateFromLayerType(StringToLayerType(ReadString(ms, kStringLimit)));
    layer->Name = ReadString(ms, kStringLimit);
    layer->Enable = ReadBool(ms);
    return layer;
  } catch (const EKinetraError&) {
    return nullptr;
  }
}

void TKinetraLayer::SaveToBinary(TMemoryStream& ms) const {
  WriteHead(ms, u"layer");
  WriteInteger(ms, 1);
  WriteString(ms, LayerTypeToString(fLayerType));
  WriteString(ms, u"");
  WriteBool(ms, Enable);
  fPrevKey->SaveToBinary(ms);
  WriteInteger(ms, static_cast<int32_t>(fKeyList.size()));
  for (const auto& key : fKeyList) key->SaveToBinary(ms);
}

bool TKinetraLayer::LoadFromBinary(TMemoryStream& ms) {
  auto prev = TKinetraKey::ReadKeyRecord(ms, kKeyHead, fLayerType);
  if (!prev || !prev->LoadFromBinary(ms)) return false;
  prev->IsPrevKey = true;
  fPrevKey = std::move(prev);
  int32_t count;
  try {
    count = ReadInteger(ms, -16777215, 16777215, false);
  } catch (const EKinetraError&) {
    return false;
  }
  fKeyList.clear();
  // Room for no more keys than the rest of the data can hold (a key record
  // takes at least 36 bytes), so a damaged count cannot drive the allocation.
  if (count > 0) fKeyList.reserve(std::min<size_t>(static_cast<size_t>(count), ms.Remaining() / 36));
  for (int32_t i = 0; i < count; ++i) {
    auto key = TKinetraKey::ReadKeyRecord(ms, kKeyHead, fLayerType);
    if (!key) return false;
    fKeyList.push_back(std::move(key));
    if (!fKeyList.back()->LoadFromBinary(ms)) return false;
  }
  return true;
}

void TKinetraLayer::SaveReserveToBinary(TMemoryStream& ms) const {
  WriteHead(ms, u"reservelayer");
  WriteInteger(ms, 1);
  WriteString(ms, LayerTypeToString(fLayerType));
  WriteString(ms, Name);
  WriteBool(ms, Enable);
}

void TKinetraLayer::Clear() {
  fKeyList.clear();
  fPrevKey->Clear();
}

void TKinetraLayer::Assign(const TKinetraLayer& src) {
  try {
    fPrevKey->Assign(*src.fPrevKey);
  } catch (const EKinetraError&) {
    Raise(u"TKinetraLayer.assign : missmatch layer type.");
  }
  Clear();
  fPrevKey->Assign(*src.fPrevKey);
  for (const auto& s : src.fKeyList) {
    fKeyList.push_back(TKinetraKey::CreateKeyFromLayerType(src.fLayerType, 0));
    fKeyList.back()->Assign(*s);
  }
}

void TKinetraLayer::AddKey(int index, int32_t fps) {
  if (KeyCount() > kMaxKeys - 1) return;
  auto key = TKinetraKey::CreateKeyFromLayerType(fLayerType, fps);
  index = std::clamp(index, 0, KeyCount());
  fKeyList.insert(fKeyList.begin() + index, std::move(key));
  SortKey();
}

void TKinetraLayer::DeleteKey(int index) {
  if (index >= 0 && index < KeyCount()) fKeyList[index]->DeleteFlag = true;
}

void TKinetraLayer::ExecuteDeleteKey() {
  for (int i = KeyCount() - 1; i >= 0; --i)
    if (fKeyList[i]->DeleteFlag) fKeyList.erase(fKeyList.begin() + i);
  SortKey();
}

void TKinetraLayer::ClearKey(int index) {
  if (index >= 0 && index < KeyCount()) fKeyList[index]->Clear();
}

void TKinetraLayer::SortKey() {
  std::stable_sort(fKeyList.begin(), fKeyList.end(),
                   [](const auto& a, const auto& b) { return a->Frame < b->Frame; });
}

int TKinetraLayer::GetKeyIndex(int32_t frame) const {
  for (int i = KeyCount() - 1; i >= 0; --i)
    if (fKeyList[i]->Frame <= frame) return i;
  return -1;
}

void TKinetraLayer::StretchFramerate(int32_t oldframe, int32_t newframe) {
  // A zero old rate has no meaning and would divide by zero: leave the frames.
  if (oldframe == 0) return;
  for (auto& key : fKeyList) {
    // 32-bit wrap-around product, then division truncating toward zero.
    auto product = static_cast<int32_t>(static_cast<uint32_t>(key->Frame) * static_cast<uint32_t>(newframe));
    key->Frame = (product == INT32_MIN && oldframe == -1) ? INT32_MIN : product / oldframe;
  }
  int32_t floor = 0;
  for (auto& key : fKeyList) {
    if (key->Frame < floor) key->Frame = floor;
    floor = key->Frame == INT32_MAX ? INT32_MAX : key->Frame + 1;
  }
}

std::u16string TKinetraLayer::SaveProblem(bool reserve) const {
  if (reserve) return CheckString(Name, kStringLimit, "layer name");
  if (auto p = fPrevKey->SaveProblem(); !p.empty()) return u"previous key : " + p;
  for (size_t i = 0; i < fKeyList.size(); ++i)
    if (auto p = Within("key", i, fKeyList[i]->SaveProblem()); !p.empty()) return p;
  return {};
}

// ================================================================ objects

std::unique_ptr<TKinetraObject> TKinetraObject::CreateFromObjectType(ObjectType objecttype) {
  switch (objecttype) {
    case anoSpine: return std::make_unique<TKinetraSpineObject>();
    case anoNull: return std::make_unique<TKinetraNullObject>();
    case anoCamera: return std::make_unique<TKinetraCameraObject>();
    default: throw EKinetraError(u"AddObject : unsupport object : " + ObjectTypeToString(objecttype));
  }
}

std::unique_ptr<TKinetraObject> TKinetraObject::CreateFromBinary(TMemoryStream& ms, std::u16string_view head) {
  try {
    ReadHead(ms, head);
    int32_t version = ReadInteger(ms, 0, 3, false);
    std::u16string type = ReadString(ms, kStringLimit);
    std::u16string name = version < 3 ? ReadString(ms, kStringLimit) : std::u16string();
    auto object = CreateFromObjectType(StringToObjectType(type));
    object->Name = name;
    return object;
  } catch (const EKinetraError&) {
    return nullptr;
  }
}

namespace {
std::atomic<uint64_t> gNextRevision{1};
}

uint64_t TKinetraObject::NewRevision() { return gNextRevision.fetch_add(1, std::memory_order_relaxed); }

uint64_t TKinetraObject::StampClock() { return gNextRevision.load(std::memory_order_relaxed); }

const TMemoryStream& TKinetraObject::UndoData() {
  if (fChangeFlag) {
    fUndoData.Clear();
    // The first image makes room once; later ones reuse the buffer.
    if (fUndoData.Capacity() == 0) fUndoData.Reserve(ObjectBytes(*this));
    SaveToBinary(fUndoData);
    fChangeFlag = false;
  }
  return fUndoData;
}

void TKinetraObject::AdoptUndoData(const uint8_t* data, size_t size) {
  fUndoData.Clear();
  fUndoData.Write(data, size);
  fChangeFlag = false;
}

const TMemoryStream& TKinetraObject::ReserveUndoData() {
  if (fChangeFlag) {
    fReserveUndoData.Clear();
    SaveReserveToBinary(fReserveUndoData);
    fChangeFlag = false;
  }
  return fReserveUndoData;
}

bool TKinetraObject::LoadSettingFromBinary(TMemoryStream& ms) {
  try {
    int32_t version = ReadInteger(ms, 0, 7, false);
    if (version >= 7) {
      Name = ReadString(ms, kStringLimit);
      AliasName = ReadString(ms, kStringLimit);
    }
    Enable = ReadBool(ms);
    Visible = ReadBool(ms);
    if (version >= 2) {
      Offset = ReadVector(ms, -kRange, kRange, false);
      Scale = ReadVector(ms, -kRange, kRange, false);
    }
    if (version >= 3) ParentObjectIndex = ReadInteger(ms, -1, 255, true);
    if (version >= 6) ParentBoneName = ReadString(ms, kStringLimit);
    if (version >= 4) DrawPriority = ReadFloat(ms, -kRange, kRange, true, false);
    if (version >= 5) ReadStringList(ms, fSettingField);
    fInputPanelField.clear();
    int32_t lines = ReadInteger(ms, 0, 256, false);
    for (int32_t i = 0; i < lines; ++i) fInputPanelField.push_back(ReadString(ms, kStringLimit));
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

void TKinetraObject::SaveSettingToBinary(TMemoryStream& ms) const {
  WriteInteger(ms, 7);
  WriteString(ms, Name);
  WriteString(ms, AliasName);
  WriteBool(ms, Enable);
  WriteBool(ms, Visible);
  WriteVector(ms, Offset);
  WriteVector(ms, Scale);
  WriteInteger(ms, ParentObjectIndex);
  WriteString(ms, ParentBoneName);
  WriteFloat(ms, DrawPriority);
  WriteStringList(ms, fSettingField);
  WriteInteger(ms, static_cast<int32_t>(fInputPanelField.size()));
  for (const auto& line : fInputPanelField) WriteString(ms, line);
}

void TKinetraObject::Clear(bool keeplayer) {
  if (keeplayer) {
    for (auto& layer : fLayerList) layer->Clear();
  } else {
    fLayerList.clear();
    fInputPanelField.clear();
  }
  fSettingField.clear();
  Name = u"unnamed";
  AliasName.clear();
  Enable = true;
  Visible = true;
  Offset = Vector3{0, 0, 0};
  Scale = Vector3{1, 1, 1};
  ParentObjectIndex = -1;
  ParentBoneName = u"none";
  DrawPriority = 0;
  Change();
}

void TKinetraObject::AssignBase(const TKinetraObject& src, bool layerdatacopy) {
  Visible = src.Visible;
  Enable = src.Enable;
  Offset = src.Offset;
  Scale = src.Scale;
  ParentObjectIndex = src.ParentObjectIndex;
  ParentBoneName = src.ParentBoneName;
  DrawPriority = src.DrawPriority;
  fSettingField = src.fSettingField;
  fInputPanelField = src.fInputPanelField;
  fLayerList.clear();
  for (const auto& s : src.fLayerList) {
    auto layer = TKinetraLayer::CreateFromLayerType(s->GetLayerType());
    if (layerdatacopy) {
      layer->Assign(*s);
      layer->Name = s->Name;
    }
    fLayerList.push_back(std::move(layer));
  }
  Change();
}

void TKinetraObject::Assign(const TKinetraObject& src, bool layerdatacopy) {
  if (src.fObjectType != fObjectType) Raise(u"TKinetraObject.assign : missmatch object type.");
  AssignBase(src, layerdatacopy);
}

void TKinetraObject::ChangeBasePath(const std::u16string&, const std::u16string&) {}

bool TKinetraObject::LoadFromBinary(TMemoryStream& ms) {
  int32_t count;
  try {
    count = ReadInteger(ms, 0, TKinetra::kMaxItems, false);
  } catch (const EKinetraError&) {
    return false;
  }
  Change();
  fLayerList.clear();
  for (int32_t i = 0; i < count; ++i) {
    auto layer = TKinetraLayer::CreateFromBinary(ms, u"layer");
    if (!layer) return false;
    fLayerList.push_back(std::move(layer));
    if (!fLayerList.back()->LoadFromBinary(ms)) return false;
  }
  return true;
}

void TKinetraObject::SaveToBinary(TMemoryStream& ms) const {
  WriteHead(ms, u"object");
  WriteInteger(ms, 3);
  WriteString(ms, ObjectTypeToString(fObjectType));
  WriteInteger(ms, static_cast<int32_t>(fLayerList.size()));
  for (const auto& layer : fLayerList) layer->SaveToBinary(ms);
}

bool TKinetraObject::LoadReserveFromBinary(TMemoryStream& ms) {
  if (!LoadSettingFromBinary(ms)) return false;
  int32_t count;
  try {
    count = ReadInteger(ms, 0, TKinetra::kMaxItems, false);
  } catch (const EKinetraError&) {
    return false;
  }
  Change();
  fLayerList.clear();
  for (int32_t i = 0; i < count; ++i) {
    auto layer = TKinetraLayer::CreateFromBinary(ms, u"reservelayer");
    if (!layer) return false;
    fLayerList.push_back(std::move(layer));
    if (!fLayerList.back()->LoadReserveFromBinary(ms)) return false;
  }
  return true;
}

void TKinetraObject::SaveReserveToBinary(TMemoryStream& ms) const {
  WriteHead(ms, u"reserveobject");
  WriteInteger(ms, 3);
  WriteString(ms, ObjectTypeToString(fObjectType));
  SaveSettingToBinary(ms);
  WriteInteger(ms, static_cast<int32_t>(fLayerList.size()));
  for (const auto& layer : fLayerList) layer->SaveReserveToBinary(ms);
}

std::u16string TKinetraObject::SaveProblem(bool reserve) const {
  if (auto p = CheckCount(fLayerList.size(), "layers"); !p.empty()) return p;
  for (size_t i = 0; i < fLayerList.size(); ++i)
    if (auto p = Within("layer", i, fLayerList[i]->SaveProblem(reserve)); !p.empty()) return p;
  if (!reserve) return {};
  return First({CheckString(Name, kStringLimit, "object name"), CheckString(AliasName, kStringLimit, "alias name"),
                CheckString(ParentBoneName, kStringLimit, "parent bone name"),
                CheckList(fSettingField, 65535, "setting text"), CheckList(fInputPanelField, 256, "input panel")});
}

// ---------------------------------------------------------------- Spine object

bool TKinetraSpineObject::LoadSettingFromBinary(TMemoryStream& ms) {
  if (!TKinetraObject::LoadSettingFromBinary(ms)) return false;
  try {
    ReadHead(ms, u"spineobject");
    int32_t version = ReadInteger(ms, 0, 3, false);
    SpineFilename = FileNameOut(ReadString(ms, kStringLimit));
    MixDuration = ReadFloat(ms, 0, kRange, false, false);
    BaseScale = ReadFloat(ms, 0, kRange, false, false);
    if (version >= 2) PreMultiplyAlpha = ReadBool(ms);
    if (version >= 3) DefaultSkin = ReadString(ms, kStringLimit);
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

void TKinetraSpineObject::SaveSettingToBinary(TMemoryStream& ms) const {
  TKinetraObject::SaveSettingToBinary(ms);
  WriteHead(ms, u"spineobject");
  WriteInteger(ms, 3);
  WriteString(ms, FileNameOut(SpineFilename));
  WriteFloat(ms, MixDuration);
  WriteFloat(ms, BaseScale);
  WriteBool(ms, PreMultiplyAlpha);
  WriteString(ms, DefaultSkin);
}

void TKinetraSpineObject::Assign(const TKinetraObject& src, bool layerdatacopy) {
  if (src.GetObjectType() != fObjectType) Raise(u"TKinetraObject.assign : missmatch object type.");
  const auto& s = static_cast<const TKinetraSpineObject&>(src);
  SpineFilename = s.SpineFilename;
  MixDuration = s.MixDuration;
  PreMultiplyAlpha = s.PreMultiplyAlpha;
  BaseScale = s.BaseScale;
  DefaultSkin = s.DefaultSkin;
  AssignBase(src, layerdatacopy);
}

void TKinetraSpineObject::ChangeBasePath(const std::u16string& oldpath, const std::u16string& newpath) {
  if (!SpineFilename.empty()) SpineFilename = KinetraRelativePath(oldpath, SpineFilename, newpath);
}

std::u16string TKinetraSpineObject::SaveProblem(bool reserve) const {
  if (auto p = TKinetraObject::SaveProblem(reserve); !p.empty() || !reserve) return p;
  return First({CheckString(SpineFilename, kStringLimit, "Spine file name"),
                CheckString(DefaultSkin, kStringLimit, "default skin"),
                CheckStrictFloat(MixDuration, 0, kRange, "mix duration"),
                CheckStrictFloat(BaseScale, 0, kRange, "base scale")});
}

// ---------------------------------------------------------------- null object

bool TKinetraNullObject::LoadSettingFromBinary(TMemoryStream& ms) {
  if (!TKinetraObject::LoadSettingFromBinary(ms)) return false;
  try {
    ReadHead(ms, u"nullobject");
    ReadInteger(ms, 0, 1, false);
    ImageFilename = FileNameOut(ReadString(ms, kStringLimit));
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

void TKinetraNullObject::SaveSettingToBinary(TMemoryStream& ms) const {
  TKinetraObject::SaveSettingToBinary(ms);
  WriteHead(ms, u"nullobject");
  WriteInteger(ms, 1);
  WriteString(ms, FileNameOut(ImageFilename));
}

void TKinetraNullObject::Assign(const TKinetraObject& src, bool layerdatacopy) {
  TKinetraObject::Assign(src, layerdatacopy);
  ImageFilename = static_cast<const TKinetraNullObject&>(src).ImageFilename;
}

void TKinetraNullObject::ChangeBasePath(const std::u16string& oldpath, const std::u16string& newpath) {
  if (!ImageFilename.empty()) ImageFilename = KinetraRelativePath(oldpath, ImageFilename, newpath);
}

std::u16string TKinetraNullObject::SaveProblem(bool reserve) const {
  if (auto p = TKinetraObject::SaveProblem(reserve); !p.empty() || !reserve) return p;
  return CheckString(ImageFilename, kStringLimit, "image file name");
}

// ---------------------------------------------------------------- camera object

bool TKinetraCameraObject::LoadSettingFromBinary(TMemoryStream& ms) {
  if (!TKinetraObject::LoadSettingFromBinary(ms)) return false;
  try {
    ReadHead(ms, u"cameraobject");
    int32_t version = ReadInteger(ms, 0, 2, false);
    RotateOffset = ReadVector(ms, -kRange, kRange, false);
    if (version >= 2) {
      AreaBegin = ReadFloat(ms, -kRange, kRange, true, false);
      AreaEnd = ReadFloat(ms, -kRange, kRange, true, false);
    }
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

void TKinetraCameraObject::SaveSettingToBinary(TMemoryStream& ms) const {
  TKinetraObject::SaveSettingToBinary(ms);
  WriteHead(ms, u"cameraobject");
  WriteInteger(ms, 2);
  WriteVector(ms, RotateOffset);
  WriteFloat(ms, AreaBegin);
  WriteFloat(ms, AreaEnd);
}

void TKinetraCameraObject::Assign(const TKinetraObject& src, bool layerdatacopy) {
  TKinetraObject::Assign(src, layerdatacopy);
  const auto& s = static_cast<const TKinetraCameraObject&>(src);
  RotateOffset = s.RotateOffset;
  AreaBegin = s.AreaBegin;
  AreaEnd = s.AreaEnd;
}

// ---------------------------------------------------------------- relative paths

namespace {

struct SplitPath {
  std::u16string drive;  // "C:" for a Windows form, empty for a POSIX path
  std::vector<std::u16string> parts;
};

bool IsAbsolutePath(std::u16string_view p) {
  return (!p.empty() && (p[0] == u'/' || p[0] == u'\\')) ||
         (p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')));
}

// Splits an absolute path into drive and folder names, resolving "." and "..".
SplitPath Split(std::u16string path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  SplitPath r;
  size_t start = 0;
  if (path.size() >= 2 && path[1] == u':') {
    r.drive = path.substr(0, 2);
    start = 2;
  }
  size_t i = start;
  while (i <= path.size()) {
    size_t j = path.find(u'/', i);
    if (j == std::u16string::npos) j = path.size();
    std::u16string part = path.substr(i, j - i);
    if (part == u"..") {
      if (!r.parts.empty()) r.parts.pop_back();
    } else if (!part.empty() && part != u".") {
      r.parts.push_back(part);
    }
    i = j + 1;
  }
  return r;
}

std::u16string Absolute(const std::u16string& path) {
  if (IsAbsolutePath(path)) return path;
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  return std::u16string(cwd.begin(), cwd.end()) + u"/" + path;
}

}  // namespace

std::u16string KinetraRelativePath(const std::u16string& oldpath, const std::u16string& filename,
                                   const std::u16string& newpath) {
  std::u16string full = IsAbsolutePath(filename) ? filename : oldpath + filename;
  SplitPath file = Split(Absolute(full));
  SplitPath base = Split(Absolute(newpath));
  auto join = [](const SplitPath& p) {
    std::u16string s = p.drive;
    for (const auto& part : p.parts) s += u"/" + part;
    return s;
  };
  if (file.parts.empty() || !SameTextIgnoringCase(file.drive, base.drive)) return join(file);
  size_t folders = file.parts.size() - 1;
  size_t common = 0;
  while (common < folders && common < base.parts.size() &&
         SameTextIgnoringCase(file.parts[common], base.parts[common]))
    ++common;
  std::u16string r;
  for (size_t i = common; i < base.parts.size(); ++i) r += u"../";
  for (size_t i = common; i < folders; ++i) r += file.parts[i] + u"/";
  return r + file.parts.back();
}

// ================================================================ animations

void TKinetraAnimation::SetLoopBeginFrame(int32_t frame) {
  fLoopBeginFrame = std::clamp(frame, 0, 65535);
  Change();
}

void TKinetraAnimation::SetLoopEndFrame(int32_t frame) {
  fLoopEndFrame = std::clamp(frame, 0, 65535);
  Change();
}

bool TKinetraAnimation::IsChanged() const {
  if (fChangeFlag) return true;
  return std::any_of(fObjectList.begin(), fObjectList.end(), [](const auto& o) { return o->IsChanged(); });
}

const TMemoryStream& TKinetraAnimation::UndoData() {
  if (IsChanged()) {
    // The objects' images are refreshed first (as the save below would), so
    // the room needed is known without walking their keys.
    size_t bytes = AnimationHeadBytes(*this);
    for (auto& object : fObjectList) bytes += object->UndoData().Size();
    fUndoData.Clear();
    fUndoData.Reserve(bytes);
    SaveToBinary(fUndoData, true);
    fChangeFlag = false;
  }
  return fUndoData;
}

void TKinetraAnimation::Clear(bool keepobject) {
  if (keepobject) {
    for (auto& object : fObjectList) {
      object->Clear(true);
      object->Change();
    }
  } else {
    fObjectList.clear();
  }
  LoopEnable = false;
  fLoopBeginFrame = 0;
  fLoopEndFrame = 0;
  Change();
}

void TKinetraAnimation::Assign(const TKinetraAnimation& src) {
  Clear(false);
  LoopEnable = src.LoopEnable;
  fLoopBeginFrame = src.fLoopBeginFrame;
  fLoopEndFrame = src.fLoopEndFrame;
  for (const auto& s : src.fObjectList) {
    fObjectList.push_back(TKinetraObject::CreateFromObjectType(s->GetObjectType()));
    fObjectList.back()->Assign(*s, true);
  }
  Change();
}

bool TKinetraAnimation::CheckSameType(const TKinetraAnimation* src) const {
  if (!src) return false;
  // A source with fewer objects or layers than this animation does not match.
  for (size_t i = 0; i < fObjectList.size(); ++i) {
    if (i >= src->fObjectList.size()) return false;
    const auto& mine = *fObjectList[i];
    const auto& theirs = *src->fObjectList[i];
    if (mine.GetObjectType() != theirs.GetObjectType()) return false;
    for (int j = 0; j < mine.LayerCount(); ++j) {
      if (j >= theirs.LayerCount()) return false;
      if (mine.Layer(j).GetLayerType() != theirs.Layer(j).GetLayerType()) return false;
    }
  }
  return true;
}

double TKinetraAnimation::GetLoopedFrame(double frame) const {
  double end = fLoopEndFrame, begin = fLoopBeginFrame;
  if (!LoopEnable || frame < end || end - begin < 1) return frame;
  double len = end - begin;
  double d = (frame - end) - len * std::floor((frame - end) / len);
  double r = begin + d;
  return r > 0 ? r : 0;
}

namespace {

struct AnimationHead {
  std::u16string name, preview;
  bool loop = false;
  int32_t begin = 0, end = 0, count = 0;
};

bool ReadAnimationHead(TMemoryStream& ms, AnimationHead& h) {
  try {
    ReadHead(ms, u"animation");
    ReadInteger(ms, 0, 1, false);
    h.name = ReadString(ms, kStringLimit);
    h.loop = ReadBool(ms);
    h.begin = ReadInteger(ms, 0, 65535, false);
    h.end = ReadInteger(ms, 0, 65535, false);
    h.preview = ReadString(ms, kShortStringLimit);
    h.count = ReadInteger(ms, 0, TKinetra::kMaxItems, false);
  } catch (const EKinetraError&) {
    return false;
  }
  return true;
}

}  // namespace

bool TKinetraAnimation::LoadFromBinary(TMemoryStream& ms) {
  Clear(false);
  Change();
  AnimationHead h;
  if (!ReadAnimationHead(ms, h)) return false;
  Name = h.name;
  LoopEnable = h.loop;
  fLoopBeginFrame = h.begin;
  fLoopEndFrame = h.end;
  PreviewBaseAnimation = h.preview;
  const int32_t count = h.count;
  for (int32_t i = 0; i < count; ++i) {
    auto object = TKinetraObject::CreateFromBinary(ms, u"object");
    if (!object) return false;
    fObjectList.push_back(std::move(object));
    if (!fObjectList.back()->LoadFromBinary(ms)) return false;
  }
  return true;
}

bool TKinetraAnimation::LoadUndoImage(const uint8_t* data, size_t size) {
  TMemoryStream ms(data, size);
  Clear(false);
  Change();
  AnimationHead h;
  if (!ReadAnimationHead(ms, h)) return false;
  Name = h.name;
  LoopEnable = h.loop;
  fLoopBeginFrame = h.begin;
  fLoopEndFrame = h.end;
  PreviewBaseAnimation = h.preview;
  const int32_t count = h.count;
  for (int32_t i = 0; i < count; ++i) {
    const size_t start = ms.Position();
    auto object = TKinetraObject::CreateFromBinary(ms, u"object");
    if (!object || !object->LoadFromBinary(ms)) return false;
    object->AdoptUndoData(data + start, ms.Position() - start);
    fObjectList.push_back(std::move(object));
  }
  if (ms.Position() != size) return false;
  fUndoData.Clear();
  fUndoData.Write(data, size);
  fChangeFlag = false;
  return true;
}

void TKinetraAnimation::SaveToBinary(TMemoryStream& ms, bool undomode) {
  WriteHead(ms, u"animation");
  WriteInteger(ms, 1);
  WriteString(ms, Name);
  WriteBool(ms, LoopEnable);
  WriteInteger(ms, fLoopBeginFrame);
  WriteInteger(ms, fLoopEndFrame);
  WriteString(ms, PreviewBaseAnimation);
  WriteInteger(ms, static_cast<int32_t>(fObjectList.size()));
  for (auto& object : fObjectList) {
    if (undomode)
      ms.WriteStream(object->UndoData());
    else
      object->SaveToBinary(ms);
  }
}

std::u16string TKinetraAnimation::SaveProblem() const {
  if (auto p = First({CheckString(Name, kStringLimit, "animation name"),
                      CheckString(PreviewBaseAnimation, kShortStringLimit, "preview base animation"),
                      CheckCount(fObjectList.size(), "objects")});
      !p.empty())
    return p;
  for (size_t i = 0; i < fObjectList.size(); ++i)
    if (auto p = Within("object", i, fObjectList[i]->SaveProblem(false)); !p.empty()) return p;
  return {};
}

// ================================================================ the rig

TKinetra::TKinetra() { Clear(true); }

const TMemoryStream& TKinetra::UndoData() {
  if (fChangeFlag) {
    fUndoData.Clear();
    SaveToBinary(fUndoData, true);
    fChangeFlag = false;
  }
  return fUndoData;
}

void TKinetra::Clear(bool keepobject) {
  fAnimationList.clear();
  fUserMemo.clear();
  if (!keepobject) {
    fObjectList.clear();
    fFramerate = 30;
    Offset = Vector3{0, 0, 0};
    Size = Vector3{0, 0, 0};
  }
  fLoadVersion = kFileVersion;
  Change();
}

void TKinetra::StretchFramerate(int32_t oldframe, int32_t newframe) {
  if (oldframe == newframe) return;
  for (auto& animation : fAnimationList)
    for (auto& object : animation->ObjectList())
      for (auto& layer : object->LayerList()) {
        layer->StretchFramerate(oldframe, newframe);
        object->Change();
      }
  fFramerate = newframe;
  Change();
}

int TKinetra::Search(const std::u16string& animationname) const {
  for (size_t i = 0; i < fAnimationList.size(); ++i)
    if (SameTextIgnoringCase(fAnimationList[i]->Name, animationname)) return static_cast<int>(i);
  return -1;
}

std::array<Vector3, 8> TKinetra::GetSizeArea() const {
  const float x0 = Offset.x, y0 = Offset.y, z0 = Offset.z;
  const float x1 = x0 + Size.x, y1 = y0 + Size.y, z1 = z0 + Size.z;
  return {Vector3{x0, y0, z0}, Vector3{x1, y0, z0}, Vector3{x1, y1, z0}, Vector3{x0, y1, z0},
          Vector3{x0, y0, z1}, Vector3{x1, y0, z1}, Vector3{x1, y1, z1}, Vector3{x0, y1, z1}};
}

bool TKinetra::LoadFromBinary(TMemoryStream& ms, bool undomode) {
  fLastError.clear();
  Change();
  char magic[8];
  for (char& c : magic) {
    if (ms.Read(&c, 1) != 1) {
      fLastError = u"Header error.";
      return false;
    }
  }
  if (!std::equal(magic, magic + 8, kMagic)) return false;
  int32_t version;
  try {
    version = ReadInteger(ms, -16777215, 16777215, false);
  } catch (const EKinetraError&) {
    fLastError = u"Header error.";
    return false;
  }
  if (version < 0 || version > kFileVersion) {
    fLastError = u"Load version error : " + Num(version);
    return false;
  }
  if (!undomode) Clear(false);

  try {
    ReadHead(ms, u"global");
    int32_t chunk = ReadInteger(ms, 0, 2, false);
    fFramerate = ReadInteger(ms, 5, 120, true);
    Offset = ReadVector(ms, -kRange, kRange, false);
    Size = ReadVector(ms, 0, 8192, false);
    if (chunk >= 2) ReadStringList(ms, fUserMemo);
  } catch (const EKinetraError&) {
    fLastError = u"Global Chunk data error.";
    return false;
  }
  if (undomode) return true;
  fLoadVersion = version;

  int32_t count;
  try {
    ReadHead(ms, u"reserveobjects");
    ReadInteger(ms, 0, 1, false);
    count = ReadInteger(ms, 0, kMaxItems, false);
  } catch (const EKinetraError&) {
    fLastError = u"Reserve Chunk data error.";
    return false;
  }
  fObjectList.clear();
  for (int32_t i = 0; i < count; ++i) {
    auto object = TKinetraObject::CreateFromBinary(ms, u"reserveobject");
    if (!object) return false;
    fObjectList.push_back(std::move(object));
    if (!fObjectList.back()->LoadReserveFromBinary(ms)) {
      fLastError = u"Reserve Chunk data error.";
      return false;
    }
  }

  try {
    ReadHead(ms, u"animations");
    ReadInteger(ms, 0, 1, false);
    count = ReadInteger(ms, 0, kMaxItems, false);
  } catch (const EKinetraError&) {
    fLastError = u"Animation Chunk data error.";
    return false;
  }
  fAnimationList.clear();
  for (int32_t i = 0; i < count; ++i) {
    fAnimationList.push_back(std::make_unique<TKinetraAnimation>());
    if (!fAnimationList.back()->LoadFromBinary(ms)) {
      fLastError = u"Animation Chunk data error.";
      return false;
    }
  }
  return true;
}

std::u16string TKinetra::SaveProblem(bool undomode) const {
  if (auto p = CheckList(fUserMemo, 65535, "memo"); !p.empty() || undomode) return p;
  if (auto p = First({CheckCount(fObjectList.size(), "objects"), CheckCount(fAnimationList.size(), "animations")});
      !p.empty())
    return p;
  for (size_t i = 0; i < fObjectList.size(); ++i)
    if (auto p = Within("object", i, fObjectList[i]->SaveProblem(true)); !p.empty()) return p;
  for (size_t i = 0; i < fAnimationList.size(); ++i)
    if (auto p = Within("animation", i, fAnimationList[i]->SaveProblem()); !p.empty()) return p;
  return {};
}

bool TKinetra::SaveToBinary(TMemoryStream& ms, bool undomode) {
  if (auto p = SaveProblem(undomode); !p.empty()) {
    fLastError = u"SaveToBinary : " + p;
    return false;
  }
  ms.Write(kMagic, sizeof kMagic);
  WriteInteger(ms, kFileVersion);
  WriteHead(ms, u"global");
  WriteInteger(ms, 2);
  WriteInteger(ms, fFramerate);
  WriteVector(ms, Offset);
  WriteVector(ms, Size);
  WriteStringList(ms, fUserMemo);
  if (undomode) return true;

  WriteHead(ms, u"reserveobjects");
  WriteInteger(ms, 1);
  WriteInteger(ms, static_cast<int32_t>(fObjectList.size()));
  for (const auto& object : fObjectList) object->SaveReserveToBinary(ms);
  size_t bytes = 12;
  for (const auto& animation : fAnimationList) {
    bytes += AnimationHeadBytes(*animation);
    for (const auto& object : animation->ObjectList()) bytes += ObjectBytes(*object);
  }
  ms.Reserve(ms.Position() + bytes);
  WriteHead(ms, u"animations");
  WriteInteger(ms, 1);
  WriteInteger(ms, static_cast<int32_t>(fAnimationList.size()));
  for (const auto& animation : fAnimationList) animation->SaveToBinary(ms, false);
  fLoadVersion = kFileVersion;
  return true;
}
