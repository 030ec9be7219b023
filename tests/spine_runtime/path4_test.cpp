// 4.x path constraints: proportional spacing and the spaces scaled while they are
// placed, on a straight path where the expected positions are plain arithmetic.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Atlas.h"
#include "Skeleton.h"
#include "SkeletonJson.h"

using namespace kspine;

TEST(PathConstraint4, ProportionalSpacingSpreadsTheBonesByTheirLengths) {
  // Three bones of lengths 10, 10 and 30 along a straight 300-unit path: the first
  // two spaces share the path in proportion to the first two lengths.
  const std::string json = R"({ "skeleton": { "spine": "4.2.22" },
    "bones": [ { "name": "root" }, { "name": "b1", "parent": "root", "length": 10, "y": 20 },
               { "name": "b2", "parent": "root", "length": 10, "y": 20 },
               { "name": "b3", "parent": "root", "length": 30, "y": 20 } ],
    "slots": [ { "name": "p", "bone": "root", "attachment": "line" } ],
    "path": [ { "name": "c", "bones": ["b1", "b2", "b3"], "target": "p", "spacingMode": "proportional",
                "spacing": 1, "mixY": 0.5 } ],
    "skins": [ { "name": "default", "attachments": { "p": { "line": { "type": "path", "constantSpeed": false,
      "vertexCount": 6, "vertices": [-100,0, 0,0, 100,0, 200,0, 300,0, 400,0], "lengths": [300, 400] } } } } ] })";
  std::string error;
  auto atlas = ReadAtlas("p.png\n\tsize: 8, 8\n\tscale: 1\n", "", nullptr, "a.atlas", &error);
  ASSERT_NE(atlas, nullptr) << error;
  SkeletonJson reader(*atlas);
  auto data = reader.ReadSkeletonData(json, "path.json");
  ASSERT_NE(data, nullptr) << reader.Error();
  EXPECT_EQ(data->pathConstraints[0].spacingMode, SpacingMode::Proportional);
  Skeleton sk(*data);
  sk.y = 40;  // the path runs at y 40, the bones start at 60: the y mix of 0.5 takes them to 50
  sk.SetToSetupPose();
  sk.UpdateWorldTransform();
  const float want[3] = {0, 150, 300};
  for (int i = 0; i < 3; ++i) {
    const Bone& b = sk.bones[size_t(i + 1)];
    EXPECT_NEAR(b.worldX, want[i], 1e-3) << b.data.name;
    EXPECT_NEAR(b.worldY, 50, 1e-3) << b.data.name;
    EXPECT_NEAR(b.applied.x, want[i], 1e-3) << "applied pose refreshed for " << b.data.name;
  }
}
