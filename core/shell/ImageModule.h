// The pictures of the road-map windows' buttons, views and route tree: 19 images of 16 x 16
// pixels, drawn by the program. Made on first use and kept until the application ends.
//   1 impassable objects and restriction signs, 2 structures, 3 significance colours,
//   4 road norm colours, 5 km labels, 6 zoom in, 7 zoom out, 8-13 the editing modes (select,
//   add node, add node and way, delete, move background, scale background), 14 whole map,
//   15 route node in the route text, 16 route node left out, 17 closing and 18 opening
//   text item of the route tree; 0 is an empty frame.
#pragma once

#include <QObject>
#include <QPixmap>

#include <vector>

class TImageModule : public QObject {
  Q_OBJECT

 public:
  static constexpr int ImageCount = 19;
  static constexpr int ImageSize = 16;

  explicit TImageModule(QObject* owner);

  std::vector<QPixmap> ImgList;
};

// The program's module, made on first use with the application as its owner.
TImageModule* ImageModule();
