// State the map carries from one step to the next: the bounds over every node, and what a
// cleared map keeps of the one before.
#include "roadmap/Map.h"

#include <gtest/gtest.h>

using namespace RoadMap;

namespace {

TEST(MapStateTest, TheBoundsHoldEveryNodeTheFirstOneToo) {
  Map map;
  map.AddNode(-50, 200);  // the only node beyond the others, and the first one added
  map.AddNode(10, 10);
  map.AddNode(30, -5);
  map.CalcBounds();
  EXPECT_EQ(map.MinX, -50);
  EXPECT_EQ(map.MinY, -5);
  EXPECT_EQ(map.MaxX, 30);
  EXPECT_EQ(map.MaxY, 200);
}

TEST(MapStateTest, AClearedMapKeepsNothingOfTheBackgroundBefore) {
  Map map;
  map.BgX = -300;
  map.BgY = -400;
  map.BgWidth = 1000;
  map.BgHeight = 800;
  map.Scale = 3;
  map.Clear();
  EXPECT_EQ(map.BgX, 0);
  EXPECT_EQ(map.BgY, 0);
  EXPECT_EQ(map.BgWidth, 0);
  EXPECT_EQ(map.BgHeight, 0);
  EXPECT_EQ(map.Scale, 1);
  map.AddNode(10, 10);
  map.CalcBounds();
  EXPECT_EQ(map.MinX, 0);
  EXPECT_EQ(map.MinY, 0);
  EXPECT_EQ(map.MaxX, 10);
  EXPECT_EQ(map.MaxY, 10);
}

}  // namespace
