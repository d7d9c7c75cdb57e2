/*
 * Passes each mouse, leave and resize event to the owner's callback when one is set. Painting
 * renders the owner's OnPaint into an off-screen image, cleared white, and then copies that image
 * to the widget.
 */
#include "roadmap/windows/MapPaintBox.h"

#include <QMouseEvent>
#include <QPainter>

TMapPaintBox::TMapPaintBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel comes from the off-screen picture
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

const QImage& TMapPaintBox::Render() {
  // A widget of zero width or height still gets a 1 x 1 image rather than a null one.
  const QSize size = this->size().expandedTo(QSize(1, 1));
  // The image is made again only when the size changes, and is cleared on every render.
  if (FBuffer.size() != size) FBuffer = QImage(size, QImage::Format_RGB32);
  FBuffer.fill(Qt::white);
  QPainter painter(&FBuffer);
  if (OnPaint) OnPaint(painter);
  return FBuffer;
}

void TMapPaintBox::paintEvent(QPaintEvent*) {
  const QImage& picture = Render();
  QPainter(this).drawImage(0, 0, picture);
}

void TMapPaintBox::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown) OnMouseDown(event);
}

void TMapPaintBox::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) OnMouseMove(event);
}

void TMapPaintBox::mouseReleaseEvent(QMouseEvent* event) {
  if (OnMouseUp) OnMouseUp(event);
}

void TMapPaintBox::leaveEvent(QEvent* event) {
  if (OnMouseLeave) OnMouseLeave();
  // The base handler still runs after the callback.
  QWidget::leaveEvent(event);
}

void TMapPaintBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (OnResize) OnResize();
}
