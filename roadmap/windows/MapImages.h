// The 16 x 16 pictures of the map windows' tool buttons and tree items, drawn here until the
// program's shared image list serves them. Indexes are those of that list.
#pragma once

#include <QIcon>

namespace RoadMap {

enum TMapImage : int {
  ImpassableImage = 1,   // an impassable road object; also the restriction-signs view
  ObjectsImage = 2,
  SignificanceImage = 3,
  NormImage = 4,
  KmImage = 5,
  ZoomInImage = 6,
  ZoomOutImage = 7,
  SelectModeImage = 8,   // 8 to 13: the six editing modes in their order
  WholeMapImage = 14,
  RouteNodeImage = 15,
  LeftOutNodeImage = 16,
  ClosingTextImage = 17,
  OpeningTextImage = 18,
};

QIcon MapImage(int index);

}  // namespace RoadMap
