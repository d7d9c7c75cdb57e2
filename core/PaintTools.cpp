#include "core/PaintTools.h"

#include "platform/QtText.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

QColor ToQColor(TColor color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor BlendColors(TColor c1, TColor c2, double k) {
  TColor out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
    const int v = static_cast<int>(a + k * (b - a));  // truncated toward zero
    out |= static_cast<TColor>(v & 0xFF) << shift;
  }
  return out;
}

int GetFitFontSize(QPainter& painter, int left, int top, int right, int bottom, const std::string& text) {
  constexpr int MaxSize = 2000;  // a bound for texts that never measure too large
  const QString qtext = platform::ToQString(text);
  int emptyMeasures = 0;
  QFont font = painter.font();
  for (int size = 1; size <= MaxSize; ++size) {
    font.setPointSize(size);
    painter.setFont(font);
    const QFontMetrics metrics(font, painter.device());
    const int width = qtext.isEmpty() ? 0 : metrics.horizontalAdvance(qtext);
    const int height = qtext.isEmpty() ? 0 : metrics.height();
    if (width == 0 && height == 0 && ++emptyMeasures == 3) return 8;
    if (width > right - left || height > bottom - top) return size - 1 < 1 ? 1 : size - 1;
  }
  return MaxSize;
}

void DrawTextWrapped(QPainter& painter, int left, int top, int right, int bottom, const std::string& text) {
  painter.drawText(QRect(left, top, right - left, bottom - top), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   platform::ToQString(text));
}

void DrawTextCentered(QPainter& painter, int left, int top, int right, int bottom, const std::string& text) {
  const QString qtext = platform::ToQString(text);
  const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
  const int h = painter.boundingRect(QRect(left, top, right - left, 0), flags, qtext).height();
  const int y = top + (bottom - top - h) / 2;
  painter.drawText(QRect(left, y, right - left, bottom - y), flags, qtext);
}

void DrawTextSingleLine(QPainter& painter, int left, int top, int right, int bottom, const std::string& text) {
  painter.drawText(QRect(left, top, right - left, bottom - top), Qt::AlignCenter | Qt::TextSingleLine,
                   platform::ToQString(text));
}

void DrawTextBox(QPainter& painter, int left, int top, int right, int bottom, const std::string& text,
                 TColor fill, TColor frame, bool multiline) {
  painter.save();
  painter.setPen(QPen(ToQColor(frame), 1));
  painter.setBrush(ToQColor(fill));
  painter.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));  // as Rectangle: right/bottom excluded
  painter.restore();
  if (multiline) DrawTextCentered(painter, left, top, right, bottom, text);
  else DrawTextSingleLine(painter, left, top, right, bottom, text);
}

void FitScreenBitmap(QImage& bitmap, QSize client, qreal ratio) {
  const QSize units = client.expandedTo(QSize(1, 1));
  const QSize pixels(static_cast<int>(std::ceil(units.width() * ratio)), static_cast<int>(std::ceil(units.height() * ratio)));
  if (bitmap.size() == pixels && bitmap.devicePixelRatio() == ratio) return;
  bitmap = QImage(pixels, QImage::Format_RGB32);
  bitmap.setDevicePixelRatio(ratio);
  bitmap.fill(Qt::white);  // the part of a pixel past the client area stays clean
}

qreal PainterPixelRatio(const QPainter& painter) {
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  return ratio > 0 ? ratio : 1.0;
}
