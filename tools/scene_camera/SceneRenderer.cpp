// The scene camera's pictures of the road at the scales.
#include "tools/scene_camera/SceneRenderer.h"

#include <algorithm>
#include <cmath>

namespace {

struct TRgb {
  uint8_t R, G, B;
};

// Fills columns x0..x1-1 and rows y0..y1-1, clipped to the picture, so shapes partly off it draw
// only their visible part and an empty or inverted box draws nothing.
void FillRect(TRgbImage& image, int x0, int y0, int x1, int y1, TRgb c) {
  for (int y = std::max(0, y0); y < std::min(image.Height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(image.Width, x1); ++x) {
      uint8_t* p = &image.Pixels[(static_cast<size_t>(y) * image.Width + x) * 3];
      p[0] = c.R, p[1] = c.G, p[2] = c.B;
    }
}

// The row dy from the centre gets a span of half-width sqrt(r*r - dy*dy): r = 5, dy = 3 gives 4,
// so cx - 4 through cx + 4.
void FillCircle(TRgbImage& image, int cx, int cy, int r, TRgb c) {
  for (int y = cy - r; y <= cy + r; ++y) {
    const int half = static_cast<int>(std::sqrt(std::max(0, r * r - (y - cy) * (y - cy))));
    FillRect(image, cx - half, y, cx + half + 1, y + 1, c);
  }
}

TRgbImage FromGrey(const TGreyImage& grey) {
  TRgbImage image{grey.Width, grey.Height, std::vector<uint8_t>(grey.Pixels.size() * 3)};
  for (size_t i = 0; i < grey.Pixels.size(); ++i)
    image.Pixels[3 * i] = image.Pixels[3 * i + 1] = image.Pixels[3 * i + 2] = grey.Pixels[i];
  return image;
}

// The empty road: the same gentle gradient and sensor noise as the plate renderer's scenes.
TRgbImage EmptyRoad(int width, int height, uint32_t seed) {
  // Brightness rises from 85 on the top row to 124 on the last of 720, each pixel moved by -3..+3
  // of noise, so values stay within 82..127; the same seed gives the same picture.
  TGreyImage grey{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  // The seed is spread into the generator's starting state, which then steps once per pixel.
  uint32_t state = seed * 2654435761u + 12345u;
  for (int y = 0; y < height; ++y) {
    const int level = 85 + 40 * y / std::max(1, height);
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      grey.Pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(level + static_cast<int>((state >> 16) % 7) - 3);
    }
  }
  return FromGrey(grey);
}

// The truck's mm per ms and the distance of axle i behind the first, in mm.
double MmPerMs(const pelosim::TCrossing& t) { return std::max(t.SpeedKmh, 1.0) / 3.6; }

}  // namespace

TSceneRenderer::TSceneRenderer(const std::string& fontPath) : FPlates(fontPath) {}

// Shown from InViewMs through TailMs after LeaveMs, both ends included; no truck is never in view.
bool TSceneRenderer::InView(const std::optional<pelosim::TCrossing>& truck, int64_t nowMs) {
  return truck && nowMs >= truck->InViewMs && nowMs <= truck->LeaveMs + TailMs;
}

TRgbImage TSceneRenderer::Render(TSceneView view, const std::optional<pelosim::TCrossing>& truck, int64_t nowMs,
                                 int width, int height) const {
  // Pictures are never smaller than 320 x 240, whatever is asked.
  width = std::max(width, 320);
  height = std::max(height, 240);
  switch (view) {
    case TSceneView::Front: return RenderFront(truck, nowMs, width, height);
    case TSceneView::Side: return RenderSide(truck, nowMs, width, height);
  }
  // Reached only for a view value outside both cases, giving an empty image.
  return {};
}

// At 720 rows: 60 px characters, 10 px spacing, 22 px margin; below 288 rows the characters stay
// 24 px. The plate is centred across and its top sits at 60 % of the height, row 432 of 720.
TPlateScene TSceneRenderer::FrontScene(const std::string& plate1251, int width, int height) const {
  TPlateScene scene;
  scene.Width = width;
  scene.Height = height;
  scene.CharPx = std::max(24, height / 12);   // 60 px at 720 lines: what the plate reader reads best
  scene.SpacingPx = scene.CharPx / 6;
  scene.MarginPx = scene.CharPx * 22 / 60;
  scene.Text1251 = plate1251;
  const int plateWidth = FPlates.TextWidth(plate1251, scene.CharPx, scene.SpacingPx) + 2 * scene.MarginPx;
  scene.PlateX = (width - plateWidth) / 2;
  scene.PlateY = height * 6 / 10;
  return scene;
}

// Built from FrontScene so the box matches where the plate is drawn: the text width and the cap
// height, each with both margins.
TPlateBox TSceneRenderer::FrontPlateBox(const std::string& plate1251, int width, int height) const {
  const TPlateScene s = FrontScene(plate1251, width, height);
  return {s.PlateX, s.PlateY, FPlates.TextWidth(plate1251, s.CharPx, s.SpacingPx) + 2 * s.MarginPx,
          FPlates.CapHeight(s.CharPx) + 2 * s.MarginPx};
}

TRgbImage TSceneRenderer::RenderFront(const std::optional<pelosim::TCrossing>& truck, int64_t nowMs, int width,
                                      int height) const {
  // nowMs / 40 changes every 40 ms; RenderSide seeds its road the same way.
  const uint32_t seed = static_cast<uint32_t>(nowMs / 40);   // the sensor noise changes from frame to frame
  if (!InView(truck, nowMs)) return EmptyRoad(width, height, seed);
  TPlateScene scene = FrontScene(truck->Plate1251, width, height);
  scene.Seed = seed;
  TRgbImage image = FromGrey(FPlates.Render(scene));
  // the cab is painted blue around the plate (the renderer draws it grey), with two wheels below
  const TPlateBox plate = FrontPlateBox(truck->Plate1251, width, height);
  // The body reaches fixed pixel distances round the plate, 260 each side, 200 above, 120 below,
  // whatever the picture size; the loop bounds clip what falls outside.
  const int bodyLeft = plate.X - 260, bodyRight = plate.X + plate.Width + 260;
  const int bodyTop = plate.Y - 200, bodyBottom = plate.Y + plate.Height + 120;
  for (int y = std::max(0, bodyTop); y < std::min(height, bodyBottom); ++y)
    for (int x = std::max(0, bodyLeft); x < std::min(width, bodyRight); ++x) {
      // A 4 px frame round the plate keeps its grey, so only the body is tinted.
      if (x >= plate.X - 4 && x < plate.X + plate.Width + 4 && y >= plate.Y - 4 && y < plate.Y + plate.Height + 4)
        continue;
      uint8_t* p = &image.Pixels[(static_cast<size_t>(y) * width + x) * 3];
      const int grey = p[0];
      // Grey scales toward blue: 100 becomes 55, 70, 118, with blue capped at 255.
      p[0] = static_cast<uint8_t>(grey * 55 / 100);
      p[1] = static_cast<uint8_t>(grey * 70 / 100);
      p[2] = static_cast<uint8_t>(std::min(255, grey * 118 / 100));
    }
  // Wheels run from the body's bottom to 10 px above the picture's; when the body reaches that low
  // they draw nothing.
  FillRect(image, bodyLeft + 30, bodyBottom, bodyLeft + 170, height - 10, {28, 28, 30});
  FillRect(image, bodyRight - 170, bodyBottom, bodyRight - 30, height - 10, {28, 28, 30});
  return image;
}

TRgbImage TSceneRenderer::RenderSide(const std::optional<pelosim::TCrossing>& truck, int64_t nowMs, int width,
                                     int height) const {
  TRgbImage image = EmptyRoad(width, height, static_cast<uint32_t>(nowMs / 40));
  // At 1280 px wide this is 0.04 px per mm, so the 600 mm platform is 24 px, and never under 2 px.
  const double pxPerMm = width / 32000.0;   // 32 m of road across the picture
  const int roadTop = height * 3 / 4;
  const int platformX = width / 2;
  FillRect(image, 0, roadTop, width, height, {70, 70, 72});
  FillRect(image, platformX, roadTop - 2, platformX + std::max(2, static_cast<int>(600 * pxPerMm)), roadTop + 6,
           {200, 170, 40});   // the weighing platform
  if (!InView(truck, nowMs)) return image;
  const double v = MmPerMs(*truck);
  // axle i reached the platform at ArriveMs + (spacings before it) / v and moves on at v
  std::vector<int> axleX;
  double behindMm = 0;
  for (size_t i = 0; i < truck->LoadsKg.size(); ++i) {
    if (i > 0) behindMm += truck->SpacingsMm[i - 1];
    const double mm = (nowMs - truck->ArriveMs) * v - behindMm;
    axleX.push_back(platformX + static_cast<int>(std::lround(mm * pxPerMm)));
  }
  const auto px = [&](double mm) { return static_cast<int>(std::lround(mm * pxPerMm)); };
  // 500 mm wheels, at least 3 px.
  const int wheelR = std::max(3, px(500));
  // The cab's front is 1400 mm ahead of the first axle; the body ends 1200 mm behind the last.
  const int front = axleX.front() + px(1400), rear = axleX.back() - px(1200);
  // The body's bottom sits 150 mm below the wheels' tops, so it overlaps them.
  const int bodyBottom = roadTop - 2 * wheelR + px(150);
  FillRect(image, front - px(2300), bodyBottom - px(3300), front, bodyBottom, {40, 80, 170});        // cab
  FillRect(image, front - px(1900), bodyBottom - px(3000), front - px(300), bodyBottom - px(2100), {30, 30, 40});
  // Cargo needs room behind the cab: with one axle, rear equals front - px(2600) unless rounding
  // differs, so no cargo box is drawn.
  if (rear < front - px(2600))
    FillRect(image, rear, bodyBottom - px(3600), front - px(2600), bodyBottom, {170, 160, 140});  // cargo
  // Wheels come after the body so they lie over it; each hub is half the wheel's radius.
  for (int x : axleX) {
    FillCircle(image, x, roadTop - wheelR, wheelR, {25, 25, 25});
    FillCircle(image, x, roadTop - wheelR, wheelR / 2, {140, 140, 140});
  }
  return image;
}
