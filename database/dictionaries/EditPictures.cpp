// The record editor's pictures, drawn once on first use.
#include "database/dictionaries/EditPictures.h"

#include <QPainter>
#include <QPolygon>

#include <array>

namespace {

// Fills a triangle with no outline inside the 16-pixel cell: the right arrow's tip is at x 11 and
// the left arrow's at x 5, both spanning y 3 to 13 around the middle row 8.
void Arrow(QPainter& p, bool right, QColor color) {
  p.setBrush(color);
  p.setPen(Qt::NoPen);
  if (right) p.drawPolygon(QPolygon({QPoint(5, 3), QPoint(11, 8), QPoint(5, 13)}));
  else p.drawPolygon(QPolygon({QPoint(11, 3), QPoint(5, 8), QPoint(11, 13)}));
}

// Draws the grey-outlined white square from 2 to 13 that the three check-box pictures share; the
// tick and the null mark are painted over it, so it has to be drawn first.
void Box(QPainter& p) {
  p.setPen(QColor(96, 96, 96));
  p.setBrush(Qt::white);
  p.drawRect(2, 2, 11, 11);
}

void Draw(QPainter& p, TEditPicture picture) {
  const QColor dark(48, 48, 48);
  switch (picture) {
    case TEditPicture::LeftArrow: Arrow(p, false, dark); break;
    case TEditPicture::RightArrow: Arrow(p, true, dark); break;
    case TEditPicture::DimLeft: Arrow(p, false, QColor(192, 192, 192)); break;
    case TEditPicture::DimRight: Arrow(p, true, QColor(192, 192, 192)); break;
    case TEditPicture::ListItem:
      p.setPen(QColor(128, 128, 128));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(4, 5, 6, 6);
      break;
    case TEditPicture::ChosenItem:
      p.setPen(dark);
      p.setBrush(QColor(0, 96, 192));
      p.drawEllipse(3, 4, 8, 8);
      break;
    case TEditPicture::CheckBox: Box(p); break;
    case TEditPicture::TickedBox:
      Box(p);
      p.setPen(QPen(QColor(0, 128, 0), 2));
      p.drawPolyline(QPolygon({QPoint(4, 8), QPoint(7, 11), QPoint(12, 4)}));
      break;
    case TEditPicture::NullBox:
      Box(p);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(192, 192, 192));
      p.drawRect(5, 5, 6, 6);
      break;
    // The two group pictures share the square and the horizontal stroke, which makes a minus.
    case TEditPicture::Collapsed:
    case TEditPicture::Expanded:
      p.setPen(QColor(128, 128, 128));
      p.setBrush(Qt::white);
      p.drawRect(3, 3, 9, 9);
      p.setPen(Qt::black);
      p.drawLine(5, 7, 10, 7);
      // Only the collapsed group adds the vertical stroke, which turns the minus into a plus.
      if (picture == TEditPicture::Collapsed) p.drawLine(7, 5, 7, 10);
      break;
    case TEditPicture::Calendar:
      p.setPen(dark);
      p.setBrush(Qt::white);
      p.drawRect(1, 3, 13, 11);
      p.setBrush(QColor(192, 0, 0));
      p.drawRect(1, 3, 13, 3);
      p.setPen(QColor(96, 96, 96));
      // Three rows of dots (y 8, 10, 12) by four columns (x 3, 6, 9, 12) give twelve points under
      // the red band at the top.
      for (int y = 8; y <= 12; y += 2)
        for (int x = 3; x <= 12; x += 3) p.drawPoint(x, y);
      break;
  }
}

}  // namespace

const QPixmap& EditPicture(TEditPicture picture) {
  // The lambda runs once, on the first call, and C++ makes that first-use initialisation
  // thread-safe; after that every call returns a reference into the same array, so callers may
  // keep it.
  static std::array<QPixmap, 12> pictures = [] {
    std::array<QPixmap, 12> all;
    for (int i = 0; i < 12; ++i) {
      QPixmap pixmap(16, 16);
      // A transparent start lets the cell's own background show wherever the picture paints
      // nothing.
      pixmap.fill(Qt::transparent);
      QPainter p(&pixmap);
      p.setRenderHint(QPainter::Antialiasing);
      // The cast depends on the enumerators running 0 to 11 in the header's order, with NullBox
      // last at 11.
      Draw(p, static_cast<TEditPicture>(i));
      all[static_cast<size_t>(i)] = pixmap;
    }
    return all;
  }();
  return pictures[static_cast<size_t>(picture)];
}
