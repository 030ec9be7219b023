// Where the tests find Spine skeletons: our own fixtures ship in tests/data; the
// real example exports are not ours to ship and are found through the
// KINETRA_SPINE_EXAMPLES build setting, and the tests that need them skip
// without them.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace spine_test {

inline std::string FixturesDir() { return std::string(KINETRA_TEST_DATA) + "/spine/fixtures/"; }

// The examples folder with a trailing slash, or empty when it is not there.
inline std::string ExamplesDir() {
  const std::string dir = KINETRA_SPINE_EXAMPLES;
  if (dir.empty() || !std::filesystem::is_directory(dir)) return {};
  return dir + "/";
}

// The 4.x examples folder (spineboy/, celestial-circus/, ...) with a trailing slash, or empty.
inline std::string Examples4Dir() {
  const std::string dir = KINETRA_SPINE_EXAMPLES4;
  if (dir.empty() || !std::filesystem::is_directory(dir)) return {};
  return dir + "/";
}

}  // namespace spine_test

#define SKIP_WITHOUT_SPINE_EXAMPLES()                                                             \
  do {                                                                                           \
    if (spine_test::ExamplesDir().empty())                                                       \
      GTEST_SKIP() << "the Spine example exports are missing: configure with "                   \
                      "-DKINETRA_SPINE_EXAMPLES=<folder holding spineboy/ and raptor/>";         \
  } while (0)
