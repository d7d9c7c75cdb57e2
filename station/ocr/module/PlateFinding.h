// How the built-in plate reader reads a grey picture with pixwork, and which of pixwork's findings
// it takes for a plate; the test tool that reads stored photos reads them the same way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/pixwork.h"

// A plate has at least this many characters; fewer is a stray find.
inline constexpr int MinPlateChars = 4;

// True when the finding is a plate: enough characters, none of them unread ('?').
inline bool IsPlateFinding(const ProcessResult* result) {
  return result && result->count >= MinPlateChars && !std::strchr(result->text, '?');
}

// Each pixel of `grey` (width x height, rows top-down) as the rounded mean of the 3 x 3 pixels
// around it that lie in the picture, into `smoothed`.
inline void SmoothGrey(const std::vector<std::uint8_t>& grey, int width, int height,
                       std::vector<std::uint8_t>& smoothed) {
  smoothed.resize(grey.size());
  std::vector<int> columns(static_cast<size_t>(width));   // each column's sum over the rows around y
  for (int y = 0; y < height; ++y) {
    const int top = std::max(y - 1, 0), bottom = std::min(y + 1, height - 1);
    for (int x = 0; x < width; ++x) {
      int sum = 0;
      for (int r = top; r <= bottom; ++r) sum += grey[static_cast<size_t>(r) * width + x];
      columns[static_cast<size_t>(x)] = sum;
    }
    std::uint8_t* out = smoothed.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const int left = std::max(x - 1, 0), right = std::min(x + 1, width - 1);
      int sum = 0;
      for (int c = left; c <= right; ++c) sum += columns[static_cast<size_t>(c)];
      const int n = (bottom - top + 1) * (right - left + 1);
      out[x] = static_cast<std::uint8_t>((sum + n / 2) / n);
    }
  }
}

// The plate in `grey` (width x height, rows top-down), or null. pixwork's plate search can miss a
// plate in a clear picture for its pixel noise alone (another frame of the same scene is read); so
// when the first look finds none, the picture smoothed over 3 x 3 pixels is looked at once more.
// `smoothed` is a work buffer.
inline const ProcessResult* ReadPlate(ProcessContext* process, std::vector<std::uint8_t>& grey, int width, int height,
                                      std::vector<std::uint8_t>& smoothed) {
  ProcessImage image{0, grey.data(), height, width, width * height};
  const ProcessResult* result = ProcessObject(process, &image);
  if (IsPlateFinding(result)) return result;
  SmoothGrey(grey, width, height, smoothed);
  ProcessImage second{0, smoothed.data(), height, width, width * height};
  result = ProcessObject(process, &second);
  return IsPlateFinding(result) ? result : nullptr;
}
