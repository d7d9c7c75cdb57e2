// The road-map pictures, drawn with QPainter on transparent 16 x 16 pixmaps.
#include "core/shell/ImageModule.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

// Shared by the pictures below.
const QColor Ink(0x20, 0x20, 0x20);
const QColor Red(0xD0, 0x20, 0x20);
const QColor Blue(0x20, 0x50, 0xC0);
const QColor Green(0x20, 0x90, 0x30);

// The 9-pixel lens is centred on (6, 6), where the minus bar and the plus bar cross. The handle
// runs from its lower right edge to the pixmap's corner.
void Magnifier(QPainter& p, bool plus) {
  p.setPen(QPen(Ink, 1.5));
  p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
  p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
  p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
  if (plus) p.drawLine(QPointF(6, 3.5), QPointF(6, 8.5));
}

// The 10 x 10 box spans 3 to 13, and its bars cross at (8, 8).
void TreeBox(QPainter& p, bool plus) {
  p.setPen(Ink);
  p.setBrush(Qt::white);
  p.drawRect(3, 3, 10, 10);
  p.drawLine(5, 8, 11, 8);
  if (plus) p.drawLine(8, 5, 8, 11);
}

// Each head stroke goes back a quarter of the shaft from the tip and turns a quarter of it
// sideways. From (8, 8) to (8, 1): d = (0, -1.75), so the strokes end at (9.75, 2.75) and (6.25,
// 2.75).
void Arrow(QPainter& p, QPointF from, QPointF to) {
  p.drawLine(from, to);
  const QPointF d = (to - from) / 4;
  p.drawLine(to, to - d + QPointF(-d.y(), d.x()));
  p.drawLine(to, to - d - QPointF(-d.y(), d.x()));
}

// Each pixmap gets a fresh painter, so the pen and brush set in one case never carry over to
// another picture.
void Draw(QPainter& p, int index) {
  p.setRenderHint(QPainter::Antialiasing);
  switch (index) {
    case 1:  // no-entry sign
      p.setPen(Qt::NoPen);
      p.setBrush(Red);
      p.drawEllipse(1, 1, 14, 14);
      p.setBrush(Qt::white);
      p.drawRect(4, 7, 8, 3);
      break;
    case 2: {  // bridge
      p.setPen(QPen(Ink, 1.5));
      QPainterPath arch;
      arch.moveTo(2, 13);
      arch.quadTo(8, 2, 14, 13);
      p.drawPath(arch);
      p.drawLine(1, 6, 15, 6);
      break;
    }
    case 3:  // significance colours
      p.fillRect(1, 2, 14, 4, Red);
      p.fillRect(1, 6, 14, 4, QColor(0xF0, 0xC0, 0x20));
      p.fillRect(1, 10, 14, 4, Green);
      break;
    case 4:  // road norm colours
      p.setPen(QPen(Blue, 3));
      p.drawLine(2, 13, 13, 2);
      p.setPen(QPen(Green, 3));
      p.drawLine(2, 7, 7, 2);
      break;
    case 5: {  // km labels
      QFont f("DejaVu Sans");
      f.setPixelSize(9);
      f.setBold(true);
      p.setFont(f);
      p.setPen(Ink);
      p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, "km");
      break;
    }
    case 6: Magnifier(p, true); break;
    case 7: Magnifier(p, false); break;
    case 8: {  // select: an arrow pointer
      p.setPen(Ink);
      p.setBrush(Qt::white);
      // The seven points are the tip, the left edge down to 13, the notch, the tail at the bottom
      // and back up to the right shoulder.
      const QPointF pointer[] = {{3, 1}, {3, 13}, {6, 10}, {9, 15}, {11, 14}, {8, 9}, {12, 9}};
      p.drawPolygon(pointer, 7);
      break;
    }
    case 9:  // add node
      p.setPen(Ink);
      p.setBrush(Blue);
      p.drawEllipse(2, 5, 7, 7);
      p.drawLine(11, 3, 11, 9);
      p.drawLine(8, 6, 14, 6);
      break;
    case 10:  // add node and way
      p.setPen(QPen(Ink, 1.5));
      p.drawLine(2, 13, 10, 5);
      p.setBrush(Blue);
      p.drawEllipse(9, 2, 5, 5);
      p.drawEllipse(1, 11, 4, 4);
      break;
    case 11:  // delete
      p.setPen(QPen(Red, 2.5));
      p.drawLine(3, 3, 13, 13);
      p.drawLine(13, 3, 3, 13);
      break;
    case 12:  // move background
      p.setPen(QPen(Ink, 1.2));
      Arrow(p, {8, 8}, {8, 1});
      Arrow(p, {8, 8}, {8, 15});
      Arrow(p, {8, 8}, {1, 8});
      Arrow(p, {8, 8}, {15, 8});
      break;
    case 13:  // scale background
      p.setPen(Ink);
      p.drawRect(1, 5, 9, 9);
      Arrow(p, {6, 10}, {15, 1});
      break;
    case 14:  // whole map
      p.setPen(Ink);
      p.setBrush(QColor(0xC8, 0xE8, 0xC8));
      p.drawRect(2, 3, 12, 10);
      // Strokes from the pixmap's four corners to the rectangle's corners.
      p.drawLine(0, 0, 3, 3);
      p.drawLine(16, 0, 13, 3);
      p.drawLine(0, 16, 3, 13);
      p.drawLine(16, 16, 13, 13);
      break;
    case 15:  // route node in the route text
      p.setPen(Ink);
      p.setBrush(Blue);
      p.drawEllipse(3, 3, 10, 10);
      break;
    case 16:  // route node left out
      p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
      break;
    case 17: TreeBox(p, false); break;
    case 18: TreeBox(p, true); break;
    // This also covers any index that the cases above do not list.
    default:  // 0: an empty frame
      p.setPen(QColor(0xC0, 0xC0, 0xC0));
      p.drawRect(0, 0, 15, 15);
      break;
  }
}

}  // namespace

// ImgList holds the pictures in index order, so entry i is what Draw draws for case i. Painting is
// ended before the pixmap is stored.
TImageModule::TImageModule(QObject* owner) : QObject(owner) {
  setObjectName("ImageModule");
  for (int i = 0; i < ImageCount; ++i) {
    QPixmap image(ImageSize, ImageSize);
    image.fill(Qt::transparent);
    QPainter p(&image);
    Draw(p, i);
    p.end();
    ImgList.push_back(image);
  }
}

// Made on the first call and parented to the application, so it is deleted with it. The QPointer
// then turns null, and a later call would build a new module.
TImageModule* ImageModule() {
  static QPointer<TImageModule> module;
  if (!module) module = new TImageModule(QCoreApplication::instance());
  return module;
}
