// The start-up project as the editor opens it: Kit loads with its page, every
// animation a key names is in Kit's skeleton, the physics settings reach the
// skeleton's marked bones, the presets drive the inputs, and played in test
// mode the rig draws Kit on the canvas, centred, with the feet near the bottom
// edge. KINETRA_STARTUP_FRAMES=DIR writes the drawn frames there as PNG files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "ARGB8888CellDrawLib.h"
#include "ARGB8888Lib.h"
#include "KinetraMath.h"
#include "SpineData.h"
#include "uFileIO.h"
#include "uHost.h"
#include "uProjectCommon.h"
#include "uSpineObject.h"
#include "uUtf.h"

namespace {

const std::string kRig = std::string(KINETRA_SOURCE_DIR) + "/data/startup/startup.kinetra";
constexpr int kCanvas = 640;

struct Host : THost {
  std::vector<std::string> problems;
  void LogLine(const std::u16string& line, LogKind kind) override {
    if (kind != lkPlain) problems.push_back(ToUtf8(line));
  }
  void MessageBox(TBoxKind, const std::u16string& text) override { problems.push_back(ToUtf8(text)); }
  bool AskYesNo(const std::u16string&) override { return false; }
  TConfirmResult AskYesNoCancel(const std::u16string&) override { return crCancel; }
};

// The project opened as the editor opens it, with the physics Spine renderer.
class StartupProject : public ::testing::Test {
 protected:
  StartupProject() {
    SetHost(&host);
    InstallSpineRenderers();
    f.SetFilename(FromUtf8(kRig));
    loaded = f.LoadFromBinary();
  }
  ~StartupProject() override {
    f.Clear();
    SetSpineRendererBinding({});
    SetHost(nullptr);
  }

  int ObjectIndex(const std::u16string& name) {
    for (int i = 0; i < f.Anim().ObjectCount(); ++i)
      if (f.Anim().Object(i).Name == name) return i;
    ADD_FAILURE() << "no object " << ToUtf8(name);
    return 0;
  }
  TProjectInstanceSpine& Kit() { return *static_cast<TProjectInstanceSpine*>(f.GetObjectInstance(ObjectIndex(u"kit"))); }

  void LoadPreset(const std::u16string& name) {
    const TStringList& presets = f.InputPreset();
    const auto p = std::find_if(presets.begin(), presets.end(), [&](const auto& l) { return l.starts_with(name + u"="); });
    ASSERT_NE(p, presets.end()) << ToUtf8(name);
    f.LoadInputPreset(int(p - presets.begin()), ObjectIndex(u"kit"));
  }

  // The input window's values reach the runtime before every step.
  void ApplyInputValues() {
    TKinetraState& s = f.AnimState();
    for (int i = 0; i < f.Anim().ObjectCount(); ++i) {
      TProjectInstance* inst = f.GetObjectInstance(i);
      TKinetraStateInput* in = s.Input(i);
      in->Renderer = inst->Renderer();
      in->SetValueCount(32);
      for (int k = 0; k < TProjectInstance::kInputs; ++k) {
        in->SetValue(2 * k, 1, inst->InputX[k], 0, 1);
        in->SetValue(2 * k + 1, 1, inst->InputY[k], 0, 1);
      }
    }
    s.RootMatrix = TKinetraMisc::IdentityMatrix;
  }

  // Test mode played from the top with these animations on tracks 0, 1, ...
  void PlayAtTop(std::initializer_list<const char16_t*> tracks) {
    f.SetPreviewMode(pmTest);
    f.RebuildInstance(false);
    TKinetraState& s = f.AnimState();
    ApplyInputValues();
    s.ClearTracks();
    f.ClearAllInstance();
    for (int warm = 0; warm < 2; ++warm) {
      s.Update(1.0);
      f.Update(1.0);
    }
    int t = 0;
    for (const char16_t* name : tracks) {
      TKinetraStateTrack* track = s.EntryTrack(t++, name, true);
      ASSERT_NE(track, nullptr) << ToUtf8(name);
      track->Pause = false;
      track->Enable = true;
      track->PlaySpeed = 1;
    }
    s.Update(0);
    s.AppeasePhysics();
  }

  void Step(double seconds) {
    for (int i = 0; i < int(seconds * 30 + 0.5); ++i) {
      ApplyInputValues();
      f.AnimState().Update(1.0 / 30);
      f.Update(1.0f / 30);
    }
  }

  // The export's frame: the canvas, objects in their priority order, camera on.
  std::unique_ptr<TARGB8888> Frame(const std::string& name) {
    TARGB8888CellDraw draw(false, 1 << 16);
    draw.SetSize(kCanvas, kCanvas);
    draw.SetRenderingAlpha(true);
    const TKinetra& rig = f.Anim();
    Matrix4 m = TKinetraMisc::IdentityMatrix;
    TKinetraMisc::m4PushMove(m, -rig.Offset.x - rig.Size.x / 2, -rig.Offset.y - rig.Size.y / 2, 0);
    TKinetraMisc::m4PushMove(m, 0, 0, 1000);
    std::vector<int> order(size_t(rig.ObjectCount()));
    for (int i = 0; i < rig.ObjectCount(); ++i) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return f.GetObjectInstance(a)->Renderer()->GetPrioritySortValue() <
             f.GetObjectInstance(b)->Renderer()->GetPrioritySortValue();
    });
    for (int i : order) {
      TProjectInstance* inst = f.GetObjectInstance(i);
      const TKinetraStateRenderer* r = inst->Renderer();
      if (!r->RendererInheritedEnable || !r->RendererInheritedVisible) continue;
      inst->DrawSetup(&f.Anim().Object(i));
      inst->Draw(&draw, m, 255, 0xFFFFFF, 0, true, true);
    }
    draw.Rendering(0);
    auto image = draw.GetAlphaBitmap(aofARGB);
    if (const char* dir = std::getenv("KINETRA_STARTUP_FRAMES")) {
      std::vector<uint8_t> png;
      if (image->SavePngToStream(png, 6, awWrite)) WriteFileAtomically(std::string(dir) + "/" + name + ".png", png);
    }
    return image;
  }

  Host host;
  TProject project{false};
  TProjectFile& f = *project.CurrentFile();
  bool loaded = false;
};

struct Box {
  int x1 = kCanvas, y1 = kCanvas, x2 = -1, y2 = -1;  // inclusive, y down
  bool Empty() const { return x2 < 0; }
};

// Where the drawn pixels lie (alpha of at least a quarter).
Box Drawn(TARGB8888& image) {
  Box b;
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) {
      if ((image.Bitmap()->Pixel(x, y) >> 24) < 64) continue;
      b.x1 = std::min(b.x1, x), b.x2 = std::max(b.x2, x);
      b.y1 = std::min(b.y1, y), b.y2 = std::max(b.y2, y);
    }
  return b;
}

TEST_F(StartupProject, OpensWithKitAndEverythingItsKeysName) {
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(host.problems.empty()) << host.problems.front();
  const TKinetra& rig = f.Anim();
  ASSERT_EQ(rig.ObjectCount(), 3);
  EXPECT_EQ(rig.Object(ObjectIndex(u"wisp")).GetObjectType(), anoNull);
  EXPECT_EQ(rig.Object(ObjectIndex(u"camera")).GetObjectType(), anoCamera);
  TProjectInstanceSpine& kit = Kit();
  ASSERT_TRUE(kit.Spine() && kit.Spine()->Loaded()) << ToUtf8(kit.LoadReport());
  EXPECT_EQ(kit.TexturesLoaded(), 1);
  EXPECT_EQ(kit.TexturesFailed(), 0);
  EXPECT_NE(static_cast<TProjectInstanceNull*>(f.GetObjectInstance(ObjectIndex(u"wisp")))->ImageTexture(), nullptr);

  // Every animation a blend or seek key plays is Kit's: a four-way key's name
  // in all four directions.
  const kspine::SkeletonData& data = *kit.Spine()->SkeletonData();
  const TKinetraObject& reserve = rig.Object(ObjectIndex(u"kit"));
  int named = 0;
  for (const auto& a : rig.AnimationList())
    for (int l = 0; l < reserve.LayerCount(); ++l) {
      const TKinetraLayer& layer = a->Object(ObjectIndex(u"kit")).Layer(l);
      const LayerType t = layer.GetLayerType();
      for (int k = 0; k < layer.KeyCount(); ++k) {
        std::u16string name;
        if (t == anlAnimBlend4 || t == anlAnimBlend1)
          name = static_cast<const TKinetraAnimBlend4Key&>(layer.Key(k)).Animation;
        else if (t == anlSeekBlend1)
          name = static_cast<const TKinetraSeekBlend4Key&>(layer.Key(k)).Animation;
        else
          continue;
        ++named;
        if (t == anlAnimBlend4) {
          for (const char* dir : {"@up", "@right", "@down", "@left"})
            EXPECT_NE(data.FindAnimation(ToUtf8(name) + dir), nullptr) << ToUtf8(name) << dir;
        } else {
          EXPECT_NE(data.FindAnimation(ToUtf8(name)), nullptr) << ToUtf8(name);
        }
      }
    }
  EXPECT_GE(named, 5);

  // The physics settings name the groups the skeleton's markers make.
  std::vector<std::u16string> groups;
  for (const auto& g : kit.Renderer()->PhysicsGroups()) groups.push_back(g->AliasName);
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(groups, (std::vector<std::u16string>{u"bell", u"hair", u"tail"}));
  for (const std::u16string& group : groups)
    EXPECT_TRUE(std::any_of(reserve.SettingField().begin(), reserve.SettingField().end(),
                            [&](const auto& line) { return line.starts_with(group + u"."); }))
        << ToUtf8(group);
}

TEST_F(StartupProject, PresetsSetTheWalkAndLookInputs) {
  ASSERT_TRUE(loaded);
  const struct {
    const char16_t* preset;
    float walkx, walky, look;
  } cases[] = {{u"idle", 0, 0, 0.5f},     {u"walk up", 0, 1, 0.5f},    {u"walk right", 1, 0, 0.5f},
               {u"walk down", 0, -1, 0.5f}, {u"walk left", -1, 0, 0.5f}, {u"look left", 0, 0, 0},
               {u"look right", 0, 0, 1}};
  TProjectInstance& kit = Kit();
  EXPECT_EQ(kit.InputName[0], u"walk");
  EXPECT_EQ(kit.InputName[1], u"look");
  for (const auto& c : cases) {
    LoadPreset(c.preset);
    EXPECT_EQ(kit.InputX[0], c.walkx) << ToUtf8(c.preset);
    EXPECT_EQ(kit.InputY[0], c.walky) << ToUtf8(c.preset);
    EXPECT_EQ(kit.InputY[1], c.look) << ToUtf8(c.preset);
  }
}

// Test mode as the start-up rig suggests it: "play" on track 0, "wave" on
// track 1, at the presets; Kit stays on the canvas, centred, feet near the
// bottom, and the wave says hello.
TEST_F(StartupProject, PlaysKitOnTheCanvas) {
  ASSERT_TRUE(loaded);
  const struct {
    const char16_t* preset;
    std::initializer_list<const char16_t*> tracks;
    double seconds;
  } cases[] = {{u"idle", {u"play"}, 1.0},          {u"idle", {u"play"}, 2.3},
               {u"walk right", {u"play"}, 0.5},    {u"walk up", {u"play"}, 0.5},
               {u"walk down", {u"play", u"wave"}, 0.4}, {u"look left", {u"play"}, 1.7},
               {u"idle", {u"stroll"}, 1.0}};
  for (const auto& c : cases) {
    const std::string name = ToUtf8(c.preset) + "-" + ToUtf8(*c.tracks.begin()) + (c.tracks.size() > 1 ? "+" : "") + "-" +
                             std::to_string(int(c.seconds * 10));
    LoadPreset(c.preset);
    PlayAtTop(c.tracks);
    Step(c.seconds);
    auto image = Frame(name);
    const Box b = Drawn(*image);
    ASSERT_FALSE(b.Empty()) << name;
    // Setup pose x -122 .. 158 and y -10 .. 442 over a canvas whose feet line
    // lies 80 px above the bottom edge: Kit's top near y 118, feet near 560;
    // walking, the wisp and the camera's push move the edges some.
    EXPECT_GT(b.x1, 60) << name;
    EXPECT_LT(b.x2, kCanvas - 60) << name;
    EXPECT_GT(b.y1, 90) << name;
    EXPECT_NEAR(b.y2, kCanvas - 80, 25) << name;
    EXPECT_NEAR((b.x1 + b.x2) / 2.0, kCanvas / 2.0, 70) << name;
  }
  // The wisp passes behind Kit on the far half of its circle, in front on the near half.
  auto sortValue = [&](const char16_t* object) {
    return f.GetObjectInstance(ObjectIndex(object))->Renderer()->GetPrioritySortValue();
  };
  PlayAtTop({u"play"});
  Step(0.5);
  EXPECT_LT(sortValue(u"wisp"), sortValue(u"kit"));
  Step(1.0);
  EXPECT_GT(sortValue(u"wisp"), sortValue(u"kit"));
  // The wave's own event.
  PlayAtTop({u"play", u"wave"});
  Step(0.5);
  EXPECT_TRUE(std::any_of(f.EventList().begin(), f.EventList().end(),
                          [](const TProjectEventData& e) { return e.ID == u"hello"; }));
}

}  // namespace
