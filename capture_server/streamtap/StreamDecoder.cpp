#include "capture_server/streamtap/StreamDecoder.h"
#include "capture_server/streamtap/JpegYuvConvert.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int MaxSide = 8192;
// Rows converted at a time: small enough to stay in the processor's cache until sent, large
// enough that FrameHost is woken a dozen times a frame rather than fifty.
constexpr std::size_t PieceBytes = 512 * 1024;
constexpr const char* IoTimeoutUs = "5000000";  // a camera silent this long counts as lost

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

TStreamDecoder::TStreamDecoder(const std::atomic<bool>& stop) : FStop(stop) {}

TStreamDecoder::~TStreamDecoder() {
  sws_freeContext(FScaler);
  av_frame_free(&FPicture);
  av_packet_free(&FPacket);
  avcodec_free_context(&FCodec);
  avformat_close_input(&FFormat);
}

int TStreamDecoder::Interrupted(void* opaque) {
  return static_cast<TStreamDecoder*>(opaque)->FStop.load() ? 1 : 0;
}

bool TStreamDecoder::Fail(const char* step, int code) {
  FLastError = std::string(step) + ": " + ErrorText(code);
  return false;
}

bool TStreamDecoder::Open(const std::string& url) {
  FFormat = avformat_alloc_context();
  if (!FFormat) return Fail("allocate", AVERROR(ENOMEM));
  FFormat->interrupt_callback = {&TStreamDecoder::Interrupted, this};
  AVDictionary* options = nullptr;
  av_dict_set(&options, "rtsp_transport", "tcp", 0);
  av_dict_set(&options, "rw_timeout", IoTimeoutUs, 0);
  av_dict_set(&options, "timeout", IoTimeoutUs, 0);
  int result = avformat_open_input(&FFormat, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (result < 0) return Fail("open the stream", result);
  if ((result = avformat_find_stream_info(FFormat, nullptr)) < 0) return Fail("read the stream's format", result);
  const AVCodec* codec = nullptr;
  FStreamIndex = av_find_best_stream(FFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (FStreamIndex < 0 || !codec) return Fail("find a video stream", FStreamIndex < 0 ? FStreamIndex : AVERROR_DECODER_NOT_FOUND);
  FCodec = avcodec_alloc_context3(codec);
  if (!FCodec) return Fail("allocate the decoder", AVERROR(ENOMEM));
  if ((result = avcodec_parameters_to_context(FCodec, FFormat->streams[FStreamIndex]->codecpar)) < 0)
    return Fail("set up the decoder", result);
  FCodec->thread_count = 1;  // one picture at a time: no frame of delay, least work per frame
  if ((result = avcodec_open2(FCodec, codec, nullptr)) < 0) return Fail("open the decoder", result);
  FPacket = av_packet_alloc();
  FPicture = av_frame_alloc();
  if (!FPacket || !FPicture) return Fail("allocate", AVERROR(ENOMEM));
  return true;
}

bool TStreamDecoder::NextFrame(int& width, int& height) {
  av_frame_unref(FPicture);
  for (;;) {
    if (FStop) return false;
    int result = avcodec_receive_frame(FCodec, FPicture);
    if (result == 0) {
      if (Prepare(width, height)) return true;
      av_frame_unref(FPicture);
      continue;  // a picture that cannot be sent is skipped
    }
    if (result == AVERROR_EOF) return Fail("stream", AVERROR_EOF);
    if (result != AVERROR(EAGAIN)) return Fail("decode", result);
    if (FDraining) return Fail("stream", AVERROR_EOF);
    result = av_read_frame(FFormat, FPacket);
    if (result < 0) {
      FDraining = true;
      avcodec_send_packet(FCodec, nullptr);
      if (result != AVERROR_EOF) return Fail("read", result);
      continue;
    }
    if (FPacket->stream_index == FStreamIndex) avcodec_send_packet(FCodec, FPacket);
    av_packet_unref(FPacket);
  }
}

// JPEG pictures (every MJPEG camera) wait in FPicture for SendPicture. Anything else goes
// through swscale now, its destination starting at its last row with a negative stride, so the
// picture comes out bottom row first without a second pass.
bool TStreamDecoder::Prepare(int& width, int& height) {
  width = FPicture->width;
  height = FPicture->height;
  if (width < 1 || height < 1 || width > MaxSide || height > MaxSide) return false;
  FJpeg = FPicture->format == AV_PIX_FMT_YUVJ420P || FPicture->format == AV_PIX_FMT_YUVJ422P;
  if (FJpeg) return true;
  FScaler = sws_getCachedContext(FScaler, width, height, static_cast<AVPixelFormat>(FPicture->format), width, height,
                                 AV_PIX_FMT_BGR24, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
  if (!FScaler) return false;
  const int stride = width * 3;
  FBuffer.resize(std::size_t(stride) * height);
  std::uint8_t* dst[4] = {FBuffer.data() + std::size_t(stride) * (height - 1), nullptr, nullptr, nullptr};
  const int dstStride[4] = {-stride, 0, 0, 0};
  return sws_scale(FScaler, FPicture->data, FPicture->linesize, 0, height, dst, dstStride) == height;
}

bool TStreamDecoder::SendPicture(const TSendPiece& send) {
  if (!FJpeg) return send(FBuffer.data(), FBuffer.size());
  const int width = FPicture->width, height = FPicture->height;
  const std::size_t rowBytes = std::size_t(width) * 3;
  const int rowsAPiece = std::max(1, static_cast<int>(PieceBytes / rowBytes));
  FBuffer.resize(rowBytes * std::min(rowsAPiece, height));
  const TYuvPlanes planes{FPicture->data[0],     FPicture->data[1],     FPicture->data[2],
                          FPicture->linesize[0], FPicture->linesize[1], FPicture->linesize[2]};
  const auto layout = FPicture->format == AV_PIX_FMT_YUVJ420P ? TJpegYuvLayout::Yuv420 : TJpegYuvLayout::Yuv422;
  for (int row = 0; row < height; row += rowsAPiece) {
    const int rows = std::min(rowsAPiece, height - row);
    ConvertJpegYuvToBgr(planes, layout, width, height, row, rows, FBuffer.data());
    if (!send(FBuffer.data(), rowBytes * rows)) return false;
  }
  return true;
}
