// The stream decoder and the picture converter on JPEG picture files of every chroma layout, odd
// sides, without Huffman tables, damaged, cut short and too large: a picture comes as B G R bottom
// row first, by the full-range BT.601 formula with each chroma sample standing for the pixels it
// covers (within the formula's rounding); a picture larger than one piece of the sending arrives
// in pieces that join into it, a refused piece stops it; a damaged one is left out.
#include "capture_server/PipeProtocol.h"
#include "capture_server/streamtap/PictureConverter.h"
#include "capture_server/streamtap/StreamDecoder.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum class TLayout { Yuv420, Yuv422, Yuv444, Gray };
enum class TDamage { None, NoHuffmanTables, CutShort, BadHeader };

// A width x height JPEG made by libjpeg from Y Cb Cr samples of a pattern that differs in every
// row and column, its chroma changing sharply every few pixels (smoothing between chroma samples
// would show), and a Huffman table in the standard ones.
std::string EncodeJpeg(int width, int height, TLayout layout) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  const bool gray = layout == TLayout::Gray;
  info.input_components = gray ? 1 : 3;
  info.in_color_space = gray ? JCS_GRAYSCALE : JCS_YCbCr;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  if (!gray) {
    info.comp_info[0].h_samp_factor = layout == TLayout::Yuv444 ? 1 : 2;
    info.comp_info[0].v_samp_factor = layout == TLayout::Yuv420 ? 2 : 1;
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(std::size_t(width) * info.input_components);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &row[std::size_t(x) * info.input_components];
      p[0] = static_cast<unsigned char>(x * 7 + y * 3);
      if (gray) continue;
      p[1] = ((x / 4 + y / 4) % 2) ? 60 : 200;
      p[2] = (x / 8) % 2 ? 90 : 170;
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
  }
  return jpeg;
}

// The picture as the formula gives it from the JPEG's own samples (libjpeg decoding to Y Cb Cr,
// each chroma sample repeated over the pixels it covers), B G R bottom row first.
std::vector<int> FormulaBgr(const std::string& jpeg, bool gray) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = gray ? JCS_GRAYSCALE : JCS_YCbCr;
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
      const double luma = p[0], d = gray ? 0 : p[1] - 128.0, e = gray ? 0 : p[2] - 128.0;
      int* out = &bgr[(std::size_t(height - 1 - y) * width + x) * 3];
      const auto clamp = [](double v) { return static_cast<int>(std::lround(std::min(255.0, std::max(0.0, v)))); };
      out[0] = clamp(luma + 1.772 * d);
      out[1] = clamp(luma - 0.344136 * d - 0.714136 * e);
      out[2] = clamp(luma + 1.402 * e);
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return bgr;
}

struct TCase {
  const char* Name;
  int Width, Height;
  TLayout Layout;
  TDamage Damage;
  bool Sent;  // or left out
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
  ASSERT_TRUE(decoder.SendPacket(packet)) << decoder.LastError();
  const TStreamDecoder::TReceived received = decoder.ReceivePicture(picture);
  if (!c.Sent) {
    EXPECT_EQ(received, TStreamDecoder::TReceived::LeftOut);
  } else {
    ASSERT_EQ(received, TStreamDecoder::TReceived::Picture) << decoder.LastError();
    EXPECT_EQ(picture->width, c.Width);
    EXPECT_EQ(picture->height, c.Height);
    const std::vector<int> expected = FormulaBgr(whole, c.Layout == TLayout::Gray);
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
    EXPECT_LE(worst, 1) << "byte " << worstAt << " (row " << worstAt / (std::size_t(c.Width) * 3) << " from the bottom, "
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
                      TCase{"BadHeader", 64, 48, TLayout::Yuv420, TDamage::BadHeader, false}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

}  // namespace
