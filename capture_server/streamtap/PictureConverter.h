// A decoded picture into FrameHost's frame format (B G R rows without padding, bottom row first),
// handed over in pieces: a JPEG picture comes decoded that way already (JpegPictureDecoder.h) and
// is sent as it lies (one of a kind libjpeg-turbo cannot decode comes from libavcodec, as below);
// full-range YUV pictures of other codecs (YUVJ 4:2:0, 4:2:2: an H.264 camera that says its range
// is full) are converted a few rows at a time straight into the bytes being sent, so a picture
// never passes through memory twice; others through libswscale whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct AVFrame;
struct SwsContext;

class TPictureConverter {
public:
  TPictureConverter() = default;
  ~TPictureConverter();
  TPictureConverter(const TPictureConverter&) = delete;
  TPictureConverter& operator=(const TPictureConverter&) = delete;

  // True for a picture FrameHost can take: sides 1..PipeMaxFrameSide.
  static bool Sendable(const AVFrame& picture);
  // Takes the next piece of the picture's bytes; false stops the sending.
  using TSendPiece = std::function<bool(const std::uint8_t* data, std::size_t size)>;
  // Hands the picture (width x height x 3 bytes) to `send` in pieces, in order; false when it is
  // not sendable, cannot be converted, or `send` refused a piece.
  bool Send(const AVFrame& picture, const TSendPiece& send);

private:
  SwsContext* FScaler = nullptr;
  std::vector<std::uint8_t> FBuffer;  // the converted rows
};
