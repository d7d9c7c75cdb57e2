// The GDI edge rules on top of QPainter. Qt's aliased outline of QRect(x, y, w, h) covers
// x .. x + w, so every box and ellipse is handed over one pixel smaller than its Windows
// rectangle. Thin lines are walked pixel by pixel so their end point stays out, as in GDI.
#include "database/vehicles/GdiCanvas.h"

#include "platform/QtText.h"

#include <algorithm>
#include <cstdlib>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPolygon>
#include <QRect>

namespace {

constexpr TColor DefaultButtonFace = 0xF0F0F0;
constexpr double PixelLimit = 1 << 24;

// The pixels of a one-pixel line from (x0, y0) to (x1, y1) without the end point.
std::vector<QPoint> LinePixels(int x0, int y0, int x1, int y1) {
  std::vector<QPoint> points;
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  points.reserve(static_cast<size_t>(std::max(dx, -dy)));
  while (x0 != x1 || y0 != y1) {
    points.emplace_back(x0, y0);
    const int e2 = 2 * error;
    if (e2 >= dy) { error += dy; x0 += sx; }
    if (e2 <= dx) { error += dx; y0 += sy; }
  }
  return points;
}

}  // namespace

int TruncToPixel(double value) {
  return static_cast<int>(std::clamp(value, -PixelLimit, PixelLimit));
}

TRect TRect::FromQRect(const QRect& rect) {
  return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

TColor ToTColor(const QColor& color) {
  return static_cast<TColor>(color.red()) | static_cast<TColor>(color.green()) << 8 |
         static_cast<TColor>(color.blue()) << 16;
}

TColor ButtonFaceColor() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return DefaultButtonFace;
  return ToTColor(QGuiApplication::palette().color(QPalette::Button));
}

TGdiCanvas::TGdiCanvas(QPainter& painter) : FPainter(painter) {
  FPainter.setRenderHint(QPainter::Antialiasing, false);
}

void TGdiCanvas::SetPainterPen() {
  if (Pen.Style == TPenStyle::Clear) {
    FPainter.setPen(Qt::NoPen);
    return;
  }
  QPen pen(ToQColor(Pen.Color));
  pen.setWidth(Pen.Width <= 1 ? 0 : Pen.Width);  // 0: Qt's cosmetic one-pixel pen
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  FPainter.setPen(pen);
}

void TGdiCanvas::SetPainterBrush() {
  if (Brush.Style == TBrushStyle::Clear) FPainter.setBrush(Qt::NoBrush);
  else FPainter.setBrush(ToQColor(Brush.Color));
}

void TGdiCanvas::FillRect(int left, int top, int right, int bottom) {
  if (Brush.Style == TBrushStyle::Clear) return;
  const QRect rect = QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                           QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
  if (rect.isValid()) FPainter.fillRect(rect, ToQColor(Brush.Color));
}

void TGdiCanvas::Rectangle(int left, int top, int right, int bottom) {
  const int l = std::min(left, right), r = std::max(left, right);
  const int t = std::min(top, bottom), b = std::max(top, bottom);
  if (r <= l || b <= t) return;
  if (Pen.Style == TPenStyle::Clear) {
    FillRect(l, t, r, b);
    return;
  }
  SetPainterPen();
  SetPainterBrush();
  FPainter.drawRect(QRect(l, t, r - l - 1, b - t - 1));
}

void TGdiCanvas::Ellipse(int left, int top, int right, int bottom) {
  const int l = std::min(left, right), r = std::max(left, right);
  const int t = std::min(top, bottom), b = std::max(top, bottom);
  if (r <= l || b <= t) return;
  SetPainterPen();
  SetPainterBrush();
  FPainter.drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
}

void TGdiCanvas::Polygon(const std::vector<QPoint>& points) {
  if (points.empty()) return;
  SetPainterPen();
  SetPainterBrush();
  FPainter.drawPolygon(QPolygon(QList<QPoint>(points.begin(), points.end())), Qt::OddEvenFill);
}

void TGdiCanvas::MoveTo(int x, int y) { FPenPos = QPoint(x, y); }

void TGdiCanvas::LineTo(int x, int y) {
  const QPoint from = FPenPos;
  FPenPos = QPoint(x, y);
  if (Pen.Style == TPenStyle::Clear || from == FPenPos) return;
  SetPainterPen();
  if (Pen.Width > 1) {
    FPainter.drawLine(from, FPenPos);
    return;
  }
  const std::vector<QPoint> pixels = LinePixels(from.x(), from.y(), x, y);
  if (PainterPixelRatio(FPainter) == 1) {
    FPainter.drawPoints(pixels.data(), static_cast<int>(pixels.size()));
    return;
  }
  // On a device of more pixels to the unit (a screen scaled by 1.5) a point covers one of them
  // and the line came out dotted: each of the line's pixels covers its whole unit there.
  const QColor color = ToQColor(Pen.Color);
  if (from.x() == x || from.y() == y) {
    const QPoint a = pixels.front(), b = pixels.back();
    FPainter.fillRect(QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                            QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y()))), color);
    return;
  }
  for (const QPoint& p : pixels) FPainter.fillRect(QRect(p, QSize(1, 1)), color);
}

QString GdiFaceName(const std::string& name) {
  if (name == "Tahoma" || name == "MS Sans Serif") return QStringLiteral("Liberation Sans");
  return platform::ToQString(name);
}

QFont TGdiCanvas::MakeFont() const {
  QFont font(GdiFaceName(Font.Name));
  if (Font.Height > 0) font.setPixelSize(Font.Height);
  else font.setPointSize(std::max(1, Font.Size));
  return font;
}

void TGdiCanvas::TextOut(int x, int y, const std::string& text) {
  const QFont font = MakeFont();
  const QFontMetrics metrics(font, FPainter.device());
  const QString qtext = platform::ToQString(text);
  if (Brush.Style == TBrushStyle::Solid && !qtext.isEmpty())
    FPainter.fillRect(QRect(x, y, metrics.horizontalAdvance(qtext), metrics.height()), ToQColor(Brush.Color));
  FPainter.setFont(font);
  FPainter.setPen(ToQColor(Font.Color));
  FPainter.drawText(QPoint(x, y + metrics.ascent()), qtext);
}

int TGdiCanvas::TextWidth(const std::string& text) const {
  return QFontMetrics(MakeFont(), FPainter.device()).horizontalAdvance(platform::ToQString(text));
}

int TGdiCanvas::TextHeight(const std::string& text) const {
  (void)text;  // one line: the height of the font
  return QFontMetrics(MakeFont(), FPainter.device()).height();
}
