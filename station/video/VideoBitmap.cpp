// A packed bottom-up camera frame and its upright drawing.
#include "station/video/VideoBitmap.h"

#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cstring>
#include <vector>

// Negative sizes become 0, and any bytesPerPixel but 4 becomes 3. At least one byte is allocated,
// so FBits is never null, even for an empty frame.
TVideoBitmap::TVideoBitmap(int width, int height, int bytesPerPixel)
    : FWidth(std::max(width, 0)), FHeight(std::max(height, 0)), FBytesPerPixel(bytesPerPixel == 4 ? 4 : 3) {
  FBits = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(Size(), 1));
}

QImage TVideoBitmap::View() const {
  if (IsEmpty()) return {};
  // QImage takes any row length at least as long as the row: odd-width 24-bit rows stay packed.
  const QImage::Format format = FBytesPerPixel == 4 ? QImage::Format_RGB32 : QImage::Format_BGR888;
  // The view shares FBits without copying, so it is valid only while this bitmap lives. It shows
  // the rows in stored, bottom-up order.
  return QImage(FBits.get(), FWidth, FHeight, static_cast<qsizetype>(RowBytes()), format);
}

QImage TVideoBitmap::ToImage() const {
  if (IsEmpty()) return {};
  QImage image(FWidth, FHeight, QImage::Format_RGB32);
  const std::size_t rowBytes = RowBytes();
  for (int y = 0; y < FHeight; ++y) {
    // Output row y takes stored row FHeight-1-y, so at height 480 row 0 comes from row 479. The
    // stored blue, green and red bytes become an opaque 0xFFRRGGBB.
    const std::uint8_t* src = FBits.get() + rowBytes * (FHeight - 1 - y);
    auto* dst = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    if (FBytesPerPixel == 4) {
      for (int x = 0; x < FWidth; ++x, src += 4) dst[x] = 0xFF000000u | src[2] << 16 | src[1] << 8 | src[0];
    } else {
      for (int x = 0; x < FWidth; ++x, src += 3) dst[x] = 0xFF000000u | src[2] << 16 | src[1] << 8 | src[0];
    }
  }
  return image;
}

void TVideoBitmap::Draw(QPainter& painter, const QRectF& target) const {
  if (IsEmpty() || target.isEmpty()) return;
  painter.save();
  // Mirror about the target's middle line, so the view's first (bottom) row lands at the bottom.
  painter.setTransform(QTransform(1, 0, 0, -1, 0, target.top() + target.bottom()), true);
  painter.drawImage(target, View());
  painter.restore();
}

void TVideoBitmap::StretchInto(QImage& image, const QRect& target) const {
  if (IsEmpty() || target.isEmpty()) return;
  // The direct path below writes 32-bit words, so any other format goes through the painter.
  if (image.format() != QImage::Format_RGB32) {
    QPainter painter(&image);
    Draw(painter, QRectF(target));
    return;
  }
  const QRect clip = target & image.rect();
  if (clip.isEmpty()) return;
  // Nearest pixel: the source pixel under each target pixel's centre.
  std::vector<std::size_t> columns(static_cast<std::size_t>(clip.width()));
  for (int x = clip.left(); x <= clip.right(); ++x) {
    // For example, with a target 200 wide and FWidth 100, offset 0 gives 100/400 = 0 and offset
    // 199 gives 39900/400 = 99, which keeps sx below FWidth.
    const std::int64_t sx = (2 * std::int64_t(x - target.left()) + 1) * FWidth / (2 * std::int64_t(target.width()));
    columns[std::size_t(x - clip.left())] = std::size_t(sx) * FBytesPerPixel;
  }
  const std::size_t rowBytes = RowBytes();
  for (int y = clip.top(); y <= clip.bottom(); ++y) {
    const std::int64_t sy = (2 * std::int64_t(y - target.top()) + 1) * FHeight / (2 * std::int64_t(target.height()));
    // sy is always below FHeight by the same reckoning as sx, so the stored row index never goes
    // negative.
    const std::uint8_t* row = FBits.get() + rowBytes * std::size_t(FHeight - 1 - sy);  // upright row sy
    auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y)) + clip.left();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::uint8_t* p = row + columns[i];
      out[i] = 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
  }
}
