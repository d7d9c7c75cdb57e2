#include "roadmap/MapColors.h"

namespace RoadMap {
namespace {

constexpr TColor Rgb(int r, int g, int b) {
  return static_cast<TColor>(r) | static_cast<TColor>(g) << 8 | static_cast<TColor>(b) << 16;
}

// Blue parts of the norms 10 to 29; red 43 and green 97 are the same for all of them.
constexpr int NormBlue[20] = {96, 104, 120, 136, 152, 160, 112, 128, 144, 168,
                              176, 184, 192, 200, 208, 216, 224, 232, 240, 248};

}  // namespace

TColor SignificanceColor(int significance) {
  switch (significance) {
    case 1: return clRed;
    case 2: return clMaroon;
    case 3: return clBlue;
    case 4: return clNavy;
    case 5: return clPurple;
    default: return clBlack;
  }
}

TColor NormColor(int32_t code) {
  if (code == 0 || code == 2) return Rgb(186, 95, 0);
  if (code == 1 || code == 3) return Rgb(0, 166, 117);
  if (code >= 10 && code <= 29) return Rgb(43, 97, NormBlue[code - 10]);
  return clBlack;
}

}  // namespace RoadMap
