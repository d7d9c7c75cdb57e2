// Conversion of full-range BT.601 planar YUV pictures (chroma halved across, and for 4:2:0 also
// down), as libavcodec gives an H.264 camera's pictures that say their range is full (YUVJ), into
// FrameHost's frame format: B G R rows without padding, bottom row first. (MJPEG pictures are
// decoded into that format by libjpeg-turbo, by the same formula: JpegPictureDecoder.h.)
#pragma once

#include <cstdint>

struct TYuvPlanes {
  const std::uint8_t* Y = nullptr;
  const std::uint8_t* U = nullptr;
  const std::uint8_t* V = nullptr;
  int YStride = 0;
  int UStride = 0;
  int VStride = 0;
};

enum class TJpegYuvLayout { Yuv420, Yuv422 };

// Writes rows [firstRow, firstRow + rows) of the bottom-up picture (row r is source row
// height - 1 - r), width x 3 bytes each, at dst. With D = U - 128, E = V - 128 and, per channel,
//   term = (cD D + cE E + 8192) >> 14   (arithmetic shift: rounded to nearest, halves up),
//   B: cD = 29032, G: cD = -5638, cE = -11700, R: cE = 22970  (1.772, -0.344136, -0.714136,
//   1.402 in 14-bit fixed point), each channel = clamp(Y + term, 0, 255).
// `vectors` lets the AVX2 path run where the processor has it; both paths give the same bytes.
void ConvertJpegYuvToBgr(const TYuvPlanes& src, TJpegYuvLayout layout, int width, int height, int firstRow, int rows,
                         std::uint8_t* dst, bool vectors = true);

// True when this processor runs the AVX2 path.
bool JpegYuvVectorsRun();
