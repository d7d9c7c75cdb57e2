// Every converter reads its source top row first and writes destination row height - 1 - y,
// so the result is the bottom-up picture that the channel carries.
//
// Packed YUV (YUY2, UYVY), ITU-R BT.601 limited range through tables: the partial values
//   yv = round(1.164 (Y - 16) + 20), ub = round(2.018 (U - 128) + 288),
//   ug = round(-0.391 (U - 128) + 56), vr = round(1.596 (V - 128) + 224),
//   vg = round(-0.813 (V - 128) + 128)   (round = half up)
// are kept in one 32-bit word per table entry (blue in bits 0-9, green 10-19, red 20-29; each
// sum stays below 1024), so one addition of three words gives the three sums, and
//   R = yv + vr - 244, G = yv + ug + vg - 204, B = yv + ub - 308, clamped to 0..255,
// come from three clamp tables indexed by the sums.
// Planar YUV (YV12, I420, NV12): C = Y - 16, D = U - 128, E = V - 128,
//   R = (298 C + 409 E) >> 8, G = (298 C - 100 D - 208 E) >> 8, B = (298 C + 516 D) >> 8,
// with an arithmetic shift, clamped to 0..255; each chroma sample covers 2 x 2 pixels.
#include "capture_server/PixelConvert.h"

#include <cmath>
#include <cstring>

namespace {

struct TPackedTables {
  std::uint32_t Y[256];
  std::uint32_t U[256];
  std::uint32_t V[256];
  std::uint8_t ClampB[1024];
  std::uint8_t ClampG[1024];
  std::uint8_t ClampR[1024];
};

std::uint32_t RoundHalfUp(double value) {
  return static_cast<std::uint32_t>(std::floor(value + 0.5));
}

std::uint8_t Clamp255(int value) {
  return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

TPackedTables MakePackedTables() {
  TPackedTables t{};
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t yv = RoundHalfUp(1.164 * (i - 16) + 20);
    const std::uint32_t ub = RoundHalfUp(2.018 * (i - 128) + 288);
    const std::uint32_t ug = RoundHalfUp(-0.391 * (i - 128) + 56);
    const std::uint32_t vr = RoundHalfUp(1.596 * (i - 128) + 224);
    const std::uint32_t vg = RoundHalfUp(-0.813 * (i - 128) + 128);
    t.Y[i] = yv | (yv << 10) | (yv << 20);
    t.U[i] = ub | (ug << 10);
    t.V[i] = (vg << 10) | (vr << 20);
  }
  for (int sum = 0; sum < 1024; ++sum) {
    t.ClampB[sum] = Clamp255(sum - 308);
    t.ClampG[sum] = Clamp255(sum - 204);
    t.ClampR[sum] = Clamp255(sum - 244);
  }
  return t;
}

const TPackedTables& PackedTables() {
  static const TPackedTables tables = MakePackedTables();
  return tables;
}

inline void StorePacked(const TPackedTables& t, std::uint32_t sum, std::uint8_t* d) {
  d[0] = t.ClampB[sum & 1023];
  d[1] = t.ClampG[(sum >> 10) & 1023];
  d[2] = t.ClampR[sum >> 20];
}

// Offsets of Y0, U, Y1, V inside each 4-byte pixel pair.
template <int OffY0, int OffU, int OffY1, int OffV>
void ConvertPacked(std::uint8_t* dst, const std::uint8_t* src, int width, int height) {
  const TPackedTables& t = PackedTables();
  const int pairs = width / 2;
  const std::size_t srcStride = std::size_t(pairs) * 4;
  const std::size_t dstStride = std::size_t(width) * 3;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* s = src + srcStride * y;
    std::uint8_t* d = dst + dstStride * (height - 1 - y);
    for (int i = 0; i < pairs; ++i, s += 4, d += 6) {
      const std::uint32_t uv = t.U[s[OffU]] + t.V[s[OffV]];
      StorePacked(t, t.Y[s[OffY0]] + uv, d);
      StorePacked(t, t.Y[s[OffY1]] + uv, d + 3);
    }
  }
}

inline void StorePlanar(int c, int d, int e, std::uint8_t* out) {
  const int y = 298 * c;
  out[0] = Clamp255((y + 516 * d) >> 8);
  out[1] = Clamp255((y - 100 * d - 208 * e) >> 8);
  out[2] = Clamp255((y + 409 * e) >> 8);
}

// chromaStep: bytes between the chroma samples of neighbouring pixel pairs (1 planar, 2 NV12);
// chromaStride: bytes between chroma rows.
void ConvertPlanar(std::uint8_t* dst, const std::uint8_t* yPlane, const std::uint8_t* uPlane,
                   const std::uint8_t* vPlane, int chromaStep, int chromaStride, int width, int height) {
  const std::size_t dstStride = std::size_t(width) * 3;
  const int pairs = width / 2;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* ys = yPlane + std::size_t(width) * y;
    const std::uint8_t* us = uPlane + std::size_t(chromaStride) * (y / 2);
    const std::uint8_t* vs = vPlane + std::size_t(chromaStride) * (y / 2);
    std::uint8_t* d = dst + dstStride * (height - 1 - y);
    for (int i = 0; i < pairs; ++i, ys += 2, us += chromaStep, vs += chromaStep, d += 6) {
      const int cd = *us - 128, ce = *vs - 128;
      StorePlanar(ys[0] - 16, cd, ce, d);
      StorePlanar(ys[1] - 16, cd, ce, d + 3);
    }
  }
}

void CopyFlipped(std::uint8_t* dst, const std::uint8_t* src, int width, int height, int bytesPerPixel) {
  const std::size_t stride = std::size_t(width) * bytesPerPixel;
  for (int y = 0; y < height; ++y) std::memcpy(dst + stride * (height - 1 - y), src + stride * y, stride);
}

bool IsYuv(TPixelFormat format) {
  return format != TPixelFormat::RGB24 && format != TPixelFormat::RGB32;
}

}  // namespace

int PublishedBytesPerPixel(TPixelFormat format) {
  return format == TPixelFormat::RGB32 ? 4 : 3;
}

std::optional<std::size_t> SourceFrameBytes(TPixelFormat format, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  if (IsYuv(format) && (width % 2 != 0 || height % 2 != 0)) return std::nullopt;
  const std::size_t pixels = std::size_t(width) * std::size_t(height);
  switch (format) {
    case TPixelFormat::YUY2:
    case TPixelFormat::UYVY: return pixels * 2;
    case TPixelFormat::YV12:
    case TPixelFormat::I420:
    case TPixelFormat::NV12: return pixels * 12 / 8;
    case TPixelFormat::RGB24: return pixels * 3;
    case TPixelFormat::RGB32: return pixels * 4;
  }
  return std::nullopt;
}

bool ConvertFrame(TPixelFormat format, const std::uint8_t* src, std::size_t srcBytes, int width,
                  int height, std::uint8_t* dst) {
  const std::optional<std::size_t> expected = SourceFrameBytes(format, width, height);
  if (!expected || *expected != srcBytes || !src || !dst) return false;
  switch (format) {
    case TPixelFormat::YUY2: ConvertYUY2ToBGR(dst, src, width, height); break;
    case TPixelFormat::UYVY: ConvertUYVYToBGR(dst, src, width, height); break;
    case TPixelFormat::YV12: ConvertYV12ToBGR(dst, src, width, height); break;
    case TPixelFormat::I420: ConvertI420ToBGR(dst, src, width, height); break;
    case TPixelFormat::NV12: ConvertNV12ToBGR(dst, src, width, height); break;
    case TPixelFormat::RGB24: CopyFlipped(dst, src, width, height, 3); break;
    case TPixelFormat::RGB32: CopyFlipped(dst, src, width, height, 4); break;
  }
  return true;
}

void ConvertYUY2ToBGR(std::uint8_t* dst, const std::uint8_t* src, int width, int height) {
  ConvertPacked<0, 1, 2, 3>(dst, src, width, height);
}

void ConvertUYVYToBGR(std::uint8_t* dst, const std::uint8_t* src, int width, int height) {
  ConvertPacked<1, 0, 3, 2>(dst, src, width, height);
}

void ConvertYV12ToBGR(std::uint8_t* dst, const std::uint8_t* src, int width, int height) {
  const std::size_t luma = std::size_t(width) * height, chroma = luma / 4;
  ConvertPlanar(dst, src, src + luma + chroma, src + luma, 1, width / 2, width, height);
}

void ConvertI420ToBGR(std::uint8_t* dst, const std::uint8_t* src, int width, int height) {
  const std::size_t luma = std::size_t(width) * height, chroma = luma / 4;
  ConvertPlanar(dst, src, src + luma, src + luma + chroma, 1, width / 2, width, height);
}

void ConvertNV12ToBGR(std::uint8_t* dst, const std::uint8_t* src, int width, int height) {
  const std::size_t luma = std::size_t(width) * height;
  ConvertPlanar(dst, src, src + luma, src + luma + 1, 2, width, width, height);
}

void Deinterlace(std::uint8_t* frame, int width, int height, int bytesPerPixel) {
  if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return;
  const std::size_t stride = std::size_t(width) * bytesPerPixel;
  for (int k = 0; k < (height - 1) / 2; ++k)
    std::memcpy(frame + stride * (2 * k), frame + stride * (2 * k + 1), stride);
}
