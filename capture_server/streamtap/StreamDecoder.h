// Reads a camera's stream (RTSP, HTTP MJPEG, a file) with libavformat and decodes its video: JPEG
// pictures (MJPEG) with libjpeg-turbo straight into FrameHost's B G R frames (JpegPictureDecoder.h),
// but for those of kinds it cannot decode (lossless, 12-bit, CMYK), and every other codec with
// libavcodec. Reading and decoding are separate steps, so that StreamTap reads on one thread and
// decodes on another: the stream is taken from the network as it comes, whatever decoding costs.
// Each packet read carries the moment its last byte came: a stream read through libavformat's
// byte layer (HTTP, TCP, files) is read through a reader of its own that notes when each piece
// came, so a packet whose bytes waited in a buffer (read ahead while the format was probed) has
// the time they came, not when it was parsed; other streams (RTSP) the moment the packet was read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <memory>
#include <string>

class TJpegPictureDecoder;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;

class TStreamDecoder {
public:
  // `stop` interrupts opening and reading as soon as it is set.
  explicit TStreamDecoder(const std::atomic<bool>& stop);
  ~TStreamDecoder();
  TStreamDecoder(const TStreamDecoder&) = delete;
  TStreamDecoder& operator=(const TStreamDecoder&) = delete;

  // Opens the stream and its video decoder, before reading and decoding begin; false with
  // LastError() set.
  bool Open(const std::string& url);
  // Every packet of the stream is a whole picture that needs no other (JPEG): only the newest
  // needs decoding.
  bool IntraOnly() const { return FIntraOnly; }

  // The reading thread's step: the next packet of the video stream into `packet` with the moment
  // its last byte came (CLOCK_MONOTONIC microseconds; nullopt when it came before the pieces still
  // noted); false at the end of the stream, on an error or a stop (LastError() says which).
  bool ReadPacket(AVPacket* packet, std::optional<std::int64_t>& cameUs);

  // A packet's presentation time in microseconds of the stream's clock; nullopt when the stream
  // gives none (or only times made up by the format's reader).
  std::optional<std::int64_t> PtsUs(const AVPacket& packet) const;
  // The reading thread's: when the picture of presentation time 0 was taken, in microseconds since
  // 1970 on the camera's wall clock, once the stream said so (an RTSP camera's first sender report
  // ties its RTP times to its wall clock); nullopt before and for streams that never do.
  std::optional<std::int64_t> OwnOriginUs() const;

  // The decoding thread's steps. SendPacket hands a packet to the decoder (null: the stream ended,
  // give what is left); false on an error.
  bool SendPacket(const AVPacket* packet);
  // LeftOut: a JPEG picture that is damaged, cut short, larger than FrameHost takes, or of a kind
  // libjpeg-turbo cannot decode that libavcodec refuses too, given no picture (its packet's pts is
  // not given again); the stream goes on.
  enum class TReceived { Picture, NeedMore, End, Failed, LeftOut };
  // The next decoded picture into `picture`, with its packet's pts: a JPEG picture as B G R bottom
  // row first (JpegPictureDecoder.h), any other (and a JPEG picture of a kind libjpeg-turbo cannot
  // decode) as libavcodec gives it.
  TReceived ReceivePicture(AVFrame* picture);
  // Forgets what the decoder holds: packets were dropped, and decoding starts again at a key packet.
  void Flush();

  // The first error of any step ("" while none).
  std::string LastError() const;

  // Pieces of the byte stream noted: enough for the packets parsed out of one buffer-full.
  static constexpr std::size_t NotedPieces = 1024;

private:
  struct TPiece {
    std::int64_t EndOffset = 0;  // bytes of the stream up to the end of the piece
    std::int64_t CameUs = 0;
  };

  bool Fail(const char* step, int code);
  bool OpenBytes(const std::string& url);
  static int Interrupted(void* opaque);
  static int ReadBytes(void* opaque, std::uint8_t* buffer, int size);
  std::optional<std::int64_t> CameUs(const AVPacket& packet) const;
  bool DecodeOtherJpeg(AVFrame* picture);

  const std::atomic<bool>& FStop;
  AVFormatContext* FFormat = nullptr;  // the reading thread's once open
  AVIOContext* FBytes = nullptr;       // the stream's bytes, read by ReadBytes; null for RTSP
  AVIOContext* FIo = nullptr;          // the format's reader over ReadBytes
  std::array<TPiece, NotedPieces> FPieces{};
  std::int64_t FPieceCount = 0;
  std::int64_t FOffset = 0;
  AVCodecContext* FCodec = nullptr;    // the decoding thread's once open; null for JPEG
  std::unique_ptr<TJpegPictureDecoder> FJpeg;  // the decoding thread's once open, for JPEG
  AVCodecContext* FOtherJpeg = nullptr;  // the decoding thread's once open, for JPEG of kinds FJpeg cannot decode
  AVPacket* FJpegPacket = nullptr;     // the JPEG packet sent and not decoded yet (empty: none)
  bool FJpegEnded = false;             // the stream's end was sent
  int FStreamIndex = -1;
  bool FIntraOnly = false;
  mutable std::mutex FErrorLock;  // guards FLastError
  std::string FLastError;
};
