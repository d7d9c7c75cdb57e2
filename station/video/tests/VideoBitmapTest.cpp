// A packed bottom-up frame drawn upright every way the program draws it: through the painter,
// pixel by pixel into the window's 32-bit back buffer, and copied into a photo; odd widths at
// 24 bits keep their rows packed.
#include "station/video/VideoBitmap.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>

namespace {

void EnsureGuiApp() {
  static int argc = 1;
  static char name[] = "video_bitmap_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
}

QRgb Upright(int x, int y) { return qRgb(x * 20 % 256, y * 30 % 256, (x + y) % 2 ? 255 : 0); }

// A frame whose upright pixel (x, y) is Upright(x, y), its bytes bottom row first.
std::shared_ptr<TVideoBitmap> MakeFrame(int width, int height, int bytesPerPixel) {
  auto frame = std::make_shared<TVideoBitmap>(width, height, bytesPerPixel);
  std::uint8_t* p = frame->Bits();
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x, p += bytesPerPixel) {
      const QRgb c = Upright(x, height - 1 - row);
      p[0] = qBlue(c), p[1] = qGreen(c), p[2] = qRed(c);
      if (bytesPerPixel == 4) p[3] = 0x5A;
    }
  return frame;
}

TEST(VideoBitmapTest, EveryDrawingIsUprightAtOddWidths) {
  EnsureGuiApp();
  const struct {
    int Width, Height, BytesPerPixel;
  } cases[] = {{33, 20, 3}, {1, 1, 3}, {7, 5, 3}, {2, 3, 3}, {33, 20, 4}, {5, 7, 4}};
  for (const auto& c : cases) {
    const auto frame = MakeFrame(c.Width, c.Height, c.BytesPerPixel);
    ASSERT_EQ(frame->Size(), std::size_t(c.Width) * c.Height * c.BytesPerPixel);
    QImage painted(c.Width, c.Height, QImage::Format_ARGB32);
    painted.fill(Qt::white);
    {
      QPainter painter(&painted);
      frame->Draw(painter, QRectF(0, 0, c.Width, c.Height));
    }
    QImage stretched(c.Width + 4, c.Height + 4, QImage::Format_RGB32);
    stretched.fill(Qt::white);
    frame->StretchInto(stretched, QRect(2, 2, c.Width, c.Height));
    const QImage copy = frame->ToImage();
    ASSERT_EQ(copy.size(), QSize(c.Width, c.Height));
    for (int y = 0; y < c.Height; ++y)
      for (int x = 0; x < c.Width; ++x) {
        const QRgb want = Upright(x, y) & 0xFFFFFF;
        ASSERT_EQ(painted.pixel(x, y) & 0xFFFFFF, want) << c.Width << "x" << c.Height << "x" << c.BytesPerPixel << " at " << x << "," << y;
        ASSERT_EQ(stretched.pixel(x + 2, y + 2) & 0xFFFFFF, want) << c.Width << "x" << c.BytesPerPixel;
        ASSERT_EQ(copy.pixel(x, y), Upright(x, y)) << "opaque in the photo";
      }
    EXPECT_EQ(stretched.pixel(1, 1) & 0xFFFFFF, 0xFFFFFFu) << "nothing outside the target";
    EXPECT_EQ(stretched.pixel(c.Width + 2, c.Height + 2) & 0xFFFFFF, 0xFFFFFFu);
  }
}

TEST(VideoBitmapTest, StretchingPicksTheNearestPixelAndClipsToTheImage) {
  EnsureGuiApp();
  const auto frame = MakeFrame(4, 2, 3);
  QImage doubled(8, 4, QImage::Format_RGB32);
  frame->StretchInto(doubled, QRect(0, 0, 8, 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(doubled.pixel(x, y) & 0xFFFFFF, Upright(x / 2, y / 2) & 0xFFFFFF) << x << "," << y;
  QImage small(3, 3, QImage::Format_RGB32);
  small.fill(Qt::black);
  frame->StretchInto(small, QRect(-2, 1, 8, 4));  // partly outside: no write beyond the image
  EXPECT_EQ(small.pixel(0, 1) & 0xFFFFFF, Upright(1, 0) & 0xFFFFFF);
  EXPECT_EQ(small.pixel(0, 0) & 0xFFFFFF, 0u);
}

}  // namespace
