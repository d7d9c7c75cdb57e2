// The containers' arithmetic as tables: drag zones, snapping of each edge and of a move,
// placement of stored geometry and the task bar's strip.
#include "core/shell/WidgetSnap.h"

#include <gtest/gtest.h>

namespace {

using namespace WidgetSnap;

const int Self = 0;
const int Other = 0;
const TEdges Area{0, 0, 1000, 800};
const TBounds Down{100, 100, 200, 150};  // right edge 300, bottom edge 250

TSnapPoint Point(int x, int y, bool enabled = true, const void* owner = &Other) { return {x, y, enabled, owner}; }

TEST(WidgetSnapTest, DragZones) {
  struct Case {
    int x, y;
    bool locked;
    int zone;
    TCursorShape cursor;
  } cases[] = {
      {100, 3, false, ZoneTop, TCursorShape::SizeVertical},
      {100, 196, false, ZoneBottom, TCursorShape::SizeVertical},
      {100, 192, false, 0, TCursorShape::Arrow},  // exactly h - 8 is inside
      {3, 100, false, ZoneLeft, TCursorShape::SizeHorizontal},
      {297, 100, false, ZoneRight, TCursorShape::SizeHorizontal},
      {3, 3, false, ZoneTop | ZoneLeft, TCursorShape::SizeTopLeft},
      {297, 196, false, ZoneBottom | ZoneRight, TCursorShape::SizeTopLeft},
      {297, 3, false, ZoneTop | ZoneRight, TCursorShape::SizeTopRight},
      {3, 196, false, ZoneBottom | ZoneLeft, TCursorShape::SizeTopRight},
      {8, 8, false, ZoneMove, TCursorShape::Move},
      {292, 25, false, ZoneMove, TCursorShape::Move},
      {100, 26, false, 0, TCursorShape::Arrow},  // below the title bar
      {3, 15, false, ZoneLeft, TCursorShape::SizeHorizontal},
      {100, 3, true, 0, TCursorShape::Arrow},
      {100, 15, true, 0, TCursorShape::Arrow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << (c.locked ? " locked" : ""));
    const int zone = DragZoneAt(c.x, c.y, 300, 200, c.locked);
    EXPECT_EQ(zone, c.zone);
    EXPECT_EQ(CursorFor(zone), c.cursor);
  }
}

TEST(WidgetSnapTest, EdgesSnapWithinSevenPixels) {
  struct Case {
    const char* name;
    int zone, dx, dy;
    std::vector<TSnapPoint> points;
    TBounds expected;
  } cases[] = {
      {"right edge 7 px short snaps", ZoneRight, 93, 0, {Point(400, 0)}, {100, 100, 300, 150}},
      {"right edge 8 px short stays", ZoneRight, 92, 0, {Point(400, 0)}, {100, 100, 292, 150}},
      {"right edge 7 px beyond snaps", ZoneRight, 107, 0, {Point(400, 0)}, {100, 100, 300, 150}},
      {"later point in the list wins", ZoneRight, 100, 0, {Point(395, 0), Point(405, 0)}, {100, 100, 305, 150}},
      {"later point wins even when farther", ZoneRight, 100, 0, {Point(401, 0), Point(394, 0)}, {100, 100, 294, 150}},
      {"disabled point does not attract", ZoneRight, 95, 0, {Point(400, 0, false)}, {100, 100, 295, 150}},
      {"own point does not attract", ZoneRight, 95, 0, {Point(400, 0, true, &Self)}, {100, 100, 295, 150}},
      {"right edge stops at the area", ZoneRight, 800, 0, {}, {100, 100, 900, 150}},
      {"left edge snaps", ZoneLeft, -46, 0, {Point(50, 0)}, {50, 100, 250, 150}},
      {"left edge stops at the area", ZoneLeft, -300, 0, {}, {0, 100, 300, 150}},
      {"bottom edge snaps to Y", ZoneBottom, 0, 55, {Point(0, 300), Point(300, 0)}, {100, 100, 200, 200}},
      {"bottom edge stops at the area", ZoneBottom, 0, 900, {}, {100, 100, 200, 700}},
      {"top edge snaps", ZoneTop, 0, -5, {Point(0, 94)}, {100, 94, 200, 156}},
      {"top edge stops at the area", ZoneTop, 0, -300, {}, {100, 0, 200, 250}},
      {"corner snaps both edges", ZoneBottom | ZoneRight, 97, 52, {Point(400, 300)}, {100, 100, 300, 200}},
      // The main window's and the task bar's corners have no owner and attract everyone.
      {"top edge to the main window's bottom", ZoneTop, 0, -36, {Point(0, 0, true, nullptr), Point(1000, 60, true, nullptr)},
       {100, 60, 200, 190}},
      {"bottom edge to the task bar's top", ZoneBottom, 0, 514, {Point(0, 760, true, nullptr), Point(1000, 800, true, nullptr)},
       {100, 100, 200, 660}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Drag(c.zone, Down, Down, c.dx, c.dy, Area, c.points, &Self), c.expected);
  }
}

TEST(WidgetSnapTest, MoveKeepsTheSizeAndPrefersTopAndLeftSnaps) {
  struct Case {
    const char* name;
    int dx, dy;
    std::vector<TSnapPoint> points;
    TBounds expected;
  } cases[] = {
      {"free move", 10, 20, {}, {110, 120, 200, 150}},
      {"right edge snaps", 95, 0, {Point(400, 0)}, {200, 100, 200, 150}},
      {"bottom edge snaps", 0, 45, {Point(0, 300)}, {100, 150, 200, 150}},
      {"top beats bottom", 0, 3, {Point(0, 105), Point(0, 250)}, {100, 105, 200, 150}},
      {"top beats bottom whatever the order", 0, 3, {Point(0, 250), Point(0, 105)}, {100, 105, 200, 150}},
      {"left beats right", 3, 0, {Point(105, 0), Point(300, 0)}, {105, 100, 200, 150}},
      {"8 px does not snap", 92, 0, {Point(400, 0)}, {192, 100, 200, 150}},
      {"kept inside the bottom right", 900, 900, {}, {800, 650, 200, 150}},
      {"kept inside the top left", -900, -900, {}, {0, 0, 200, 150}},
      {"bottom onto the task bar", 0, 513, {Point(0, 760, true, nullptr), Point(1000, 800, true, nullptr)},
       {100, 610, 200, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Drag(ZoneMove, Down, Down, c.dx, c.dy, Area, c.points, &Self), c.expected);
  }
}

TEST(WidgetSnapTest, StoredGeometryIsPlacedInsideTheAreaAndOnAScreen) {
  const std::vector<TEdges> twoScreens{{0, 0, 1000, 800}, {1000, 0, 1600, 400}};
  const TEdges desktop{0, 0, 1600, 800};
  struct Case {
    const char* name;
    TBounds stored;
    std::vector<TEdges> screens;
    TBounds expected;
  } cases[] = {
      {"inside stays", {100, 50, 300, 200}, {}, {100, 50, 300, 200}},
      {"left beyond the right edge goes to the left edge", {1700, 50, 300, 200}, {}, {0, 50, 300, 200}},
      {"top above the area goes to its top", {100, -40, 300, 200}, {}, {100, 0, 300, 200}},
      {"larger than the area is cut", {0, 0, 2000, 1000}, {}, {0, 0, 1600, 800}},
      {"below the minimum is raised", {10, 10, 20, 5}, {}, {10, 10, 116, 64}},
      {"in the dead corner of two screens moves to the primary", {1100, 500, 300, 200}, twoScreens, {0, 0, 300, 200}},
      {"partly on a screen stays", {900, 300, 300, 200}, twoScreens, {900, 300, 300, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlaceStored(c.stored, desktop, 116, 64, c.screens, {0, 0, 1000, 800}), c.expected);
  }
}

TEST(WidgetSnapTest, TaskbarIsTheStripTheAvailableAreaLeavesOut) {
  const TEdges screen{0, 0, 1920, 1080};
  struct Case {
    TEdges available;
    std::optional<TEdges> taskbar;
  } cases[] = {
      {{0, 0, 1920, 1040}, TEdges{0, 1040, 1920, 1080}},
      {{0, 40, 1920, 1080}, TEdges{0, 0, 1920, 40}},
      {{60, 0, 1920, 1080}, TEdges{0, 0, 60, 1080}},
      {{0, 0, 1860, 1080}, TEdges{1860, 0, 1920, 1080}},
      {{0, 0, 1920, 1080}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TaskbarEdges(screen, c.available), c.taskbar);
}

// The strip (title bar, menu and tool bar of the main window) is never covered: the area starts
// below a strip at the top of its screen, ends above one at the bottom.
TEST(WidgetSnapTest, AreaLeavesTheStripOut) {
  const TEdges desktop{0, 0, 1600, 1000};
  struct Case {
    const char* name;
    TEdges strip;
    TEdges area;
  } cases[] = {
      {"maximised at the top, framed", {0, 0, 1600, 79}, {0, 79, 1600, 1000}},
      {"moved down a little", {100, 200, 900, 279}, {0, 279, 1600, 1000}},
      {"at the bottom", {0, 921, 1600, 1000}, {0, 0, 1600, 921}},
      {"as tall as the desktop", {0, 0, 1600, 1000}, {0, 0, 1600, 1000}},
  };
  for (const Case& c : cases) EXPECT_EQ(AreaBesideStrip(desktop, c.strip, desktop), c.area) << c.name;
}

TEST(WidgetSnapTest, ContainersAreKeptInTheArea) {
  const TEdges area{0, 79, 1600, 1000};
  struct Case {
    const char* name;
    TBounds in;
    TBounds out;
  } cases[] = {
      {"inside stays", {10, 100, 300, 200}, {10, 100, 300, 200}},
      {"under the strip moves down", {10, 50, 300, 200}, {10, 79, 300, 200}},
      {"moved down past the bottom is cut", {10, 40, 300, 950}, {10, 79, 300, 921}},
      {"cut no lower than its minimum", {10, 950, 300, 200}, {10, 900, 300, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(KeepInArea(c.in, area, 100), c.out) << c.name;
}

}  // namespace
