#include "roadmap/MapCanvas.h"

#include "platform/QtText.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QStaticText>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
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

// Pictures of labels, kept once for all drawing threads and never dropped, so a thread may
// hold on to an entry it has found. Once the budget is spent, further labels are drawn
// directly: a map larger than the budget never churns it. A 20,000-node map at full view
// keeps about 90 MB.
constexpr int HaloPadPx = 3;  // room for the halo and for glyphs reaching past their advance
constexpr std::size_t HaloCacheBytes = 128u << 20;

struct THaloKey {
  std::string Text;
  int Font = 0;
  TColor Halo = 0;
  TColor Color = 0;
  bool Halo8 = true;  // written with a halo (Halo), or plainly
  bool operator==(const THaloKey&) const = default;
};

struct THaloKeyHash {
  std::size_t operator()(const THaloKey& key) const {
    std::size_t h = std::hash<std::string>()(key.Text);
    for (std::size_t part : {static_cast<std::size_t>(key.Font), static_cast<std::size_t>(key.Halo),
                             static_cast<std::size_t>(key.Color), static_cast<std::size_t>(key.Halo8)})
      h = h * 1000003u ^ part;
    return h;
  }
};

// A label as kept: its picture cut to the pixels it covers, and where that picture's corner
// sits from the text's top-left corner. A label that covers nothing keeps a null picture.
struct TKeptLabel {
  QImage Image;
  QPoint Offset;
};

struct TKeptLabels {
  std::mutex Mutex;  // guards both below
  std::unordered_map<THaloKey, TKeptLabel, THaloKeyHash> Images;
  std::size_t Bytes = 0;
};

TKeptLabels& KeptLabels() {
  static TKeptLabels labels;
  return labels;
}

// What one thread has already found among the kept labels, looked up without a lock.
struct THaloCache {
  std::unordered_map<THaloKey, const TKeptLabel*, THaloKeyHash> Found;
  // Text extents by text and font (colours left at 0): laying a text out costs more than
  // looking its extent up.
  std::unordered_map<THaloKey, QSize, THaloKeyHash> Extents;
};

constexpr std::size_t MaxKeptExtents = 200000;

THaloCache& HaloCache() {
  thread_local THaloCache cache;
  return cache;
}

// The smallest rectangle holding every pixel of the picture that is not wholly transparent.
QRect CoveredBounds(const QImage& image) {
  int left = image.width(), right = -1, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = y;
    }
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// A text painted once into a transparent picture of the given size, cut to what it covers.
TKeptLabel RenderKept(QSize size, const std::function<void(QPainter&)>& paint) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    paint(painter);
  }
  const QRect covered = CoveredBounds(image);
  if (covered.isNull()) return {};
  return {image.copy(covered), covered.topLeft() - QPoint(HaloPadPx, HaloPadPx)};
}

// Blits the kept picture of a text with its top-left corner at (x, y), rendering and keeping
// it first while the budget lasts. False when it is not kept: the caller draws it directly.
bool BlitKept(QPainter& painter, THaloKey&& key, int x, int y, const std::function<TKeptLabel()>& render) {
  THaloCache& cache = HaloCache();
  auto seen = cache.Found.find(key);
  if (seen == cache.Found.end()) {
    TKeptLabels& kept = KeptLabels();
    std::unique_lock lock(kept.Mutex);
    auto found = kept.Images.find(key);
    if (found == kept.Images.end()) {
      if (kept.Bytes >= HaloCacheBytes) return false;
      lock.unlock();  // rendering takes long; another thread may keep the same label meanwhile
      TKeptLabel label = render();
      const std::size_t bytes = static_cast<std::size_t>(label.Image.sizeInBytes()) + sizeof(TKeptLabel) + key.Text.size();
      lock.lock();
      bool added = false;
      std::tie(found, added) = kept.Images.emplace(key, std::move(label));
      if (added) kept.Bytes += bytes;
    }
    seen = cache.Found.emplace(std::move(key), &found->second).first;
  }
  const TKeptLabel& label = *seen->second;
  if (!label.Image.isNull()) painter.drawImage(x + label.Offset.x(), y + label.Offset.y(), label.Image);
  return true;
}

// Pictures of short lines and small ellipses, per thread, by shape, pen and brush.
constexpr int MaxSpriteSpanPx = 40;
constexpr std::size_t SpriteBytesPerThread = 8u << 20;

struct TSpriteKey {
  bool IsLine = false;
  int Width = 0;  // a line's run across and down; an ellipse's box
  int Height = 0;
  int PenWidth = 0;
  int PenStyle = 0;
  TColor PenColor = 0;
  TColor Brush = 0;
  auto operator<=>(const TSpriteKey&) const = default;
};

struct TSprites {
  std::map<TSpriteKey, QImage> Images;
  std::size_t Bytes = 0;
};

// The kept picture of a shape, drawn first with the pen and brush given; null once this
// thread's budget is spent (the caller then draws the shape itself).
const QImage* Sprite(const TSpriteKey& key, QSize size, const QPen& pen, const QBrush& brush,
                     const std::function<void(QPainter&)>& draw) {
  thread_local TSprites sprites;
  auto found = sprites.Images.find(key);
  if (found != sprites.Images.end()) return &found->second;
  if (sprites.Bytes >= SpriteBytesPerThread) return nullptr;
  QImage sprite(size, QImage::Format_ARGB32_Premultiplied);
  sprite.fill(Qt::transparent);
  {
    QPainter painter(&sprite);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(pen);
    painter.setBrush(brush);
    draw(painter);
  }
  sprites.Bytes += static_cast<std::size_t>(sprite.sizeInBytes());
  return &sprites.Images.emplace(key, std::move(sprite)).first->second;
}

}  // namespace

int PointsToPixels(int points) { return static_cast<int>(std::lround(points * 96.0 / 72.0)); }

int ToPixel(double value) {
  if (std::isnan(value)) return 0;
  if (value > MaxPixel) return static_cast<int>(MaxPixel);
  if (value < -MaxPixel) return static_cast<int>(-MaxPixel);
  return static_cast<int>(value);  // toward zero, each coordinate on its own
}

TMapCanvas::TMapCanvas(QPainter& painter, QPoint origin) : FPainter(painter), FOrigin(origin), FPlain(IsPlain()) {
  FPainter.setRenderHint(QPainter::Antialiasing, false);
  FPainter.setBackgroundMode(Qt::TransparentMode);
}

// A plain surface (a screen or picture without a transform, one device pixel a pixel) takes
// kept pictures of labels and circles; under a transform, as when printing, all is drawn.
bool TMapCanvas::IsPlain() const {
  return FPainter.worldTransform().type() == QTransform::TxNone && FPainter.device() &&
         FPainter.device()->devicePixelRatio() == 1 && FPainter.compositionMode() == QPainter::CompositionMode_SourceOver;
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

void TMapCanvas::FillRect(const QRect& rect) { FPainter.fillRect(rect.translated(-FOrigin), ToQColor(BrushColor)); }

// Without antialiasing every pixel of a line or an ellipse is either covered or not, and
// shifting its integer points shifts its pixels. So a short line or a small ellipse drawn
// once into a transparent picture and blitted gives the very pixels drawing it would: the
// nodes and ways of a map seen whole repeat a few hundred shapes thousands of times.
void TMapCanvas::Line(int x1, int y1, int x2, int y2) {
  ApplyPen();
  x1 -= FOrigin.x();
  y1 -= FOrigin.y();
  x2 -= FOrigin.x();
  y2 -= FOrigin.y();
  const int dx = x2 - x1, dy = y2 - y1;
  if (FPlain && std::abs(dx) <= MaxSpriteSpanPx && std::abs(dy) <= MaxSpriteSpanPx) {
    const int pad = Pen.Width + 2;
    const TSpriteKey key{true, dx, dy, Pen.Width, static_cast<int>(Pen.Style), Pen.Color, 0};
    const QSize size(std::abs(dx) + 1 + 2 * pad, std::abs(dy) + 1 + 2 * pad);
    const QImage* sprite = Sprite(key, size, FPainter.pen(), QBrush(), [&](QPainter& painter) {
      const int left = pad - std::min(0, dx), top = pad - std::min(0, dy);
      painter.drawLine(left, top, left + dx, top + dy);
    });
    if (sprite) {
      FPainter.drawImage(std::min(x1, x2) - pad, std::min(y1, y2) - pad, *sprite);
      return;
    }
  }
  FPainter.drawLine(x1, y1, x2, y2);
}

void TMapCanvas::Ellipse(int left, int top, int right, int bottom) {
  ApplyPen();
  if (BrushClear) {
    FPainter.setBrush(Qt::NoBrush);
  } else {
    FPainter.setBrush(ToQColor(BrushColor));
  }
  const QRect box(left - FOrigin.x(), top - FOrigin.y(), right - left - 1, bottom - top - 1);
  if (FPlain && box.width() >= 1 && box.height() >= 1 && box.width() <= MaxSpriteSpanPx &&
      box.height() <= MaxSpriteSpanPx) {
    const int pad = Pen.Width + 2;
    const TSpriteKey key{false, box.width(), box.height(), Pen.Width, static_cast<int>(Pen.Style),
                         Pen.Color, BrushClear ? TColor(-1) : BrushColor};
    const QSize size(box.width() + 1 + 2 * pad, box.height() + 1 + 2 * pad);
    const QImage* sprite = Sprite(key, size, FPainter.pen(), FPainter.brush(), [&](QPainter& painter) {
      painter.drawEllipse(QRect(pad, pad, box.width(), box.height()));
    });
    if (sprite) {
      FPainter.drawImage(box.left() - pad, box.top() - pad, *sprite);
      return;
    }
  }
  FPainter.drawEllipse(box);
}

void TMapCanvas::TextOut(int x, int y, std::string_view text) {
  TFontEntry& entry = CurrentEntry();
  const int ascent = entry.Metrics.ascent();
  x -= FOrigin.x();
  y -= FOrigin.y();
  if (FPlain && !text.empty()) {
    const TColor color = Font.Color;
    auto render = [&] {
      const QString qtext = platform::ToQString(text);
      const QSize size(entry.Metrics.horizontalAdvance(qtext) + 2 * HaloPadPx, entry.Metrics.height() + 2 * HaloPadPx);
      return RenderKept(size, [&](QPainter& painter) {
        painter.setFont(entry.Font);
        painter.setPen(ToQColor(color));
        painter.drawText(HaloPadPx, HaloPadPx + ascent, qtext);
      });
    };
    if (BlitKept(FPainter, THaloKey{std::string(text), FontKey(Font), 0, color, false}, x, y, render)) return;
  }
  ApplyFont();
  FPainter.drawText(x, y + ascent, platform::ToQString(text));
}

// The text is laid out once and drawn nine times: eight halo copies, then the text. On a plain
// surface the nine copies are kept as one picture per text, font and colours, so a repaint of
// the map blits its labels instead of drawing them again.
void TMapCanvas::HaloText(std::string_view text, TColor halo, TColor color, int x, int y) {
  Font.Color = color;
  if (text.empty()) return;
  TFontEntry& entry = CurrentEntry();
  x -= FOrigin.x();
  y -= FOrigin.y();
  auto prepare = [&] {
    QStaticText prepared(platform::ToQString(text));
    prepared.setTextFormat(Qt::PlainText);
    prepared.prepare(QTransform(), entry.Font);
    return prepared;
  };
  if (FPlain) {
    auto render = [&] {
      const QStaticText prepared = prepare();
      const QSize size(entry.Metrics.horizontalAdvance(prepared.text()) + 2 * HaloPadPx,
                       entry.Metrics.height() + 2 * HaloPadPx);
      return RenderKept(size, [&](QPainter& painter) {
        PaintHalo(painter, entry.Font, prepared, halo, color, HaloPadPx, HaloPadPx);
      });
    };
    if (BlitKept(FPainter, THaloKey{std::string(text), FontKey(Font), halo, color}, x, y, render)) return;
  }
  PaintHalo(FPainter, entry.Font, prepare(), halo, color, x, y);
  FPenApplied = false;
}

QSize TMapCanvas::TextExtent(std::string_view text) {
  const QFontMetrics& metrics = CurrentEntry().Metrics;
  THaloCache& cache = HaloCache();
  THaloKey key{std::string(text), FontKey(Font), 0, 0};
  auto found = cache.Extents.find(key);
  if (found != cache.Extents.end()) return found->second;
  const QSize extent(metrics.horizontalAdvance(platform::ToQString(text)), metrics.height());
  if (cache.Extents.size() < MaxKeptExtents) cache.Extents.emplace(std::move(key), extent);
  return extent;
}

void TMapCanvas::Draw(int x, int y, const QImage& image) { FPainter.drawImage(x - FOrigin.x(), y - FOrigin.y(), image); }

void TMapCanvas::StretchDraw(const QRect& rect, const QImage& image) {
  FPainter.drawImage(rect.translated(-FOrigin), image);
}
}  // namespace RoadMap

namespace RoadMap {

void DrawHaloText(TMapCanvas& canvas, std::string_view text, TColor halo, TColor color, int x, int y) {
  canvas.HaloText(text, halo, color, x, y);
}

}  // namespace RoadMap
