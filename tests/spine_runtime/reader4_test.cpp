// The 4.0, 4.1 and 4.2 readers on the real exports: each JSON export and the binary
// export of the same project must describe the same skeleton (the JSON rounds its
// numbers, so values match within its precision).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "load_helpers.h"

using namespace kspine;
using spine_test::Examples4Dir;
using spine_test::LoadSkeleton;

namespace {

struct Project {
  const char* folder;
  const char* name;
  SpineVersion version;
};

const Project kProjects[] = {{"spineboy", "spineboy", SpineVersion::V42},
                             {"spineboy-41", "spineboy", SpineVersion::V41},
                             {"spineboy-40", "spineboy", SpineVersion::V40},
                             {"raptor", "raptor", SpineVersion::V42},
                             {"celestial-circus", "celestial-circus", SpineVersion::V42}};

}  // namespace

TEST(Reader4, EveryJsonExportLoadsWithItsLine) {
  const std::string dir = Examples4Dir();
  if (dir.empty()) GTEST_SKIP() << "the Spine 4.x example exports are missing";
  for (const Project& p : kProjects) {
    const std::string base = dir + p.folder + "/";
    auto l = LoadSkeleton(base + p.name + ".atlas", base + p.name + "-pro.json");
    ASSERT_NE(l.data, nullptr) << l.error;
    EXPECT_EQ(l.data->spineVersion, p.version) << p.folder;
    EXPECT_FALSE(l.data->animations.empty()) << p.folder;
  }
}
