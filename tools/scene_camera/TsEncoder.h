// The scene camera's pictures as H.264 in an MPEG-TS stream, as a network camera or a relay sends
// them: libx264 through libavcodec, with B-frames as asked and no look-ahead beyond them. A P
// picture is coded, and goes out, once the pictures shown before it are taken, and they go out
// right after it: a receiver decodes each picture that much after its time, a reorder delay.
#pragma once

#include "tools/scene_camera/SceneRenderer.h"

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class TTsEncoder {
public:
  // Pictures of width x height (even sides), framesPerSecond of them a second, bFrames B pictures
  // between two P pictures (0 to 4). Throws std::runtime_error when the encoder cannot be had.
  TTsEncoder(int width, int height, int framesPerSecond, int bFrames);
  ~TTsEncoder();
  TTsEncoder(const TTsEncoder&) = delete;
  TTsEncoder& operator=(const TTsEncoder&) = delete;

  // The stream's bytes that the picture shown at timeMs (the camera's clock, rising) makes go out
  // now: none while the encoder holds it for the pictures its B-frames need. The first call's
  // begin with the stream's own head.
  std::vector<uint8_t> Encode(const TRgbImage& image, int64_t timeMs);

private:
  void Open(int width, int height, int framesPerSecond, int bFrames);   // throws
  void Free();
  static int Collect(void* opaque, uint8_t* data, int size);
  void Write(AVPacket& packet);

  AVCodecContext* FCodec = nullptr;
  AVFormatContext* FMuxer = nullptr;
  AVFrame* FFrame = nullptr;
  AVPacket* FPacket = nullptr;
  SwsContext* FScaler = nullptr;
  std::vector<uint8_t> FOut;
};
