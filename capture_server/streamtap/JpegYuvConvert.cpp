// The chroma terms are worked out once per chroma sample and added to each Y of the pair; the
// AVX2 path does 32 pixels a step with the same integer arithmetic as the plain loop.
#include "capture_server/streamtap/JpegYuvConvert.h"
#include "capture_server/BgrInterleave.h"

#include <cstddef>

namespace {

constexpr int BlueU = 29032, GreenU = -5638, GreenV = -11700, RedV = 22970;
constexpr int Half = 1 << 13;
constexpr int Shift = 14;

inline std::uint8_t Clamp255(int value) {
  return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

void ConvertRowPlain(std::uint8_t* d, const std::uint8_t* ys, const std::uint8_t* us, const std::uint8_t* vs, int from,
                     int width) {
  for (int x = from; x < width; ++x) {
    const int u = us[x / 2] - 128, v = vs[x / 2] - 128, y = ys[x];
    d[3 * x] = Clamp255(y + ((BlueU * u + Half) >> Shift));
    d[3 * x + 1] = Clamp255(y + ((GreenU * u + GreenV * v + Half) >> Shift));
    d[3 * x + 2] = Clamp255(y + ((RedV * v + Half) >> Shift));
  }
}

#if defined(__x86_64__)
// The rows are read from the bottom up, against the direction the processor's own prefetch
// guesses: the source rows a few rows ahead are asked for by hand.
constexpr int PrefetchRows = 2;

inline void Prefetch(const std::uint8_t* row, int bytes) {
  for (int x = 0; x < bytes; x += 64) _mm_prefetch(reinterpret_cast<const char*>(row + x), _MM_HINT_T0);
}

// One channel's term for 16 chroma samples, from the (D, E) pairs of samples 0-3, 8-11 (lo) and
// 4-7, 12-15 (hi) as the in-lane unpacks give them; the pack puts them back in order.
__attribute__((target("avx2"), always_inline)) inline __m256i ChromaTerm(__m256i deLo, __m256i deHi, __m256i coefficients) {
  const __m256i half = _mm256_set1_epi32(Half);
  const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(deLo, coefficients), half), Shift);
  const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(deHi, coefficients), half), Shift);
  return _mm256_packs_epi32(lo, hi);
}

// 32 bytes of one channel in pixel order: Y plus the term of each pixel's chroma sample. The
// in-lane unpacks give pixels 0-7 and 16-23 (lo), 8-15 and 24-31 (hi) for Y and the terms alike.
__attribute__((target("avx2"), always_inline)) inline __m256i Channel(__m256i y_lo, __m256i y_hi, __m256i term) {
  return _mm256_packus_epi16(_mm256_add_epi16(y_lo, _mm256_unpacklo_epi16(term, term)),
                             _mm256_add_epi16(y_hi, _mm256_unpackhi_epi16(term, term)));
}

__attribute__((target("avx2"))) int ConvertRowAvx2(std::uint8_t* d, const std::uint8_t* ys, const std::uint8_t* us,
                                                   const std::uint8_t* vs, int width) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i k128 = _mm256_set1_epi16(128);
  const __m256i blue = _mm256_set1_epi32(BlueU & 0xFFFF);  // (D, E) pairs: (29032, 0)
  const __m256i green = _mm256_set1_epi32((GreenU & 0xFFFF) | (GreenV << 16));
  const __m256i red = _mm256_set1_epi32(RedV << 16);
  int x = 0;
  for (; x + 32 <= width; x += 32, d += 96) {
    const __m256i u = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(us + x / 2))), k128);
    const __m256i v = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vs + x / 2))), k128);
    const __m256i deLo = _mm256_unpacklo_epi16(u, v), deHi = _mm256_unpackhi_epi16(u, v);
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys + x));
    const __m256i yLo = _mm256_unpacklo_epi8(y, zero), yHi = _mm256_unpackhi_epi8(y, zero);
    const __m256i b8 = Channel(yLo, yHi, ChromaTerm(deLo, deHi, blue));
    const __m256i g8 = Channel(yLo, yHi, ChromaTerm(deLo, deHi, green));
    const __m256i r8 = Channel(yLo, yHi, ChromaTerm(deLo, deHi, red));
    StoreBgr32Avx2(d, b8, g8, r8);
  }
  return x;
}
#endif

}  // namespace

bool JpegYuvVectorsRun() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

void ConvertJpegYuvToBgr(const TYuvPlanes& src, TJpegYuvLayout layout, int width, int height, int firstRow, int rows,
                         std::uint8_t* dst, bool vectors) {
  const bool avx2 = vectors && JpegYuvVectorsRun();
  const std::size_t dstStride = std::size_t(width) * 3;
  for (int out = 0; out < rows; ++out) {
    const int row = height - 1 - (firstRow + out);
    const int chromaRow = layout == TJpegYuvLayout::Yuv420 ? row / 2 : row;
    const std::uint8_t* ys = src.Y + std::ptrdiff_t(src.YStride) * row;
    const std::uint8_t* us = src.U + std::ptrdiff_t(src.UStride) * chromaRow;
    const std::uint8_t* vs = src.V + std::ptrdiff_t(src.VStride) * chromaRow;
    std::uint8_t* d = dst + dstStride * out;
    int done = 0;
#if defined(__x86_64__)
    if (row >= PrefetchRows) Prefetch(ys - std::ptrdiff_t(src.YStride) * PrefetchRows, width);
    if (row >= 2 * PrefetchRows && (layout == TJpegYuvLayout::Yuv422 || row % 2 == 0)) {
      const int ahead = layout == TJpegYuvLayout::Yuv420 ? 1 : PrefetchRows;
      Prefetch(us - std::ptrdiff_t(src.UStride) * ahead, (width + 1) / 2);
      Prefetch(vs - std::ptrdiff_t(src.VStride) * ahead, (width + 1) / 2);
    }
    if (avx2) done = ConvertRowAvx2(d, ys, us, vs, width);
#endif
    ConvertRowPlain(d, ys, us, vs, done, width);
  }
}
