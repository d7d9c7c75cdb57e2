// The pure rules of a local capture device: the capture size asked for, the choice among the
// formats a device offers, the analog TV standard table, and which V4L2 pixel formats the
// published picture is converted from.
#pragma once

#include "capture_server/PixelConvert.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The size really asked for: width rounded up to a multiple of 4; a height of 0 becomes
// three quarters of that width; the height rounded up to a multiple of 4.
std::pair<int, int> RoundCaptureSize(int width, int height);

// One size range of one pixel format a device offers (a discrete size has min = max, step 1).
struct TCaptureCapability {
  std::uint32_t FourCc = 0;
  int MinWidth = 0, MaxWidth = 0, StepWidth = 1;
  int MinHeight = 0, MaxHeight = 0, StepHeight = 1;
};

struct TCaptureChoice {
  std::size_t Index = 0;  // into the capabilities
  int Width = 0;
  int Height = 0;
  int Score = 0;
};

// The capability closest to width x height among the YUY2 and RGB24 ones: each gets the size
// it can make at or below the wish (by its steps, within its limits) and the score
// |W - w + 1| * |H - h + 1|, plus 2 for RGB24. A later capability replaces the kept one when
// the kept score is 0 or not below its own. Nullopt when none qualifies.
std::optional<TCaptureChoice> ChooseCaptureFormat(const std::vector<TCaptureCapability>& capabilities, int width,
                                                  int height);

// The analog TV standards by their index in the dialog's list; 18 is none of them.
constexpr int VideoStandardCount = 18;
// The index of a device's standard: exactly one listed standard, else 18.
int VideoStandardIndex(std::uint64_t standardMask);
// The standard of an index; nullopt for 18 and anything outside the list (never set).
std::optional<std::uint64_t> VideoStandardMask(int index);
const char* VideoStandardName(int index);

// The source format of a V4L2 pixel format the published picture can be made from.
std::optional<TPixelFormat> PixelFormatOf(std::uint32_t fourCc);
// "YUYV", "MJPG": the four characters of a pixel format.
std::string FourCcText(std::uint32_t fourCc);
