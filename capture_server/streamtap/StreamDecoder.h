// Reads a camera's stream (RTSP, HTTP MJPEG, a file) with libavformat, decodes its video with
// libavcodec and converts each picture into the frame format of FrameHost's socket: B G R rows
// without padding, bottom row first. JPEG pictures are converted a few rows at a time straight
// into the bytes being sent, so the picture never passes through memory twice; others through
// libswscale into a whole frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class TStreamDecoder {
public:
  // `stop` interrupts opening and reading as soon as it is set.
  explicit TStreamDecoder(const std::atomic<bool>& stop);
  ~TStreamDecoder();
  TStreamDecoder(const TStreamDecoder&) = delete;
  TStreamDecoder& operator=(const TStreamDecoder&) = delete;

  // Opens the stream and its video decoder; false with LastError() set.
  bool Open(const std::string& url);
  // Takes the next piece of the picture's bytes; false stops the sending.
  using TSendPiece = std::function<bool(const std::uint8_t* data, std::size_t size)>;

  // Decodes up to the next picture that can be sent; false at the end of the stream, on an error
  // or a stop.
  bool NextFrame(int& width, int& height);
  // Hands the picture NextFrame gave (width x height x 3 bytes) to `send` in pieces, in order;
  // false when `send` refused one.
  bool SendPicture(const TSendPiece& send);
  const std::string& LastError() const { return FLastError; }

private:
  bool Fail(const char* step, int code);
  bool Prepare(int& width, int& height);
  static int Interrupted(void* opaque);

  const std::atomic<bool>& FStop;
  AVFormatContext* FFormat = nullptr;
  AVCodecContext* FCodec = nullptr;
  AVPacket* FPacket = nullptr;
  AVFrame* FPicture = nullptr;
  SwsContext* FScaler = nullptr;
  int FStreamIndex = -1;
  bool FDraining = false;
  bool FJpeg = false;                 // the picture is in FPicture, not yet converted
  std::vector<std::uint8_t> FBuffer;  // the converted rows
  std::string FLastError;
};
