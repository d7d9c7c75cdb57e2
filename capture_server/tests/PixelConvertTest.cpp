/*
 * Checks the frame converter against an external Python model and against fixed cases: wrong
 * lengths and odd YUV sizes must be refused, known colours, I420/YV12 plane order, bottom-up row
 * order and deinterlacing. The main test writes random source frames and a manifest to a test
 * folder, runs the model script, and compares its outputs byte for byte with ConvertFrame. It does
 * this once for each planar vector path that can be selected. That selection is state that
 * outlives the test, so the test sets it back to the widest path at the end. The Convert helper
 * wraps ConvertFrame with a guard byte.
 */
#include "capture_server/PixelConvert.h"

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The name is what the manifest hands the model for the format, and it labels each failure.
struct TFormatName {
  TPixelFormat Format;
  const char* Name;
};
const TFormatName Formats[] = {
    {TPixelFormat::YUY2, "YUY2"}, {TPixelFormat::UYVY, "UYVY"}, {TPixelFormat::YV12, "YV12"},
    {TPixelFormat::I420, "I420"}, {TPixelFormat::NV12, "NV12"}, {TPixelFormat::RGB24, "RGB24"},
    {TPixelFormat::RGB32, "RGB32"},
};

// Bytes that a source frame of this size would hold if the format could carry it.
std::size_t NominalBytes(TPixelFormat format, int width, int height) {
  // Negative sizes count as zero, so the {0,4} and {4,0} cases get an empty source instead of a
  // wrapped huge size.
  const std::size_t pixels = std::size_t(width > 0 ? width : 0) * std::size_t(height > 0 ? height : 0);
  switch (format) {
    case TPixelFormat::YUY2:
    case TPixelFormat::UYVY: return pixels * 2;
    case TPixelFormat::RGB24: return pixels * 3;
    case TPixelFormat::RGB32: return pixels * 4;
    // YV12, I420 and NV12 land here: a full Y plane plus two quarter-size chroma planes, e.g. 4x2
    // gives 8 + 4 = 12 bytes.
    default: return pixels * 3 / 2;
  }
}

Bytes RandomBytes(std::size_t n, unsigned seed) {
  // A fixed seed makes each case's bytes the same on every run, which keeps failures reproducible.
  std::mt19937 random(seed);
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

std::optional<Bytes> Convert(TPixelFormat format, const Bytes& src, int width, int height) {
  // One guard byte sits past the picture, and the whole buffer is filled with 0xAB, so a write
  // past the end, or any write into a refused frame, shows up.
  Bytes dst(std::size_t(width > 0 ? width : 0) * (height > 0 ? height : 0) * PublishedBytesPerPixel(format) + 1, 0xAB);
  if (!ConvertFrame(format, src.data(), src.size(), width, height, dst.data())) {
    for (auto b : dst) EXPECT_EQ(b, 0xAB) << "a refused frame must leave the destination alone";
    return std::nullopt;
  }
  EXPECT_EQ(dst.back(), 0xAB) << "written past the picture";
  dst.pop_back();
  return dst;
}

// Every format at even, odd and degenerate sizes, each frame converted by us and by the
// numpy model; the results must be identical byte for byte, refusals included.
TEST(PixelConvert, MatchesTheNumpyModelForEveryFormatAndSize) {
  // The first six sizes are even in both dimensions, the next four are odd in one or both, and the
  // last two are empty.
  const int sizes[][2] = {{2, 2}, {4, 2}, {6, 4}, {16, 10}, {64, 48}, {34, 6}, {3, 2}, {2, 3}, {5, 5}, {1, 1}, {0, 4}, {4, 0}};
  TTestFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  struct TCase {
    const TFormatName* Format;
    int Width, Height;
    Bytes Source;
    std::string Out;
  };
  std::vector<TCase> cases;
  std::ofstream manifest(folder / "manifest.txt");
  unsigned seed = 1;
  for (const auto& format : Formats) {
    for (const auto& size : sizes) {
      // Seven formats times twelve sizes give 84 cases, and the seed rises by one per case so no
      // two share bytes.
      TCase c{&format, size[0], size[1], RandomBytes(NominalBytes(format.Format, size[0], size[1]), seed++), ""};
      const std::string in = folder / ("in" + std::to_string(cases.size()));
      c.Out = folder / ("out" + std::to_string(cases.size()));
      TTestFolder::Write(in, std::string(c.Source.begin(), c.Source.end()));
      // Each manifest line is the format name, width, height, input path and output path,
      // separated by single spaces.
      manifest << format.Name << ' ' << c.Width << ' ' << c.Height << ' ' << in << ' ' << c.Out << '\n';
      cases.push_back(std::move(c));
    }
  }
  manifest.close();
  // The model writes an output file only for frames it converts, so a missing file is its refusal.
  const std::string command = CAPTURE_PYTHON " " CAPTURE_TESTS_FOLDER "/pixel_model.py " + (folder / "manifest.txt");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  int paths = 0;
  // Paths that cannot be selected are skipped and not counted; each selected path reruns all 84
  // cases.
  for (auto path : {TPlanarVectorPath::Plain, TPlanarVectorPath::Ssse3, TPlanarVectorPath::Avx2}) {
    if (!UsePlanarVectorPath(path)) continue;
    ++paths;
    int converted = 0;
    for (const auto& c : cases) {
      const std::string what = std::string(c.Format->Name) + " " + std::to_string(c.Width) + "x" +
                               std::to_string(c.Height) + ", vector path " + std::to_string(int(path));
      const auto ours = Convert(c.Format->Format, c.Source, c.Width, c.Height);
      const bool modelConverted = std::filesystem::exists(c.Out);
      ASSERT_EQ(ours.has_value(), modelConverted) << what;
      if (!ours) continue;
      ++converted;
      const std::string model = TTestFolder::Read(c.Out);
      ASSERT_EQ(model.size(), ours->size()) << what;
      EXPECT_TRUE(std::equal(ours->begin(), ours->end(), reinterpret_cast<const std::uint8_t*>(model.data()))) << what;
    }
    // That is 5 YUV formats times 6 even sizes plus 2 RGB formats times 10 non-empty sizes, 50 in
    // all.
    EXPECT_EQ(converted, 5 * 6 + 2 * 10) << "YUV converts the 6 even sizes, RGB every non-empty size";
  }
  UsePlanarVectorPath(WidestPlanarVectorPath());
  EXPECT_GE(paths, 1);
}

TEST(PixelConvert, OddYuvSizesAreRefused) {
  for (const auto& format : Formats) {
    const bool yuv = format.Format != TPixelFormat::RGB24 && format.Format != TPixelFormat::RGB32;
    // Only the width of 641x480 is odd, so one odd dimension alone must be enough for a refusal.
    for (auto size : {std::pair{3, 2}, std::pair{2, 3}, std::pair{1, 1}, std::pair{641, 480}}) {
      EXPECT_EQ(SourceFrameBytes(format.Format, size.first, size.second).has_value(), !yuv)
          << format.Name << " " << size.first << "x" << size.second;
    }
    EXPECT_FALSE(SourceFrameBytes(format.Format, 0, 2)) << format.Name;
    EXPECT_FALSE(SourceFrameBytes(format.Format, 2, -2)) << format.Name;
  }
}

TEST(PixelConvert, ASourceOfTheWrongLengthIsRefused) {
  for (const auto& format : Formats) {
    // A 4x4 size is even and non-empty, so every format yields a length here.
    const std::size_t bytes = *SourceFrameBytes(format.Format, 4, 4);
    // All-zero bytes still form a valid frame; only the length is being tested.
    EXPECT_TRUE(Convert(format.Format, Bytes(bytes), 4, 4)) << format.Name;
    EXPECT_FALSE(Convert(format.Format, Bytes(bytes - 1), 4, 4)) << format.Name;
    EXPECT_FALSE(Convert(format.Format, Bytes(bytes + 1), 4, 4)) << format.Name;
  }
}

// A 2x2 frame of one colour in each YUV layout.
Bytes UniformFrame(TPixelFormat format, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  switch (format) {
    case TPixelFormat::YUY2: return {y, u, y, v, y, u, y, v};
    case TPixelFormat::UYVY: return {u, y, v, y, u, y, v, y};
    // A 2x2 planar frame has one sample per chroma plane. YV12 puts V before U and I420 puts U
    // first. NV12 interleaves U and V after Y, which for one pair gives I420's bytes.
    case TPixelFormat::YV12: return {y, y, y, y, v, u};
    case TPixelFormat::I420: return {y, y, y, y, u, v};
    case TPixelFormat::NV12: return {y, y, y, y, u, v};
    default: return {};
  }
}

TEST(PixelConvert, KnownColours) {
  struct Case {
    const char* Name;
    std::uint8_t Y, U, V;
    std::uint8_t PackedRgb[3], PlanarRgb[3];
  } cases[] = {
      {"black", 16, 128, 128, {0, 0, 0}, {0, 0, 0}},
      {"white", 235, 128, 128, {255, 255, 255}, {254, 254, 254}},
      {"saturated red", 81, 90, 240, {255, 0, 0}, {254, 0, 0}},
      {"all zero, blue clamped", 0, 0, 0, {0, 135, 0}, {0, 135, 0}},
  };
  const TPixelFormat yuv[] = {TPixelFormat::YUY2, TPixelFormat::UYVY, TPixelFormat::YV12, TPixelFormat::I420, TPixelFormat::NV12};
  for (const auto& c : cases) {
    for (auto format : yuv) {
      const bool isPacked = format == TPixelFormat::YUY2 || format == TPixelFormat::UYVY;
      // Packed and planar layouts have separate expectations because their results differ by one,
      // e.g. white gives 255 packed but 254 planar.
      const std::uint8_t* rgb = isPacked ? c.PackedRgb : c.PlanarRgb;
      const auto out = Convert(format, UniformFrame(format, c.Y, c.U, c.V), 2, 2);
      ASSERT_TRUE(out) << c.Name;
      for (int pixel = 0; pixel < 4; ++pixel) {
        // Output is read as three bytes per pixel with blue first, so blue is checked against
        // rgb[2] and red against rgb[0].
        EXPECT_EQ((*out)[pixel * 3 + 0], rgb[2]) << c.Name << " blue, format " << int(format);
        EXPECT_EQ((*out)[pixel * 3 + 1], rgb[1]) << c.Name << " green, format " << int(format);
        EXPECT_EQ((*out)[pixel * 3 + 2], rgb[0]) << c.Name << " red, format " << int(format);
      }
    }
  }
}

TEST(PixelConvert, I420AndYV12OfOnePictureAgree) {
  const int w = 8, h = 6;
  // At 8x6 the Y plane takes 48 bytes, U bytes 48 to 59 and V bytes 60 to 71. That is why w * h *
  // 5 / 4 = 60 marks the start of V.
  Bytes i420 = RandomBytes(w * h * 3 / 2, 77);
  Bytes yv12(i420.begin(), i420.begin() + w * h);
  yv12.insert(yv12.end(), i420.begin() + w * h * 5 / 4, i420.end());        // V
  yv12.insert(yv12.end(), i420.begin() + w * h, i420.begin() + w * h * 5 / 4);  // U
  // The optionals are compared, so both formats must convert and give equal bytes.
  EXPECT_EQ(Convert(TPixelFormat::I420, i420, w, h), Convert(TPixelFormat::YV12, yv12, w, h));
}

TEST(PixelConvert, TheTopSourceRowBecomesTheLastRow) {
  Bytes rgb = {1, 2, 3, 4, 5, 6, /* row 1 */ 7, 8, 9, 10, 11, 12};
  // Rows come out bottom-up, while the bytes within an RGB24 row keep their order.
  EXPECT_EQ(Convert(TPixelFormat::RGB24, rgb, 2, 2), (Bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
}

TEST(PixelConvert, DeinterlaceDoublesOddRows) {
  struct Case {
    int Height;
    Bytes Expected;  // one byte per row, the row's original number
  } cases[] = {
      {4, {1, 1, 2, 3}},        // one pair; the last pair keeps both rows
      {5, {1, 1, 3, 3, 4}},
      {1, {0}},
      {2, {0, 1}},
  };
  for (const auto& c : cases) {
    Bytes frame(c.Height);
    for (int row = 0; row < c.Height; ++row) frame[row] = static_cast<std::uint8_t>(row);
    // The table means an even row takes the row below it unless that row is the last. At height 5,
    // rows 0 and 2 copy rows 1 and 3 and row 4 stays. At height 4, row 2 stays because row 3 is
    // last.
    Deinterlace(frame.data(), 1, c.Height, 1);
    EXPECT_EQ(frame, c.Expected) << "height " << c.Height;
  }
}

}  // namespace
