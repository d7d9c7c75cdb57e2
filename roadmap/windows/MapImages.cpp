/*
 * Draws each map picture on demand and keeps the icon for every index asked for until the program
 * ends. MapImage looks the index up in its cache, and on a miss paints a transparent 16 x 16
 * pixmap through Paint, which chooses the shapes by index and uses Letter for the pictures made of
 * short text. An index that Paint does not know gives a fully transparent icon, which is cached
 * like any other.
 */
#include "roadmap/windows/MapImages.h"

#include <QPainter>
#include <QPixmap>

#include <map>

namespace RoadMap {
namespace {

// Draws the text bold and centred in the whole 16 x 16 square, so a text of one or two characters
// fits.
void Letter(QPainter& p, const char* text, QColor color) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(10);
  font.setBold(true);
  p.setFont(font);
  p.setPen(color);
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromLatin1(text));
}

void Paint(QPainter& p, int index) {
  switch (index) {
    case ImpassableImage:
      p.setPen(QPen(Qt::red, 2));
      p.setBrush(Qt::white);
      p.drawEllipse(2, 2, 12, 12);
      p.drawLine(4, 12, 12, 4);
      break;
    case ObjectsImage:
      p.setPen(QPen(Qt::black, 1));
      p.drawLine(2, 5, 14, 5);
      p.drawLine(2, 11, 14, 11);
      break;
    case SignificanceImage:
      p.fillRect(2, 3, 12, 3, Qt::red);
      p.fillRect(2, 10, 12, 3, Qt::blue);
      break;
    case NormImage:
      p.fillRect(2, 3, 12, 3, QColor(186, 95, 0));
      p.fillRect(2, 10, 12, 3, QColor(0, 166, 117));
      break;
    case KmImage: Letter(p, "km", Qt::black); break;
    case ZoomInImage: Letter(p, "+", Qt::black); break;
    case ZoomOutImage: Letter(p, "-", Qt::black); break;
    // Indexes 8 to 13 are the six editing-mode pictures in TEditMode order, written as numbers
    // because the enum names only the first of them.
    case 8: Letter(p, "S", Qt::darkBlue); break;
    case 9: Letter(p, "o", Qt::darkGreen); break;
    case 10: Letter(p, "o-", Qt::darkGreen); break;
    case 11: Letter(p, "x", Qt::red); break;
    case 12: Letter(p, "<>", Qt::darkGray); break;
    case 13: Letter(p, "[]", Qt::darkGray); break;
    case WholeMapImage:
      p.setPen(Qt::black);
      p.drawRect(2, 2, 11, 11);
      break;
    case RouteNodeImage:
      p.setPen(Qt::black);
      p.setBrush(Qt::blue);
      p.drawEllipse(4, 4, 8, 8);
      break;
    case LeftOutNodeImage:
      p.setPen(Qt::gray);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(4, 4, 8, 8);
      break;
    case ClosingTextImage: Letter(p, "]", Qt::darkRed); break;
    case OpeningTextImage: Letter(p, "[", Qt::darkRed); break;
    // Indexes with no case here leave the pixmap as it was filled, fully transparent.
    default: break;
  }
}

}  // namespace

QIcon MapImage(int index) {
  // Built at the first call and filled one index at a time, so each picture is painted at most
  // once.
  static std::map<int, QIcon> made;
  auto it = made.find(index);
  if (it != made.end()) return it->second;
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    Paint(p, index);
  }
  // emplace returns the new entry, and the caller gets the icon stored in the cache.
  return made.emplace(index, QIcon(pixmap)).first->second;
}

}  // namespace RoadMap
