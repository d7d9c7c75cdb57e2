// Base of the buffered display widgets (see the header).
#include "station/display/BufferedForm.h"

#include <QPainter>

TBufferedForm::TBufferedForm(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TBufferedForm::Render() {
  FBitmap = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  FBitmap.fill(Background());
  Paint(FBitmap);
}

void TBufferedForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, FBitmap);
}

void TBufferedForm::resizeEvent(QResizeEvent*) { Render(); }
