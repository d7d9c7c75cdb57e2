#include "roadmap/MapCanvas.h"

#include "platform/QtText.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QStaticText>

#include <cmath>
#include <functional>
#include <unordered_map>

namespace RoadMap {
namespace {

constexpr double MaxPixel = 1 << 24;  // well inside int and inside what the painter handles

int FontKey(const TCanvasFont& font) {
  return (static_cast<int>(font.Face) << 16) | (font.Bold ? 1 << 15 : 0) | (font.SizePt & 0x7FFF);
}

// Static text is placed by its top-left corner, as the map's texts are.
void PaintHalo(QPainter& painter, const QFont& font, const QStaticText& text, TColor halo, TColor color, int x, int y) {
  painter.setFont(font);
  painter.setPen(ToQColor(halo));
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      if (i != 0 || j != 0) painter.drawStaticText(x + i, y + j, text);
  painter.setPen(ToQColor(color));
  painter.drawStaticText(x, y, text);
}

// Pictures of halo labels, per thread (each painting thread keeps its own). Once the budget is
// spent, further labels are drawn directly: a map larger than the budget never churns it.
constexpr int HaloPadPx = 3;  // room for the halo and for glyphs reaching past their advance
constexpr std::size_t HaloCacheBytes = 64u << 20;

struct THaloKey {
  std::string Text;
  int Font = 0;
  TColor Halo = 0;
  TColor Color = 0;
  bool operator==(const THaloKey&) const = default;
};

struct THaloKeyHash {
  std::size_t operator()(const THaloKey& key) const {
    std::size_t h = std::hash<std::string>()(key.Text);
    for (std::size_t part : {static_cast<std::size_t>(key.Font), static_cast<std::size_t>(key.Halo),
                             static_cast<std::size_t>(key.Color)})
      h = h * 1000003u ^ part;
    return h;
  }
};

struct THaloCache {
  std::unordered_map<THaloKey, QImage, THaloKeyHash> Images;
  std::size_t Bytes = 0;
};

THaloCache& HaloCache() {
  thread_local THaloCache cache;
  return cache;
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

// The painter's pen is changed only when the canvas pen differs from the one last applied:
// most ways and nodes repeat their neighbour's pen.
void TMapCanvas::ApplyPen() {
  if (FPenApplied && Pen.Color == FAppliedPen.Color && Pen.Width == FAppliedPen.Width && Pen.Style == FAppliedPen.Style)
    return;
  QPen pen(ToQColor(Pen.Color));
  pen.setWidth(Pen.Width);
  pen.setStyle(Pen.Style == TPenStyle::Dot ? Qt::DotLine : Qt::SolidLine);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  FPainter.setPen(pen);
  FAppliedPen = Pen;
  FPenApplied = true;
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
  FPenApplied = false;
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

// The text is laid out once and drawn nine times: eight halo copies, then the text. On a plain
// screen or picture (no transform) the nine copies are kept as one picture per text, font and
// colours, so a repaint of the map blits its labels instead of drawing them again.
void TMapCanvas::HaloText(std::string_view text, TColor halo, TColor color, int x, int y) {
  Font.Color = color;
  if (text.empty()) return;
  TFontEntry& entry = CurrentEntry();
  const bool plain = FPainter.worldTransform().type() == QTransform::TxNone && FPainter.device() &&
                     FPainter.device()->devicePixelRatio() == 1;
  THaloCache& cache = HaloCache();
  THaloKey key{std::string(text), FontKey(Font), halo, color};
  if (plain) {
    auto found = cache.Images.find(key);
    if (found != cache.Images.end()) {
      FPainter.drawImage(x - HaloPadPx, y - HaloPadPx, found->second);
      return;
    }
  }
  QStaticText prepared(platform::ToQString(text));
  prepared.setTextFormat(Qt::PlainText);
  prepared.prepare(QTransform(), entry.Font);
  if (plain && cache.Bytes < HaloCacheBytes) {
    QImage image(entry.Metrics.horizontalAdvance(prepared.text()) + 2 * HaloPadPx,
                 entry.Metrics.height() + 2 * HaloPadPx, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      PaintHalo(painter, entry.Font, prepared, halo, color, HaloPadPx, HaloPadPx);
    }
    cache.Bytes += static_cast<std::size_t>(image.sizeInBytes());
    FPainter.drawImage(x - HaloPadPx, y - HaloPadPx, image);
    cache.Images.emplace(std::move(key), std::move(image));
    return;
  }
  PaintHalo(FPainter, entry.Font, prepared, halo, color, x, y);
  FPenApplied = false;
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
