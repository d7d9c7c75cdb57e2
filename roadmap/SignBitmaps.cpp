#include "roadmap/SignBitmaps.h"

#include <QPainter>
#include <QPolygonF>

namespace RoadMap {
namespace {

void DrawTriangle(QPainter& p, QPointF a, QPointF b, QPointF c) {
  p.drawPolygon(QPolygonF({a, b, c}));
}

// A white disc in a red ring; each sign adds the marks that tell it apart, kept near the rim
// so that the limit written in the middle stays readable.
QImage MakeSign(int index) {
  QImage image(SignSizePx, SignSizePx, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(SignRingRgb), 3));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(1.5, 1.5, 22, 22));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  switch (index) {
    case 1:  // mass per axle: two small wheels under the number
      p.drawEllipse(QRectF(8, 17, 3, 3));
      p.drawEllipse(QRectF(14, 17, 3, 3));
      break;
    case 2:  // height: arrowheads at top and bottom
      DrawTriangle(p, {10, 4}, {15, 4}, {12.5, 7});
      DrawTriangle(p, {10, 21}, {15, 21}, {12.5, 18});
      break;
    case 3:  // width: arrowheads at left and right
      DrawTriangle(p, {4, 10}, {4, 15}, {7, 12.5});
      DrawTriangle(p, {21, 10}, {21, 15}, {18, 12.5});
      break;
    case 4:  // length: a small lorry outline above the number
      p.drawRect(QRectF(7, 6, 11, 3));
      break;
    default: break;  // total mass: the number alone
  }
  return image;
}

}  // namespace

const std::vector<QImage>& SignBitmaps() {
  static const std::vector<QImage> signs = [] {
    std::vector<QImage> made;
    for (int i = 0; i < 5; ++i) made.push_back(MakeSign(i));
    return made;
  }();
  return signs;
}

}  // namespace RoadMap
