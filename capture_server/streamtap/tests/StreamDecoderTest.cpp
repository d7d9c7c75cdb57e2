// The stream decoder and the picture converter on JPEG picture files of every chroma layout, odd
// sides, without Huffman tables, damaged, cut short and too large, and of kinds libjpeg-turbo does
// not decode (lossless, CMYK): a picture comes as B G R bottom row first, by the full-range BT.601
// formula with each chroma sample standing for the pixels it covers (within the formula's
// rounding), with its packet's pts; a picture larger than one piece of the sending arrives in
// pieces that join into it, a refused piece stops it; a damaged one is left out.
#include "capture_server/PipeProtocol.h"
#include "capture_server/streamtap/PictureConverter.h"
#include "capture_server/streamtap/StreamDecoder.h"
#include "capture_server/streamtap/tests/EncodeJpeg.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Lossless and CMYK pictures are of kinds libjpeg-turbo 2.1 does not decode: libavcodec does.
enum class TLayout { Yuv420, Yuv422, Yuv444, Gray, LosslessBgr, LosslessYuv420, Cmyk };
enum class TDamage { None, NoHuffmanTables, CutShort, BadHeader, NoSuchQuantTable };

// The samples of the test pattern at (x, y): Y Cb Cr (or B G R), differing in every row and
// column, its chroma changing sharply every few pixels (smoothing between chroma samples would show).
std::array<unsigned char, 3> Pattern(int x, int y) {
  return {static_cast<unsigned char>(x * 7 + y * 3), static_cast<unsigned char>((x / 4 + y / 4) % 2 ? 60 : 200),
          static_cast<unsigned char>((x / 8) % 2 ? 90 : 170)};
}

// The pattern as a lossless JPEG (SOF3) by libavcodec's "ljpeg" encoder: in B G R, or as Y Cb Cr
// 4:2:0 whose chroma sample is the pattern's at the top left pixel it covers.
std::string EncodeLosslessJpeg(int width, int height, bool bgr) {
  const std::vector<std::uint8_t> jpeg =
      EncodeJpegWith("ljpeg", bgr ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUVJ420P, width, height, [&](AVFrame& frame) {
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            const std::array<unsigned char, 3> p = Pattern(x, y);
            if (bgr) {
              std::copy(p.begin(), p.end(), frame.data[0] + y * frame.linesize[0] + x * 3);
              continue;
            }
            frame.data[0][y * frame.linesize[0] + x] = p[0];
            if (x % 2 || y % 2) continue;
            frame.data[1][y / 2 * frame.linesize[1] + x / 2] = p[1];
            frame.data[2][y / 2 * frame.linesize[2] + x / 2] = p[2];
          }
      });
  return std::string(jpeg.begin(), jpeg.end());
}

// A width x height JPEG made by libjpeg from Y Cb Cr samples of the pattern (or C M Y K stored
// inverted, as Adobe's CMYK JPEGs are), with the standard Huffman tables; lossless ones by libavcodec.
std::string EncodeJpeg(int width, int height, TLayout layout) {
  if (layout == TLayout::LosslessBgr || layout == TLayout::LosslessYuv420)
    return EncodeLosslessJpeg(width, height, layout == TLayout::LosslessBgr);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  const bool gray = layout == TLayout::Gray, cmyk = layout == TLayout::Cmyk;
  info.input_components = gray ? 1 : cmyk ? 4 : 3;
  info.in_color_space = gray ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_YCbCr;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  if (!gray && !cmyk) {
    info.comp_info[0].h_samp_factor = layout == TLayout::Yuv444 ? 1 : 2;
    info.comp_info[0].v_samp_factor = layout == TLayout::Yuv420 ? 2 : 1;
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(std::size_t(width) * info.input_components);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &row[std::size_t(x) * info.input_components];
      const std::array<unsigned char, 3> sample = Pattern(x, y);
      if (cmyk) {
        // C M Y from R G B and black ink growing across the picture, stored inverted
        p[0] = sample[2], p[1] = sample[1], p[2] = sample[0];
        p[3] = static_cast<unsigned char>(255 - (x + y) * 5 % 128);
        continue;
      }
      std::copy(sample.begin(), sample.begin() + info.input_components, p);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string jpeg(reinterpret_cast<char*>(out), size);
  std::free(out);
  return jpeg;
}

// The JPEG without its Huffman tables, as webcams send MJPEG: the decoder must know the standard ones.
std::string WithoutHuffmanTables(const std::string& jpeg) {
  std::string result = jpeg.substr(0, 2);
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at + 1]) != 0xDA) {
    const std::size_t length = (std::size_t(static_cast<unsigned char>(jpeg[at + 2])) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
    if (static_cast<unsigned char>(jpeg[at + 1]) != 0xC4) result += jpeg.substr(at, 2 + length);
    at += 2 + length;
  }
  return result + jpeg.substr(at);
}

std::string Damaged(const std::string& jpeg, TDamage damage) {
  switch (damage) {
    case TDamage::None: return jpeg;
    case TDamage::NoHuffmanTables: return WithoutHuffmanTables(jpeg);
    case TDamage::CutShort: return jpeg.substr(0, jpeg.size() * 2 / 3);
    case TDamage::BadHeader: {
      std::string bad = jpeg;
      const std::size_t sof = bad.find("\xFF\xC0");
      bad[sof + 5] = bad[sof + 6] = 0;  // a picture of no rows
      return bad;
    }
    case TDamage::NoSuchQuantTable: {
      std::string bad = jpeg;
      const std::size_t sof = bad.find("\xFF\xC0");
      bad[sof + 12] = 3;  // the first component's quantization table, never defined
      return bad;
    }
  }
  return jpeg;
}

int Clamp(double v) { return static_cast<int>(std::lround(std::min(255.0, std::max(0.0, v)))); }

// B G R by the full-range BT.601 formula.
void FormulaBgr(double luma, double cb, double cr, int* out) {
  const double d = cb - 128.0, e = cr - 128.0;
  out[0] = Clamp(luma + 1.772 * d);
  out[1] = Clamp(luma - 0.344136 * d - 0.714136 * e);
  out[2] = Clamp(luma + 1.402 * e);
}

// The picture as the formula gives it from the JPEG's own samples (libjpeg decoding to Y Cb Cr,
// each chroma sample repeated over the pixels it covers), or for a CMYK one as its inks give it
// (C M Y K stored inverted: red = C K / 255, ...); B G R bottom row first.
std::vector<int> LibjpegBgr(const std::string& jpeg, TLayout layout) {
  const bool gray = layout == TLayout::Gray, cmyk = layout == TLayout::Cmyk;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = gray ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_YCbCr;
  info.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width), height = static_cast<int>(info.output_height);
  std::vector<unsigned char> row(std::size_t(width) * info.output_components);
  std::vector<int> bgr(std::size_t(width) * height * 3);
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = &row[std::size_t(x) * info.output_components];
      int* out = &bgr[(std::size_t(height - 1 - y) * width + x) * 3];
      if (cmyk) {
        for (int k = 0; k < 3; ++k) out[k] = Clamp(p[2 - k] * p[3] / 255.0);
        continue;
      }
      FormulaBgr(p[0], gray ? 128 : p[1], gray ? 128 : p[2], out);
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return bgr;
}

// What a picture of the pattern must come as, B G R bottom row first: a lossless one exactly its
// samples (Y Cb Cr by the formula).
std::vector<int> ExpectedBgr(const std::string& jpeg, TLayout layout, int width, int height) {
  if (layout != TLayout::LosslessBgr && layout != TLayout::LosslessYuv420) return LibjpegBgr(jpeg, layout);
  std::vector<int> bgr(std::size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int* out = &bgr[(std::size_t(height - 1 - y) * width + x) * 3];
      const std::array<unsigned char, 3> p = Pattern(x, y);
      if (layout == TLayout::LosslessBgr) {
        std::copy(p.begin(), p.end(), out);
        continue;
      }
      const std::array<unsigned char, 3> chroma = Pattern(x & ~1, y & ~1);
      FormulaBgr(p[0], chroma[1], chroma[2], out);
    }
  return bgr;
}

struct TCase {
  const char* Name;
  int Width, Height;
  TLayout Layout;
  TDamage Damage;
  bool Sent;      // or left out
  int Within = 1;  // of the expected picture, each byte
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

class StreamDecoderJpegTest : public ::testing::TestWithParam<TCase> {};

TEST_P(StreamDecoderJpegTest, SentByTheFormulaBottomRowFirstOrLeftOut) {
  const TCase& c = GetParam();
  TTestFolder folder;
  const std::string whole = EncodeJpeg(c.Width, c.Height, c.Layout);
  const std::string jpeg = Damaged(whole, c.Damage);
  TTestFolder::Write(folder / "camera.jpg", jpeg);

  std::atomic<bool> stop{false};
  TStreamDecoder decoder(stop);
  ASSERT_TRUE(decoder.Open(folder / "camera.jpg")) << decoder.LastError();
  EXPECT_TRUE(decoder.IntraOnly()) << "a JPEG is a whole picture";
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  std::optional<std::int64_t> cameUs;
  ASSERT_TRUE(decoder.ReadPacket(packet, cameUs)) << decoder.LastError();
  EXPECT_TRUE(cameUs) << "its bytes were read as it was";
  packet->pts = 7;  // as StreamTap numbers them
  ASSERT_TRUE(decoder.SendPacket(packet)) << decoder.LastError();
  const TStreamDecoder::TReceived received = decoder.ReceivePicture(picture);
  if (!c.Sent) {
    EXPECT_EQ(received, TStreamDecoder::TReceived::LeftOut);
  } else {
    ASSERT_EQ(received, TStreamDecoder::TReceived::Picture) << decoder.LastError();
    EXPECT_EQ(picture->width, c.Width);
    EXPECT_EQ(picture->height, c.Height);
    EXPECT_EQ(picture->pts, 7) << "the packet's";
    const std::vector<int> expected = ExpectedBgr(whole, c.Layout, c.Width, c.Height);
    TPictureConverter converter;
    std::vector<std::uint8_t> sent;
    int pieces = 0;
    ASSERT_TRUE(converter.Send(*picture, [&](const std::uint8_t* data, std::size_t size) {
      sent.insert(sent.end(), data, data + size);
      ++pieces;
      return true;
    }));
    ASSERT_EQ(sent.size(), expected.size());
    int worst = 0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < sent.size(); ++i)
      if (std::abs(sent[i] - expected[i]) > worst) worst = std::abs(sent[i] - expected[i]), worstAt = i;
    EXPECT_LE(worst, c.Within) << "byte " << worstAt << " (row " << worstAt / (std::size_t(c.Width) * 3) << " from the bottom, "
                        << "channel " << worstAt % 3 << "): " << int(sent[worstAt]) << " for " << expected[worstAt];
    if (sent.size() > 512 * 1024) {
      EXPECT_GT(pieces, 1);
      int offered = 0;
      EXPECT_FALSE(converter.Send(*picture, [&](const std::uint8_t*, std::size_t) { return ++offered < 2; }));
      EXPECT_EQ(offered, 2) << "nothing more after the refused piece";
    }
  }
  av_packet_unref(packet);
  EXPECT_EQ(decoder.ReceivePicture(picture), TStreamDecoder::TReceived::NeedMore) << "one picture a packet";
  EXPECT_FALSE(decoder.ReadPacket(packet, cameUs)) << "one picture in the file";
  EXPECT_EQ(decoder.LastError(), "stream: End of file");
  av_frame_free(&picture);
  av_packet_free(&packet);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, StreamDecoderJpegTest,
    ::testing::Values(TCase{"Yuv420ManyPieces", 641, 479, TLayout::Yuv420, TDamage::None, true},
                      TCase{"Yuv420OnePixel", 1, 1, TLayout::Yuv420, TDamage::None, true},
                      TCase{"Yuv422", 33, 17, TLayout::Yuv422, TDamage::None, true},
                      TCase{"Yuv444", 31, 9, TLayout::Yuv444, TDamage::None, true},
                      TCase{"Gray", 17, 5, TLayout::Gray, TDamage::None, true},
                      TCase{"WithoutHuffmanTables", 48, 32, TLayout::Yuv422, TDamage::NoHuffmanTables, true},
                      TCase{"WidestTaken", PipeMaxFrameSide, 2, TLayout::Yuv420, TDamage::None, true},
                      TCase{"TooWide", PipeMaxFrameSide + 1, 2, TLayout::Yuv420, TDamage::None, false},
                      TCase{"TooHigh", 2, PipeMaxFrameSide + 1, TLayout::Yuv420, TDamage::None, false},
                      TCase{"CutShort", 64, 48, TLayout::Yuv420, TDamage::CutShort, false},
                      TCase{"BadHeader", 64, 48, TLayout::Yuv420, TDamage::BadHeader, false},
                      TCase{"NoSuchQuantTable", 64, 48, TLayout::Yuv420, TDamage::NoSuchQuantTable, false},
                      TCase{"LosslessBgr", 64, 48, TLayout::LosslessBgr, TDamage::None, true, 0},
                      TCase{"LosslessYuv420", 63, 47, TLayout::LosslessYuv420, TDamage::None, true},
                      TCase{"LosslessTooWide", PipeMaxFrameSide + 1, 2, TLayout::LosslessBgr, TDamage::None, false},
                      TCase{"Cmyk", 40, 24, TLayout::Cmyk, TDamage::None, true, 3}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

}  // namespace
