#include "roadmap/MapCanvas.h"

#include "platform/QtText.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QStaticText>

#include <cmath>

namespace RoadMap {
namespace {

constexpr double MaxPixel = 1 << 24;  // well inside int and inside what the painter handles

int FontKey(const TCanvasFont& font) {
  return (static_cast<int>(font.Face) << 16) | (font.Bold ? 1 << 15 : 0) | (font.SizePt & 0x7FFF);
}

}  // namespace

int PointsToPixels(int points) { return static_cast<int>(std::lround(points * 96.0 / 72.0)); }

int ToPixel(double value) {
  if (std::isnan(value)) return 0;
  if (value > MaxPixel) return static_cast<int>(MaxPixel);
  if (value < -MaxPixel) return static_cast<int>(-MaxPixel);
  return static_cast<int>(value);  // toward zero, each coordinate on its own
}

TMapCanvas::TMapCanvas(QPainter& painter) : FPainter(painter) {
  FPainter.setRenderHint(QPainter::Antialiasing, false);
  FPainter.setBackgroundMode(Qt::TransparentMode);
}

void TMapCanvas::ApplyPen() {
  QPen pen(ToQColor(Pen.Color));
  pen.setWidth(Pen.Width);
  pen.setStyle(Pen.Style == TPenStyle::Dot ? Qt::DotLine : Qt::SolidLine);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  FPainter.setPen(pen);
}

TMapCanvas::TFontEntry& TMapCanvas::CurrentEntry() {
  const int key = FontKey(Font);
  auto it = FFonts.find(key);
  if (it == FFonts.end()) {
    QFont font(Font.Face == TFontFace::Small ? QStringLiteral("DejaVu Sans") : QStringLiteral("Liberation Sans"));
    font.setPixelSize(std::max(1, PointsToPixels(Font.SizePt)));
    font.setBold(Font.Bold);
    it = FFonts.emplace(key, TFontEntry{font, QFontMetrics(font)}).first;
  }
  return it->second;
}

void TMapCanvas::ApplyFont() {
  FPainter.setFont(CurrentEntry().Font);
  FPainter.setPen(ToQColor(Font.Color));
}

void TMapCanvas::FillRect(const QRect& rect) { FPainter.fillRect(rect, ToQColor(BrushColor)); }

void TMapCanvas::Line(int x1, int y1, int x2, int y2) {
  ApplyPen();
  FPainter.drawLine(x1, y1, x2, y2);
}

void TMapCanvas::Ellipse(int left, int top, int right, int bottom) {
  ApplyPen();
  if (BrushClear) {
    FPainter.setBrush(Qt::NoBrush);
  } else {
    FPainter.setBrush(ToQColor(BrushColor));
  }
  FPainter.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

void TMapCanvas::TextOut(int x, int y, std::string_view text) {
  const int ascent = CurrentEntry().Metrics.ascent();
  ApplyFont();
  FPainter.drawText(x, y + ascent, platform::ToQString(text));
}

// The text is laid out once and drawn nine times: eight halo copies, then the text.
void TMapCanvas::HaloText(std::string_view text, TColor halo, TColor color, int x, int y) {
  if (text.empty()) {
    Font.Color = color;
    return;
  }
  TFontEntry& entry = CurrentEntry();
  QStaticText prepared(platform::ToQString(text));
  prepared.setTextFormat(Qt::PlainText);
  prepared.prepare(QTransform(), entry.Font);
  FPainter.setFont(entry.Font);
  const int top = y;  // static text is placed by its top-left corner, as here
  FPainter.setPen(ToQColor(halo));
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      if (i != 0 || j != 0) FPainter.drawStaticText(x + i, top + j, prepared);
  Font.Color = color;
  FPainter.setPen(ToQColor(color));
  FPainter.drawStaticText(x, top, prepared);
}

QSize TMapCanvas::TextExtent(std::string_view text) {
  const QFontMetrics& metrics = CurrentEntry().Metrics;
  return {metrics.horizontalAdvance(platform::ToQString(text)), metrics.height()};
}

void TMapCanvas::Draw(int x, int y, const QImage& image) { FPainter.drawImage(x, y, image); }

void TMapCanvas::StretchDraw(const QRect& rect, const QImage& image) { FPainter.drawImage(rect, image); }

}  // namespace RoadMap

namespace RoadMap {

void DrawHaloText(TMapCanvas& canvas, std::string_view text, TColor halo, TColor color, int x, int y) {
  canvas.HaloText(text, halo, color, x, y);
}

}  // namespace RoadMap
