// The canvas's Windows edge rules, probed pixel by pixel on small images.
#include "database/vehicles/GdiCanvas.h"

#include "TestImage.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <functional>
#include <string>

namespace {

constexpr TColor White = 0xFFFFFF;
constexpr TColor Black = 0x000000;
// In the 0x00BBGGRR order that PixelAt reports, 0xFF0000 is full blue with no red, so a fill reads
// apart from the black pen and from the white that PaintImage lays down first.
constexpr TColor Blue = 0xFF0000;

using TBrushStyle = TGdiCanvas::TBrushStyle;
using TPenStyle = TGdiCanvas::TPenStyle;

// One pixel to read back and the colour it must have.
struct TProbe {
  int X, Y;
  TColor Color;
};

// Each case pairs a name for SCOPED_TRACE with a drawing run on its own fresh 16 by 16 white image
// and the pixels to check there.
struct TShapeCase {
  const char* Name;
  std::function<void(TGdiCanvas&)> Paint;
  std::vector<TProbe> Probes;
};

TEST(GdiCanvasTest, ShapesLeaveOutTheirRightAndBottomEdges) {
  // Every shape gets a solid blue brush and a one-pixel solid black pen, so outline, interior and
  // untouched background show as three distinct colours.
  auto setUp = [](TGdiCanvas& c) {
    c.Brush = {Blue, TBrushStyle::Solid};
    c.Pen = {Black, TPenStyle::Solid, 1};
  };
  // Rectangle(2, 3, 8, 9) outlines x 2..7 and y 3..8. (8, 8) and (7, 9) stay white because the
  // right and bottom coordinates are excluded, and (5, 5) is filled blue. Swapped corners give the
  // same pixels. The ellipse over 2..13 reaches column 12 but not 13.
  const TShapeCase cases[] = {
      {"rectangle", [&](TGdiCanvas& c) { setUp(c); c.Rectangle(2, 3, 8, 9); },
       {{2, 3, Black}, {7, 8, Black}, {8, 8, White}, {7, 9, White}, {5, 5, Blue}, {1, 5, White}}},
      {"rectangle with corners swapped", [&](TGdiCanvas& c) { setUp(c); c.Rectangle(8, 9, 2, 3); },
       {{2, 3, Black}, {7, 8, Black}, {8, 8, White}, {5, 5, Blue}}},
      {"rectangle without pen is only filled", [&](TGdiCanvas& c) {
         setUp(c);
         // With the pen cleared, only the fill covers 2..7 by 3..8, so even the corner (2, 3)
         // reads blue rather than black.
         c.Pen.Style = TPenStyle::Clear;
         c.Rectangle(2, 3, 8, 9);
       },
       {{2, 3, Blue}, {7, 8, Blue}, {8, 8, White}}},
      {"fill", [&](TGdiCanvas& c) { setUp(c); c.FillRect(2, 3, 8, 9); },
       {{2, 3, Blue}, {7, 8, Blue}, {8, 5, White}, {5, 9, White}}},
      {"clear brush fills nothing", [&](TGdiCanvas& c) {
         setUp(c);
         // A clear brush keeps the black outline but leaves the interior (5, 5) white.
         c.Brush.Style = TBrushStyle::Clear;
         c.Rectangle(2, 3, 8, 9);
       },
       {{2, 3, Black}, {5, 5, White}}},
      {"ellipse", [&](TGdiCanvas& c) { setUp(c); c.Ellipse(2, 2, 13, 13); },
       {{2, 7, Black}, {12, 7, Black}, {13, 7, White}, {7, 2, Black}, {7, 12, Black}, {7, 13, White},
        {7, 7, Blue}, {2, 2, White}}},
      {"horizontal line", [&](TGdiCanvas& c) { setUp(c); c.MoveTo(2, 5); c.LineTo(9, 5); },
       {{2, 5, Black}, {8, 5, Black}, {9, 5, White}}},
      {"line drawn backwards", [&](TGdiCanvas& c) { setUp(c); c.MoveTo(9, 5); c.LineTo(2, 5); },
       {{9, 5, Black}, {3, 5, Black}, {2, 5, White}}},
      {"diagonal line", [&](TGdiCanvas& c) { setUp(c); c.MoveTo(1, 1); c.LineTo(6, 6); },
       {{1, 1, Black}, {5, 5, Black}, {6, 6, White}}},
      {"lines continue from the end point", [&](TGdiCanvas& c) {
         setUp(c);
         // The second LineTo starts where the first ended, so (6, 1), left out as the first
         // segment's end, is drawn as the second one's start; only the final end (6, 6) stays
         // white.
         c.MoveTo(1, 1);
         c.LineTo(6, 1);
         c.LineTo(6, 6);
       },
       {{5, 1, Black}, {6, 1, Black}, {6, 5, Black}, {6, 6, White}}},
      {"polygon", [&](TGdiCanvas& c) { setUp(c); c.Polygon({{2, 2}, {12, 2}, {12, 12}, {2, 12}}); },
       {{2, 2, Black}, {7, 7, Blue}, {13, 7, White}}},
  };
  for (const TShapeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QImage image = PaintImage(16, 16, c.Paint);
    for (const TProbe& p : c.Probes) EXPECT_EQ(PixelAt(image, p.X, p.Y), p.Color) << p.X << ", " << p.Y;
  }
}

// On an image of 1.5 pixels to the unit, as a window's picture on a screen scaled by 1.5, a
// line of one unit drawn as points came out dotted: every third pixel along it was missed. Each
// of its pixels covers its unit: the line runs unbroken, one or two pixels thick, and still leaves
// out its end point.
TEST(GdiCanvasTest, ALineOnAScaledImageRunsUnbroken) {
  struct TCase {
    const char* Name;
    QPoint From, To;
  } cases[] = {{"horizontal", {2, 5}, {12, 5}}, {"vertical", {5, 2}, {5, 12}}, {"backwards", {12, 5}, {2, 5}},
               {"diagonal", {2, 2}, {12, 12}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // 24 physical pixels at a ratio of 1.5 give the same 16 units of room as the other tests.
    QImage image(24, 24, QImage::Format_RGB32);
    image.setDevicePixelRatio(1.5);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      TGdiCanvas canvas(painter);
      canvas.MoveTo(c.From.x(), c.From.y());
      canvas.LineTo(c.To.x(), c.To.y());
    }
    // Every column (row, for an upright line) of pixels it crosses holds ink where the line
    // passes, save the last, which its left-out end point may leave bare.
    const bool upright = c.From.x() == c.To.x();
    // Unit coordinates times 1.5 are physical pixels: the horizontal line runs from x 3 to x 18 at
    // y 7.5.
    const QPointF a = QPointF(c.From) * 1.5, b = QPointF(c.To) * 1.5;
    const double from = upright ? a.y() : a.x(), to = upright ? b.y() : b.x();
    const int step = to > from ? 1 : -1;
    // Walks the main axis from the rounded start to two pixels short of the rounded end.
    // Horizontal: m = 3..15, stopping at 16. Backwards: m = 18 down to 6, stopping at 5.
    for (int m = int(std::lround(from)); m != int(std::lround(to)) - 2 * step; m += step) {
      // Off the main axis the line's position is interpolated; on the diagonal, m = 10 gives 3 +
      // 15 * 7 / 15 = 10.
      const double across = upright ? a.x() : a.y() + (b.y() - a.y()) * (m - from) / (to - from);
      bool ink = false;
      // Any of three neighbouring pixels may hold the ink, since the line is one or two pixels
      // thick and rounds either way.
      for (int d = -1; d <= 1; ++d) {
        const int n = int(std::lround(across)) + d;
        ink |= PixelAt(image, upright ? n : m, upright ? m : n) == Black;
      }
      EXPECT_TRUE(ink) << "no ink at " << m;
    }
    // (12, 5) scales to (18, 7.5), which toPoint rounds to pixel (18, 8).
    const QPoint end = (QPointF(c.To) * 1.5).toPoint();
    EXPECT_EQ(PixelAt(image, end.x(), end.y()), White) << "the end point is left out";
  }
}

// Text drawn over a solid brush gets a brush-coloured box whose corner is exactly (5, 5): that
// pixel is blue while (4, 5) and (5, 4) stay white. A clear brush paints no box.
TEST(GdiCanvasTest, TextOverASolidBrushGetsItsBackground) {
  const QImage image = PaintImage(60, 30, [](TGdiCanvas& c) {
    c.Brush = {Blue, TBrushStyle::Solid};
    c.TextOut(5, 5, "1");
    // Measured inside the paint function, while the canvas has its painter.
    EXPECT_GT(c.TextWidth("11"), c.TextWidth("1"));
    EXPECT_GT(c.TextHeight("1"), 5);
  });
  EXPECT_EQ(PixelAt(image, 5, 5), Blue);
  EXPECT_EQ(PixelAt(image, 4, 5), White);
  EXPECT_EQ(PixelAt(image, 5, 4), White);
  const QImage clear = PaintImage(60, 30, [](TGdiCanvas& c) {
    c.Brush = {Blue, TBrushStyle::Clear};
    c.TextOut(5, 5, "1");
  });
  EXPECT_EQ(PixelAt(clear, 5, 5), White);
}

// A pixel height of 40 makes text more than twice as tall as size 8. Setting size 8 again brings
// back exactly the first height, so the later size takes over from the height.
TEST(GdiCanvasTest, FontHeightInPixelsWinsOverItsSize) {
  PaintImage(10, 10, [](TGdiCanvas& c) {
    c.Font.SetSize(8);
    const int small = c.TextHeight("?");
    c.Font.SetHeight(40);
    EXPECT_GT(c.TextHeight("?"), 2 * small);
    c.Font.SetSize(8);
    EXPECT_EQ(c.TextHeight("?"), small);
  });
}

TEST(GdiCanvasTest, ColourValuesAndPixels) {
  // Red goes to the low byte: 0x12, 0x34, 0x56 packs as 0x563412.
  EXPECT_EQ(ToTColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
  EXPECT_EQ(ToTColor(ToQColor(0x00BBCCDD)), 0x00BBCCDDu);
  // Truncates toward zero (2.9 to 2, -2.9 to -2) and clamps huge values to plus or minus 2^24.
  EXPECT_EQ(TruncToPixel(2.9), 2);
  EXPECT_EQ(TruncToPixel(-2.9), -2);
  EXPECT_EQ(TruncToPixel(1e300), 1 << 24);
  EXPECT_EQ(TruncToPixel(-1e300), -(1 << 24));
  // Right and Bottom are exclusive: left 3 plus width 10 gives Right 13, so Width() gives back 10.
  const TRect rect = TRect::FromQRect(QRect(3, 4, 10, 20));
  EXPECT_EQ(rect.Right, 13);
  EXPECT_EQ(rect.Bottom, 24);
  EXPECT_EQ(rect.Width(), 10);
  EXPECT_EQ(rect.Height(), 20);
}

}  // namespace
