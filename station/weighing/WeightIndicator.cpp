// The weight indicator of the measuring window.
#include "station/weighing/WeightIndicator.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

#include "core/PaintTools.h"
#include "core/StringTools.h"
#include "platform/QtText.h"

namespace {

const QColor Grey(0x80, 0x80, 0x80);
const QColor Silver(0xC0, 0xC0, 0xC0);
const QColor Green(0x00, 0x80, 0x00);
const QColor Lime(0x00, 0xFF, 0x00);
const QColor Yellow(0xFF, 0xFF, 0x00);
const QColor Red(0xFF, 0x00, 0x00);

QFont Arial(int pointSize = 8, bool bold = false) {
  QFont font("Arial");
  font.setPointSize(pointSize);
  font.setBold(bold);
  return font;
}

// Sets the largest size at which the sample fits the rectangle and returns it.
int FitFont(QPainter& p, QFont font, int left, int top, int right, int bottom, const std::string& sample) {
  // The font is set first, so GetFitFontSize measures with this family and weight before only the
  // point size is changed.
  p.setFont(font);
  const int size = GetFitFontSize(p, left, top, right, bottom, sample);
  font.setPointSize(size);
  p.setFont(font);
  return size;
}

void DrawText(QPainter& p, const QRect& r, int flags, const std::string& text) {
  // TextSingleLine keeps every caption on one line, even where the rectangle is too narrow.
  p.drawText(r, flags | Qt::TextSingleLine, platform::ToQString(text));
}

void PaintStatic(QPainter& p, int w, int h, const TIndicatorView& v) {
  const QColor text = indicator::TextColor(v.StaticWeight, v);
  // A zero weight shows green regardless of the thresholds. Any other weight takes WeightColor.
  p.fillRect(0, 0, w, h, v.StaticWeight == 0 ? Green : indicator::WeightColor(v.StaticWeight, v));
  if (v.CanPlatforms) {
    const int weights[2] = {v.Platform1Weight, v.Platform2Weight};
    for (int platform = 1; platform <= 2; ++platform)
      for (int i = 0; i < indicator::PlatformBoxes(weights[platform - 1]); ++i) {
        const indicator::TBox b = indicator::PlatformBox(platform, i, w, h);
        // TBox excludes its right and bottom edges, while QRect from two points includes both,
        // hence the minus 1.
        p.fillRect(QRect(QPoint(b.Left, b.Top), QPoint(b.Right - 1, b.Bottom - 1)), text);
      }
  }
  p.setPen(text);
  // Sized to a fixed sample rather than the live text, so the digits keep one size as the weight
  // changes.
  FitFont(p, Arial(), 0, 0, w - 35, h - 3, "88,88 т");
  DrawTextSingleLine(p, 0, 0, w, h, indicator::TonnesText(v.StaticWeight));
  p.setPen(QPen(text, 2));
  p.setBrush(Qt::NoBrush);
  const int y = h - 16;
  // Small dots mark the expected axles. Rings for the axles already queued are drawn over the same
  // positions, so the axles reached show as large rings.
  for (int i = 0; i < v.ControlAxleCount; ++i) p.drawEllipse(QPoint(indicator::AxleMarkX(i, w), y), 3, 3);
  for (int i = 0; i < static_cast<int>(v.AxleWeights.size()); ++i)
    p.drawEllipse(QPoint(indicator::AxleMarkX(i, w), y), 8, 8);
}

void PaintDynamic(QPainter& p, int w, int h, const TIndicatorView& v) {
  const int n = static_cast<int>(v.AxleWeights.size());
  int total = 0, heaviest = 0;
  for (int weight : v.AxleWeights) {
    total += weight;
    heaviest = std::max(heaviest, weight);
  }
  // The background follows the heaviest axle, so a single overloaded axle turns the whole
  // indicator red.
  p.fillRect(0, 0, w, h, n == 0 ? Lime : indicator::WeightColor(heaviest, v));
  p.setPen(indicator::TextColor(heaviest, v));
  if (n == 0) {
    FitFont(p, Arial(), 8, 8, w - 8, h - 8, "ожидание наезда");
    DrawTextSingleLine(p, 8, 8, w - 8, h - 8, "ожидание наезда");
    return;
  }
  // One axle takes the full height. Otherwise the rows leave room for a total: with h = 200 and 3
  // axles, each row is 50 pixels.
  const int rowHeight = n == 1 ? h : h / (n + 1);
  const int size = FitFont(p, Arial(), 0, 0, w / 2 - 8, rowHeight - 8, "888.88 т");
  // At 9 points or less the list would be unreadable from a distance, so only the last axle is
  // shown, as one line.
  if (size > 9) {
    const int step = QFontMetrics(p.font(), p.device()).height();   // the height of "0"
    int y = 4;
    for (int i = 0; i < n; ++i, y += step) {
      DrawText(p, QRect(8, y, w - 16, step), Qt::AlignLeft | Qt::AlignTop, StringTools::Format("ось %d", i + 1));
      DrawText(p, QRect(8, y, w - 16, step), Qt::AlignRight | Qt::AlignTop, indicator::TonnesText(v.AxleWeights[i]));
    }
    // The total appears only for two or more axles, below a 2-pixel rule in the text colour.
    if (n >= 2) {
      p.fillRect(0, y + 1, w, 2, p.pen().color());
      DrawText(p, QRect(8, y + 3, w - 16, h - y - 7), Qt::AlignRight | Qt::AlignBottom, indicator::TonnesText(total));
    }
    return;
  }
  // For example, "ось 3 - 7.35 т" for the third and latest axle.
  const std::string line = StringTools::Format("ось %d - ", n) + indicator::TonnesText(v.AxleWeights.back());
  FitFont(p, Arial(), 8, 8, w - 8, h - 8, line);
  DrawTextSingleLine(p, 8, 8, w - 8, h - 8, line);
}

void PaintDisconnected(QPainter& p, int w, int h, const TIndicatorView& v) {
  p.fillRect(0, 0, w, h, Silver);
  const char* text = indicator::DisconnectedText(v);
  QFont font("Tahoma");
  font.setPointSize(8);
  p.setFont(font);
  p.setPen(Qt::black);
  DrawTextSingleLine(p, 0, 0, w, h, text);
}

void PaintDistanceWarning(QPainter& p, int w, int h) {
  // Inset by one pixel, so a frame of the picture beneath stays visible around the red overlay.
  p.fillRect(1, 1, w - 2, h - 2, Red);
  p.setPen(Qt::white);
  FitFont(p, Arial(8, true), 10, 10, w - 10, h - 10, "Нарушение дистанции!");
  DrawTextSingleLine(p, 10, 10, w - 10, h - 10, "Нарушение дистанции!");
}

}  // namespace

namespace indicator {

QColor WeightColor(int weightKg, const TIndicatorView& view) {
  // The comparisons are strict. With the defaults 4000 and 7000: 3999 kg is lime, 4000 kg is
  // yellow and 7000 kg is red.
  if (weightKg < view.MinAxisWeight) return Lime;
  if (weightKg < view.MaxAxisWeight) return Yellow;
  return Red;
}

QColor TextColor(int weightKg, const TIndicatorView& view) {
  return weightKg < view.MaxAxisWeight ? QColor(Qt::black) : QColor(Qt::white);
}

// 7350 kg gives "7.35 т".
std::string TonnesText(int weightKg) { return StringTools::Format("%2.2f т", weightKg / 1000.0); }

const char* DisconnectedText(const TIndicatorView& v) {
  // a loss wins over a connection being made
  return v.ConnectionLost ? "связь потеряна..." : v.Connecting ? "установка связи..." : "весы отключены";
}

// 7999 kg gives 7 boxes, 12000 kg gives 8, and a negative weight gives 0.
int PlatformBoxes(int weightKg) { return std::clamp(weightKg / 1000, 0, 8); }

TBox PlatformBox(int platform, int i, int w, int h) {
  // Eight box slots share the height less a 10-pixel margin. With h = 90 each slot is 10 pixels,
  // and box 0 spans 77 to 85, leaving a 2-pixel gap between boxes.
  const int height = (h - 10) / 8;
  const int bottom = h - 5 - i * height;
  const int left = platform == 1 ? 6 : w - 16;
  return {left, bottom - height + 2, left + 10, bottom};
}

int AxleMarkX(int i, int w) {
  // The step is 24 pixels once w - 56 exceeds 199, else an eighth of it. With w = 136 the step is
  // 10, so mark 2 sits at x = 48.
  const int step = w - 56 > 199 ? 24 : (w - 56) / 8;
  return 28 + i * step;
}

}  // namespace indicator

void IndicatorPaintBoxPaint(QImage& bitmap, const TIndicatorView& v) {
  const int w = bitmap.width(), h = bitmap.height();
  // A bitmap without area is left untouched, so QPainter is never opened on it.
  if (w <= 0 || h <= 0) return;
  QPainter p(&bitmap);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  // The grey base is all that shows while connected with regime 0.
  p.fillRect(0, 0, w, h, Grey);
  if (!v.Connected) PaintDisconnected(p, w, h, v);
  else if (v.Regime == 2) PaintStatic(p, w, h, v);
  else if (v.Regime == 1) PaintDynamic(p, w, h, v);
  // Painted last, so the warning covers any state, the disconnected one included.
  if (v.DistanceWarning) PaintDistanceWarning(p, w, h);
}

TIndicatorPaintBox::TIndicatorPaintBox(TViewSource source, QWidget* parent) : QWidget(parent), FSource(std::move(source)) {
  setObjectName("IndicatorPaintBox");
  // The widget is not erased before painting. The copied bitmap is expected to cover it.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

const QImage& TIndicatorPaintBox::Render() {
  const QSize size = contentsRect().size();
  // A new image is made only when the size changes. expandedTo turns a negative size into a null
  // image, which is then skipped.
  if (FBitmap.size() != size) FBitmap = QImage(size.expandedTo(QSize(0, 0)), QImage::Format_RGB32);
  // Without a source the bitmap keeps its previous contents.
  if (!FBitmap.isNull() && FSource) IndicatorPaintBoxPaint(FBitmap, FSource());
  return FBitmap;
}

void TIndicatorPaintBox::paintEvent(QPaintEvent*) {
  // Each paint event reads the source afresh, so the picture always shows the window's current
  // state.
  const QImage& picture = Render();
  if (picture.isNull()) return;
  QPainter p(this);
  p.drawImage(0, 0, picture);
}

void TIndicatorPaintBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Repaints at once, since the bitmap must be rebuilt at the new size.
  update();
}
