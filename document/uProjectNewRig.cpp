// A rig made around one skeleton in one step: what the editor's File > New
// from Spine skeleton, a skeleton dropped on the window or named on the
// command line, and `kinetra-cli project new` all call.
#include "ProjectPaths.h"
#include "uHost.h"
#include "uProjectCommon.h"
#include "uProjectEdit.h"
#include "uProjectInternal.h"
#include "uSpineAtlasSearch.h"
#include "uSpineObject.h"
#include "uUtf.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

bool EndsWith(const std::u16string& s, std::u16string_view tail) {
  return s.size() > tail.size() && std::u16string_view(s).substr(s.size() - tail.size()) == tail;
}

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return s;
}

// The canvas spans Offset to Offset + Size in the skeleton's own (y-up)
// units; sizes stay even so that its centre falls on a whole pixel.
void FitCanvas(TKinetra& rig, const kspine::SkeletonData& d) {
  float x = d.x, y = d.y, w = d.width, h = d.height;
  // Exports without bounds: a square around the origin, the root at its bottom third.
  if (!(w > 0 && h > 0) || !std::isfinite(w + h + x + y)) {
    w = h = 512;
    x = -256;
    y = -128;
  }
  const float margin = std::max(16.0f, 0.1f * std::max(w, h));
  const auto even = [](float v) {
    const long n = std::lround(std::ceil(v));
    return float(n + n % 2);
  };
  const float sw = std::min(even(w + 2 * margin), 65534.0f), sh = std::min(even(h + 2 * margin), 65534.0f);
  const float cx = x + w / 2, cy = y + h / 2;
  rig.Size = Vector3{sw, sh, 0};
  rig.Offset = Vector3{std::round(cx - sw / 2), std::round(cy - sh / 2), 0};
}

// "hero" for "hero.json", "hero.skel" or "hero.skel.bytes".
std::u16string SkeletonBaseName(const std::u16string& skeleton) {
  std::u16string base = ProjectPaths::ExtractFileName(ProjectPaths::Normalize(skeleton));
  for (std::u16string_view tail : {u".bytes", u".json", u".skel"})
    if (EndsWith(Lower(base), tail)) base.resize(base.size() - tail.size());
  return base;
}

}  // namespace

bool IsSkeletonFileName(const std::u16string& name) {
  const std::u16string n = Lower(name);
  return EndsWith(n, u".json") || EndsWith(n, u".skel") || EndsWith(n, u".skel.bytes");
}

std::u16string NewRigFileName(const std::u16string& skeleton, bool unused) {
  const std::u16string stem = ProjectPaths::ExtractFileDir(ProjectPaths::Normalize(skeleton)) + SkeletonBaseName(skeleton);
  std::u16string name = stem + u".kinetra";
  for (int i = 2; unused && ProjectPaths::FileExists(name) && i < 10000; ++i)
    name = stem + u"-" + FromUtf8(std::to_string(i)) + u".kinetra";
  return name;
}

bool TProjectFile::NewFromSkeleton(const std::u16string& skeletonfile, const std::u16string& rigname) {
  const std::u16string skeleton = ProjectPaths::Normalize(skeletonfile);
  const std::u16string dir = ProjectPaths::ExtractFileDir(skeleton), file = ProjectPaths::ExtractFileName(skeleton);
  const auto fail = [&](const std::u16string& reason) {
    ShowError(u"cannot make a rig from " + skeleton + u" : " + reason, true);
    return false;
  };
  // Read once on the side before the open rig is given up: a skeleton that
  // does not load leaves everything as it was.
  if (file.empty() || !ProjectPaths::FileExists(skeleton)) return fail(u"no such file");
  const TAtlasSearch search = FindAtlasFile(dir, file);
  if (search.Found.empty()) return fail(u"no atlas found (tried " + search.TriedText() + u")");
  TSpineObject probe;
  const bool absolute = ProjectPaths::IsAbsolute(search.Found);
  if (!probe.LoadFromFile(absolute ? u"" : dir, search.Found, file)) return fail(probe.LastError());
  const kspine::SkeletonData& data = *probe.SkeletonData();

  Clear();
  SetFilename(rigname);
  {
    TProjectEdit edit(*this);
    TKinetra& rig = edit.Rig();
    FitCanvas(rig, data);
    SetSelectObject(0);
    SetObjectFile(skeleton);
    TKinetraObject& object = *edit.ReserveObject();
    object.Name = SkeletonBaseName(skeleton);
    // The empty rig's two layers: a transform and a 1-way animation layer.
    int play = -1;
    for (int l = 0; l < object.LayerCount(); ++l) {
      const bool blend = object.Layer(l).GetLayerType() == anlAnimBlend1;
      object.Layer(l).Name = blend ? u"animation" : u"move";
      if (blend) play = l;
    }
    const int layers = object.LayerCount();

    const size_t count = std::min<size_t>(std::max<size_t>(data.animations.size(), 1), TKinetra::kMaxItems);
    for (size_t i = 0; i < count; ++i) {
      const int index = int(i);
      if (index > 0) {
        AddAnimation(index);
        SetSelectAnimation(index);
        SetSelectObject(0);
        for (int layer = 0; layer < layers; ++layer) {
          SetSelectLayer(layer);
          Addkey(0, false);
        }
      }
      SetSelectAnimation(index);
      TKinetraAnimation& a = edit.Touch(rig.Animation(index));
      if (data.animations.empty()) {
        a.Name = u"setup pose";
        continue;
      }
      const kspine::Animation& sa = data.animations[i];
      a.Name = FromUtf8(sa.name);
      a.LoopEnable = true;
      a.SetLoopBeginFrame(0);
      const double frames = std::clamp(double(sa.duration) * rig.Framerate(), 1.0, double(kLastFrame));
      a.SetLoopEndFrame(int(std::lround(std::isfinite(frames) ? frames : 1.0)));
      auto& key = dynamic_cast<TKinetraAnimBlend4Key&>(*edit.Key(play, 0));
      key.Animation = a.Name;
      key.AnimationLoop = true;
      key.AnimationAllowAlways = false;
      key.BlendAlphaY = 1;
    }
    SetSelectAnimation(0);
    SetSelectObject(0);
    SetSelectLayer(play);
    SetSelectKey(0);
    CheckSelect(false);
  }
  // The history starts with the new rig, as it does after New or Load.
  fUndoData.Clear();
  fUndoCache.Forget();
  EntryUndo();
  RebuildInstance(true);
  fChangeFlag = true;
  AddLog(u"project.newfromskeleton : " + skeleton + u" : " + kdoc::Num(fAnimationset->AnimationCount()) + u" animations");
  return true;
}
