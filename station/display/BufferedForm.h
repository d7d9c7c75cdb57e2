// Base of the display widgets that draw into an off-screen bitmap of their client size: the
// paint handler only copies the bitmap, and a resize renders the picture again.
#pragma once

#include <QImage>
#include <QWidget>

class TBufferedForm : public QWidget {
  Q_OBJECT
 public:
  explicit TBufferedForm(QWidget* parent = nullptr);
  // The picture, with as many pixels as the screen gives the client area (its device pixel
  // ratio says how many a unit of the window's size takes: 1.5 on a screen scaled by 1.5).
  const QImage& Bitmap() const { return FBitmap; }

 protected:
  // Makes a fresh bitmap of the client size, at the screen's pixel ratio, filled with the colour,
  // and paints the picture.
  void Render();
  // Paints the picture into the fresh bitmap, whose client area is `client` in the window's own
  // units (a painter on the bitmap takes the same units; the bitmap's width() counts pixels).
  virtual void Paint(QImage& bitmap, const QRect& client) = 0;
  virtual QColor Background() const { return Qt::white; }
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage FBitmap;
};
