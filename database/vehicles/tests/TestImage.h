// Test helpers: one offscreen application for the run, and white images painted through a
// canvas whose pixels are read back as colour values.
#pragma once

#include "core/PaintTools.h"
#include "database/vehicles/GdiCanvas.h"

#include <functional>

#include <QImage>

void EnsureQtApp();

// A white image of the size with the paint function applied through a canvas.
QImage PaintImage(int width, int height, const std::function<void(TGdiCanvas&)>& paint);
// The colour of a pixel as 0x00BBGGRR.
TColor PixelAt(const QImage& image, int x, int y);
