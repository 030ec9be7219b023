// Comparisons of two models of one project (its JSON and its binary export) that the
// reader tests of every line share; how near numbers must be is each test's own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SpineData.h"

namespace spine_test {

// `expect` on each pair of the two lists, after their lengths are checked.
template <class T, class F>
void ForEachPair(const std::vector<T>& j, const std::vector<T>& b, F&& expect) {
  ASSERT_EQ(j.size(), b.size());
  for (size_t i = 0; i < j.size(); ++i) expect(j[i], b[i]);
}

// Skins by position, attachments by slot and key; `sameAttachment(a, b, where)` compares two.
template <class F>
void ExpectSameSkins(const kspine::SkeletonData& j, const kspine::SkeletonData& b, F&& sameAttachment) {
  ASSERT_EQ(j.skins.size(), b.skins.size());
  for (size_t s = 0; s < j.skins.size(); ++s) {
    const kspine::Skin &x = *j.skins[s], &y = *b.skins[s];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.bones, y.bones);
    EXPECT_EQ(x.physicsConstraints, y.physicsConstraints);
    ASSERT_EQ(x.entries.size(), y.entries.size()) << x.name;
    for (const kspine::SkinEntry& e : x.entries) {
      const kspine::Attachment* other = y.GetAttachment(e.slot, e.key);
      ASSERT_NE(other, nullptr) << e.key;
      sameAttachment(*e.attachment, *other, "skin " + x.name + " " + e.key);
    }
  }
}

inline void ExpectSameEvents(const kspine::SkeletonData& j, const kspine::SkeletonData& b) {
  ForEachPair(j.events, b.events, [](const kspine::EventData& x, const kspine::EventData& y) {
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.intValue, y.intValue) << x.name;
    // The binary export writes an empty text where the JSON export writes none.
    EXPECT_EQ(x.stringValue.value_or(""), y.stringValue.value_or("")) << x.name;
    EXPECT_EQ(x.audioPath, y.audioPath) << x.name;
  });
}

}  // namespace spine_test
