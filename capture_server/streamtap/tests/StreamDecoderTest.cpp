// The stream decoder and the picture converter on a picture file larger than one piece of the
// sending: the pieces join into the picture as the converter gives it at once, bottom row first,
// and a refused piece stops it.
#include "capture_server/streamtap/StreamDecoder.h"
#include "capture_server/streamtap/JpegYuvConvert.h"
#include "capture_server/streamtap/PictureConverter.h"
#include "capture_server/streamtap/tests/EncodeJpeg.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace {

// A width x height JPEG of a pattern that differs in every row and column, chroma included.
std::string EncodeJpeg(int width, int height) {
  const std::vector<std::uint8_t> jpeg = EncodeYuv420Jpeg(width, height, [width, height](AVFrame& frame) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) frame.data[0][y * frame.linesize[0] + x] = static_cast<std::uint8_t>(x + 3 * y);
    for (int y = 0; y < height / 2; ++y)
      for (int x = 0; x < width / 2; ++x) {
        frame.data[1][y * frame.linesize[1] + x] = static_cast<std::uint8_t>(64 + x / 4);
        frame.data[2][y * frame.linesize[2] + x] = static_cast<std::uint8_t>(192 - y / 2);
      }
  });
  return std::string(jpeg.begin(), jpeg.end());
}

// The picture decoded by libavcodec and converted in one call: what StreamTap must send.
std::vector<std::uint8_t> ConvertedAtOnce(const std::string& jpeg) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<std::uint8_t> bgr;
  if (avcodec_open2(context, codec, nullptr) == 0 && av_new_packet(packet, static_cast<int>(jpeg.size())) == 0) {
    std::copy(jpeg.begin(), jpeg.end(), packet->data);
    if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0 &&
        frame->format == AV_PIX_FMT_YUVJ420P) {
      bgr.resize(std::size_t(frame->width) * frame->height * 3);
      const TYuvPlanes planes{frame->data[0],     frame->data[1],     frame->data[2],
                              frame->linesize[0], frame->linesize[1], frame->linesize[2]};
      ConvertJpegYuvToBgr(planes, TJpegYuvLayout::Yuv420, frame->width, frame->height, 0, frame->height, bgr.data());
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return bgr;
}

TEST(StreamDecoderTest, APictureOfManyPiecesArrivesWholeAndARefusedPieceStopsIt) {
  TTestFolder folder;
  const std::string jpeg = EncodeJpeg(1280, 720);  // 2.7 MB of B G R: several pieces
  ASSERT_FALSE(jpeg.empty());
  TTestFolder::Write(folder / "camera.jpg", jpeg);
  const auto expected = ConvertedAtOnce(jpeg);
  ASSERT_EQ(expected.size(), 1280u * 720 * 3);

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
  ASSERT_EQ(decoder.ReceivePicture(picture), TStreamDecoder::TReceived::Picture) << decoder.LastError();
  EXPECT_EQ(picture->width, 1280);
  EXPECT_EQ(picture->height, 720);
  TPictureConverter converter;
  std::vector<std::uint8_t> sent;
  int pieces = 0;
  ASSERT_TRUE(converter.Send(*picture, [&](const std::uint8_t* data, std::size_t size) {
    sent.insert(sent.end(), data, data + size);
    ++pieces;
    return true;
  }));
  EXPECT_GT(pieces, 1);
  EXPECT_TRUE(sent == expected) << "the pieces join into the picture converted at once";

  int offered = 0;
  EXPECT_FALSE(converter.Send(*picture, [&](const std::uint8_t*, std::size_t) { return ++offered < 2; }));
  EXPECT_EQ(offered, 2) << "nothing more after the refused piece";
  av_packet_unref(packet);
  EXPECT_FALSE(decoder.ReadPacket(packet, cameUs)) << "one picture in the file";
  EXPECT_EQ(decoder.LastError(), "stream: End of file");
  av_frame_free(&picture);
  av_packet_free(&packet);
}

}  // namespace
