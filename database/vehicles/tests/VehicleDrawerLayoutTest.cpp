// Drawer layout in millimetres: the elements of every part kind, default and given spacings.
#include "database/vehicles/VehicleDrawer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using TKind = TVehicleElementKind;

// Elements compare as their kind and both corners, which is how the layout table gives them.
struct TCorners {
  // Defaulted equality compares kind and all four numbers memberwise.
  TKind Kind;
  int X1, Y1, X2, Y2;
  bool operator==(const TCorners&) const = default;
};

// Lets a failed EXPECT_EQ print each element, with its kind as a number.
std::ostream& operator<<(std::ostream& out, const TCorners& c) {
  return out << "{kind " << static_cast<int>(c.Kind) << ", (" << c.X1 << ", " << c.Y1 << ")-(" << c.X2 << ", "
             << c.Y2 << ")}";
}

namespace {

// Wheels are expected at y 0 with no height; only their span from x to x + diameter is checked.
TCorners Wheel(int x, int diameter) { return {TKind::Wheel, x, 0, x + diameter, 0}; }

// Spacings past the axle count are ignored. They are set after SetType, which sizes Axles, and
// before Layout, which reads them.
std::vector<TCorners> LayOut(const std::string& code, const std::vector<int>& spacings = {}) {
  TVehicleDrawer drawer;
  drawer.SetType(code);
  for (size_t i = 0; i < spacings.size() && i < drawer.Axles.size(); ++i) drawer.Axles[i].Spacing = spacings[i];
  drawer.Layout();
  std::vector<TCorners> corners;
  for (const TVehicleElement& e : drawer.Elements)
    corners.push_back({e.Kind, e.X, e.Y, e.X + e.Width, e.Y + e.Height});
  return corners;
}

struct TLayoutCase {
  const char* Name;
  const char* Code;
  std::vector<int> Spacings;
  std::vector<TCorners> Elements;
};

// For T codes the frame starts 800 behind the first wheel and ends 1120 past the last wheel's x.
// The body starts 1000 behind the first wheel, and the cab point sits 1400 ahead of it. T4: 4936 +
// 1120 = 6056, although its wheels are only 952 across.
TEST(VehicleDrawerLayoutTest, ElementsOfEachPartKind) {
  // Gaps: tandem wheels 1280 apart, two single axles 4080, three singles 2080, and 1112 within a
  // group of four. Unknown letters give a box reaching 900 beyond the outer wheels: X11 spans 1600
  // - 900 = 700 to 5680 + 900 = 6580. The drawbar spans from the motor frame's end, 4000, to the
  // trailer frame's start, 4680. The first spacing places the first wheel, and later ones set the
  // gap: {500, 1120} drops 500 for the default 1600 and puts wheel two at 2720.
  const TLayoutCase cases[] = {
      {"tandem motor vehicle", "T2", {},
       {Wheel(1600, 1120), Wheel(2880, 1120), {TKind::Frame, 2400, 600, 4000, 1400},
        {TKind::BodyBox, 2600, 1400, 4000, 3200}, {TKind::Cab, 200, 0, 200, 0}}},
      {"two single axles", "T11", {},
       {Wheel(1600, 1120), Wheel(5680, 1120), {TKind::Frame, 2400, 600, 6800, 1400},
        {TKind::BodyBox, 2600, 1400, 6800, 3200}, {TKind::Cab, 200, 0, 200, 0}}},
      {"group of four: smaller wheels", "T4", {},
       {Wheel(1600, 952), Wheel(2712, 952), Wheel(3824, 952), Wheel(4936, 952),
        {TKind::Frame, 2400, 600, 6056, 1400}, {TKind::BodyBox, 2600, 1400, 6056, 3200},
        {TKind::Cab, 200, 0, 200, 0}}},
      {"single then tandem", "T12", {},
       {Wheel(1600, 1120), Wheel(4880, 1120), Wheel(6160, 1120), {TKind::Frame, 2400, 600, 7280, 1400},
        {TKind::BodyBox, 2600, 1400, 7280, 3200}, {TKind::Cab, 200, 0, 200, 0}}},
      {"semitrailer road train: the body reaches over the tractor", "S2H3", {},
       {Wheel(1600, 1120), Wheel(2880, 1120), {TKind::Frame, 2400, 600, 4000, 1400},
        {TKind::BodyBox, 3400, 1400, 3800, 1500}, {TKind::Cab, 200, 0, 200, 0},
        Wheel(5880, 1120), Wheel(7160, 1120), Wheel(8440, 1120), {TKind::Frame, 4980, 600, 9340, 1400},
        {TKind::BodyBox, 2600, 1400, 9340, 3200}}},
      {"semitrailer alone stands on its support leg", "H3", {},
       {Wheel(3000, 1120), Wheel(4280, 1120), Wheel(5560, 1120), {TKind::Frame, 2100, 600, 6460, 1400},
        {TKind::BodyBox, 200, 1400, 6460, 3200}, {TKind::SupportLeg, 1100, 0, 1250, 1400}}},
      {"drawbar road train", "T2P11", {},
       {Wheel(1600, 1120), Wheel(2880, 1120), {TKind::Frame, 2400, 600, 4000, 1400},
        {TKind::BodyBox, 2600, 1400, 4000, 3200}, {TKind::Cab, 200, 0, 200, 0},
        Wheel(5580, 1120), Wheel(9660, 1120), {TKind::Frame, 4680, 600, 10560, 1400},
        {TKind::BodyBox, 4680, 1400, 10560, 3200}, {TKind::Drawbar, 4000, 600, 4680, 760}}},
      {"pole trailer behind a motor vehicle", "T2R2", {},
       {Wheel(1600, 1120), Wheel(2880, 1120), {TKind::Frame, 2400, 600, 4000, 1400},
        {TKind::BodyBox, 2600, 1400, 4000, 3200}, {TKind::Cab, 200, 0, 200, 0},
        Wheel(5880, 1120), Wheel(7160, 1120), {TKind::Frame, 4980, 600, 8060, 1400},
        {TKind::BodyBox, 2600, 1400, 8060, 3200}}},
      {"passenger car", "C2", {},
       {Wheel(1200, 800), Wheel(2160, 800), {TKind::PassengerCar, 350, 0, 2960, 0}}},
      {"light vehicle", "M11", {},
       {Wheel(1400, 850), Wheel(3910, 850), {TKind::CarBody, 500, 0, 4710, 0}}},
      {"light vehicle with a cargo box", "G11", {},
       {Wheel(1400, 900), Wheel(3960, 900), {TKind::CarBody, 500, 0, 4760, 0},
        {TKind::BodyBox, 2000, 400, 4760, 2300}, {TKind::Frame, 2000, 400, 4760, 1100}}},
      {"bus", "A11", {},
       {Wheel(1600, 1120), Wheel(5680, 1120), {TKind::BusBody, 400, 0, 6880, 0}}},
      {"unknown letter: a box with wheels from 1600", "X11", {},
       {Wheel(1600, 1120), Wheel(5680, 1120), {TKind::OtherPart, 700, 600, 6580, 3200}}},
      {"unknown part after the first starts 3000 behind", "T1X1", {},
       {Wheel(1600, 1120), {TKind::Frame, 2400, 600, 2720, 1400}, {TKind::BodyBox, 2600, 1400, 2720, 3200},
        {TKind::Cab, 200, 0, 200, 0}, Wheel(4600, 1120), {TKind::OtherPart, 3700, 600, 5500, 3200}}},
      {"letters only: a part without wheels", "X", {},
       {{TKind::OtherPart, 700, 600, 2500, 3200}}},
      {"three single axles keep the small gap", "T111", {},
       {Wheel(1600, 1120), Wheel(3680, 1120), Wheel(5760, 1120), {TKind::Frame, 2400, 600, 6880, 1400},
        {TKind::BodyBox, 2600, 1400, 6880, 3200}, {TKind::Cab, 200, 0, 200, 0}}},
      {"spacing below the diameter falls back, equal to it is used", "T11", {500, 1120},
       {Wheel(1600, 1120), Wheel(2720, 1120), {TKind::Frame, 2400, 600, 3840, 1400},
        {TKind::BodyBox, 2600, 1400, 3840, 3200}, {TKind::Cab, 200, 0, 200, 0}}},
      {"spacing one below the diameter is the default", "T11", {3000, 1119},
       {Wheel(3000, 1120), Wheel(7080, 1120), {TKind::Frame, 3800, 600, 8200, 1400},
        {TKind::BodyBox, 4000, 1400, 8200, 3200}, {TKind::Cab, 1600, 0, 1600, 0}}},
      {"one axle with a spacing: first and last wheel are the same", "T1", {3000},
       {Wheel(3000, 1120), {TKind::Frame, 3800, 600, 4120, 1400}, {TKind::BodyBox, 4000, 1400, 4120, 3200},
        {TKind::Cab, 1600, 0, 1600, 0}}},
  };
  // Each case lays out a fresh drawer; the trace names the failing case.
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(LayOut(c.Code, c.Spacings), c.Elements);
  }
}

// After a ten-element T2P11 layout, laying out T2 yields only its five, so Layout replaces
// Elements rather than appending.
TEST(VehicleDrawerLayoutTest, LayoutStartsAfresh) {
  TVehicleDrawer drawer;
  drawer.SetType("T2P11");
  drawer.Layout();
  drawer.SetType("T2");
  drawer.Layout();
  EXPECT_EQ(drawer.Elements.size(), 5u);
  EXPECT_EQ(drawer.Elements[0].X, 1600);
}

// Axles that stay keep their values, new ones start at Silver, and a shorter code drops the rest.
TEST(VehicleDrawerLayoutTest, SetTypeResizesTheAxlesKeepingTheirValues) {
  TVehicleDrawer drawer;
  drawer.SetType("T11");
  drawer.Axles[0].Wheels = 2;
  drawer.Axles[1].Color = 0x123456;
  // Sets the drawer colour and overwrites Axles[1]'s explicit colour; that value then survives the
  // following SetType.
  drawer.SetAxleColor(0x00FF00);
  EXPECT_EQ(drawer.Color, 0x00FF00u);
  drawer.SetType("T2P11");
  ASSERT_EQ(drawer.Axles.size(), 4u);
  EXPECT_EQ(drawer.Axles[0].Wheels, 2);
  EXPECT_EQ(drawer.Axles[1].Color, 0x00FF00u);
  EXPECT_EQ(drawer.Axles[3].Color, TVehicleDrawer::Silver);  // a new entry takes the default
  drawer.SetType("T1");
  EXPECT_EQ(drawer.Axles.size(), 1u);
}

}  // namespace
