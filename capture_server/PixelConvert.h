// Conversion of captured frames into the published picture: rows of blue, green, red (and a
// fourth byte for 32-bit sources), no padding, bottom row first. Also the line-doubling
// deinterlacer. Pure functions on buffers that the calling capture thread owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

enum class TPixelFormat {
  YUY2,   // packed Y0 U Y1 V per two pixels, top row first
  UYVY,   // packed U Y0 V Y1 per two pixels, top row first
  YV12,   // planar Y, then V, then U; chroma planes (w/2) x (h/2), top row first
  I420,   // planar Y, then U, then V; chroma planes (w/2) x (h/2), top row first
  NV12,   // planar Y, then one plane of (w/2) x (h/2) U V pairs, top row first
  RGB24,  // B G R per pixel, top row first
  RGB32,  // B G R X per pixel, top row first
};

// Bytes per pixel of the published picture: 4 for 32-bit sources, else 3.
int PublishedBytesPerPixel(TPixelFormat format);

// Bytes of one source frame; nullopt for a size the format cannot carry: zero or negative
// sides, and an odd width or height in any YUV format (their chroma covers pixel pairs).
std::optional<std::size_t> SourceFrameBytes(TPixelFormat format, int width, int height);

// Converts one source frame into `dst` (width * height * PublishedBytesPerPixel bytes).
// False, writing nothing, when the size is refused by SourceFrameBytes or `srcBytes` is not
// exactly the frame's size.
bool ConvertFrame(TPixelFormat format, const std::uint8_t* src, std::size_t srcBytes, int width,
                  int height, std::uint8_t* dst);

// The single converters, for sizes already checked: YUY2 and UYVY through the BT.601 tables,
// the planar formats through the integer formula.
void ConvertYUY2ToBGR(std::uint8_t* dst, const std::uint8_t* src, int width, int height);
void ConvertUYVYToBGR(std::uint8_t* dst, const std::uint8_t* src, int width, int height);
void ConvertYV12ToBGR(std::uint8_t* dst, const std::uint8_t* src, int width, int height);
void ConvertI420ToBGR(std::uint8_t* dst, const std::uint8_t* src, int width, int height);
void ConvertNV12ToBGR(std::uint8_t* dst, const std::uint8_t* src, int width, int height);

// The planar converters use the widest vector instructions of the processor; each path gives
// the same bytes. Tests pick one in turn.
enum class TPlanarVectorPath { Plain, Ssse3, Avx2 };
bool PlanarVectorPathRuns(TPlanarVectorPath path);
TPlanarVectorPath WidestPlanarVectorPath();
// False, changing nothing, for a path this processor cannot run.
bool UsePlanarVectorPath(TPlanarVectorPath path);

// Line doubling in place on rows of width * bytesPerPixel, row 0 at the top: each even row
// 2k gets a copy of row 2k + 1, for k below (height - 1) / 2.
void Deinterlace(std::uint8_t* frame, int width, int height, int bytesPerPixel);
