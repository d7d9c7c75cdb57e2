// The JPEG colour converter: the vector path against the plain loop, both against the
// real-valued full-range BT.601 formula, and the result beside swscale's, which StreamTap used
// before.
#include "capture_server/streamtap/JpegYuvConvert.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Planes with padding after every row, filled with every byte value and then random bytes.
struct TPicture {
  // Chroma planes are half the width, rounded up, and half the height only for 4:2:0: a 97 x 7
  // Yuv420 picture has 49 x 4 chroma, a 33 x 4 Yuv422 one 17 x 4. Every row is padded past its
  // width, so each stride differs from the width it holds.
  TPicture(TJpegYuvLayout layout, int width, int height) : Width(width), Height(height) {
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = layout == TJpegYuvLayout::Yuv420 ? (height + 1) / 2 : height;
    YStride = width + 40;
    CStride = chromaWidth + 24;
    // Seeded from the size alone, so each case gets the same bytes on every run.
    std::mt19937 random(width * 131 + height);
    // each plane walks through the byte values with its own odd step, so U and V differ
    auto fill = [&](std::vector<std::uint8_t>& plane, std::size_t size, unsigned step) {
      plane.resize(size);
      // With an odd step, i * step taken mod 256 reaches each byte value once over the first 256
      // bytes, where the plane is that large; later bytes are random.
      for (std::size_t i = 0; i < size; ++i) plane[i] = static_cast<std::uint8_t>(i < 256 ? i * step : random());
    };
    fill(Y, std::size_t(YStride) * height, 7);
    fill(U, std::size_t(CStride) * chromaHeight, 11);
    fill(V, std::size_t(CStride) * chromaHeight, 5);
  }
  // U and V share one stride, CStride.
  TYuvPlanes Planes() const { return {Y.data(), U.data(), V.data(), YStride, CStride, CStride}; }

  int Width, Height, YStride, CStride;
  std::vector<std::uint8_t> Y, U, V;
};

// Converts the whole picture, rows 0 to Height, into tightly packed BGR of 3 bytes a pixel;
// `vectors` picks the vector path or the plain loop.
std::vector<std::uint8_t> Convert(const TPicture& picture, TJpegYuvLayout layout, bool vectors) {
  std::vector<std::uint8_t> bgr(std::size_t(picture.Width) * picture.Height * 3);
  ConvertJpegYuvToBgr(picture.Planes(), layout, picture.Width, picture.Height, 0, picture.Height, bgr.data(), vectors);
  return bgr;
}

// Rounds half up, then clamps to a byte: 254.5 gives 255, 300.2 gives 255, -0.4 gives 0.
int Rounded(double value) {
  return static_cast<int>(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
}

struct TCase {
  TJpegYuvLayout Layout;
  int Width;
  int Height;
};

class JpegYuvConvertTest : public ::testing::TestWithParam<TCase> {};

TEST_P(JpegYuvConvertTest, BothPathsGiveTheFormulaBottomRowFirst) {
  const TCase c = GetParam();
  const TPicture picture(c.Layout, c.Width, c.Height);
  const auto plain = Convert(picture, c.Layout, false);
  const auto vectors = Convert(picture, c.Layout, true);
  ASSERT_EQ(plain, vectors) << "the vector path gives the plain loop's bytes";
  int off = 0;
  for (int row = 0; row < c.Height; ++row) {
    // In 4:2:0, rows 2r and 2r + 1 share chroma row r; in both layouts, pixels 2c and 2c + 1 share
    // chroma column c.
    const int chromaRow = c.Layout == TJpegYuvLayout::Yuv420 ? row / 2 : row;
    for (int x = 0; x < c.Width; ++x) {
      const double y = picture.Y[std::size_t(picture.YStride) * row + x];
      const double d = picture.U[std::size_t(picture.CStride) * chromaRow + x / 2] - 128.0;
      const double e = picture.V[std::size_t(picture.CStride) * chromaRow + x / 2] - 128.0;
      // Blue, green and red in that order, from full-range BT.601 with U and V centred on 128.
      const int expected[3] = {Rounded(y + 1.772 * d), Rounded(y - 0.344136 * d - 0.714136 * e), Rounded(y + 1.402 * e)};
      // Output is bottom row first: picture row r is read at output row Height - 1 - r.
      const std::uint8_t* got = &plain[(std::size_t(c.Height - 1 - row) * c.Width + x) * 3];
      for (int k = 0; k < 3; ++k) {
        ASSERT_LE(std::abs(got[k] - expected[k]), 1) << "row " << row << " x " << x << " channel " << k;
        off += got[k] != expected[k];
      }
    }
  }
  // At most one byte in fifty may differ by one: for 97 x 7 that is 2037 bytes, so 40 at most.
  EXPECT_LE(off, c.Width * c.Height * 3 / 50) << "off by one only where the fixed point rounds the other way";
}

TEST_P(JpegYuvConvertTest, PiecesOfRowsJoinIntoTheWholePicture) {
  const TCase c = GetParam();
  const TPicture picture(c.Layout, c.Width, c.Height);
  const auto whole = Convert(picture, c.Layout, true);
  const std::size_t rowBytes = std::size_t(c.Width) * 3;
  // odd pieces split the rows that share a chroma row; each piece is written and nothing after it
  constexpr std::size_t Guard = 64;
  // Pieces of 1, 2 and 3 rows; each piece's bytes are appended in order and must equal the whole
  // picture's.
  for (const int piece : {1, 2, 3}) {
    std::vector<std::uint8_t> joined;
    for (int row = 0; row < c.Height; row += piece) {
      const int rows = std::min(piece, c.Height - row);
      // Each piece's buffer ends in Guard bytes of 0xA5, which must still be there after the
      // conversion.
      std::vector<std::uint8_t> out(rowBytes * rows + Guard, 0xA5);
      ConvertJpegYuvToBgr(picture.Planes(), c.Layout, c.Width, c.Height, row, rows, out.data());
      // Nothing may be written past the piece's own rows.
      ASSERT_EQ(std::count(out.end() - Guard, out.end(), 0xA5), static_cast<long>(Guard)) << "row " << row;
      joined.insert(joined.end(), out.begin(), out.end() - Guard);
    }
    EXPECT_EQ(joined, whole) << "pieces of " << piece << " rows";
  }
}

// Widths around the 32-pixel vector step, odd sides, one row.
INSTANTIATE_TEST_SUITE_P(Sizes, JpegYuvConvertTest,
                         ::testing::Values(TCase{TJpegYuvLayout::Yuv420, 1, 1}, TCase{TJpegYuvLayout::Yuv420, 31, 3},
                                           TCase{TJpegYuvLayout::Yuv420, 32, 2}, TCase{TJpegYuvLayout::Yuv420, 97, 7},
                                           TCase{TJpegYuvLayout::Yuv422, 2, 1}, TCase{TJpegYuvLayout::Yuv422, 33, 4},
                                           TCase{TJpegYuvLayout::Yuv422, 64, 5}, TCase{TJpegYuvLayout::Yuv422, 129, 3}));

// swscale's fast integer path rounds its own way; the pictures stay within two steps of it.
TEST(JpegYuvConvertBesideSwscale, WithinTheConversionsRounding) {
  // Lowers the log level so swscale's notes on the JPEG formats are not printed.
  av_log_set_level(AV_LOG_ERROR);  // swscale's notes on the JPEG formats
  for (const auto& [layout, format] : {std::pair{TJpegYuvLayout::Yuv420, AV_PIX_FMT_YUVJ420P},
                                      std::pair{TJpegYuvLayout::Yuv422, AV_PIX_FMT_YUVJ422P}}) {
    const int width = 128, height = 16;
    const TPicture picture(layout, width, height);
    const auto ours = Convert(picture, layout, true);
    // Source and destination sizes are equal, so swscale only converts colour and does not scale.
    SwsContext* scaler = sws_getContext(width, height, format, width, height, AV_PIX_FMT_BGR24, SWS_FAST_BILINEAR,
                                        nullptr, nullptr, nullptr);
    ASSERT_NE(scaler, nullptr);
    std::vector<std::uint8_t> theirs(ours.size());
    const std::uint8_t* src[4] = {picture.Y.data(), picture.U.data(), picture.V.data(), nullptr};
    const int srcStride[4] = {picture.YStride, picture.CStride, picture.CStride, 0};
    // The destination begins at the last row and steps back by a negative stride, so swscale
    // writes bottom row first, as ours does.
    std::uint8_t* dst[4] = {theirs.data() + std::size_t(width) * 3 * (height - 1), nullptr, nullptr, nullptr};
    const int dstStride[4] = {-width * 3, 0, 0, 0};
    ASSERT_EQ(sws_scale(scaler, src, srcStride, 0, height, dst, dstStride), height);
    sws_freeContext(scaler);
    int worst = 0;
    // The largest difference over all bytes, taken as ints, so it cannot wrap.
    for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
    EXPECT_LE(worst, 2) << "largest difference to swscale";
  }
}

}  // namespace
