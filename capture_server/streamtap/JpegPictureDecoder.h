// Decodes one JPEG picture (a packet of an MJPEG stream) with libjpeg-turbo straight into
// FrameHost's frame format: B G R rows without padding, bottom row first, full-range BT.601 with
// each chroma sample used for the pixels it covers (no smoothing between samples). Any chroma
// layout (4:2:0, 4:2:2, 4:4:4, ...) and grayscale; a stream's pictures without Huffman tables
// (webcams' MJPEG) get the standard ones.
// A picture whose data is damaged or cut short (libjpeg fails, or warns that data is missing) is
// not given: half a picture painted grey must not pass for what the camera saw. A picture of a kind
// this libjpeg was not built to decode (lossless, 12-bit, CMYK, arithmetic coding where left out,
// ...) is told apart, so that the caller can have another decoder try it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct AVBufferPool;
struct AVFrame;

class TJpegPictureDecoder {
public:
  TJpegPictureDecoder();
  ~TJpegPictureDecoder();
  TJpegPictureDecoder(const TJpegPictureDecoder&) = delete;
  TJpegPictureDecoder& operator=(const TJpegPictureDecoder&) = delete;

  // False when libjpeg could not be set up (no memory): nothing can be decoded.
  bool Ready() const;

  enum class TResult { Picture, Damaged, TooLarge, KindNotDecoded };
  // Decodes the JPEG in data[0, size) into `picture` (unreferenced before): an AV_PIX_FMT_BGR24
  // frame whose rows lie in memory bottom row first, one after another (data[0] is its top row,
  // linesize[0] = -width x 3). TooLarge for a side over maxSide; KindNotDecoded when libjpeg
  // refused the picture's kind (its header) as one it cannot decode, before finding any of its data
  // missing; the frame is left empty unless the result is Picture.
  TResult Decode(const std::uint8_t* data, std::size_t size, int maxSide, AVFrame* picture);

private:
  struct TState;  // libjpeg's decompressor and its error manager
  std::unique_ptr<TState> FState;
  AVBufferPool* FPool = nullptr;  // buffers of FPoolBytes: a picture's pages are not faulted in anew
  std::size_t FPoolBytes = 0;
};
