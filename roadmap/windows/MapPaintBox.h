// The drawing area of the map windows: paints through an off-screen picture of its own size,
// copied in one piece, and hands its mouse to the window that owns it.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

class TMapPaintBox : public QWidget {
  Q_OBJECT

 public:
  explicit TMapPaintBox(QWidget* parent = nullptr);

  std::function<void(QPainter&)> OnPaint;
  std::function<void(QMouseEvent*)> OnMouseDown;
  std::function<void(QMouseEvent*)> OnMouseMove;
  std::function<void(QMouseEvent*)> OnMouseUp;
  std::function<void()> OnMouseLeave;
  std::function<void()> OnResize;

  // Paints the off-screen picture and returns it, as the next repaint will show it.
  const QImage& Render();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage FBuffer;
};
