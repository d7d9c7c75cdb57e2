#include "imaging/Canny.h"

// Fixed choices of this detector:
// - kernel 2 * ceil(2.5 sigma) + 1 taps in single precision, renormalised where the border cuts it;
// - the smoothed image is scaled by 90 and rounded into int16 (0..22950);
// - dX covers columns 1 .. 4 * ((cols - 2) / 4) and dY columns 2 .. min(cols - 3, 4 * (cols / 4) - 1),
//   rows 1 .. rows - 2 (the groups of four of a vectorised original); both are 0 elsewhere;
// - non-maximum suppression on rows and columns 1 .. n - 3, everything else 0;
// - thresholds: high = magnitude below which the fraction thigh of the candidates lies
//   (32768-bin histogram, bin 0 left out), low = high x tlow;
// - output 0 for an edge, 255 for the rest; the image border is never an edge.
// All arithmetic keeps the precision given above; the build switches off FMA contraction, so the
// AVX2 variants of the hot loops (picked at run time) give the same bytes as the SSE2 ones.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <vector>

// The vector helpers are inlined into their callers, so no vector crosses a call between the
// AVX2 and the baseline code.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pixwork {

namespace {

constexpr uint8_t NoEdge = 255;
constexpr uint8_t PossibleEdge = 128;
constexpr uint8_t Edge = 0;
constexpr uint8_t WeakCandidate = 129;   // a candidate at or below the low threshold
constexpr int HistogramBins = 32768;

struct CannyBuffers {
    int64_t pixels = 0;
    std::vector<int16_t> smoothed, dx, dy, magnitude;
    std::vector<uint8_t> nms;
    std::vector<float> ring, rowIn, dot;   // smoothing: rows of the window and one row's sums
    std::vector<const float*> tapRows;      // smoothing: the window's rows inside the image
    std::vector<float> tapWeights;
    std::vector<int> histogram = std::vector<int>(4 * HistogramBins);
    std::vector<int> queue;   // hysteresis: edge pixels, each once, whose neighbours get followed

    void Reserve(int64_t n)
    {
        if (n <= pixels)
            return;
        smoothed.assign(n, 0);
        dx.assign(n, 0);
        dy.assign(n, 0);
        magnitude.assign(n, 0);
        nms.assign(n, 0);
        queue.assign(n + 8, 0);
        pixels = n;
    }
};

CannyBuffers& Buffers()
{
    static CannyBuffers buffers;
    return buffers;
}

std::vector<float> GaussianKernel(float sigma)
{
    const int size = CannyWindowSize(sigma);
    const int centre = size / 2;
    std::vector<float> kernel(size);
    float sum = 0.0f;
    for (int i = 0; i < size; ++i) {
        const double x = i - centre, s = sigma;
        kernel[i] = static_cast<float>(std::pow(2.71828, -0.5 * x * x / (s * s)) / (s * 2.5066283));
        sum += kernel[i];
    }
    const float inverse = 1.0f / sum;
    for (float& w : kernel)
        w *= inverse;
    return kernel;
}

typedef float Floats8 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Floats8 Load8(const float* p)
{
    Floats8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// 8 x Blocks columns of a row, the blocks' sums side by side so that they do not wait on each other.
template <int Blocks>
[[gnu::always_inline]] inline void SmoothColumns(const float* in, const float* w, int centre, float fullSum,
                                                 float* out)
{
    Floats8 sum[Blocks];
    for (int b = 0; b < Blocks; ++b)
        sum[b] = Floats8{} + 0.0f;
    for (int k = -centre; k <= centre; ++k) {
        const float wk = w[k];
        for (int b = 0; b < Blocks; ++b)
            sum[b] += wk * Load8(in + 8 * b + k);
    }
    for (int b = 0; b < Blocks; ++b) {
        sum[b] /= fullSum;
        std::memcpy(out + 8 * b, &sum[b], sizeof sum[b]);
    }
}

// dot = 0 + w0 x row0, then + w1 x row1 and so on, for 8 x Blocks columns.
template <int Blocks>
[[gnu::always_inline]] inline void SumRows(const float* const* taps, const float* weights, int count, int x,
                                           float* dot)
{
    Floats8 sum[Blocks];
    for (int b = 0; b < Blocks; ++b)
        sum[b] = 0.0f + weights[0] * Load8(taps[0] + x + 8 * b);
    for (int t = 1; t < count; ++t) {
        const float wt = weights[t];
        for (int b = 0; b < Blocks; ++b)
            sum[b] += wt * Load8(taps[t] + x + 8 * b);
    }
    for (int b = 0; b < Blocks; ++b)
        std::memcpy(dot + x + 8 * b, &sum[b], sizeof sum[b]);
}

// One row smoothed horizontally: the window is cut at the row ends and its remaining weights
// renormalise; taps are added in order, also in the vectorised interior (eight pixels summed in
// registers, each lane in the same order as one pixel alone).
[[gnu::always_inline]] inline void SmoothRow(const uint8_t* row, int cols, const std::vector<float>& kernel,
                                             float fullSum, float* in, float* out)
{
    const int centre = static_cast<int>(kernel.size()) / 2;
    const float* w = kernel.data() + centre;
    for (int x = 0; x < cols; ++x)
        in[x] = static_cast<float>(row[x]);
    const int x0 = std::min(centre, cols), x1 = std::max(x0, cols - centre);
    int x = x0;
    for (; x + 32 <= x1; x += 32)
        SmoothColumns<4>(in + x, w, centre, fullSum, out + x);
    for (; x + 8 <= x1; x += 8)
        SmoothColumns<1>(in + x, w, centre, fullSum, out + x);
    for (; x < x1; ++x) {
        float sum = 0.0f;
        for (int k = -centre; k <= centre; ++k)
            sum += w[k] * in[x + k];
        out[x] = sum / fullSum;
    }
    auto cut = [&](int from, int to) {
        for (int x = from; x < to; ++x) {
            float d = 0.0f, s = 0.0f;
            for (int k = -centre; k <= centre; ++k) {
                if (x + k < 0 || x + k >= cols)
                    continue;
                d += w[k] * in[x + k];
                s += w[k];
            }
            out[x] = d / s;
        }
    };
    cut(0, x0);
    cut(x1, cols);
}

// Separable smoothing into S = trunc(dot x 90 / sum + 0.5). Horizontally smoothed rows live in a
// ring of window-size rows, so the float image never leaves the cache.
[[gnu::target_clones("avx2", "default")]] void Smooth(const uint8_t* pixels, int rows, int cols,
                                                     const std::vector<float>& kernel, CannyBuffers& b, int16_t* out)
{
    const int size = static_cast<int>(kernel.size()), centre = size / 2;
    float fullSum = 0.0f;
    for (float w : kernel)
        fullSum += w;
    // A window taller than the image never holds more rows than the image has.
    const int ringRows = std::min(size, rows);
    b.ring.resize(static_cast<size_t>(ringRows) * cols);
    b.rowIn.resize(cols);
    b.dot.resize(cols);
    std::vector<const float*>& taps = b.tapRows;
    std::vector<float>& tapWeights = b.tapWeights;
    int nextRow = 0;   // next source row to smooth horizontally
    float* dot = b.dot.data();
    for (int y = 0; y < rows; ++y) {
        for (; nextRow < rows && nextRow <= y + centre; ++nextRow)
            SmoothRow(pixels + static_cast<int64_t>(nextRow) * cols, cols, kernel, fullSum, b.rowIn.data(),
                      b.ring.data() + static_cast<size_t>(nextRow % ringRows) * cols);
        float s = 0.0f;
        taps.clear();
        tapWeights.clear();
        for (int k = -centre; k <= centre; ++k) {
            if (y + k < 0 || y + k >= rows)
                continue;
            const float w = kernel[centre + k];
            taps.push_back(b.ring.data() + static_cast<size_t>((y + k) % ringRows) * cols);
            tapWeights.push_back(w);
            s += w;
        }
        const int count = static_cast<int>(taps.size());
        int x = 0;
        for (; x + 32 <= cols; x += 32)
            SumRows<4>(taps.data(), tapWeights.data(), count, x, dot);
        for (; x + 8 <= cols; x += 8)
            SumRows<1>(taps.data(), tapWeights.data(), count, x, dot);
        for (; x < cols; ++x) {
            float sum = 0.0f + tapWeights[0] * taps[0][x];
            for (int t = 1; t < count; ++t)
                sum += tapWeights[t] * taps[t][x];
            dot[x] = sum;
        }
        // trunc(dot x 90 / sum + 0.5) with the quotient taken as a product with 1 / sum. The two
        // quotients differ by a few units in the last place (around 1e-11 here, as S < 32768), so
        // they truncate alike unless q + 0.5 falls within 1e-6 of an integer; a row with such a
        // pixel is done again with the division.
        int16_t* o = out + static_cast<int64_t>(y) * cols;
        const double sd = s, inverse = 1.0 / sd;
        int unsure = 0;
        for (int x = 0; x < cols; ++x) {
            const double t = static_cast<double>(dot[x]) * 90.0 * inverse + 0.5;
            const int r = static_cast<int>(t);
            const double fraction = t - r;
            unsure |= (fraction < 1e-6) | (fraction > 1 - 1e-6);
            o[x] = static_cast<int16_t>(r);
        }
        if (unsure)
            for (int x = 0; x < cols; ++x)
                o[x] = static_cast<int16_t>(static_cast<double>(dot[x]) * 90.0 / sd + 0.5);
    }
}

[[gnu::target_clones("avx2", "default")]] void Derivatives(const int16_t* s, int rows, int cols, int16_t* dx,
                                                          int16_t* dy, int16_t* mag)
{
    const int64_t n = static_cast<int64_t>(rows) * cols;
    const int dxEnd = 4 * ((cols - 2) / 4);                 // last column, inclusive
    const int dyEnd = std::min(cols - 3, 4 * (cols / 4) - 1);
    std::fill(dx, dx + cols, 0);
    std::fill(dy, dy + cols, 0);
    std::fill(dx + n - cols, dx + n, 0);
    std::fill(dy + n - cols, dy + n, 0);
    for (int y = 1; y <= rows - 2; ++y) {
        const int64_t r = static_cast<int64_t>(y) * cols;
        int16_t* ox = dx + r;
        int16_t* oy = dy + r;
        const int16_t* row = s + r;
        const int16_t* up = row - cols;
        const int16_t* down = row + cols;
        ox[0] = 0;
        for (int x = 1; x <= dxEnd; ++x)
            ox[x] = static_cast<int16_t>(row[x + 1] - row[x - 1]);
        for (int x = std::max(dxEnd + 1, 1); x < cols; ++x)
            ox[x] = 0;
        for (int x = 0; x < std::min(2, cols); ++x)
            oy[x] = 0;
        for (int x = 2; x <= dyEnd; ++x)
            oy[x] = static_cast<int16_t>(down[x] - up[x]);
        for (int x = std::max(dyEnd + 1, 2); x < cols; ++x)
            oy[x] = 0;
    }
    for (int64_t i = 0; i < n; ++i) {
        const int a = dx[i], c = dy[i];
        const int v = a * a + c * c;
        // A single-precision root is within one of the exact one here; correct it in integers.
        int r = static_cast<int>(std::sqrt(static_cast<float>(v)));
        r -= r * r > v;
        r += (r + 1) * (r + 1) <= v;
        mag[i] = static_cast<int16_t>(r);
    }
}

// Interpolated non-maximum suppression. Each of the eight gradient cases forms
// mag = A * xp + B * yp with integer differences A and B of neighbour magnitudes; the differences
// are picked by lane selects so that four pixels are done at once with the same float arithmetic
// as one (no fused operations, the build forbids contraction).
template <int Lanes>
struct LaneTypes;
template <>
struct LaneTypes<4> {
    typedef int16_t Short __attribute__((vector_size(8)));
    typedef int32_t Int __attribute__((vector_size(16)));
    typedef float Float __attribute__((vector_size(16)));
};
template <>
struct LaneTypes<8> {
    typedef int16_t Short __attribute__((vector_size(16)));
    typedef int32_t Int __attribute__((vector_size(32)));
    typedef float Float __attribute__((vector_size(32)));
};

template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Int LoadLanes(const int16_t* p)
{
    typename LaneTypes<Lanes>::Short v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, typename LaneTypes<Lanes>::Int);
}

// Sixteen pixels with the lane selects in int16 (magnitudes and their differences fit) and the
// float arithmetic in two halves of eight, lane for lane the same operations as the narrower lanes.
typedef int16_t Shorts16 __attribute__((vector_size(32)));
typedef int16_t Shorts8 __attribute__((vector_size(16)));
typedef int32_t Ints8 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Shorts16 Load16(const int16_t* p)
{
    Shorts16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <int Half>
[[gnu::always_inline]] inline Floats8 HalfToFloats(const Shorts16& v)
{
    const Shorts8 h = Half == 0 ? __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7)
                                : __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    return __builtin_convertvector(__builtin_convertvector(h, Ints8), Floats8);
}

// The differences A1, A2, B1, B2 of the pixels at x, picked by lane selects among their
// neighbours' magnitudes, with the pixels' own magnitude and gradient.
template <class V>
struct SuppressionTerms {
    V m, gx, gy, a1, a2, b1, b2;
};

template <class V, V (*Load)(const int16_t*)>
[[gnu::always_inline]] inline SuppressionTerms<V> TermsAt(const int16_t* M, const int16_t* Nr, const int16_t* Sr,
                                                          const int16_t* gxr, const int16_t* gyr, int x)
{
    const V m = Load(M + x), gx = Load(gxr + x), gy = Load(gyr + x);
    const V n = Load(Nr + x), s = Load(Sr + x);
    const V e = Load(M + x + 1), w = Load(M + x - 1);
    const V ne = Load(Nr + x + 1), nw = Load(Nr + x - 1);
    const V se = Load(Sr + x + 1), sw = Load(Sr + x - 1);
    const V right = gx >= 0, down = gy >= 0;
    const V ax = right ? gx : -gx, ay = down ? gy : -gy;
    // Mostly horizontal: the sides are W/E with a diagonal; else N/S. On a tie only a
    // gradient pointing up and left counts as vertical.
    const V horizontal = (ax > ay) | ((ax == ay) & (right | down));
    const V hSide1 = right ? w : e, hSide2 = right ? e : w;
    const V hDiag1 = right ? (down ? nw : sw) : (down ? ne : se);
    const V hDiag2 = right ? (down ? se : ne) : (down ? sw : nw);
    const V vSide1 = down ? n : s, vSide2 = down ? s : n;
    const V vDiag1 = down ? (right ? nw : ne) : (right ? sw : se);
    const V vDiag2 = down ? (right ? se : sw) : (right ? ne : nw);
    const V a1 = horizontal ? (right ? m - hSide1 : hSide1 - m) : (right ? vSide1 - vDiag1 : vDiag1 - vSide1);
    const V a2 = horizontal ? (right ? m - hSide2 : hSide2 - m) : (right ? vSide2 - vDiag2 : vDiag2 - vSide2);
    const V b1 = horizontal ? (down ? hDiag1 - hSide1 : hSide1 - hDiag1) : (down ? vSide1 - m : m - vSide1);
    const V b2 = horizontal ? (down ? hDiag2 - hSide2 : hSide2 - hDiag2) : (down ? vSide2 - m : m - vSide2);
    return {m, gx, gy, a1, a2, b1, b2};
}

template <int Half>
[[gnu::always_inline]] inline Ints8 HalfKeep(const SuppressionTerms<Shorts16>& t)
{
    const Floats8 fm = HalfToFloats<Half>(t.m == 0 ? Shorts16{} + 1 : t.m);
    const Floats8 xp = -HalfToFloats<Half>(t.gx) / fm;
    const Floats8 yp = HalfToFloats<Half>(t.gy) / fm;
    const Floats8 mag1 = HalfToFloats<Half>(t.a1) * xp + HalfToFloats<Half>(t.b1) * yp;
    const Floats8 mag2 = HalfToFloats<Half>(t.a2) * xp + HalfToFloats<Half>(t.b2) * yp;
    return (HalfToFloats<Half>(t.m) != 0.0f) & (mag1 <= 0.0f) & (mag2 < 0.0f);
}

[[gnu::always_inline]] inline void SuppressSixteen(const int16_t* M, const int16_t* Nr, const int16_t* Sr,
                                                   const int16_t* gxr, const int16_t* gyr, uint8_t* o, int x)
{
    const SuppressionTerms<Shorts16> t = TermsAt<Shorts16, Load16>(M, Nr, Sr, gxr, gyr, x);
    const Ints8 keepLow = HalfKeep<0>(t);
    const Ints8 keepHigh = HalfKeep<1>(t);
    for (int k = 0; k < 8; ++k) {
        o[x + k] = keepLow[k] ? PossibleEdge : NoEdge;
        o[x + 8 + k] = keepHigh[k] ? PossibleEdge : NoEdge;
    }
}

template <int Lanes, bool Sixteen = false>
[[gnu::always_inline]] inline void SuppressRows(const int16_t* mag, const int16_t* dx, const int16_t* dy, int rows,
                                                int cols, uint8_t* out)
{
    using Vi = typename LaneTypes<Lanes>::Int;
    using Vf = typename LaneTypes<Lanes>::Float;
    std::fill(out, out + static_cast<int64_t>(rows) * cols, 0);
    for (int y = 1; y <= rows - 3; ++y) {
        const int64_t r = static_cast<int64_t>(y) * cols;
        const int16_t* M = mag + r;
        const int16_t* Nr = M - cols;
        const int16_t* Sr = M + cols;
        const int16_t* gxr = dx + r;
        const int16_t* gyr = dy + r;
        uint8_t* o = out + r;
        int x = 1;
        if constexpr (Sixteen)
            for (; x + 16 <= cols - 2; x += 16) {
                uint64_t flat[4];
                std::memcpy(flat, M + x, sizeof flat);
                if ((flat[0] | flat[1] | flat[2] | flat[3]) == 0)
                    std::memset(o + x, NoEdge, 16);
                else
                    SuppressSixteen(M, Nr, Sr, gxr, gyr, o, x);
            }
        for (; x <= cols - 3; x += Lanes) {
            const int lanes = std::min(Lanes, cols - 2 - x);   // the row's last lanes may run past cols - 3
            uint64_t flat[Lanes / 4];
            std::memcpy(flat, M + x, sizeof flat);
            bool allFlat = true;
            for (uint64_t f : flat)
                allFlat = allFlat && f == 0;
            if (allFlat) {   // no gradient in these pixels: nothing to suppress
                std::memset(o + x, NoEdge, lanes);
                continue;
            }
            const SuppressionTerms<Vi> t = TermsAt<Vi, LoadLanes<Lanes>>(M, Nr, Sr, gxr, gyr, x);
            const Vf fm = __builtin_convertvector(t.m == 0 ? Vi{} + 1 : t.m, Vf);
            const Vf xp = -__builtin_convertvector(t.gx, Vf) / fm;
            const Vf yp = __builtin_convertvector(t.gy, Vf) / fm;
            const Vf mag1 = __builtin_convertvector(t.a1, Vf) * xp + __builtin_convertvector(t.b1, Vf) * yp;
            const Vf mag2 = __builtin_convertvector(t.a2, Vf) * xp + __builtin_convertvector(t.b2, Vf) * yp;
            const Vi keep = (t.m != 0) & (mag1 <= 0.0f) & (mag2 < 0.0f);
            for (int k = 0; k < lanes; ++k)
                o[x + k] = keep[k] ? PossibleEdge : NoEdge;
        }
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// Eight lanes where the processor has AVX2; the arithmetic per lane is the same IEEE single
// precision either way, so both give the same bytes.
[[gnu::target("avx2")]] void NonMaxSuppressionAvx2(const int16_t* mag, const int16_t* dx, const int16_t* dy,
                                                  int rows, int cols, uint8_t* out)
{
    SuppressRows<8, true>(mag, dx, dy, rows, cols, out);
}
#pragma GCC diagnostic pop

bool BaselineLanesOnly = false;

void NonMaxSuppression(const int16_t* mag, const int16_t* dx, const int16_t* dy, int rows, int cols, uint8_t* out)
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && !BaselineLanesOnly)
        NonMaxSuppressionAvx2(mag, dx, dy, rows, cols, out);
    else
        SuppressRows<4>(mag, dx, dy, rows, cols, out);
}

// Threshold counts come from the caller's fractions: absurd ones saturate instead of overflowing.
int SaturatedInt(double v)
{
    if (!(v > std::numeric_limits<int>::min()))
        return v != v ? 0 : std::numeric_limits<int>::min();
    return v >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(v);
}

// Suppression results are 0, 128 or 255: a candidate byte has its top bit set and bit 6 clear.
inline bool HasCandidate(uint64_t eightBytes)
{
    return (eightBytes & ~(eightBytes << 1) & 0x8080808080808080ull) != 0;
}

static_assert((PossibleEdge ^ 128) == Edge);

// Marks as edges the candidates reachable from the queued edge pixels. Without branches on the
// neighbours' values, which noise makes unpredictable; first in, first out, so the next pixel to
// follow never waits for the last push. Answers the queue's final length.
#define PIXWORK_NEIGHBOURS(c) {-(c) - 1, -(c), -(c) + 1, -1, 1, (c) - 1, (c), (c) + 1}
int64_t Follow(uint8_t* edges, int* queue, int64_t top, int64_t cols)
{
    const int64_t offsets[8] = PIXWORK_NEIGHBOURS(cols);
    for (int64_t head = 0; head < top; ++head) {
        const int64_t p = queue[head];
        for (int64_t d : offsets) {
            const uint8_t v = edges[p + d];
            const int follow = v == PossibleEdge;
            edges[p + d] = static_cast<uint8_t>(v ^ (follow << 7));
            queue[top] = static_cast<int>(p + d);
            top += follow;
        }
    }
    return top;
}

// For every set of neighbours to follow (a byte mask), their numbers in order.
struct NeighbourLists {
    alignas(32) int32_t list[256][8];
    NeighbourLists()
    {
        for (int mask = 0; mask < 256; ++mask) {
            int k = 0;
            for (int d = 0; d < 8; ++d)
                if (mask & (1 << d))
                    list[mask][k++] = d;
            for (; k < 8; ++k)
                list[mask][k] = 0;
        }
    }
};

// The same with the pushes of one pixel written as one store; the queue has room for 8 more.
[[gnu::target("avx2")]] int64_t FollowAvx2(uint8_t* edges, int* queue, int64_t top, int64_t cols)
{
    static const NeighbourLists lists;
    const int64_t offsets[8] = PIXWORK_NEIGHBOURS(cols);
    const int c = static_cast<int>(cols);
    const __m256i offsetLanes = _mm256_setr_epi32(-c - 1, -c, -c + 1, -1, 1, c - 1, c, c + 1);
    for (int64_t head = 0; head < top; ++head) {
        const int64_t p = queue[head];
        uint8_t* e = edges + p;
        unsigned mask = 0;
        for (int k = 0; k < 8; ++k) {
            const uint8_t v = e[offsets[k]];
            const unsigned follow = v == PossibleEdge;
            e[offsets[k]] = static_cast<uint8_t>(v ^ (follow << 7));
            mask |= follow << k;
        }
        const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(lists.list[mask]));
        const __m256i pushed =
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(p)), _mm256_permutevar8x32_epi32(offsetLanes, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(queue + top), pushed);
        top += __builtin_popcount(mask);
    }
    return top;
}
#undef PIXWORK_NEIGHBOURS

// Edge (a strong candidate), PossibleEdge (a candidate that may pass an edge on) or NoEdge.
[[gnu::target_clones("avx2", "default")]] void Classify(const int16_t* mag, const uint8_t* nms, int64_t n,
                                                      int high, int low, uint8_t* edges)
{
    for (int64_t k = 0; k < n; ++k) {
        const int m = mag[k];
        const int candidate = nms[k] == PossibleEdge;
        const int strong = candidate & (m >= high);
        const int passing = candidate & (m > low);
        edges[k] = static_cast<uint8_t>((NoEdge - (NoEdge - PossibleEdge) * passing) * (1 - strong));
    }
}

void Hysteresis(const int16_t* mag, const uint8_t* nms, int rows, int cols, float tlow, float thigh,
                CannyBuffers& buffers, uint8_t* edges)
{
    const int64_t n = static_cast<int64_t>(rows) * cols;
    // Suppression leaves its border rows and columns at 0, so candidates lie strictly inside and
    // their eight neighbours are always within the image.
    // Four interleaved histograms, so that runs of equal magnitudes do not wait on each other.
    std::vector<int>& hist = buffers.histogram;
    std::fill(hist.begin(), hist.end(), 0);
    int* h = hist.data();
    const int64_t whole = n & ~int64_t{7};   // pixels in whole groups of eight
    for (int64_t i = 0; i < whole; i += 8) {
        uint64_t group;
        std::memcpy(&group, nms + i, 8);
        if (!HasCandidate(group))
            continue;
        for (int j = 0; j < 8; ++j)
            h[(j & 3) * HistogramBins + mag[i + j]] += nms[i + j] == PossibleEdge;
    }
    for (int64_t k = whole; k < n; ++k)
        h[(k & 3) * HistogramBins + mag[k]] += nms[k] == PossibleEdge;
    for (int b = 0; b < HistogramBins; ++b)
        h[b] += h[HistogramBins + b] + h[2 * HistogramBins + b] + h[3 * HistogramBins + b];
    int numEdges = 0, maxMag = 0;
    for (int b = 1; b < HistogramBins; ++b) {
        numEdges += h[b];
        if (h[b] != 0)
            maxMag = b;
    }
    const int highCount = SaturatedInt(static_cast<float>(numEdges) * thigh + 0.5);
    int r = 1, below = h[1];
    while (r < maxMag - 1 && below < highCount) {
        ++r;
        below += h[r];
    }
    const int high = r;
    const int low = SaturatedInt(static_cast<float>(high) * tlow + 0.5);

    // Strong candidates become edges at once and seed the queue; candidates that may pass an
    // edge on stay 128; everything else is 255 for good. Each pixel enters the queue at most once.
    Classify(mag, nms, n, high, low, edges);
    int* queue = buffers.queue.data();
    int64_t top = 0;
    for (int64_t i = 0; i < whole; i += 8) {
        uint64_t group;
        std::memcpy(&group, edges + i, 8);
        if ((~group & 0x8080808080808080ull) == 0)   // only 128 and 255 here: no seed
            continue;
        for (int j = 0; j < 8; ++j) {
            queue[top] = static_cast<int>(i + j);
            top += edges[i + j] == Edge;
        }
    }
    for (int64_t k = whole; k < n; ++k) {
        queue[top] = static_cast<int>(k);
        top += edges[k] == Edge;
    }
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && !BaselineLanesOnly)
        FollowAvx2(edges, queue, top, cols);
    else
        Follow(edges, queue, top, cols);
    for (int64_t i = 0; i < n; ++i)
        edges[i] = edges[i] == Edge ? Edge : NoEdge;
}

}  // namespace

void CannyUseBaselineLanes(bool baselineOnly)
{
    BaselineLanesOnly = baselineOnly;
}

int CannyWindowSize(float sigma)
{
    return 2 * static_cast<int>(std::ceil(2.5 * static_cast<double>(sigma))) + 1;
}

void Canny(const uint8_t* pixels, int rows, int cols, float sigma, float tlow, float thigh, uint8_t* edges)
{
    const int64_t n = static_cast<int64_t>(rows) * cols;
    if (rows < 4 || cols < 6) {
        std::fill(edges, edges + std::max<int64_t>(n, 0), NoEdge);
        return;
    }
    CannyBuffers& b = Buffers();
    b.Reserve(n);
    const std::vector<float> kernel = GaussianKernel(sigma);
    Smooth(pixels, rows, cols, kernel, b, b.smoothed.data());
    Derivatives(b.smoothed.data(), rows, cols, b.dx.data(), b.dy.data(), b.magnitude.data());
    NonMaxSuppression(b.magnitude.data(), b.dx.data(), b.dy.data(), rows, cols, b.nms.data());
    Hysteresis(b.magnitude.data(), b.nms.data(), rows, cols, tlow, thigh, b, edges);
}

}  // namespace pixwork
