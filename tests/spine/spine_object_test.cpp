// TSpineObject behaviour beyond what the script cases show: file-name rules,
// load failures, track helpers and the stream form.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "KinetraMisc.h"
#include "uMemoryStream.h"
#include "uMisc.h"
#include "spine_examples.h"
#include "uSpineObject.h"
#include "uUtf.h"

namespace {

// A file that cannot be opened gives an empty string, not an error, so the tests skip on missing
// examples before they call SpineboyFiles.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}


// Serves files from memory under any name through OnLoad.
struct Files {
  // Keyed by folder and file name together, with case significant: "d/Hero.JSON" is found only in
  // that spelling.
  std::map<std::u16string, std::string> data;
  // The callback keeps a pointer to this Files, so it must stay in place and outlive every load of
  // the object. The tests declare it before the objects.
  void Attach(TSpineObject& o) {
    o.OnLoad = [this](const std::u16string& name) -> std::unique_ptr<TMemoryStream> {
      auto it = data.find(name);
      // A null stream stands for a file that does not exist; the missing.json case depends on it.
      if (it == data.end()) return nullptr;
      return std::make_unique<TMemoryStream>(it->second.data(), it->second.size());
    };
  }
};

// The same spineboy export under several names, so that a different result can be put down to the
// name or to the cut made below.
Files SpineboyFiles() {
  const std::string kDir = spine_test::ExamplesDir();
  Files f;
  f.data[u"d/spineboy.atlas"] = Slurp(kDir + "spineboy/spineboy.atlas");
  f.data[u"d/Hero.JSON"] = Slurp(kDir + "spineboy/spineboy-pro.json");
  f.data[u"d/hero.skel.bytes"] = Slurp(kDir + "spineboy/spineboy-pro.skel");
  // Valid JSON under a foreign extension: a refusal can then come only from the file name.
  f.data[u"d/hero.txt"] = f.data[u"d/Hero.JSON"];
  std::string broken = f.data[u"d/Hero.JSON"];
  // Half of the text ends in the middle of the document, so the name is accepted but the parse
  // fails.
  broken.resize(broken.size() / 2);
  f.data[u"d/broken.json"] = broken;
  return f;
}

// Checks the four-byte tag and returns the string list behind it. The stream is left after what
// was read, so a caller must seek to 0 before loading from it.
std::vector<std::u16string> StreamLines(TMemoryStream& ms) {
  ms.Seek(0);
  char head[4];
  ms.Read(head, 4);
  EXPECT_EQ(std::string(head, 4), "spin");
  TStringList sl;
  _LoadStringList(ms, sl, true);
  return sl;
}

}  // namespace

TEST(SpineObject, SkeletonFormatFollowsTheFileName) {
  SKIP_WITHOUT_SPINE_EXAMPLES();
  Files files = SpineboyFiles();
  struct Case {
    const char16_t* name;
    bool loads;
  } cases[] = {{u"Hero.JSON", true}, {u"hero.skel.bytes", true}, {u"hero.txt", false}, {u"broken.json", false},
               {u"missing.json", false}};
  for (const Case& c : cases) {
    // A fresh object for each case, so that a failed load cannot be hidden by the skeleton of an
    // earlier one.
    TSpineObject o;
    files.Attach(o);
    EXPECT_EQ(o.LoadFromFile(u"d/", u"spineboy.atlas", c.name), c.loads) << ToUtf8(c.name);
    EXPECT_EQ(o.Loaded(), c.loads);
    if (!c.loads) {
      // The atlas is good in every case, so a null atlas here shows that a failed skeleton load
      // also drops what was read before it.
      EXPECT_EQ(o.Skeleton(), nullptr);
      EXPECT_EQ(o.Atlas(), nullptr);
      // The reason names the file so the caller's log line is useful.
      EXPECT_NE(ToUtf8(o.LastError()).find(c.name[0] == u'm' ? "missing" : ToUtf8(c.name)), std::string::npos)
          << ToUtf8(o.LastError());
    } else {
      EXPECT_GT(o.SearchAnimationByName(u"walk"), -1);
      EXPECT_EQ(o.SearchAnimationByName(u"no such"), -1);
    }
  }
}

// Walks one object from unloaded to loaded, since the same calls must be harmless before the load
// and take effect after it.
TEST(SpineObject, TrackHelpersAndDefaultMix) {
  SKIP_WITHOUT_SPINE_EXAMPLES();
  Files files = SpineboyFiles();
  TSpineObject o;
  o.SetDefaultMix(250);  // nothing loaded: ignored
  // The object counts the mix in milliseconds and the runtime in seconds: the untouched 100 shows
  // up as 0.1 after the load, and 250 as 0.25.
  EXPECT_EQ(o.DefaultMix(), 100);
  EXPECT_EQ(o.SetAnimation(0, u"walk", true), nullptr);
  files.Attach(o);
  ASSERT_TRUE(o.LoadFromFile(u"d/", u"spineboy.atlas", u"Hero.JSON"));
  EXPECT_FLOAT_EQ(o.AnimationData()->defaultMix, 0.1f);
  o.SetDefaultMix(250);
  EXPECT_FLOAT_EQ(o.AnimationData()->defaultMix, 0.25f);

  kspine::TrackEntry* e = o.SetAnimation(1, u"walk", true, TSpineObject::spTrkBlendAdd, 0.5f);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mixBlend, kspine::MixBlend::Add);
  EXPECT_FLOAT_EQ(e->alpha, 0.5f);
  EXPECT_EQ(o.GetCurrentAnimationName(1), u"walk");

  // Names with a special meaning: an empty name puts the runtime's "<empty>" animation on the
  // track and returns its entry, while "clear" empties the track and returns null. An unknown name
  // also returns null, so null alone does not tell the last two apart.
  kspine::TrackEntry* empty = o.SetAnimation(0, u"", false);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->animation->name, "<empty>");
  EXPECT_EQ(o.SetAnimation(1, u"clear", false), nullptr);
  EXPECT_EQ(o.GetCurrentTrackEntry(1), nullptr);
  EXPECT_EQ(o.SetAnimation(0, u"no such animation", true), nullptr);
}

// Saves the state of one object and loads it into another, then feeds in damaged streams. A stream
// holds the playing state only; the receiving object loads its own skeleton first.
TEST(SpineObject, StreamFormRoundTrip) {
  TSpineObject unloaded;
  TMemoryStream ms;
  unloaded.SaveToStream(ms);
  EXPECT_EQ(StreamLines(ms), (std::vector<std::u16string>{u"unload", u"eof"}));
  ms.Seek(0);
  // True means that the stream was understood, not that a skeleton is now loaded.
  EXPECT_TRUE(unloaded.LoadFromStream(ms));
  EXPECT_FALSE(unloaded.Loaded());

  // The skip stands here and not at the top so that the unloaded round trip above runs without the
  // examples too.
  SKIP_WITHOUT_SPINE_EXAMPLES();
  Files files = SpineboyFiles();
  TSpineObject a, b;
  files.Attach(a);
  files.Attach(b);
  ASSERT_TRUE(a.LoadFromFile(u"d/", u"spineboy.atlas", u"Hero.JSON"));
  // b takes the binary export and a the JSON one, so the saved state has to fit a skeleton read
  // from the other format.
  ASSERT_TRUE(b.LoadFromFile(u"d/", u"spineboy.atlas", u"hero.skel.bytes"));
  a.SetAnimation(0, u"walk", true);
  // Queued behind walk. It has not started when the state is saved at 0.3 s, so the stream has to
  // carry a waiting entry as well as the current ones.
  a.AddAnimation(0, u"jump", false, 500);
  a.SetAnimation(2, u"aim", true, TSpineObject::spTrkBlendAdd, 0.25f);
  a.UpdateSec(0.3f, false);
  a.Apply();

  TMemoryStream saved;
  a.SaveToStream(saved);
  saved.Seek(0);
  ASSERT_TRUE(b.LoadFromStream(saved));
  // Track 1 is left empty between the two used ones; the check after the loop makes sure that the
  // gap survives.
  for (int t : {0, 2}) {
    const kspine::TrackEntry* x = a.GetCurrentTrackEntry(t);
    const kspine::TrackEntry* y = b.GetCurrentTrackEntry(t);
    ASSERT_NE(y, nullptr) << t;
    EXPECT_EQ(x->animation->name, y->animation->name);
    EXPECT_EQ(x->loop, y->loop);
    // Compared exactly, not approximately: the text form must give back the same float.
    EXPECT_EQ(x->trackTime, y->trackTime);
    EXPECT_EQ(x->alpha, y->alpha);
    EXPECT_EQ(x->mixBlend, y->mixBlend);
    EXPECT_EQ(x->next != nullptr, y->next != nullptr);
  }
  EXPECT_EQ(b.GetCurrentTrackEntry(0)->next->animation->name, "jump");
  EXPECT_EQ(b.GetCurrentTrackEntry(1), nullptr);

  // A list cut short is a read error for the caller, never a crash.
  TMemoryStream cut;
  cut.Write("spin", 4);
  // The list promises three tracks and ends inside the first, right after the animation name.
  _SaveStringList(cut, {u"load", u"trackcount", u"3", u"track", u"animation", u"walk"});
  cut.Seek(0);
  EXPECT_THROW(b.LoadFromStream(cut), EKinetraError);

  // A wrong tag is answered with false, unlike the cut list above, which throws.
  TMemoryStream wrong;
  wrong.Write("spun", 4);
  wrong.Seek(0);
  EXPECT_FALSE(b.LoadFromStream(wrong));
}

// A 4.x region with a two-frame sequence on a premultiplied page: the polygon shows
// the frame the sequence key selects, and says that its colours are premultiplied.
TEST(SpineObject, SequenceFramesAndPremultipliedPagesDraw) {
  Files f;
  // Two 32-pixel regions side by side on a page 64 wide: f1 covers u from 0 to 0.5 and f2 from 0.5
  // to 1, so the u range tells which frame was drawn.
  f.data[u"d/s.atlas"] =
      "s.png\n\tsize: 64, 32\n\tfilter: Linear, Linear\n\tpma: true\nf1\n\tbounds: 0, 0, 32, 32\n"
      "f2\n\tbounds: 32, 0, 32, 32\n";
  // Attachment "f" with a sequence of two takes its frames from regions f1 and f2. The key at 2
  // makes the animation last 2 s, beyond all the times drawn below.
  f.data[u"d/s.json"] = R"({ "skeleton": { "spine": "4.2.22" }, "bones": [ { "name": "root" } ],
    "slots": [ { "name": "s", "bone": "root", "attachment": "f" } ],
    "skins": [ { "name": "default", "attachments": { "s": {
      "f": { "width": 32, "height": 32, "sequence": { "count": 2 } } } } } ],
    "animations": { "flip": { "attachments": { "default": { "s": { "f": {
      "sequence": [ { "mode": "loop", "delay": 0.5 }, { "time": 2 } ] } } } } } } })";
  TSpineObject o;
  f.Attach(o);
  ASSERT_TRUE(o.LoadFromFile(u"d/", u"s.atlas", u"s.json")) << ToUtf8(o.LastError());
  std::vector<float> us;
  bool premultiplied = false;
  o.OnDrawPolygon = [&](const Matrix4&, const PolygonData& poly, void*, void*, float, int, int, int,
                        TSpineObject::BlendMode, TSpineObject::TextureFilter, bool pma) {
    for (int k = 0; k < poly.Point; ++k) us.push_back(poly.UV[k].u);
    premultiplied = pma;
  };
  o.SetAnimation(0, u"flip", true);
  // Takes a step, not a time: the three calls draw at 0.1, 0.6 and 1.1 s. With a delay of 0.5, 1.1
  // s is two delays on, which wraps to the first of the two frames. The list is cleared before
  // drawing so that the range covers this one draw.
  const auto drawnAt = [&](float seconds) {
    o.UpdateSec(seconds, false);
    o.Apply();
    us.clear();
    o.Draw3D(nullptr, Matrix4{}, 0, 0, 255, 0xFFFFFF, 0, TSpineObject::spBlnPass, TSpineObject::spTexPass);
    return std::make_pair(*std::min_element(us.begin(), us.end()), *std::max_element(us.begin(), us.end()));
  };
  EXPECT_EQ(drawnAt(0.1f), std::make_pair(0.0f, 0.5f));  // frame 1
  EXPECT_TRUE(premultiplied);
  EXPECT_EQ(drawnAt(0.5f), std::make_pair(0.5f, 1.0f));  // frame 2 after one delay
  EXPECT_EQ(drawnAt(0.5f), std::make_pair(0.0f, 0.5f));  // and round again
}
