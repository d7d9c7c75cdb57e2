// Reads a camera's stream (RTSP, HTTP MJPEG, a file) with libavformat, decodes its video with
// libavcodec and converts each picture with libswscale into the frame format of FrameHost's
// socket: B G R rows without padding, bottom row first.
#pragma once

#include <atomic>
#include <cstdint>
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
  // Decodes up to the next picture and converts it into `bgr` (width x height x 3 bytes);
  // false at the end of the stream, on an error or a stop.
  bool NextFrame(std::vector<std::uint8_t>& bgr, int& width, int& height);
  const std::string& LastError() const { return FLastError; }

private:
  bool Fail(const char* step, int code);
  bool Convert(std::vector<std::uint8_t>& bgr, int& width, int& height);
  static int Interrupted(void* opaque);

  const std::atomic<bool>& FStop;
  AVFormatContext* FFormat = nullptr;
  AVCodecContext* FCodec = nullptr;
  AVPacket* FPacket = nullptr;
  AVFrame* FPicture = nullptr;
  SwsContext* FScaler = nullptr;
  int FStreamIndex = -1;
  bool FDraining = false;
  std::string FLastError;
};
