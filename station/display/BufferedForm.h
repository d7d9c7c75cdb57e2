// Base of the display widgets that draw into an off-screen bitmap of their client size: the
// paint handler only copies the bitmap, and a resize renders the picture again.
#pragma once

#include <QImage>
#include <QWidget>

class TBufferedForm : public QWidget {
  Q_OBJECT
 public:
  explicit TBufferedForm(QWidget* parent = nullptr);
  const QImage& Bitmap() const { return FBitmap; }

 protected:
  // Makes a fresh bitmap of the client size filled with the colour and paints the picture.
  void Render();
  // Paints the picture into the fresh bitmap.
  virtual void Paint(QImage& bitmap) = 0;
  virtual QColor Background() const { return Qt::white; }
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage FBitmap;
};
