// A packed bottom-up camera frame and its upright drawing.
#include "station/VideoBitmap.h"

#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cstring>

TVideoBitmap::TVideoBitmap(int width, int height, int bytesPerPixel)
    : FWidth(std::max(width, 0)), FHeight(std::max(height, 0)), FBytesPerPixel(bytesPerPixel == 4 ? 4 : 3) {
  FBits = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(Size(), 1));
}

QImage TVideoBitmap::View() const {
  if (IsEmpty()) return {};
  // QImage takes any row length at least as long as the row: odd-width 24-bit rows stay packed.
  const QImage::Format format = FBytesPerPixel == 4 ? QImage::Format_RGB32 : QImage::Format_BGR888;
  return QImage(FBits.get(), FWidth, FHeight, static_cast<qsizetype>(RowBytes()), format);
}

QImage TVideoBitmap::ToImage() const {
  if (IsEmpty()) return {};
  QImage image(FWidth, FHeight, QImage::Format_RGB32);
  const std::size_t rowBytes = RowBytes();
  for (int y = 0; y < FHeight; ++y) {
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
