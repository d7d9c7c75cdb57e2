// JPEG pictures for the scene camera's stream, through libjpeg.
#pragma once

#include "tools/scene_camera/SceneRenderer.h"

#include <cstdint>
#include <vector>

// The picture as a baseline JPEG of the given quality (1..100); empty when it cannot be made.
std::vector<uint8_t> EncodeJpeg(const TRgbImage& image, int quality);
