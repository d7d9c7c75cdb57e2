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
#include "capture_server/BgrInterleave.h"

#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The planar formula split so that every partial sum fits in 16 bits: with 298 = 256 + 42,
// 409 = 256 + 153, -208 = -256 + 48 and 516 = 512 + 4, and floor((256 k + x) / 256) = k + (x >> 8),
//   R = C + E + ((42 C + 153 E) >> 8), G = C - E + ((42 C - 100 D + 48 E) >> 8),
//   B = C + 2 D + ((42 C + 4 D) >> 8)
// give exactly the results above. The vector paths convert 16 (SSSE3) or 32 (AVX2) pixels at
// a time this way; the 128-bit and 256-bit bodies are the same steps in their own registers.
#if defined(__x86_64__)
// One channel of 8 pixels: C + whole + ((42 C + part) >> 8).
__attribute__((target("ssse3"), always_inline)) inline __m128i PlanarChannel(__m128i c, __m128i c42, __m128i whole,
                                                                            __m128i part) {
  return _mm_add_epi16(_mm_add_epi16(c, whole), _mm_srai_epi16(_mm_add_epi16(c42, part), 8));
}

// Interleaves 16 pixels' blue, green and red bytes into 48 bytes at d.
__attribute__((target("ssse3"), always_inline)) inline void StoreBgr16(std::uint8_t* d, __m128i b8, __m128i g8,
                                                                      __m128i r8) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i packBgr = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i bgLo = _mm_unpacklo_epi8(b8, g8), bgHi = _mm_unpackhi_epi8(b8, g8);
  const __m128i rLo = _mm_unpacklo_epi8(r8, zero), rHi = _mm_unpackhi_epi8(r8, zero);
  const __m128i q0 = _mm_shuffle_epi8(_mm_unpacklo_epi16(bgLo, rLo), packBgr);  // 12 bytes each
  const __m128i q1 = _mm_shuffle_epi8(_mm_unpackhi_epi16(bgLo, rLo), packBgr);
  const __m128i q2 = _mm_shuffle_epi8(_mm_unpacklo_epi16(bgHi, rHi), packBgr);
  const __m128i q3 = _mm_shuffle_epi8(_mm_unpackhi_epi16(bgHi, rHi), packBgr);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
}

// Eight chroma samples as 16-bit lanes: planar bytes, or the U or V bytes of 8 NV12 pairs.
__attribute__((target("ssse3"), always_inline)) inline void LoadChroma8(const std::uint8_t* us, const std::uint8_t* vs,
                                                                       bool interleavedChroma, int x, __m128i& u,
                                                                       __m128i& v) {
  if (interleavedChroma) {
    const __m128i uv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(us + x));
    u = _mm_and_si128(uv, _mm_set1_epi16(0xFF));
    v = _mm_srli_epi16(uv, 8);
  } else {
    const __m128i zero = _mm_setzero_si128();
    u = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(us + x / 2)), zero);
    v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(vs + x / 2)), zero);
  }
}

// One channel of 16 pixels in 256-bit lanes, as PlanarChannel.
__attribute__((target("avx2"), always_inline)) inline __m256i PlanarChannel256(__m256i c, __m256i c42, __m256i whole,
                                                                              __m256i part) {
  return _mm256_add_epi16(_mm256_add_epi16(c, whole), _mm256_srai_epi16(_mm256_add_epi16(c42, part), 8));
}

// One channel of 32 pixels as bytes in order, from the chroma parts of their 16 pairs.
__attribute__((target("avx2"), always_inline)) inline __m256i PlanarChannelBytes256(__m256i cLo, __m256i c42Lo, __m256i cHi,
                                                                                   __m256i c42Hi, __m256i whole,
                                                                                   __m256i part) {
  return _mm256_packus_epi16(
      PlanarChannel256(cLo, c42Lo, _mm256_unpacklo_epi16(whole, whole), _mm256_unpacklo_epi16(part, part)),
      PlanarChannel256(cHi, c42Hi, _mm256_unpackhi_epi16(whole, whole), _mm256_unpackhi_epi16(part, part)));
}

// 32 pixels from x: the 16-bit lanes hold pixels 0-7 and 16-23 ("low") or 8-15 and 24-31
// ("high"), as the in-lane unpacks give them, so that packing gives the bytes in order.
__attribute__((target("avx2"), always_inline)) inline void ConvertPlanar32Avx2(std::uint8_t* d, const std::uint8_t* ys,
                                                                             const std::uint8_t* us, const std::uint8_t* vs,
                                                                             bool interleavedChroma, int x) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i k16 = _mm256_set1_epi16(16), k128 = _mm256_set1_epi16(128);
  const __m256i k42 = _mm256_set1_epi16(42), k153 = _mm256_set1_epi16(153);
  const __m256i kMinus100 = _mm256_set1_epi16(-100), k48 = _mm256_set1_epi16(48);
  __m256i u, v;  // 16 chroma samples each
  if (interleavedChroma) {
    const __m256i uv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(us + x));
    u = _mm256_and_si256(uv, _mm256_set1_epi16(0xFF));
    v = _mm256_srli_epi16(uv, 8);
  } else {
    u = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(us + x / 2)));
    v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vs + x / 2)));
  }
  const __m256i dc = _mm256_sub_epi16(u, k128), ec = _mm256_sub_epi16(v, k128);
  const __m256i bWhole = _mm256_slli_epi16(dc, 1), bPart = _mm256_slli_epi16(dc, 2);
  const __m256i gWhole = _mm256_sub_epi16(zero, ec);
  const __m256i gPart = _mm256_add_epi16(_mm256_mullo_epi16(dc, kMinus100), _mm256_mullo_epi16(ec, k48));
  const __m256i rWhole = ec, rPart = _mm256_mullo_epi16(ec, k153);
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys + x));
  const __m256i cLo = _mm256_sub_epi16(_mm256_unpacklo_epi8(y, zero), k16);
  const __m256i cHi = _mm256_sub_epi16(_mm256_unpackhi_epi8(y, zero), k16);
  const __m256i c42Lo = _mm256_mullo_epi16(cLo, k42), c42Hi = _mm256_mullo_epi16(cHi, k42);
  const __m256i b8 = PlanarChannelBytes256(cLo, c42Lo, cHi, c42Hi, bWhole, bPart);
  const __m256i g8 = PlanarChannelBytes256(cLo, c42Lo, cHi, c42Hi, gWhole, gPart);
  const __m256i r8 = PlanarChannelBytes256(cLo, c42Lo, cHi, c42Hi, rWhole, rPart);
  StoreBgr32Avx2(d, b8, g8, r8);
}

__attribute__((target("ssse3"))) int ConvertPlanarRowSsse3(std::uint8_t* d, const std::uint8_t* ys,
                                                            const std::uint8_t* us, const std::uint8_t* vs,
                                                            bool interleavedChroma, int width) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k16 = _mm_set1_epi16(16), k128 = _mm_set1_epi16(128);
  const __m128i k42 = _mm_set1_epi16(42), k153 = _mm_set1_epi16(153);
  const __m128i kMinus100 = _mm_set1_epi16(-100), k48 = _mm_set1_epi16(48);
  int x = 0;
  for (; x + 16 <= width; x += 16, d += 48) {
    __m128i u, v;
    LoadChroma8(us, vs, interleavedChroma, x, u, v);
    // the chroma parts once per pair of pixels: 2 D and 4 D; -E and -100 D + 48 E; E and 153 E
    const __m128i dc = _mm_sub_epi16(u, k128), ec = _mm_sub_epi16(v, k128);
    const __m128i bWhole = _mm_slli_epi16(dc, 1), bPart = _mm_slli_epi16(dc, 2);
    const __m128i gWhole = _mm_sub_epi16(zero, ec);
    const __m128i gPart = _mm_add_epi16(_mm_mullo_epi16(dc, kMinus100), _mm_mullo_epi16(ec, k48));
    const __m128i rWhole = ec, rPart = _mm_mullo_epi16(ec, k153);
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ys + x));
    const __m128i cLo = _mm_sub_epi16(_mm_unpacklo_epi8(y, zero), k16);
    const __m128i cHi = _mm_sub_epi16(_mm_unpackhi_epi8(y, zero), k16);
    const __m128i c42Lo = _mm_mullo_epi16(cLo, k42), c42Hi = _mm_mullo_epi16(cHi, k42);
    const __m128i b8 = _mm_packus_epi16(PlanarChannel(cLo, c42Lo, _mm_unpacklo_epi16(bWhole, bWhole), _mm_unpacklo_epi16(bPart, bPart)),
                                        PlanarChannel(cHi, c42Hi, _mm_unpackhi_epi16(bWhole, bWhole), _mm_unpackhi_epi16(bPart, bPart)));
    const __m128i g8 = _mm_packus_epi16(PlanarChannel(cLo, c42Lo, _mm_unpacklo_epi16(gWhole, gWhole), _mm_unpacklo_epi16(gPart, gPart)),
                                        PlanarChannel(cHi, c42Hi, _mm_unpackhi_epi16(gWhole, gWhole), _mm_unpackhi_epi16(gPart, gPart)));
    const __m128i r8 = _mm_packus_epi16(PlanarChannel(cLo, c42Lo, _mm_unpacklo_epi16(rWhole, rWhole), _mm_unpacklo_epi16(rPart, rPart)),
                                        PlanarChannel(cHi, c42Hi, _mm_unpackhi_epi16(rWhole, rWhole), _mm_unpackhi_epi16(rPart, rPart)));
    StoreBgr16(d, b8, g8, r8);
  }
  return x;
}

// 32 pixels at a time, the rest (16 or more) through the 16-pixel path.
__attribute__((target("avx2"))) int ConvertPlanarRowAvx2(std::uint8_t* d, const std::uint8_t* ys,
                                                          const std::uint8_t* us, const std::uint8_t* vs,
                                                          bool interleavedChroma, int width) {
  int x = 0;
  for (; x + 32 <= width; x += 32, d += 96) ConvertPlanar32Avx2(d, ys, us, vs, interleavedChroma, x);
  return x + ConvertPlanarRowSsse3(d, ys + x, us + (interleavedChroma ? x : x / 2), vs + x / 2, interleavedChroma,
                                   width - x);
}


#endif

// The row converter of a vector path; null: the plain loop does the whole row.
using TPlanarRow = int (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, bool, int);

TPlanarRow RowOf(TPlanarVectorPath path) {
#if defined(__x86_64__)
  switch (path) {
    case TPlanarVectorPath::Avx2: return ConvertPlanarRowAvx2;
    case TPlanarVectorPath::Ssse3: return ConvertPlanarRowSsse3;
    case TPlanarVectorPath::Plain: return nullptr;
  }
#endif
  (void)path;
  return nullptr;
}

std::atomic<TPlanarRow>& VectorPlanarRow() {
  static std::atomic<TPlanarRow> row{RowOf(WidestPlanarVectorPath())};
  return row;
}

// chromaStep: bytes between the chroma samples of neighbouring pixel pairs (1 planar, 2 NV12);
// chromaStride: bytes between chroma rows.
void ConvertPlanar(std::uint8_t* dst, const std::uint8_t* yPlane, const std::uint8_t* uPlane,
                   const std::uint8_t* vPlane, int chromaStep, int chromaStride, int width, int height) {
  const std::size_t dstStride = std::size_t(width) * 3;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* ys = yPlane + std::size_t(width) * y;
    const std::uint8_t* us = uPlane + std::size_t(chromaStride) * (y / 2);
    const std::uint8_t* vs = vPlane + std::size_t(chromaStride) * (y / 2);
    std::uint8_t* d = dst + dstStride * (height - 1 - y);
    int x = 0;
#if defined(__x86_64__)
    if (const TPlanarRow row = VectorPlanarRow().load(std::memory_order_relaxed))
      x = row(d, ys, us, vs, chromaStep == 2, width);
#endif
    for (; x + 1 < width; x += 2) {
      const int cd = us[(x / 2) * chromaStep] - 128, ce = vs[(x / 2) * chromaStep] - 128;
      StorePlanar(ys[x] - 16, cd, ce, d + 3 * x);
      StorePlanar(ys[x + 1] - 16, cd, ce, d + 3 * x + 3);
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

bool PlanarVectorPathRuns(TPlanarVectorPath path) {
  switch (path) {
    case TPlanarVectorPath::Plain: return true;
#if defined(__x86_64__)
    case TPlanarVectorPath::Ssse3: return __builtin_cpu_init(), __builtin_cpu_supports("ssse3");
    case TPlanarVectorPath::Avx2: return __builtin_cpu_init(), __builtin_cpu_supports("avx2");
#else
    default: return false;
#endif
  }
  return false;
}

TPlanarVectorPath WidestPlanarVectorPath() {
  for (auto path : {TPlanarVectorPath::Avx2, TPlanarVectorPath::Ssse3})
    if (PlanarVectorPathRuns(path)) return path;
  return TPlanarVectorPath::Plain;
}

bool UsePlanarVectorPath(TPlanarVectorPath path) {
  if (!PlanarVectorPathRuns(path)) return false;
  VectorPlanarRow().store(RowOf(path), std::memory_order_relaxed);
  return true;
}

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
