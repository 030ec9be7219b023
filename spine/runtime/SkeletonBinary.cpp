#include "SkeletonBinary.h"

#include <bit>
#include <cstring>

#include "BinaryInput.h"
#include "SkeletonReading.h"

namespace kspine {

using namespace detail;

namespace {

class BinaryReader {
 public:
  BinaryReader(AttachmentLoader& loader, float scale, Input& in)
      : loader_(loader), scale_(scale), in_(in), budget_(in.Remaining()) {}

  std::unique_ptr<SkeletonData> Read() {
    data_ = std::make_unique<SkeletonData>();
    SkeletonData& d = *data_;
    d.hash = in_.String();
    if (d.hash && d.hash->empty()) d.hash.reset();
    d.version = in_.String();
    if (d.version && d.version->empty()) d.version.reset();
    if (d.version) {
      const std::string& v = *d.version;
      if (v == "3.8.75")
        Fail("skeleton exported with version 3.8.75, which is not supported (a beta with its own format; this "
             "build reads Spine " + std::string(kReadVersions) + ")");
      const std::optional<SpineVersion> line = LineOfVersion(v);
      if (!line) RefuseVersion(v);
      if (IsV4(*line))
        Fail("the skeleton says version " + Quote(v) + " but its header is laid out as in 3.x exports");
      d.spineVersion = *line;
    }
    v38_ = d.spineVersion == SpineVersion::V38;
    if (v38_) {
      d.x = in_.Real();
      d.y = in_.Real();
    }
    d.width = in_.Real();
    d.height = in_.Real();
    nonessential_ = in_.Boolean();
    if (nonessential_) {
      in_.Real();  // fps
      in_.String();  // images path
      in_.String();  // audio path
    }
    if (v38_) {
      const size_t n = in_.Count(1, "strings");
      d.strings.reserve(n);
      for (size_t i = 0; i < n; ++i) d.strings.push_back(in_.String().value_or(""));
    }
    ReadBones();
    ReadSlots();
    ReadIk();
    ReadTransform();
    ReadPath();
    ReadSkins();
    ResolveLinkedMeshes(d, linked_, budget_);
    ReadEvents();
    const size_t n = in_.Count(2, "animations");
    d.animations.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      OptString name = in_.String();
      if (!name) Fail("animation without a name");
      ReadAnimation(std::move(*name));
    }
    return std::move(data_);
  }

 private:
  // 3.8 names many strings by their index in the string table; 3.7 writes them inline.
  OptString StringRef() {
    if (!v38_) return in_.String();
    const uint32_t i = in_.Varint();
    if (i == 0) return std::nullopt;
    if (i - 1 >= data_->strings.size()) Fail("string index " + std::to_string(i) + " out of range");
    const std::string& s = data_->strings[i - 1];
    budget_.Charge(s.size());
    return s;
  }

  std::string Name(const char* what) {
    OptString s = in_.String();
    if (!s) Fail(std::string(what) + " without a name");
    return std::move(*s);
  }

  void ReadBones() {
    SkeletonData& d = *data_;
    const size_t n = in_.Count(34, "bones");
    if (n == 0) Fail("the skeleton has no bones");
    d.bones.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      BoneData b;
      b.index = int(i);
      b.name = Name("bone");
      // Parents come first, so an index at or above this bone's is forward or cyclic.
      if (i > 0) b.parent = in_.Index(i, "parent bone");
      b.rotation = in_.Real();
      b.x = in_.Real() * scale_;
      b.y = in_.Real() * scale_;
      b.scaleX = in_.Real();
      b.scaleY = in_.Real();
      b.shearX = in_.Real();
      b.shearY = in_.Real();
      b.length = in_.Real() * scale_;
      b.transformMode = TransformMode(in_.Index(5, "transform mode"));
      if (v38_) b.skinRequired = in_.Boolean();
      if (nonessential_) in_.Skip(4);
      d.bones.push_back(std::move(b));
    }
  }

  void ReadSlots() {
    SkeletonData& d = *data_;
    const size_t n = in_.Count(11, "slots");
    d.slots.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      SlotData s;
      s.index = int(i);
      s.name = Name("slot");
      s.bone = in_.Index(d.bones.size(), "slot bone");
      s.color = in_.ReadColor();
      in_.Need(4);
      const uint8_t a = in_.Byte(), r = in_.Byte(), g = in_.Byte(), b = in_.Byte();
      if (!(a == 0xFF && r == 0xFF && g == 0xFF && b == 0xFF)) {
        s.hasDarkColor = true;
        s.darkColor = Color{r / 255.0f, g / 255.0f, b / 255.0f, 1};
      }
      s.attachmentName = StringRef();
      s.blendMode = BlendMode(in_.Index(4, "blend mode"));
      d.slots.push_back(std::move(s));
    }
  }

  std::vector<int> BoneList(const char* what) {
    const size_t n = in_.Count(1, what);
    std::vector<int> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(in_.Index(data_->bones.size(), "constraint bone"));
    return out;
  }

  void ReadIk() {
    SkeletonData& d = *data_;
    const size_t n = in_.Count(12, "IK constraints");
    d.ikConstraints.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      IkConstraintData c;
      c.name = Name("IK constraint");
      c.order = int(in_.Varint());
      if (v38_) c.skinRequired = in_.Boolean();
      c.bones = BoneList("IK bones");
      if (c.bones.empty() || c.bones.size() > 2) Fail("an IK constraint needs 1 or 2 bones");
      c.target = in_.Index(d.bones.size(), "IK target bone");
      c.mix = in_.Real();
      if (v38_) c.softness = in_.Real();
      c.bendDirection = in_.Sbyte();
      c.compress = in_.Boolean();
      c.stretch = in_.Boolean();
      c.uniform = in_.Boolean();
      d.ikConstraints.push_back(std::move(c));
    }
  }

  void ReadTransform() {
    SkeletonData& d = *data_;
    const size_t n = in_.Count(45, "transform constraints");
    d.transformConstraints.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      TransformConstraintData c;
      c.name = Name("transform constraint");
      c.order = int(in_.Varint());
      if (v38_) c.skinRequired = in_.Boolean();
      c.bones = BoneList("transform bones");
      c.target = in_.Index(d.bones.size(), "transform target bone");
      c.local = in_.Boolean();
      c.relative = in_.Boolean();
      c.offsetRotation = in_.Real();
      c.offsetX = in_.Real() * scale_;
      c.offsetY = in_.Real() * scale_;
      c.offsetScaleX = in_.Real();
      c.offsetScaleY = in_.Real();
      c.offsetShearY = in_.Real();
      c.rotateMix = in_.Real();
      c.translateMix = in_.Real();
      c.scaleMix = in_.Real();
      c.shearMix = in_.Real();
      c.mixY = c.translateMix;
      c.mixScaleY = c.scaleMix;
      d.transformConstraints.push_back(std::move(c));
    }
  }

  void ReadPath() {
    SkeletonData& d = *data_;
    const size_t n = in_.Count(26, "path constraints");
    d.pathConstraints.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      PathConstraintData c;
      c.name = Name("path constraint");
      c.order = int(in_.Varint());
      if (v38_) c.skinRequired = in_.Boolean();
      c.bones = BoneList("path bones");
      c.target = in_.Index(d.slots.size(), "path target slot");
      c.positionMode = PositionMode(in_.Index(2, "position mode"));
      c.spacingMode = SpacingMode(in_.Index(3, "spacing mode"));
      c.rotateMode = RotateMode(in_.Index(3, "rotate mode"));
      c.offsetRotation = in_.Real();
      c.position = in_.Real();
      if (c.positionMode == PositionMode::Fixed) c.position *= scale_;
      c.spacing = in_.Real();
      if (c.spacingMode != SpacingMode::Percent) c.spacing *= scale_;
      c.rotateMix = in_.Real();
      c.translateMix = in_.Real();
      c.mixY = c.translateMix;
      d.pathConstraints.push_back(std::move(c));
    }
  }

  // ---- skins and attachments

  std::vector<int> IndexList(size_t limit, const char* what) {
    const size_t n = in_.Count(1, what);
    std::vector<int> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(in_.Index(limit, what));
    return out;
  }

  void ReadSkins() {
    SkeletonData& d = *data_;
    const size_t defaultSlots = in_.Count(2, "default skin slots");
    if (defaultSlots > 0) {
      Skin& skin = AddSkin("default");
      d.defaultSkin = &skin;
      ReadSkinSlots(skin, defaultSlots);
    }
    const size_t n = in_.Count(2, "skins");
    d.skins.reserve(d.skins.size() + n);
    for (size_t i = 0; i < n; ++i) {
      if (v38_) {
        Skin& skin = AddSkin(StringRef().value_or(""));
        skin.bones = IndexList(d.bones.size(), "skin bone");
        skin.ikConstraints = IndexList(d.ikConstraints.size(), "skin IK constraint");
        skin.transformConstraints = IndexList(d.transformConstraints.size(), "skin transform constraint");
        skin.pathConstraints = IndexList(d.pathConstraints.size(), "skin path constraint");
        ReadSkinSlots(skin, in_.Count(2, "skin slots"));
      } else {
        Skin& skin = AddSkin(Name("skin"));
        ReadSkinSlots(skin, in_.Count(2, "skin slots"));
      }
    }
  }

  Skin& AddSkin(std::string skinName) {
    auto skin = std::make_unique<Skin>();
    skin->name = std::move(skinName);
    Skin& ref = *skin;
    data_->skins.push_back(std::move(skin));
    return ref;
  }

  void ReadSkinSlots(Skin& skin, size_t slotCount) {
    for (size_t i = 0; i < slotCount; ++i) {
      const int slot = in_.Index(data_->slots.size(), "skin slot");
      const size_t n = in_.Count(2, "attachments");
      for (size_t k = 0; k < n; ++k) {
        OptString key = StringRef();
        if (!key) Fail("attachment without a key in skin " + Quote(skin.name));
        const Place where{skin.name, data_->slots[size_t(slot)].name, *key};
        const Attachment* a = ReadAttachment(slot, *key, where);
        skin.SetAttachment(slot, std::move(*key), a, v38_);
      }
    }
  }

  void ReadVertices(VertexAttachment& a, size_t vertexCount) {
    a.worldVerticesLength = int(vertexCount * 2);
    if (!in_.Boolean()) {
      in_.Need(vertexCount * 8);
      a.vertices.resize(vertexCount * 2);
      for (float& v : a.vertices) v = in_.Real() * scale_;
      return;
    }
    a.bones.reserve(vertexCount * 3);
    a.vertices.reserve(vertexCount * 6);
    for (size_t i = 0; i < vertexCount; ++i) {
      const size_t n = in_.Count(13, "vertex bones");
      a.bones.push_back(int(n));
      for (size_t k = 0; k < n; ++k) {
        a.bones.push_back(in_.Index(data_->bones.size(), "vertex bone"));
        a.vertices.push_back(in_.Real() * scale_);
        a.vertices.push_back(in_.Real() * scale_);
        a.vertices.push_back(in_.Real());
      }
    }
  }

  std::vector<uint16_t> ShortArray(const char* what) {
    const size_t n = in_.Count(2, what);
    std::vector<uint16_t> out(n);
    for (uint16_t& v : out) {
      const uint8_t hi = in_.Byte();
      v = uint16_t(hi << 8 | in_.Byte());
    }
    return out;
  }

  const Attachment* ReadAttachment(int slot, const std::string& key, const Place& where) {
    OptString nameOpt = StringRef();
    std::string attName = nameOpt ? std::move(*nameOpt) : key;
    const uint8_t type = in_.Byte();
    switch (AttachmentType(type)) {
      case AttachmentType::Region: {
        auto* a = NewAttachment<RegionAttachment>(*data_, attName);
        a->path = StringRef().value_or(attName);
        a->rotation = in_.Real();
        a->x = in_.Real() * scale_;
        a->y = in_.Real() * scale_;
        a->scaleX = in_.Real();
        a->scaleY = in_.Real();
        a->width = in_.Real() * scale_;
        a->height = in_.Real() * scale_;
        a->color = in_.ReadColor();
        SetRegion(loader_, *a, where);
        a->UpdateOffset();
        return a;
      }
      case AttachmentType::BoundingBox: {
        auto* a = NewAttachment<BoundingBoxAttachment>(*data_, attName);
        ReadVertices(*a, in_.Count(8, "vertices"));
        if (nonessential_) in_.Skip(4);
        return a;
      }
      case AttachmentType::Mesh: {
        MeshAttachment* m = NewMesh(*data_, attName, false);
        m->path = StringRef().value_or(attName);
        m->color = in_.ReadColor();
        const size_t vertexCount = in_.Count(8, "mesh vertices");
        m->regionUVs.resize(vertexCount * 2);
        for (float& v : m->regionUVs) v = in_.Real();
        m->triangles = ShortArray("triangle indexes");
        ReadVertices(*m, vertexCount);
        m->hullLength = int(in_.Varint());
        if (nonessential_) {
          m->edges = ShortArray("edges");
          m->width = in_.Real() * scale_;
          m->height = in_.Real() * scale_;
        }
        CheckMesh(*m, where);
        SetRegion(loader_, *m, where);
        m->UpdateUVs(data_->spineVersion);
        return m;
      }
      case AttachmentType::LinkedMesh: {
        MeshAttachment* m = NewMesh(*data_, attName, true);
        m->path = StringRef().value_or(attName);
        m->color = in_.ReadColor();
        OptString skin = StringRef();
        OptString parent = StringRef();
        if (!parent) Fail("linked mesh without a parent (" + Describe(where) + ")");
        const bool inheritDeform = in_.Boolean();
        if (nonessential_) {
          m->width = in_.Real() * scale_;
          m->height = in_.Real() * scale_;
        }
        SetRegion(loader_, *m, where);
        linked_.push_back(LinkedMeshRef{m, -1, std::move(skin), slot, std::move(*parent), inheritDeform});
        return m;
      }
      case AttachmentType::Path: {
        auto* a = NewAttachment<PathAttachment>(*data_, attName);
        a->closed = in_.Boolean();
        a->constantSpeed = in_.Boolean();
        const size_t vertexCount = in_.Count(8, "path vertices");
        ReadVertices(*a, vertexCount);
        a->lengths.resize(vertexCount / 3);
        in_.Need(a->lengths.size() * 4);
        for (float& l : a->lengths) l = in_.Real() * scale_;
        if (nonessential_) in_.Skip(4);
        return a;
      }
      case AttachmentType::Point: {
        auto* a = NewAttachment<PointAttachment>(*data_, attName);
        a->rotation = in_.Real();
        a->x = in_.Real() * scale_;
        a->y = in_.Real() * scale_;
        if (nonessential_) in_.Skip(4);
        return a;
      }
      case AttachmentType::Clipping: {
        auto* a = NewAttachment<ClippingAttachment>(*data_, attName);
        a->endSlot = in_.Index(data_->slots.size(), "clipping end slot");
        ReadVertices(*a, in_.Count(8, "clipping vertices"));
        if (nonessential_) in_.Skip(4);
        return a;
      }
    }
    Fail("unknown attachment type " + std::to_string(type) + " (" + Describe(where) + ")");
  }

  void ReadEvents() {
    SkeletonData& d = *data_;
    const size_t n = in_.Count(8, "events");
    d.events.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      EventData e;
      OptString eventName = StringRef();
      if (!eventName) Fail("event without a name");
      e.name = std::move(*eventName);
      e.intValue = in_.SignedVarint();
      e.floatValue = in_.Real();
      e.stringValue = in_.String();
      e.audioPath = in_.String();
      if (e.audioPath) {
        e.volume = in_.Real();
        e.balance = in_.Real();
      }
      d.events.push_back(std::move(e));
    }
  }

  // ---- animations

  Timeline& NewTimeline(Animation& anim, TimelineType type, int target, size_t frameCount) {
    return AddTimeline(anim, type, target, frameCount, data_->spineVersion);
  }

  void ReadCurve(Timeline& t, size_t frame) {
    if (frame + 1 >= size_t(t.frameCount)) return;
    switch (in_.Byte()) {
      case 0: break;
      case 1: CurveSlot(t, frame)[0] = 1; break;
      case 2: {
        const float cx1 = in_.Real(), cy1 = in_.Real(), cx2 = in_.Real(), cy2 = in_.Real();
        SetBezier(CurveSlot(t, frame), cx1, cy1, cx2, cy2);
        break;
      }
      default: Fail("unknown curve type");
    }
  }

  // Frames of `entries` floats (time included), each but the last followed by a curve.
  void ReadCurveFrames(Timeline& t, const float* scales) {
    for (int i = 0; i < t.frameCount; ++i) {
      float* f = t.Frame(i);
      for (int k = 0; k < t.entries; ++k) f[k] = in_.Real() * scales[k];
      ReadCurve(t, size_t(i));
    }
  }

  void ReadAnimation(std::string animName) {
    SkeletonData& d = *data_;
    Animation anim;
    anim.name = std::move(animName);
    auto& tl = anim.timelines;
    const float one[8] = {1, 1, 1, 1, 1, 1, 1, 1};

    // slots
    for (size_t n = in_.Count(2, "slot timelines"), i = 0; i < n; ++i) {
      const int slot = in_.Index(d.slots.size(), "timeline slot");
      for (size_t m = in_.Count(2, "slot timelines"), j = 0; j < m; ++j) {
        const uint8_t type = in_.Byte();
        switch (type) {
          case 0: {
            Timeline& t = NewTimeline(anim, TimelineType::Attachment, slot, in_.Count(5, "frames"));
            t.attachmentNames.reserve(size_t(t.frameCount));
            for (int f = 0; f < t.frameCount; ++f) {
              t.frames[size_t(f)] = in_.Real();
              t.attachmentNames.push_back(StringRef());
            }
            break;
          }
          case 1: {
            Timeline& t = NewTimeline(anim, TimelineType::Color, slot, in_.Count(8, "frames"));
            for (int f = 0; f < t.frameCount; ++f) {
              float* v = t.Frame(f);
              v[0] = in_.Real();
              const Color c = in_.ReadColor();
              v[1] = c.r, v[2] = c.g, v[3] = c.b, v[4] = c.a;
              ReadCurve(t, size_t(f));
            }
            break;
          }
          case 2: {
            Timeline& t = NewTimeline(anim, TimelineType::TwoColor, slot, in_.Count(12, "frames"));
            for (int f = 0; f < t.frameCount; ++f) {
              float* v = t.Frame(f);
              v[0] = in_.Real();
              const Color c = in_.ReadColor();
              v[1] = c.r, v[2] = c.g, v[3] = c.b, v[4] = c.a;
              in_.Byte();
              v[5] = in_.Byte() / 255.0f;
              v[6] = in_.Byte() / 255.0f;
              v[7] = in_.Byte() / 255.0f;
              ReadCurve(t, size_t(f));
            }
            break;
          }
          default: Fail("unknown slot timeline type " + std::to_string(type));
        }
      }
    }

    // bones
    for (size_t n = in_.Count(2, "bone timelines"), i = 0; i < n; ++i) {
      const int bone = in_.Index(d.bones.size(), "timeline bone");
      for (size_t m = in_.Count(2, "bone timelines"), j = 0; j < m; ++j) {
        const uint8_t type = in_.Byte();
        if (type > 3) Fail("unknown bone timeline type " + std::to_string(type));
        const TimelineType tt = type == 0 ? TimelineType::Rotate
                                : type == 1 ? TimelineType::Translate
                                : type == 2 ? TimelineType::Scale
                                            : TimelineType::Shear;
        const int floats = LayoutOf(tt, d.spineVersion).entries;
        Timeline& t = NewTimeline(anim, tt, bone, in_.Count(size_t(floats) * 4 + 1, "frames"));
        const float translate[3] = {1, scale_, scale_};
        ReadCurveFrames(t, tt == TimelineType::Translate ? translate : one);
      }
    }

    // IK
    for (size_t n = in_.Count(2, "IK timelines"), i = 0; i < n; ++i) {
      const int index = in_.Index(d.ikConstraints.size(), "timeline IK constraint");
      Timeline& t = NewTimeline(anim, TimelineType::IkConstraint, index, in_.Count(v38_ ? 16 : 12, "frames"));
      for (int f = 0; f < t.frameCount; ++f) {
        float* v = t.Frame(f);
        v[0] = in_.Real();
        v[1] = in_.Real();
        v[2] = v38_ ? in_.Real() : 0.0f;
        v[3] = in_.Sbyte();
        v[4] = in_.Boolean() ? 1.0f : 0.0f;
        v[5] = in_.Boolean() ? 1.0f : 0.0f;
        ReadCurve(t, size_t(f));
      }
    }

    // transform constraints
    for (size_t n = in_.Count(2, "transform timelines"), i = 0; i < n; ++i) {
      const int index = in_.Index(d.transformConstraints.size(), "timeline transform constraint");
      Timeline& t = NewTimeline(anim, TimelineType::TransformConstraint, index, in_.Count(21, "frames"));
      ReadCurveFrames(t, one);
    }

    // path constraints
    for (size_t n = in_.Count(2, "path timelines"), i = 0; i < n; ++i) {
      const int index = in_.Index(d.pathConstraints.size(), "timeline path constraint");
      const PathConstraintData& pc = d.pathConstraints[size_t(index)];
      for (size_t m = in_.Count(2, "path timelines"), j = 0; j < m; ++j) {
        const uint8_t type = in_.Byte();
        if (type > 2) Fail("unknown path timeline type " + std::to_string(type));
        if (type == 2) {
          Timeline& t = NewTimeline(anim, TimelineType::PathConstraintMix, index, in_.Count(13, "frames"));
          ReadCurveFrames(t, one);
          continue;
        }
        const bool position = type == 0;
        const bool scaled = position ? pc.positionMode == PositionMode::Fixed : pc.spacingMode != SpacingMode::Percent;
        Timeline& t = NewTimeline(anim, position ? TimelineType::PathConstraintPosition : TimelineType::PathConstraintSpacing,
                                  index, in_.Count(9, "frames"));
        const float scales[2] = {1, scaled ? scale_ : 1.0f};
        ReadCurveFrames(t, scales);
      }
    }

    // deform
    for (size_t n = in_.Count(2, "deform skins"), i = 0; i < n; ++i) {
      const int skinIndex = in_.Index(d.skins.size(), "deform skin");
      const Skin& skin = *d.skins[size_t(skinIndex)];
      for (size_t m = in_.Count(2, "deform slots"), j = 0; j < m; ++j) {
        const int slot = in_.Index(d.slots.size(), "deform slot");
        for (size_t k = 0, kn = in_.Count(2, "deform attachments"); k < kn; ++k) {
          OptString key = StringRef();
          const Attachment* a = key ? skin.GetAttachment(slot, *key) : nullptr;
          if (!a) Fail("deform attachment not found: " + Quote(key.value_or("")) + " (animation " + Quote(anim.name) + ")");
          if (!a->IsVertexAttachment()) Fail("deform of an attachment without vertices: " + Quote(*key));
          const auto& va = static_cast<const VertexAttachment&>(*a);
          Timeline& t = NewTimeline(anim, TimelineType::Deform, slot, in_.Count(5, "frames"));
          t.attachment = &va;
          t.skin = skinIndex;
          t.deformLength = DeformLength(va);
          const size_t len = size_t(t.deformLength);
          budget_.Charge(size_t(t.frameCount) * len * sizeof(float));
          t.deformVertices.assign(size_t(t.frameCount) * len, 0.0f);
          for (int f = 0; f < t.frameCount; ++f) {
            t.frames[size_t(f)] = in_.Real();
            float* out = t.deformVertices.data() + size_t(f) * len;
            const uint32_t end = in_.Varint();
            if (end > 0) {
              const uint32_t start = in_.Varint();
              if (start > len || end > len - start) Fail("deform vertices out of range (" + Quote(*key) + ")");
              in_.Need(size_t(end) * 4);
              for (uint32_t v = start; v < start + end; ++v) out[v] = in_.Real() * scale_;
            }
            CompleteDeformFrame(va, out, end > 0);
            ReadCurve(t, size_t(f));
          }
        }
      }
    }

    ReadDrawOrderTimeline(in_, anim, d, budget_);

    // events
    if (const size_t frames = in_.Count(11, "event frames"); frames > 0) {
      Timeline& t = NewTimeline(anim, TimelineType::Event, -1, frames);
      t.events.reserve(frames);
      for (size_t f = 0; f < frames; ++f) {
        Event e;
        e.time = in_.Real();
        const EventData& ed = d.events[size_t(in_.Index(d.events.size(), "event"))];
        e.data = &ed;
        e.intValue = in_.SignedVarint();
        e.floatValue = in_.Real();
        e.stringValue = in_.Boolean() ? in_.String() : ed.stringValue;
        if (e.stringValue) budget_.Charge(e.stringValue->size());
        if (ed.audioPath) {
          e.volume = in_.Real();
          e.balance = in_.Real();
        }
        t.frames[f] = e.time;
        t.events.push_back(std::move(e));
      }
    }

    // Timelines without frames could never apply.
    std::erase_if(tl, [](const Timeline& t) { return t.frameCount == 0; });
    FinishAnimation(anim, d.spineVersion);
    d.animations.push_back(std::move(anim));
  }

  AttachmentLoader& loader_;
  float scale_;
  Input& in_;
  ExpansionBudget budget_;
  std::unique_ptr<SkeletonData> data_;
  std::vector<LinkedMeshRef> linked_;
  bool v38_ = true;
  bool nonessential_ = false;
};

}  // namespace

SkeletonBinary::SkeletonBinary(const Atlas& atlas)
    : ownLoader_(std::make_unique<AtlasAttachmentLoader>(atlas)), loader_(ownLoader_.get()) {}

SkeletonBinary::~SkeletonBinary() = default;

std::unique_ptr<SkeletonData> SkeletonBinary::ReadSkeletonData(const uint8_t* data, size_t length,
                                                               std::string_view fileName) {
  error_.clear();
  Input in(data, length);
  try {
    if (HasHeader4(data, length)) return ReadSkeletonBinary4(*loader_, scale, in);
    BinaryReader reader(*loader_, scale, in);
    return reader.Read();
  } catch (const ReadError& e) {
    error_ = std::string(fileName) + ": " + e.message + " (at byte " + std::to_string(in.Offset()) + ")";
  } catch (const std::bad_alloc&) {
    error_ = std::string(fileName) + ": out of memory";
  }
  return nullptr;
}

}  // namespace kspine
