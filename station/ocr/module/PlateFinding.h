// How the built-in plate reader reads a grey picture with pixwork, and which of pixwork's findings
// it takes for a plate; the test tool that reads stored photos reads them the same way.
#pragma once

#include <algorithm>
#include <cstdlib>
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

// pixwork sets its edge thresholds from the picture's own edges (quantiles of their strength),
// which suits a camera's grain. A coded stream (H.264 at a camera's rates) smooths the grain away
// and leaves faint contours of its coding in flat areas; in such a picture they pass as edges, join
// the plate's characters into one wide candidate, and the characters come out too small to read
// (or only some of them). Such a picture is read with grain put back.
//
// The picture's grain: the mean step between horizontal neighbours where the step is small (flat
// areas, not edges), over every fourth row. The scene camera's MJPEG pictures hold about 2; its
// pictures through H.264 at CRF 23 or a few Mbit/s, 0.2 to 0.6.
inline double GrainOf(const std::vector<std::uint8_t>& grey, int width, int height) {
  constexpr int EdgeStep = 8;
  long long sum = 0, steps = 0;
  for (int y = 0; y < height; y += 4) {
    const std::uint8_t* row = grey.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x + 1 < width; ++x) {
      const int step = std::abs(row[x + 1] - row[x]);
      if (step < EdgeStep) sum += step, ++steps;
    }
  }
  return steps ? static_cast<double>(sum) / steps : 0;
}

// Below this grain a picture is read with grain put back.
inline constexpr double MinGrain = 1.0;
// The grain put back: uniform, +- this many levels.
inline constexpr int AddedGrain = 2;

// `grey` with uniform grain of +-AddedGrain levels into `grained`, the same grain every time (so
// a picture reads the same every time).
inline void AddGrain(const std::vector<std::uint8_t>& grey, std::vector<std::uint8_t>& grained) {
  grained.resize(grey.size());
  std::uint32_t state = 12345u;
  for (size_t i = 0; i < grey.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const int grain = static_cast<int>((state >> 16) % (2 * AddedGrain + 1)) - AddedGrain;
    grained[i] = static_cast<std::uint8_t>(std::clamp(grey[i] + grain, 0, 255));
  }
}

// The plate in `grey` (width x height, rows top-down), or null. pixwork's plate search can miss a
// plate in a clear picture for its pixel noise alone (another frame of the same scene is read); so
// when the first look finds none, the picture smoothed over 3 x 3 pixels is looked at once more.
// A picture without grain is looked at first with grain put back: its own look misses the plate
// or reads only some of its characters. Where that look finds no plate, the picture is looked at
// as it is too (a picture of little grain, not none, may read as it is and not grained); a plate
// the grained look found is kept, since the picture's own look may read only part of it.
// `second` is a work buffer.
inline const ProcessResult* ReadPlate(ProcessContext* process, std::vector<std::uint8_t>& grey, int width, int height,
                                      std::vector<std::uint8_t>& second) {
  if (GrainOf(grey, width, height) < MinGrain) {
    AddGrain(grey, second);
    ProcessImage grained{0, second.data(), height, width, width * height};
    const ProcessResult* result = ProcessObject(process, &grained);
    if (IsPlateFinding(result)) return result;
    ProcessImage image{0, grey.data(), height, width, width * height};
    result = ProcessObject(process, &image);
    return IsPlateFinding(result) ? result : nullptr;
  }
  ProcessImage image{0, grey.data(), height, width, width * height};
  const ProcessResult* result = ProcessObject(process, &image);
  if (IsPlateFinding(result)) return result;
  SmoothGrey(grey, width, height, second);
  ProcessImage smoothed{0, second.data(), height, width, width * height};
  result = ProcessObject(process, &smoothed);
  return IsPlateFinding(result) ? result : nullptr;
}
