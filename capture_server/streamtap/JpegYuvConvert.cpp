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

// The green term for 16 chroma samples, from the (D, E) pairs of samples 0-3, 8-11 (lo) and
// 4-7, 12-15 (hi) as the in-lane unpacks give them; the pack puts them back in order.
__attribute__((target("avx2"), always_inline)) inline __m256i GreenTerm(__m256i d, __m256i e) {
  const __m256i coefficients = _mm256_set1_epi32((GreenU & 0xFFFF) | (GreenV << 16));
  const __m256i half = _mm256_set1_epi32(Half);
  const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(d, e), coefficients);
  const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(d, e), coefficients);
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, half), Shift),
                            _mm256_srai_epi32(_mm256_add_epi32(hi, half), Shift));
}

// Blue and red have one coefficient each: (c D + 8192) >> 14 is exactly the rounded high half
// of 2D x c, which one multiply gives.
__attribute__((target("avx2"), always_inline)) inline __m256i SingleTerm(__m256i doubled, int coefficient) {
  return _mm256_mulhrs_epi16(doubled, _mm256_set1_epi16(static_cast<short>(coefficient)));
}

// A channel's terms for 32 pixels, each chroma sample's term twice, in the order the in-lane
// unpacks of Y give: pixels 0-7 and 16-23 (Lo), 8-15 and 24-31 (Hi).
struct TPixelTerms {
  __m256i Lo, Hi;
};

__attribute__((target("avx2"), always_inline)) inline TPixelTerms PerPixel(__m256i term) {
  return {_mm256_unpacklo_epi16(term, term), _mm256_unpackhi_epi16(term, term)};
}

__attribute__((target("avx2"), always_inline)) inline __m256i Channel(__m256i yLo, __m256i yHi, TPixelTerms term) {
  return _mm256_packus_epi16(_mm256_add_epi16(yLo, term.Lo), _mm256_add_epi16(yHi, term.Hi));
}

__attribute__((target("avx2"), always_inline)) inline void ConvertStepAvx2(std::uint8_t* d, const std::uint8_t* ys,
                                                                          TPixelTerms b, TPixelTerms g, TPixelTerms r) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys));
  const __m256i yLo = _mm256_unpacklo_epi8(y, zero), yHi = _mm256_unpackhi_epi8(y, zero);
  StoreBgr32Avx2(d, Channel(yLo, yHi, b), Channel(yLo, yHi, g), Channel(yLo, yHi, r));
}

// The source rows a later call reads, asked for a piece at a time as this one goes along (null:
// none); a whole row at once would stall on the processor's few outstanding misses.
struct TRowsAhead {
  const std::uint8_t* Y[2] = {nullptr, nullptr};
  const std::uint8_t* U = nullptr;
  const std::uint8_t* V = nullptr;
};

__attribute__((always_inline)) inline void PrefetchAt(const std::uint8_t* row, int offset) {
  if (row) _mm_prefetch(reinterpret_cast<const char*>(row + offset), _MM_HINT_T0);
}

// One row (ys1 null) or two rows sharing one chroma row: the terms are worked out once for both.
__attribute__((target("avx2"))) int ConvertRowsAvx2(std::uint8_t* d0, const std::uint8_t* ys0, std::uint8_t* d1,
                                                    const std::uint8_t* ys1, const std::uint8_t* us,
                                                    const std::uint8_t* vs, int width, const TRowsAhead& ahead) {
  const __m256i k128 = _mm256_set1_epi16(128);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    if (x % 64 == 0) {
      PrefetchAt(ahead.Y[0], x);
      PrefetchAt(ahead.Y[1], x);
      if (x % 128 == 0) {
        PrefetchAt(ahead.U, x / 2);
        PrefetchAt(ahead.V, x / 2);
      }
    }
    const __m256i u = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(us + x / 2))), k128);
    const __m256i v = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vs + x / 2))), k128);
    const TPixelTerms b = PerPixel(SingleTerm(_mm256_add_epi16(u, u), BlueU));
    const TPixelTerms g = PerPixel(GreenTerm(u, v));
    const TPixelTerms r = PerPixel(SingleTerm(_mm256_add_epi16(v, v), RedV));
    ConvertStepAvx2(d0 + 3 * x, ys0 + x, b, g, r);
    if (ys1) ConvertStepAvx2(d1 + 3 * x, ys1 + x, b, g, r);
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
  auto chromaRowOf = [layout](int row) { return layout == TJpegYuvLayout::Yuv420 ? row / 2 : row; };
  for (int out = 0; out < rows;) {
    const int row = height - 1 - (firstRow + out);
    const int chromaRow = chromaRowOf(row);
    // the next row out (the source row above) shares this chroma row: the pair goes together
    const bool pair = out + 1 < rows && row >= 1 && chromaRowOf(row - 1) == chromaRow;
    const std::uint8_t* ys = src.Y + std::ptrdiff_t(src.YStride) * row;
    const std::uint8_t* us = src.U + std::ptrdiff_t(src.UStride) * chromaRow;
    const std::uint8_t* vs = src.V + std::ptrdiff_t(src.VStride) * chromaRow;
    std::uint8_t* d = dst + dstStride * out;
    const std::uint8_t* ysNext = pair ? ys - src.YStride : nullptr;
    int done = 0;
#if defined(__x86_64__)
    TRowsAhead ahead;
    for (int k = 0; k < (pair ? 2 : 1); ++k)
      if (row - k >= PrefetchRows) ahead.Y[k] = ys - std::ptrdiff_t(src.YStride) * (k + PrefetchRows);
    const int chromaAhead = row >= PrefetchRows ? chromaRow - chromaRowOf(row - PrefetchRows) : 0;
    if (chromaAhead > 0) {
      ahead.U = us - std::ptrdiff_t(src.UStride) * chromaAhead;
      ahead.V = vs - std::ptrdiff_t(src.VStride) * chromaAhead;
    }
    if (avx2) done = ConvertRowsAvx2(d, ys, d + dstStride, ysNext, us, vs, width, ahead);
#endif
    ConvertRowPlain(d, ys, us, vs, done, width);
    if (pair) ConvertRowPlain(d + dstStride, ysNext, us, vs, done, width);
    out += pair ? 2 : 1;
  }
}
