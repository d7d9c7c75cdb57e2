// Base of the buffered display widgets (see the header).
#include "station/display/BufferedForm.h"

#include <QPainter>

#include <cmath>

TBufferedForm::TBufferedForm(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TBufferedForm::Render() {
  // A picture of the window's size drawn on a scaled screen would be stretched there, and blurred.
  const QSize client = size().expandedTo(QSize(1, 1));
  const qreal ratio = devicePixelRatioF();
  FBitmap = QImage(static_cast<int>(std::ceil(client.width() * ratio)), static_cast<int>(std::ceil(client.height() * ratio)),
                   QImage::Format_RGB32);
  FBitmap.setDevicePixelRatio(ratio);
  FBitmap.fill(Background());
  Paint(FBitmap, QRect(QPoint(0, 0), client));
}

void TBufferedForm::paintEvent(QPaintEvent*) {
  if (FBitmap.devicePixelRatio() != devicePixelRatioF()) Render();  // moved to a screen of another scale
  QPainter painter(this);
  painter.drawImage(0, 0, FBitmap);
}

void TBufferedForm::resizeEvent(QResizeEvent*) { Render(); }
