// The pictures of the scene camera: the road at the scales with the truck that pelosim is
// rolling, seen from the front (its number plate drawn by the plate renderer, large enough for
// the plate reader) or from the side (its axles crossing the platform when pelosim reports them).
// A truck is in the picture from the moment it comes into view until TailMs after its last
// axle left the platform; otherwise the road is empty.
#pragma once

#include "tools/pixwork_glyphs/PlateRenderer.h"
#include "tools/scales_sim/CrossingBoard.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TRgbImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;   // R G B, rows top-down, no gaps
};

enum class TSceneView { Front, Side };

// Where the front view puts the plate, for those who look for it.
struct TPlateBox {
  int X = 0, Y = 0, Width = 0, Height = 0;
};

class TSceneRenderer {
public:
  static constexpr int TailMs = 1500;

  explicit TSceneRenderer(const std::string& fontPath);   // throws std::runtime_error when unusable
  // width x height: at least 320 x 240.
  TRgbImage Render(TSceneView view, const std::optional<pelosim::TCrossing>& truck, int64_t nowMs, int width,
                   int height) const;
  static bool InView(const std::optional<pelosim::TCrossing>& truck, int64_t nowMs);
  // The plate's box in a front picture of that size with that plate.
  TPlateBox FrontPlateBox(const std::string& plate1251, int width, int height) const;

private:
  TPlateScene FrontScene(const std::string& plate1251, int width, int height) const;
  TRgbImage RenderFront(const std::optional<pelosim::TCrossing>& truck, int64_t nowMs, int width, int height) const;
  TRgbImage RenderSide(const std::optional<pelosim::TCrossing>& truck, int64_t nowMs, int width, int height) const;

  TPlateRenderer FPlates;
};
