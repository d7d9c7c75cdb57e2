/*
 * Translates between V4L2 values and the program's own. A fixed table maps the dialog's
 * TV-standard indices to V4L2 masks and names, and a switch maps V4L2 fourccs to TPixelFormat. It
 * also rounds a requested capture size and picks, from the enumerated capabilities, the format and
 * size closest to a wish.
 */
#include "capture_server/V4l2Formats.h"

#include <linux/videodev2.h>

#include <cstdlib>

namespace {

struct TStandard {
  v4l2_std_id Mask;
  const char* Name;
};
// The position in this table is the dialog's standard index.
constexpr TStandard Standards[VideoStandardCount] = {
    {V4L2_STD_NTSC_M, "NTSC_M"},     {V4L2_STD_NTSC_M_JP, "NTSC_M_J"}, {V4L2_STD_NTSC_443, "NTSC_433"},
    {V4L2_STD_PAL_B, "PAL_B"},       {V4L2_STD_PAL_D, "PAL_D"},        {V4L2_STD_PAL_H, "PAL_H"},
    {V4L2_STD_PAL_I, "PAL_I"},       {V4L2_STD_PAL_M, "PAL_M"},        {V4L2_STD_PAL_N, "PAL_N"},
    {V4L2_STD_PAL_60, "PAL_60"},     {V4L2_STD_SECAM_B, "SECAM_B"},    {V4L2_STD_SECAM_D, "SECAM_D"},
    {V4L2_STD_SECAM_G, "SECAM_G"},   {V4L2_STD_SECAM_H, "SECAM_H"},    {V4L2_STD_SECAM_K, "SECAM_K"},
    {V4L2_STD_SECAM_K1, "SECAM_K1"}, {V4L2_STD_SECAM_L, "SECAM_L"},    {V4L2_STD_SECAM_LC, "SECAM_L1"},
};

// For example, 350 gives 352 and 352 stays 352.
int RoundUp4(int value) { return (value + 3) / 4 * 4; }

// The side a capability makes for a wish: its steps at or below the wish, within its limits.
int SideFor(int wish, int minimum, int maximum, int step) {
  // For example, a wish of 650 with step 16 gives 640, which is then clamped into [minimum,
  // maximum]. The caller makes sure step is positive.
  int side = step * (wish / step);
  if (side < minimum) side = minimum;
  if (side > maximum) side = maximum;
  return side;
}

}  // namespace

std::pair<int, int> RoundCaptureSize(int width, int height) {
  width = RoundUp4(width);
  // A height of 0 asks for a 4:3 picture at the given width.
  if (height == 0) height = static_cast<int>(width * 0.75);
  return {width, RoundUp4(height)};
}

std::optional<TCaptureChoice> ChooseCaptureFormat(const std::vector<TCaptureCapability>& capabilities, int width,
                                                  int height) {
  std::optional<TCaptureChoice> kept;
  for (std::size_t i = 0; i < capabilities.size(); ++i) {
    const TCaptureCapability& c = capabilities[i];
    const bool rgb = c.FourCc == V4L2_PIX_FMT_BGR24;
    // Only YUYV and BGR24 entries with positive steps are considered, so discrete entries whose
    // steps were never set are passed over.
    if ((c.FourCc != V4L2_PIX_FMT_YUYV && !rgb) || c.StepWidth <= 0 || c.StepHeight <= 0) continue;
    TCaptureChoice choice{i, SideFor(width, c.MinWidth, c.MaxWidth, c.StepWidth),
                          SideFor(height, c.MinHeight, c.MaxHeight, c.StepHeight), 0};
    // For example, asking 640 x 480 of a YUYV range 160..1280 with step 16 gives 640 x 480 and a
    // score of 1*1 = 1. The same from BGR24 scores 3.
    choice.Score = std::abs(width - choice.Width + 1) * std::abs(height - choice.Height + 1) + (rgb ? 2 : 0);
    // A later entry with an equal or lower score replaces the one kept, so ties go to the later
    // entry.
    if (!kept || kept->Score == 0 || kept->Score >= choice.Score) kept = choice;
  }
  return kept;
}

int VideoStandardIndex(std::uint64_t standardMask) {
  // Only an exact mask matches; anything else gives VideoStandardCount.
  for (int i = 0; i < VideoStandardCount; ++i)
    if (standardMask == Standards[i].Mask) return i;
  return VideoStandardCount;
}

std::optional<std::uint64_t> VideoStandardMask(int index) {
  if (index < 0 || index >= VideoStandardCount) return std::nullopt;
  return Standards[index].Mask;
}

const char* VideoStandardName(int index) {
  return index >= 0 && index < VideoStandardCount ? Standards[index].Name : "none";
}

std::optional<TPixelFormat> PixelFormatOf(std::uint32_t fourCc) {
  switch (fourCc) {
    case V4L2_PIX_FMT_YUYV: return TPixelFormat::YUY2;
    case V4L2_PIX_FMT_UYVY: return TPixelFormat::UYVY;
    case V4L2_PIX_FMT_YVU420: return TPixelFormat::YV12;
    case V4L2_PIX_FMT_YUV420: return TPixelFormat::I420;
    case V4L2_PIX_FMT_NV12: return TPixelFormat::NV12;
    case V4L2_PIX_FMT_BGR24: return TPixelFormat::RGB24;
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32: return TPixelFormat::RGB32;
    default: return std::nullopt;
  }
}

std::string FourCcText(std::uint32_t fourCc) {
  std::string text;
  // The lowest byte comes first, so a fourcc built from the characters "YUYV" reads back as
  // "YUYV".
  for (int i = 0; i < 4; ++i) text += static_cast<char>((fourCc >> (8 * i)) & 0xFF);
  return text;
}
