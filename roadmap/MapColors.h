// Colours of roads on the map: by road significance and by road norm code.
#pragma once

#include "core/PaintTools.h"

#include <cstdint>

namespace RoadMap {

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clGray = 0x808080;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clLime = 0x00FF00;

// 1 federal red, 2 regional maroon, 3 inter-municipal blue, 4 local navy, 5 private purple;
// black for anything else.
TColor SignificanceColor(int significance);
// A colour per road norm code; black for codes without one.
TColor NormColor(int32_t code);

}  // namespace RoadMap
