#include "capture_server/streamtap/StreamDecoder.h"

#include "capture_server/PipeProtocol.h"
#include "capture_server/streamtap/JpegPictureDecoder.h"
#include "platform/Clock.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace {

constexpr const char* IoTimeoutUs = "5000000";  // a camera silent this long counts as lost
// The format's buffer: larger than the byte layer's, so each read goes to the network itself.
constexpr int ReadBufferBytes = 65536;

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

TStreamDecoder::TStreamDecoder(const std::atomic<bool>& stop) : FStop(stop) {}

TStreamDecoder::~TStreamDecoder() {
  av_packet_free(&FJpegPacket);
  avcodec_free_context(&FOtherJpeg);
  avcodec_free_context(&FCodec);
  avformat_close_input(&FFormat);
  if (FIo) av_freep(&FIo->buffer);
  avio_context_free(&FIo);
  avio_closep(&FBytes);
}

int TStreamDecoder::Interrupted(void* opaque) {
  return static_cast<TStreamDecoder*>(opaque)->FStop.load() ? 1 : 0;
}

bool TStreamDecoder::Fail(const char* step, int code) {
  std::lock_guard guard(FErrorLock);
  if (FLastError.empty()) FLastError = std::string(step) + ": " + ErrorText(code);
  return false;
}

std::string TStreamDecoder::LastError() const {
  std::lock_guard guard(FErrorLock);
  return FLastError;
}

// RTSP is read by its own demuxer, and files need no time of coming; every other address (HTTP,
// TCP) goes through the byte layer, here under a reader that notes when each piece came.
bool TStreamDecoder::OpenBytes(const std::string& url) {
  const char* protocol = avio_find_protocol_name(url.c_str());
  if (!protocol || std::string(protocol) == "file" || std::string(protocol) == "pipe" ||
      url.rfind("rtsp:", 0) == 0 || url.rfind("rtsps:", 0) == 0)
    return true;
  const AVIOInterruptCB interrupt{&TStreamDecoder::Interrupted, this};
  AVDictionary* options = nullptr;
  av_dict_set(&options, "rw_timeout", IoTimeoutUs, 0);
  av_dict_set(&options, "timeout", IoTimeoutUs, 0);
  // direct: each read goes to the network, none waits in the byte layer's own buffer
  int result = avio_open2(&FBytes, url.c_str(), AVIO_FLAG_READ | AVIO_FLAG_DIRECT, &interrupt, &options);
  av_dict_free(&options);
  if (result < 0) return Fail("open the stream", result);
  auto* buffer = static_cast<unsigned char*>(av_malloc(ReadBufferBytes));
  if (buffer) FIo = avio_alloc_context(buffer, ReadBufferBytes, 0, this, &TStreamDecoder::ReadBytes, nullptr, nullptr);
  if (!FIo) {
    av_free(buffer);
    return Fail("allocate", AVERROR(ENOMEM));
  }
  FFormat->pb = FIo;
  FFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
  return true;
}

int TStreamDecoder::ReadBytes(void* opaque, std::uint8_t* buffer, int size) {
  auto* self = static_cast<TStreamDecoder*>(opaque);
  const int n = avio_read_partial(self->FBytes, buffer, size);
  if (n > 0) {
    self->FOffset += n;
    self->FPieces[static_cast<std::size_t>(self->FPieceCount++ % NotedPieces)] = {self->FOffset,
                                                                                  platform::MonotonicClockUs()};
  }
  return n == 0 ? AVERROR_EOF : n;
}

// The piece that brought the packet's last byte (searched from the newest: a packet is parsed soon
// after its bytes came). A packet of no known place in the stream came at the latest with the last
// piece read; one that may have come with a piece no longer noted has no known time.
std::optional<std::int64_t> TStreamDecoder::CameUs(const AVPacket& packet) const {
  if (!FIo) return platform::MonotonicClockUs();
  if (FPieceCount == 0) return std::nullopt;
  const auto piece = [this](std::int64_t i) -> const TPiece& { return FPieces[static_cast<std::size_t>(i % NotedPieces)]; };
  std::int64_t i = FPieceCount - 1;
  if (packet.pos < 0) return piece(i).CameUs;
  const std::int64_t end = packet.pos + packet.size;
  const std::int64_t oldest = std::max<std::int64_t>(0, FPieceCount - std::int64_t{NotedPieces});
  while (i > oldest && piece(i - 1).EndOffset >= end) --i;
  if (i == oldest && oldest > 0) return std::nullopt;
  return piece(i).CameUs;
}

bool TStreamDecoder::Open(const std::string& url) {
  FFormat = avformat_alloc_context();
  if (!FFormat) return Fail("allocate", AVERROR(ENOMEM));
  FFormat->interrupt_callback = {&TStreamDecoder::Interrupted, this};
  if (!OpenBytes(url)) return false;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "rtsp_transport", "tcp", 0);
  av_dict_set(&options, "rw_timeout", IoTimeoutUs, 0);
  av_dict_set(&options, "timeout", IoTimeoutUs, 0);
  int result = avformat_open_input(&FFormat, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (result < 0) return Fail("open the stream", result);
  // The format is known once the decoder's parameters are: the probe does not wait for the stream's
  // times to show its picture rate, which a camera whose times stand still never shows.
  FFormat->fps_probe_size = 0;
  if ((result = avformat_find_stream_info(FFormat, nullptr)) < 0) return Fail("read the stream's format", result);
  // The packets the format's probe read of a live stream came a while ago: left out, so that the
  // pictures go on from the newest (a file keeps them).
  const AVIOContext* bytes = FBytes ? FBytes : FFormat->pb;
  if (!bytes || !(bytes->seekable & AVIO_SEEKABLE_NORMAL)) avformat_flush(FFormat);
  const AVCodec* codec = nullptr;
  FStreamIndex = av_find_best_stream(FFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (FStreamIndex < 0 || !codec) return Fail("find a video stream", FStreamIndex < 0 ? FStreamIndex : AVERROR_DECODER_NOT_FOUND);
  // libjpeg-turbo decodes and converts a JPEG picture in one pass, straight into the frame's rows;
  // libavcodec's decoder, opened beside it, takes the pictures of kinds libjpeg-turbo cannot decode
  AVCodecContext*& decoder = codec->id == AV_CODEC_ID_MJPEG ? FOtherJpeg : FCodec;
  decoder = avcodec_alloc_context3(codec);
  if (!decoder) return Fail("allocate the decoder", AVERROR(ENOMEM));
  if ((result = avcodec_parameters_to_context(decoder, FFormat->streams[FStreamIndex]->codecpar)) < 0)
    return Fail("set up the decoder", result);
  decoder->thread_count = 1;  // one picture at a time: no frame of delay, least work per frame
  if ((result = avcodec_open2(decoder, codec, nullptr)) < 0) return Fail("open the decoder", result);
  if (codec->id == AV_CODEC_ID_MJPEG) {
    FIntraOnly = true;
    FJpeg = std::make_unique<TJpegPictureDecoder>();
    FJpegPacket = av_packet_alloc();
    if (!FJpeg->Ready() || !FJpegPacket) return Fail("allocate the decoder", AVERROR(ENOMEM));
    return true;
  }
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
  FIntraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
  return true;
}

bool TStreamDecoder::ReadPacket(AVPacket* packet, std::optional<std::int64_t>& cameUs) {
  for (;;) {
    if (FStop) return Fail("read", AVERROR_EXIT);
    const int result = av_read_frame(FFormat, packet);
    if (result == AVERROR_EOF) return Fail("stream", AVERROR_EOF);
    if (result < 0) return Fail("read", result);
    if (packet->stream_index == FStreamIndex) {
      cameUs = CameUs(*packet);
      return true;
    }
    av_packet_unref(packet);
  }
}

bool TStreamDecoder::SendPacket(const AVPacket* packet) {
  if (FJpeg) {
    av_packet_unref(FJpegPacket);  // one at a time: ReceivePicture took the one before
    if (!packet) {
      FJpegEnded = true;
      return true;
    }
    const int result = av_packet_ref(FJpegPacket, packet);
    return result >= 0 || Fail("decode", result);
  }
  const int result = avcodec_send_packet(FCodec, packet);
  // a packet the decoder refuses (damaged) costs its picture, not the stream
  if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF && result != AVERROR_INVALIDDATA)
    return Fail("decode", result);
  return true;
}

TStreamDecoder::TReceived TStreamDecoder::ReceivePicture(AVFrame* picture) {
  if (FJpeg) {
    if (FJpegPacket->size == 0) return FJpegEnded ? TReceived::End : TReceived::NeedMore;
    av_frame_unref(picture);
    const TJpegPictureDecoder::TResult result =
        FJpeg->Decode(FJpegPacket->data, static_cast<std::size_t>(FJpegPacket->size), PipeMaxFrameSide, picture);
    const bool decoded = result == TJpegPictureDecoder::TResult::Picture ||
                         (result == TJpegPictureDecoder::TResult::KindNotDecoded && DecodeOtherJpeg(picture));
    picture->pts = FJpegPacket->pts;
    av_packet_unref(FJpegPacket);
    if (decoded) return TReceived::Picture;
    av_frame_unref(picture);
    return TReceived::LeftOut;
  }
  const int result = avcodec_receive_frame(FCodec, picture);
  if (result == 0) return TReceived::Picture;
  if (result == AVERROR(EAGAIN)) return TReceived::NeedMore;
  if (result == AVERROR_EOF) return TReceived::End;
  Fail("decode", result);
  return TReceived::Failed;
}

// A JPEG picture of a kind libjpeg-turbo cannot decode goes to libavcodec, which decodes those
// kinds: the faster decoder must not cost a camera its pictures. One libavcodec refuses too, or
// larger than FrameHost takes, is left out. The decoder gives a packet's picture at once: nothing
// stays in it.
bool TStreamDecoder::DecodeOtherJpeg(AVFrame* picture) {
  if (avcodec_send_packet(FOtherJpeg, FJpegPacket) < 0) return false;
  if (avcodec_receive_frame(FOtherJpeg, picture) < 0) return false;
  return picture->width >= 1 && picture->height >= 1 && picture->width <= PipeMaxFrameSide &&
         picture->height <= PipeMaxFrameSide;
}

// A format that carries no times (MJPEG over HTTP, raw H.264) gets times made up from a guessed
// rate, which tell nothing of when a picture was taken: none is given.
std::optional<std::int64_t> TStreamDecoder::PtsUs(const AVPacket& packet) const {
  if ((FFormat->iformat && (FFormat->iformat->flags & AVFMT_NOTIMESTAMPS)) || packet.pts == AV_NOPTS_VALUE)
    return std::nullopt;
  return av_rescale_q(packet.pts, FFormat->streams[FStreamIndex]->time_base, AVRational{1, 1'000'000});
}

std::optional<std::int64_t> TStreamDecoder::OwnOriginUs() const {
  if (!FFormat || FFormat->start_time_realtime == AV_NOPTS_VALUE || FFormat->start_time_realtime <= 0) return std::nullopt;
  return FFormat->start_time_realtime;
}

void TStreamDecoder::Flush() {
  if (FCodec) avcodec_flush_buffers(FCodec);
  if (FOtherJpeg) avcodec_flush_buffers(FOtherJpeg);
  if (FJpegPacket) av_packet_unref(FJpegPacket);
}
