// Which atlas a skeleton file finds in its folder, and the names it tried.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "uSpineAtlasSearch.h"
#include "uUtf.h"

namespace fs = std::filesystem;

// Each case writes its files into an empty folder, runs FindAtlasFile there and compares the
// result. The files hold just "x", so the outcome rests on names and never on valid atlas text.
TEST(AtlasSearch, FindsTheAtlasExportsPairWithTheSkeleton) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    const char16_t* skeleton;
    // An empty name means the user chose nothing; an empty found name means the search came back
    // without an atlas.
    const char16_t* chosen;
    const char16_t* found;
    // The order counts and the list stops at the first hit: with hero.atlas.txt present,
    // hero.atlas is not listed even though it exists.
    std::vector<std::u16string> tried;
    bool ambiguous;
  };
  const Case cases[] = {
      {"named after the skeleton", {"hero.json", "hero.atlas"}, u"hero.json", u"", u"hero.atlas",
       {u"hero.atlas.txt", u"hero.atlas"}, false},
      {"both forms beside it", {"hero.json", "hero.atlas", "hero.atlas.txt"}, u"hero.json", u"", u"hero.atlas.txt",
       {u"hero.atlas.txt"}, true},
      {"a -pro export", {"hero-pro.json", "hero.atlas", "hero.png"}, u"hero-pro.json", u"", u"hero.atlas",
       {u"hero-pro.atlas.txt", u"hero-pro.atlas", u"hero.atlas.txt", u"hero.atlas"}, false},
      {"a Unity pair", {"hero.skel.bytes", "hero.atlas.txt"}, u"hero.skel.bytes", u"", u"hero.atlas.txt",
       {u"hero.skel.atlas.txt", u"hero.skel.atlas", u"hero.atlas.txt"}, false},
      {"the folder's only atlas", {"a.json", "b.json", "shared.atlas"}, u"a.json", u"", u"shared.atlas",
       {u"a.atlas.txt", u"a.atlas", u"*.atlas"}, false},
      {"two atlases, none named", {"a.json", "one.atlas", "two.atlas"}, u"a.json", u"", u"",
       {u"a.atlas.txt", u"a.atlas", u"*.atlas"}, false},
      {"chosen by the user", {"hero.json", "hero.atlas", "sub/x.atlas"}, u"hero.json", u"sub/x.atlas", u"sub/x.atlas",
       {u"sub/x.atlas"}, false},
      {"a chosen atlas that is gone", {"hero.json", "hero.atlas"}, u"hero.json", u"gone.atlas", u"", {u"gone.atlas"},
       false},
  };
  // The process id keeps test runs that happen at the same time out of each other's folder.
  const fs::path root = fs::temp_directory_path() / ("kinetra-atlas-search-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    // Files of the case before must go: a leftover hero.atlas.txt would be found ahead of
    // hero.atlas in the -pro case.
    fs::remove_all(root);
    for (const char* f : c.files) {
      // This makes the root again after the removal, and also "sub" for sub/x.atlas.
      fs::create_directories((root / f).parent_path());
      std::ofstream(root / f) << "x";
    }
    const TAtlasSearch s = FindAtlasFile(FromUtf8(root.string() + "/"), c.skeleton, c.chosen);
    EXPECT_EQ(s.Found, c.found) << c.name;
    EXPECT_EQ(s.Tried, c.tried) << c.name;
    EXPECT_EQ(s.Ambiguous, c.ambiguous) << c.name;
  }
  fs::remove_all(root);
}
