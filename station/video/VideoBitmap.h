// One camera frame as the capture server publishes it: rows packed without padding, the bottom
// row first, 3 or 4 bytes a pixel in blue, green, red [, fourth] order. Frames are read straight
// into its bytes and drawn upright by the painter, never re-packed; a camera's frame is shared by
// the photos that hold it until the camera's next frame replaces it.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>

class QPainter;
class QRectF;

class TVideoBitmap {
 public:
  // An all-black frame; a pixel holds 4 bytes when bytesPerPixel is 4, else 3.
  TVideoBitmap(int width, int height, int bytesPerPixel);
  TVideoBitmap(const TVideoBitmap&) = delete;
  TVideoBitmap& operator=(const TVideoBitmap&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int BytesPerPixel() const { return FBytesPerPixel; }
  std::size_t RowBytes() const { return std::size_t(FWidth) * FBytesPerPixel; }
  std::size_t Size() const { return RowBytes() * FHeight; }
  bool IsEmpty() const { return FWidth <= 0 || FHeight <= 0; }
  // The bottom row's first byte.
  std::uint8_t* Bits() { return FBits.get(); }
  const std::uint8_t* Bits() const { return FBits.get(); }

  // The bytes as an image whose first row is the picture's bottom row: no copy, valid while the
  // frame lives and keeps its bytes.
  QImage View() const;
  // The picture upright in an image of its own (32 bits a pixel, opaque).
  QImage ToImage() const;
  // Draws the picture upright, stretched over target (nearest pixel).
  void Draw(QPainter& painter, const QRectF& target) const;
  // The same into a 32-bit image, pixel by pixel: the way a frame reaches the screen, several
  // times faster than the painter's general path for 24-bit pictures. Other images go through Draw.
  void StretchInto(QImage& image, const QRect& target) const;

 private:
  int FWidth, FHeight, FBytesPerPixel;
  std::unique_ptr<std::uint8_t[]> FBits;
};

using TVideoBitmapPtr = std::shared_ptr<TVideoBitmap>;
using TConstVideoBitmapPtr = std::shared_ptr<const TVideoBitmap>;
