// The pictures of the five prohibitory road signs drawn on ways: limits of mass, of mass per
// axle, of height, of width and of length. 25 x 25 pixels, transparent outside the sign.
#pragma once

#include <vector>

#include <QImage>

namespace RoadMap {

constexpr int SignSizePx = 25;
// Colour of the signs' red ring.
constexpr QRgb SignRingRgb = qRgb(228, 0, 0);

// Five pictures in the order of the object types 4 to 8; made once and shared.
const std::vector<QImage>& SignBitmaps();

}  // namespace RoadMap
