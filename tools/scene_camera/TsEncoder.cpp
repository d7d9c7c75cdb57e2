// The scene camera's H.264 stream.
#include "tools/scene_camera/TsEncoder.h"

#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Size of the buffer handed to avio; the muxer's output reaches Collect in pieces of at most this
// many bytes.
constexpr int IoBufferBytes = 4096;
// The codec's time base, so a picture's pts is the timeMs given to Encode, unchanged.
constexpr AVRational Milliseconds{1, 1000};

}  // namespace

// The destructor does not run when a constructor throws, so whatever Open had allocated before it
// threw is released here before the exception goes on.
TTsEncoder::TTsEncoder(int width, int height, int framesPerSecond, int bFrames) {
  try {
    Open(width, height, framesPerSecond, bFrames);
  } catch (...) {
    Free();
    throw;
  }
}

void TTsEncoder::Open(int width, int height, int framesPerSecond, int bFrames) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) throw std::runtime_error("libavcodec has no libx264 encoder");
  FCodec = avcodec_alloc_context3(codec);
  FFrame = av_frame_alloc();
  FPacket = av_packet_alloc();
  if (!FCodec || !FFrame || !FPacket) throw std::runtime_error("out of memory");
  FCodec->width = width;
  FCodec->height = height;
  FCodec->pix_fmt = AV_PIX_FMT_YUV420P;
  FCodec->time_base = Milliseconds;   // a picture's time in ms of the camera's clock
  FCodec->framerate = {framesPerSecond, 1};
  FCodec->thread_count = 1;           // threads would hold pictures besides the B-frames
  av_opt_set(FCodec->priv_data, "preset", "ultrafast", 0);
  av_opt_set(FCodec->priv_data, "qp", "0", 0);   // lossless: the plate as sharp as drawn
  // A key picture every two seconds at a fixed interval: at 5 pictures a second, keyint and
  // min-keyint are both 10, and scenecut=0 keeps x264 from adding others.
  const std::string key = std::to_string(2 * framesPerSecond);
  const std::string params = "bframes=" + std::to_string(bFrames) + ":b-adapt=0:b-pyramid=none:rc-lookahead=0:" +
                             "sync-lookahead=0:keyint=" + key + ":min-keyint=" + key + ":scenecut=0:open-gop=0:log=-1";
  av_opt_set(FCodec->priv_data, "x264-params", params.c_str(), 0);
  FFrame->format = AV_PIX_FMT_YUV420P;
  FFrame->width = width;
  FFrame->height = height;
  if (avcodec_open2(FCodec, codec, nullptr) < 0 || av_frame_get_buffer(FFrame, 0) < 0)
    throw std::runtime_error("libx264 does not open for " + std::to_string(width) + "x" + std::to_string(height));
  FScaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                           nullptr, nullptr);
  if (!FScaler || avformat_alloc_output_context2(&FMuxer, nullptr, "mpegts", nullptr) < 0)
    throw std::runtime_error("no MPEG-TS muxer");
  auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferBytes));
  // Collect is the write callback, with this object as its opaque pointer, so every byte the muxer
  // writes lands in FOut.
  FMuxer->pb = buffer ? avio_alloc_context(buffer, IoBufferBytes, 1, this, nullptr, &TTsEncoder::Collect, nullptr) : nullptr;
  if (!FMuxer->pb) {
    av_free(buffer);
    throw std::runtime_error("out of memory");
  }
  FMuxer->max_delay = 0;   // each packet goes out as it is coded
  AVStream* stream = avformat_new_stream(FMuxer, nullptr);
  if (!stream || avcodec_parameters_from_context(stream->codecpar, FCodec) < 0 ||
      avformat_write_header(FMuxer, nullptr) < 0)
    throw std::runtime_error("the MPEG-TS stream does not begin");
}

TTsEncoder::~TTsEncoder() { Free(); }

void TTsEncoder::Free() {
  if (FMuxer) {
    // avio_context_free leaves the buffer to its owner, and avio may have replaced the buffer
    // allocated above, so the buffer the context holds now is the one freed.
    if (FMuxer->pb) av_freep(&FMuxer->pb->buffer);
    avio_context_free(&FMuxer->pb);
    avformat_free_context(FMuxer);
    FMuxer = nullptr;
  }
  sws_freeContext(FScaler);
  FScaler = nullptr;
  av_packet_free(&FPacket);
  av_frame_free(&FFrame);
  avcodec_free_context(&FCodec);
}

// Returning size tells avio that all of the bytes were taken.
int TTsEncoder::Collect(void* opaque, uint8_t* data, int size) {
  auto* self = static_cast<TTsEncoder*>(opaque);
  self->FOut.insert(self->FOut.end(), data, data + size);
  return size;
}

// Converts the pts and dts from the codec's ms to the stream's time base; MPEG-TS counts at 90
// kHz, so 40 ms becomes 3600. The flush moves buffered bytes into FOut before Encode returns them.
void TTsEncoder::Write(AVPacket& packet) {
  av_packet_rescale_ts(&packet, FCodec->time_base, FMuxer->streams[0]->time_base);
  packet.stream_index = 0;
  av_write_frame(FMuxer, &packet);
  avio_flush(FMuxer->pb);
}

std::vector<uint8_t> TTsEncoder::Encode(const TRgbImage& image, int64_t timeMs) {
  // A picture of another size, or a frame that cannot be made writable, is not coded; bytes
  // already in FOut still go out.
  if (image.Width == FCodec->width && image.Height == FCodec->height && av_frame_make_writable(FFrame) >= 0) {
    const uint8_t* rows[1] = {image.Pixels.data()};
    const int stride[1] = {3 * image.Width};
    sws_scale(FScaler, rows, stride, 0, image.Height, FFrame->data, FFrame->linesize);
    FFrame->pts = timeMs;
    if (avcodec_send_frame(FCodec, FFrame) >= 0) {
      // Drains every packet this picture released: with B-frames, a P picture and the B pictures
      // held before it come out together, and nothing comes out while the encoder waits.
      while (avcodec_receive_packet(FCodec, FPacket) == 0) {
        Write(*FPacket);
        av_packet_unref(FPacket);
      }
    }
  }
  // The swap hands over the collected bytes and leaves FOut empty for the next call; the first
  // call's bytes include the head written in Open.
  std::vector<uint8_t> out;
  out.swap(FOut);
  return out;
}
