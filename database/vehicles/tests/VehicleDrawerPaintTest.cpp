// Drawer painting on offscreen images, probed at pixels computed from the millimetre layout.
#include "database/vehicles/VehicleDrawer.h"

#include "TestImage.h"

#include <gtest/gtest.h>

namespace {

constexpr TColor White = 0xFFFFFF;
constexpr TColor Black = 0x000000;
constexpr TColor BodyColor = 0x00FF00;   // green, so body pixels differ from wheels and background
constexpr TColor AxleColor = 0xFF0000;   // blue

// A drawer with distinct body and wheel colours, laid out and painted into the rectangle.
QImage PaintVehicle(const char* code, int width, int height, const TRect& rect, bool mirrored = false,
                    TVehicleDrawer* out = nullptr) {
  TVehicleDrawer drawer;
  drawer.SetType(code);
  drawer.Color = BodyColor;
  for (auto& axle : drawer.Axles) axle.Color = AxleColor;
  drawer.SetMirrored(mirrored);
  drawer.Layout();
  QImage image = PaintImage(width, height, [&](TGdiCanvas& canvas) { drawer.Draw(canvas, rect); });
  if (out) *out = drawer;
  return image;
}

// Wheel geometry of the first wheel of "T2" (x = 1600 mm, 1120 mm across) by drawing height.
struct TWheelCase {
  int Height;
  int Diameter;   // pixels, after the odd-size correction
  int CentreX;    // pixels
};

TEST(VehicleDrawerPaintTest, WheelStandsOnTheRoadWithItsCorrectedSize) {
  const TWheelCase cases[] = {
      {40, 11, 16},   // 0.01 px/mm: 11.2 -> 11, already odd
      {80, 23, 32},   // 0.02 px/mm: 22.4 -> 22, made odd
      {120, 33, 48},  // 33.6 -> 33
      {160, 44, 64},  // 44.8 -> 44: above 29 an even size stays
  };
  for (const TWheelCase& c : cases) {
    SCOPED_TRACE(c.Height);
    TVehicleDrawer drawer;
    const QImage image = PaintVehicle("T2", 400, c.Height, {0, 0, 400, c.Height}, false, &drawer);
    const int r = c.Diameter / 2, gy = c.Height;
    EXPECT_EQ(drawer.Axles[0].X, c.CentreX);
    EXPECT_EQ(drawer.Axles[0].Y, gy);
    // Vertically the wheel covers the rows gy - D .. gy - 1 in the centre column.
    EXPECT_EQ(PixelAt(image, c.CentreX, gy - 1), Black);
    EXPECT_EQ(PixelAt(image, c.CentreX, gy - c.Diameter), Black);
    EXPECT_EQ(PixelAt(image, c.CentreX, gy - c.Diameter - 1), BodyColor);  // the cab above the wheel
    EXPECT_EQ(PixelAt(image, c.CentreX, gy - c.Diameter + r), AxleColor);  // the hub
    // Horizontally, on a row under the body, it covers the columns cx - R .. cx - R + D - 1.
    const int row = gy - c.Diameter + r + 1;
    EXPECT_EQ(PixelAt(image, c.CentreX - r, row), Black);
    EXPECT_EQ(PixelAt(image, c.CentreX - r - 1, row), White);
    EXPECT_EQ(PixelAt(image, c.CentreX - r + c.Diameter - 1, row), Black);
    EXPECT_EQ(PixelAt(image, c.CentreX - r + c.Diameter, row), White);
  }
}

TEST(VehicleDrawerPaintTest, TinyDrawingKeepsThreePixelWheels) {
  TVehicleDrawer drawer;
  const QImage image = PaintVehicle("T2", 100, 8, {0, 0, 100, 8}, false, &drawer);
  // 1120 mm at 0.002 px/mm is 2 pixels, raised to 3: rows 5..7 at column 3.
  EXPECT_EQ(drawer.Axles[0].X, 3);
  EXPECT_EQ(PixelAt(image, 3, 7), Black);
  EXPECT_EQ(PixelAt(image, 3, 5), Black);
}

TEST(VehicleDrawerPaintTest, MirroredDrawingStartsAtTheRightEdge) {
  TVehicleDrawer plain, mirrored;
  const QImage left = PaintVehicle("T2", 200, 40, {0, 0, 200, 40}, false, &plain);
  const QImage right = PaintVehicle("T2", 200, 40, {0, 0, 200, 40}, true, &mirrored);
  // x = 1600 mm is 16 pixels: from the left edge, or from the right edge minus one pixel.
  EXPECT_EQ(plain.Axles[0].X, 16);
  EXPECT_EQ(mirrored.Axles[0].X, 199 - 16);
  EXPECT_EQ(mirrored.Axles[1].X, 170);  // 199 - 28.8, truncated as a whole
  EXPECT_EQ(PixelAt(right, 183, 34), AxleColor);
  EXPECT_EQ(PixelAt(right, 16, 34), White);
  EXPECT_EQ(PixelAt(left, 16, 34), AxleColor);
  // The cab is in front: right of the first wheel when mirrored (cab fill at 1000 mm = 10 px in).
  EXPECT_EQ(PixelAt(right, 189, 30), BodyColor);
  EXPECT_EQ(PixelAt(left, 10, 30), BodyColor);
}

TEST(VehicleDrawerPaintTest, RectangleOffsetMovesTheDrawing) {
  TVehicleDrawer drawer;
  const QImage image = PaintVehicle("T2", 300, 100, {50, 20, 250, 60}, false, &drawer);
  EXPECT_EQ(drawer.Axles[0].X, 66);
  EXPECT_EQ(drawer.Axles[0].Y, 60);
  EXPECT_EQ(PixelAt(image, 66, 54), AxleColor);
  EXPECT_EQ(PixelAt(image, 66, 59), Black);
  EXPECT_EQ(PixelAt(image, 66, 60), White);  // the road line itself stays free
}

TEST(VehicleDrawerPaintTest, WheelsWithoutAnEntryTakeTheDrawerColour) {
  TVehicleDrawer drawer;
  drawer.SetType("T2");
  drawer.Color = BodyColor;
  drawer.Axles.resize(1);
  drawer.Axles[0].Color = AxleColor;
  drawer.Layout();
  const QImage image = PaintImage(200, 40, [&](TGdiCanvas& canvas) { drawer.Draw(canvas, {0, 0, 200, 40}); });
  EXPECT_EQ(PixelAt(image, 16, 34), AxleColor);
  EXPECT_EQ(PixelAt(image, 28, 34), BodyColor);
}

TEST(VehicleDrawerPaintTest, AxleMarksUnderAndOverTheWheel) {
  TVehicleDrawer drawer;
  drawer.SetType("T2");
  drawer.Color = BodyColor;
  drawer.BackgroundColor = 0x0000FF;  // red marks
  drawer.ShowGroups = true;
  drawer.Axles[0].Wheels = 2;
  drawer.Axles[1].Liftable = true;
  drawer.Layout();
  // 100 px high: 0.025 px/mm, wheels of 28 -> 29 px, R = 14, tyre boxes t = 10 px.
  const QImage image = PaintImage(300, 160, [&](TGdiCanvas& canvas) { drawer.Draw(canvas, {0, 0, 300, 100}); });
  const int cx0 = 40, cx1 = 72, gy = 100;
  EXPECT_EQ(drawer.Axles[1].X, cx1);
  // Two tyre boxes stacked under the road line: rows gy + 1 .. gy + 9 and gy + 11 .. gy + 19.
  EXPECT_EQ(PixelAt(image, cx0, gy + 1), Black);
  EXPECT_EQ(PixelAt(image, cx0, gy + 5), 0x0000FFu);
  EXPECT_EQ(PixelAt(image, cx0, gy + 15), 0x0000FFu);
  EXPECT_EQ(PixelAt(image, cx0, gy + 25), White);
  EXPECT_EQ(PixelAt(image, cx1, gy + 5), White);  // the second axle has no tyre boxes
  // The lift arrow over the second wheel, its tip 2R above the wheel's top.
  EXPECT_EQ(PixelAt(image, cx1, gy - 29 - 10), 0x0000FFu);
  EXPECT_NE(PixelAt(image, cx0, gy - 29 - 10), 0x0000FFu);
  // The group bar between the two wheel centres at the height of the hubs.
  EXPECT_EQ(PixelAt(image, (cx0 + cx1) / 2, gy - 14), 0x0000FFu);
}

TEST(VehicleDrawerPaintTest, UnknownPartIsAFramedBox) {
  TVehicleDrawer drawer;
  drawer.SetType("X1");
  drawer.Color = BodyColor;
  drawer.Layout();
  const QImage image = PaintImage(200, 40, [&](TGdiCanvas& canvas) { drawer.Draw(canvas, {0, 0, 200, 40}); });
  // Box (700, 600)-(2500, 3200): pixels 7..25 across, rows 8..34.
  EXPECT_EQ(PixelAt(image, 7, 20), Black);
  EXPECT_EQ(PixelAt(image, 25, 20), Black);
  EXPECT_EQ(PixelAt(image, 26, 20), White);
  EXPECT_EQ(PixelAt(image, 12, 8), Black);
  EXPECT_EQ(PixelAt(image, 9, 30), BodyColor);
}

TEST(VehicleDrawerPaintTest, DrawLeavesTheCanvasAsFound) {
  TVehicleDrawer drawer;
  drawer.SetType("X2");
  drawer.Layout();
  PaintImage(200, 40, [&](TGdiCanvas& canvas) {
    canvas.Brush = {0x123456, TGdiCanvas::TBrushStyle::Clear};
    canvas.Pen = {0x654321, TGdiCanvas::TPenStyle::Solid, 3};
    canvas.Font.Name = "Courier";
    canvas.Font.SetSize(13);
    drawer.Draw(canvas, {0, 0, 200, 40});
    EXPECT_EQ(canvas.Brush.Color, 0x123456u);
    EXPECT_EQ(canvas.Brush.Style, TGdiCanvas::TBrushStyle::Clear);
    EXPECT_EQ(canvas.Pen.Color, 0x654321u);
    EXPECT_EQ(canvas.Pen.Width, 3);
    EXPECT_EQ(canvas.Font.Name, "Courier");
    EXPECT_EQ(canvas.Font.Size, 13);
    EXPECT_EQ(canvas.Font.Height, 0);
  });
}

TEST(VehicleDrawerPaintTest, DamagedAxleValuesStayBounded) {
  TVehicleDrawer drawer;
  drawer.SetType("T111");
  for (auto& axle : drawer.Axles) {
    axle.Spacing = 2147483647;
    axle.Wheels = 2147483647;
  }
  drawer.Layout();
  EXPECT_EQ(drawer.Elements[2].X, 1000000);  // positions stop at a kilometre
  const QImage image = PaintImage(200, 60, [&](TGdiCanvas& canvas) { drawer.Draw(canvas, {0, 0, 200, 40}); });
  EXPECT_EQ(drawer.Axles[0].X, 10000);  // a kilometre at 0.01 px/mm, far beyond the picture
  EXPECT_EQ(PixelAt(image, 100, 50), White);
}

TEST(VehicleDrawerPaintTest, DegenerateRectanglesPaintNothingAmiss) {
  const TRect rects[] = {{0, 0, 0, 0}, {10, 10, 5, 5}, {0, 0, 3, 2}, {0, 0, 200, 1}, {0, 0, 1, 60}};
  for (const TRect& rect : rects) {
    TVehicleDrawer drawer;
    drawer.SetType("S2H3");
    drawer.Layout();
    PaintImage(200, 60, [&](TGdiCanvas& canvas) { drawer.Draw(canvas, rect); });
    EXPECT_EQ(drawer.Axles.size(), 5u);
  }
}

}  // namespace
