// The vehicle schema picture and the violation colour scale, probed on offscreen images.
#include "database/vehicles/VehicleSchema.h"

#include "core/Options.h"
#include "database/vehicles/VehicleDrawer.h"

#include "SchemaChecks.h"
#include "TestImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr TColor White = 0xFFFFFF;
constexpr TColor Black = 0x000000;
constexpr TColor Yellow = 0x00FFFF;
constexpr TColor Red = 0x0000FF;
constexpr TColor Grey = 0x808080;
constexpr TColor Silver = 0xC0C0C0;

// A 408 x 200 schema: the vehicle area is (4, 16)-(404, 116), 0.025 px/mm, so the wheels of
// "T2" stand at x = 44 and 76 with hubs centred on row 101; the bar area starts at row 116
// with 69 pixels for 15 t.
constexpr int W = 408, H = 200;
constexpr int Wheel1X = 44, Wheel2X = 76, HubRow = 101, Base = 116;

int BarY(double kg) { return static_cast<int>(Base + 69 * kg / 15000); }

TVehicleSchema TwoAxles() {
  TVehicleSchema schema;
  schema.Valid = true;
  schema.Code = "T2";
  schema.AxleCount = 2;
  return schema;
}

QImage PaintSchema(const TVehicleSchema& schema, int weightUnits = 0) {
  return PaintImage(W, H, [&](TGdiCanvas& canvas) { DrawVehicleSchema(schema, canvas, {0, 0, W, H}, weightUnits); });
}

// Rows 0..15 (above the vehicle) as they look with only these texts on white.
QImage TopLine(const std::string& left, const std::string& right) {
  return PaintImage(W, 16, [&](TGdiCanvas& canvas) {
    canvas.Font.Name = "Tahoma";
    canvas.Font.SetSize(8);
    if (!left.empty()) canvas.TextOut(8, 4, left);
    canvas.TextOut(W - canvas.TextWidth(right) - 4, 4, right);
  });
}

void ExpectTopLine(const QImage& schema, const std::string& left, const std::string& right) {
  const QImage expected = TopLine(left, right);
  EXPECT_EQ(schema.copy(0, 0, W, 16), expected) << "expected \"" << left << "\" and \"" << right << "\"";
}

TEST(VehicleSchemaTest, ViolationScoreColorScale) {
  const struct {
    int Score;
    TColor Color;
  } cases[] = {
      {-5, 0x00FF00}, {0, 0x00FF00},  {1, 0x00FFD0},  {25, 0x00FFE7}, {49, 0x00FFFE},
      {50, 0x00FFFF}, {75, 0x00AFFF}, {99, 0x0063FF}, {100, 0x0000FF}, {250, 0x0000FF},
  };
  for (const auto& c : cases) EXPECT_EQ(ViolationScoreColor(c.Score), c.Color) << c.Score;
}

TEST(VehicleSchemaTest, VehicleIsPaintedInTheColourOfItsScore) {
  for (int score : {0, 25, 50, 100}) {
    SCOPED_TRACE(score);
    TVehicleSchema schema = TwoAxles();
    schema.ViolationScore = score;
    const QImage image = PaintSchema(schema);
    EXPECT_EQ(PixelAt(image, Wheel1X, HubRow), ViolationScoreColor(score));
    EXPECT_EQ(PixelAt(image, Wheel2X, HubRow), ViolationScoreColor(score));
    EXPECT_EQ(PixelAt(image, 90, 60), ViolationScoreColor(score));  // inside the body box
  }
}

TEST(VehicleSchemaTest, InvalidSchemaOnlyFillsTheButtonFace) {
  EnsureQtApp();
  TVehicleSchema schema = TwoAxles();
  schema.Valid = false;
  const QImage image = PaintSchema(schema);
  for (int y = 0; y < H; y += 3)
    for (int x = 0; x < W; x += 3) ASSERT_EQ(PixelAt(image, x, y), ButtonFaceColor()) << x << ", " << y;
}

TEST(VehicleSchemaTest, AllLoadsZeroShowTheUnitAlone) {
  const QImage image = PaintSchema(TwoAxles());
  ExpectTopLine(image, "", "(тc)");
  ExpectTopLine(PaintSchema(TwoAxles(), 1), "", "(кН)");
}

TEST(VehicleSchemaTest, TotalAndSpeedOnTheTopLine) {
  TVehicleSchema schema = TwoAxles();
  schema.Axles[0].Load = 5000;
  schema.Axles[1].Load = 7500;
  schema.Axles[2].Load = 9000;  // beyond AxleCount: not counted
  schema.Speed = 61.6;
  ExpectTopLine(PaintSchema(schema), "62 км/ч", "12.50 (тc)");
  // Kilonewtons: the total is truncated to whole newtons first.
  ExpectTopLine(PaintSchema(schema, 1), "62 км/ч", "122.58 (кН)");
}

TEST(VehicleSchemaTest, SpeedIsRoundedHalfAwayFromZero) {
  TVehicleSchema schema = TwoAxles();
  schema.Speed = 54.5;
  ExpectTopLine(PaintSchema(schema), "55 км/ч", "(тc)");
  schema.Speed = 0.4;
  ExpectTopLine(PaintSchema(schema), "0 км/ч", "(тc)");
  schema.Speed = 0;
  ExpectTopLine(PaintSchema(schema), "", "(тc)");
}

// In a schema window at its least width the speed ran into the total ("2(42.43 (тc)"): the speed
// is left out where it would, the total stays.
TEST(VehicleSchemaTest, TheSpeedGivesWayToTheTotalInANarrowSchema) {
  TVehicleSchema schema = TwoAxles();
  schema.Axles[0].Load = 20000;
  schema.Axles[1].Load = 22430;
  schema.Speed = 25;
  const struct {
    int Width;
    bool Speed;
  } cases[] = {{72, false}, {408, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Width);
    const QImage image = PaintImage(c.Width, 60, [&](TGdiCanvas& canvas) { DrawVehicleSchema(schema, canvas, {0, 0, c.Width, 60}, 0); });
    const QImage expected = PaintImage(c.Width, 16, [&](TGdiCanvas& canvas) {
      canvas.Font.Name = "Tahoma";
      canvas.Font.SetSize(8);
      if (c.Speed) canvas.TextOut(8, 4, "25 км/ч");
      canvas.TextOut(c.Width - canvas.TextWidth("42.43 (тc)") - 4, 4, "42.43 (тc)");
    });
    EXPECT_EQ(image.copy(0, 0, c.Width, 16), expected);
  }
}

TEST(VehicleSchemaTest, SmallPicturesPaintWithoutFault) {
  TVehicleSchema schema = TwoAxles();
  schema.Axles[0] = {2147483647, 2147483647, 2147483647, 2147483647, false};
  schema.Axles[1] = {-2147483647, 0, -5, 0, false};
  for (const TRect& rect : {TRect{0, 0, 0, 0}, TRect{0, 0, 6, 6}, TRect{0, 0, 40, 20}, TRect{0, 0, 408, 30}}) {
    const QImage image = PaintImage(W, H, [&](TGdiCanvas& canvas) { DrawVehicleSchema(schema, canvas, rect, 0); });
    EXPECT_EQ(PixelAt(image, W - 1, H - 1), White);  // nothing outside the rectangle but the bars
  }
}

TEST(VehicleSchemaTest, AxleCountIsBoundedByTheNineEntries) {
  TVehicleSchema schema = TwoAxles();
  schema.Code = "T99";
  schema.AxleCount = 1000000;
  for (auto& axle : schema.Axles) axle.Load = 1000;
  ExpectTopLine(PaintSchema(schema), "", "9.00 (тc)");
  schema.AxleCount = -3;
  ExpectTopLine(PaintSchema(schema), "", "(тc)");
}

TEST(VehicleSchemaTest, BarsLimitMarksAndSpacing) {
  TVehicleSchema schema = TwoAxles();
  schema.Axles[0] = {7500, 2000, 10000, 0, false};
  schema.Axles[1] = {6000, 500, 0, 1280, false};
  const QImage image = PaintSchema(schema);
  EXPECT_EQ(PixelAt(image, Wheel1X, 135), Black);                  // the bar down to 7.5 t
  EXPECT_EQ(PixelAt(image, Wheel1X - 2, BarY(7500) - 3), Black);   // its tick
  EXPECT_EQ(PixelAt(image, Wheel1X - 4, BarY(10000)), Yellow);     // the limit
  EXPECT_EQ(PixelAt(image, Wheel1X - 8, BarY(10000)), Grey);       // framed in grey
  EXPECT_EQ(PixelAt(image, Wheel1X - 4, BarY(12000)), Red);        // limit plus tolerance
  // No limit, no marks: the grid line of 10 t shows through.
  EXPECT_EQ(BarY(10000), 162);
  EXPECT_EQ(PixelAt(image, Wheel2X - 4, 162), Silver);
  EXPECT_EQ(PixelAt(image, 300, 162), Silver);
  EXPECT_EQ(PixelAt(image, 300, Base), Black);                     // the zero line
  EXPECT_EQ(PixelAt(image, 300, 120), 0xEEEEEEu);                  // a light grid line
  EXPECT_EQ(PixelAt(image, 300, 121), White);
  // The spacing line under the spacing text runs between the two bars.
  EXPECT_EQ(PixelAt(image, 60, Base + 12), Grey);
  EXPECT_EQ(PixelAt(image, Wheel1X, Base + 12), Black);            // the bar, not the line
  EXPECT_EQ(PixelAt(image, Wheel2X + 1, Base + 12), White);
}

// Three axles of one group, 1280 mm apart, are 23 pixels apart in a schema 300 pixels wide:
// their load texts ("9.90", "9.80", "9.70", at the same height) fit between the bars with a
// gap, as they do in the face the picture was laid out for.
TEST(VehicleSchemaTest, LoadTextsOfAGroupStayApartInAWindowOfUsualWidth) {
  constexpr int SW = 300, SH = 204;
  TVehicleSchema schema;
  schema.Valid = true;
  schema.Code = "T2R3";
  schema.AxleCount = 5;
  const int loads[] = {7400, 11900, 9900, 9800, 9700};
  for (int i = 0; i < 5; ++i) schema.Axles[i].Load = loads[i];
  const QImage image = PaintImage(SW, SH, [&](TGdiCanvas& canvas) { DrawVehicleSchema(schema, canvas, {0, 0, SW, SH}); });
  // Where the schema's drawer puts the wheels: the vehicle area (4, 16)-(296, 89).
  std::vector<int> x;
  PaintImage(SW, SH, [&](TGdiCanvas& canvas) {
    TVehicleDrawer drawer;
    drawer.SetType(schema.Code);
    drawer.Layout();
    drawer.Draw(canvas, TRect{4, 16, SW - 4, 16 + 73});
    for (const auto& axle : drawer.Axles) x.push_back(axle.X);
  });
  ASSERT_EQ(x.size(), 5u);
  const int base = 16 + 73, span = SH - base - 15;
  for (int i = 2; i < 4; ++i) {
    ASSERT_LE(x[i + 1] - x[i], 24) << "the group is as close as the case needs";
    const int top = base + span * loads[i] / 15000 + 1;   // the text's top
    auto ink = [&](int column) {
      int n = 0;
      for (int y = top + 2; y < top + 12; ++y) n += qGray(image.pixel(column, y)) < 160;
      return n;
    };
    int written = 0;
    for (int c = x[i]; c < x[i + 1] - 2; ++c) written += ink(c);
    EXPECT_GT(written, 15) << "axle " << i + 1 << " shows its load";
    for (int c = x[i + 1] - 2; c < x[i + 1]; ++c)
      EXPECT_EQ(ink(c), 0) << "the load of axle " << i + 1 << " runs into the next one at x " << c;
  }
}

TEST(VehicleSchemaTest, SchemaUsesTheUnitsOfTheSettings) {
  const int saved = Options.WeightUnits;
  Options.WeightUnits = 1;
  const QImage image = PaintImage(W, H, [&](TGdiCanvas& canvas) { DrawVehicleSchema(TwoAxles(), canvas, {0, 0, W, H}); });
  Options.WeightUnits = saved;
  ExpectTopLine(image, "", "(кН)");
}

}  // namespace

namespace {

// Axles 1.3 m apart with loads alike ("7.30", "7.29", "7.31" at one height) wrote their texts
// over each other ("7.307.29"), and the spacings between them over their bars: every load and
// spacing text the schema writes keeps clear of the others, of the bars, of the vehicle and inside
// the picture, at every size the schema windows take (270 x 95 on a 1366x768 screen, where the
// vehicle filled the window and its wheels covered the loads). Every load is written, in the
// axles' order; a spacing is written wherever its text fits between its two bars (the spacings
// of a tractor's single axles in a window of usual size) and gives way where it would cover them.
TEST(VehicleSchemaTest, TextsOfCloseAxlesNeverOverlap) {
  struct TCase {
    const char* Code;
    int Width, Height;
    std::vector<int> Spacings;  // mm from the previous axle
    std::size_t Written;        // spacing texts written: the tractor's, and a trailer's where they fit
  } cases[] = {{"S2H3", 241, 204, {0, 1300, 1300, 1300, 1300}, 1},  {"S2H3", 150, 120, {0, 1300, 1300, 1300, 1300}, 1},
               {"T2R3", 110, 100, {0, 1300, 1300, 1300, 1300}, 0},  {"S3H3", 300, 204, {0, 1300, 1300, 1300, 1300, 1300}, 1},
               {"S2H3", 270, 95, {0, 1300, 1300, 1300, 1300}, 0},   {"S11H3", 300, 99, {0, 1300, 1300, 1300, 1300}, 2},
               {"S11H3", 241, 204, {0, 3600, 5200, 1300, 1300}, 2}, {"S11H3", 262, 87, {0, 3600, 5200, 1300, 1300}, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Code << " " << c.Width << "x" << c.Height);
    TVehicleSchema schema;
    schema.Valid = true;
    schema.Code = c.Code;
    TVehicleDrawer drawer;
    drawer.SetType(c.Code);
    schema.AxleCount = drawer.Type.AxleCount;
    for (int i = 0; i < schema.AxleCount; ++i)
      schema.Axles[i] = {7300 - 10 * (i % 3), 500, 7000, c.Spacings[static_cast<std::size_t>(i)], false};
    TSchemaTexts texts;
    int spacingWidth = 0;  // of the text "1.30" and the others, at the spacings' size
    PaintImage(c.Width, c.Height, [&](TGdiCanvas& canvas) {
      texts = DrawVehicleSchema(schema, canvas, {0, 0, c.Width, c.Height}, 0);
      canvas.Font.Name = "Tahoma";
      canvas.Font.SetSize(7);
      spacingWidth = canvas.TextWidth("0.00");
    });
    ASSERT_EQ(texts.Loads.size(), static_cast<std::size_t>(schema.AxleCount));
    ASSERT_EQ(texts.Bars.size(), static_cast<std::size_t>(schema.AxleCount));
    EXPECT_LE(texts.ZeroLine + 30 + 15, c.Height) << "room for the bars and the spacings";
    ExpectReadableSchema(texts, c.Width, c.Height);
    // Bars wide enough apart for the text between them (with a pixel to spare on either side) and
    // no load text on their spacing's line: the spacing is written.
    std::size_t fitting = 0;
    for (std::size_t n = 1; n < texts.Bars.size(); ++n)
      fitting += texts.Bars[n].Left - texts.Bars[n - 1].Right >= spacingWidth + 6 &&
                 std::none_of(texts.Loads.begin(), texts.Loads.end(), [&](const auto& load) {
                   return load.second.Top < texts.ZeroLine + 14 && load.second.Right > texts.Bars[n - 1].Right &&
                          load.second.Left < texts.Bars[n].Left;
                 });
    EXPECT_GE(texts.Spacings.size(), fitting);
    EXPECT_EQ(texts.Spacings.size(), c.Written);
  }
}

// A window too low and narrow for its texts: what fits is placed apart inside it, nearest line
// first; a text with no free place left stays at its bar's top, never below the window's edge.
TEST(VehicleSchemaTest, CrowdedLoadTextsStayInsideTheirArea) {
  std::vector<std::pair<std::string, TRect>> placed;
  int width = 0, height = 0;
  PaintImage(W, H, [&](TGdiCanvas& canvas) {
    canvas.Font.Name = "Tahoma";
    canvas.Font.SetSize(8);
    width = canvas.TextWidth("7.30") + canvas.TextWidth(" ");
    height = canvas.TextHeight("7.30");
    const TRect area{10, 20, 10 + width, 20 + 2 * height};  // one text wide, two lines high
    placed = PlaceLoadLabels(canvas, {{"7.30", 10, 20, {}, {}}, {"7.29", 10, 20, {}, {}}, {"7.31", 10, 20, {}, {}}}, area);
  });
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].second.Top, 20);
  EXPECT_EQ(placed[1].second.Top, 20 + height) << "the next line down";
  EXPECT_EQ(placed[2].second.Top, 20) << "no free place: at its bar's top";
  for (const auto& [text, r] : placed) {
    EXPECT_EQ(r.Left, 10) << text;
    EXPECT_LE(r.Bottom, 20 + 2 * height) << text;
  }
}

}  // namespace

