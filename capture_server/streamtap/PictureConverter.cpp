#include "capture_server/streamtap/PictureConverter.h"

#include "capture_server/PipeProtocol.h"
#include "capture_server/streamtap/JpegYuvConvert.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

// Rows converted at a time: small enough to stay in the processor's cache until sent, large
// enough that FrameHost is woken a dozen times a frame rather than fifty.
constexpr std::size_t PieceBytes = 512 * 1024;

}  // namespace

TPictureConverter::~TPictureConverter() { sws_freeContext(FScaler); }

bool TPictureConverter::Sendable(const AVFrame& picture) {
  return picture.width >= 1 && picture.height >= 1 && picture.width <= PipeMaxFrameSide &&
         picture.height <= PipeMaxFrameSide;
}

// B G R rows lying bottom row first one after another are sent as they are. Other formats but
// full-range YUV go through swscale whole, its destination starting at its last row with a
// negative stride, so the picture comes out bottom row first without a second pass.
bool TPictureConverter::Send(const AVFrame& picture, const TSendPiece& send) {
  if (!Sendable(picture)) return false;
  const int width = picture.width, height = picture.height;
  const std::size_t rowBytes = std::size_t(width) * 3;
  if (picture.format == AV_PIX_FMT_BGR24 && picture.linesize[0] == -static_cast<int>(rowBytes)) {
    const std::uint8_t* bottom = picture.data[0] + std::ptrdiff_t(picture.linesize[0]) * (height - 1);
    const std::size_t bytes = rowBytes * height;
    const std::size_t pieceBytes = std::max<std::size_t>(1, PieceBytes / rowBytes) * rowBytes;
    for (std::size_t sent = 0; sent < bytes; sent += pieceBytes)
      if (!send(bottom + sent, std::min(pieceBytes, bytes - sent))) return false;
    return true;
  }
  const bool jpeg = picture.format == AV_PIX_FMT_YUVJ420P || picture.format == AV_PIX_FMT_YUVJ422P;
  if (!jpeg) {
    FScaler = sws_getCachedContext(FScaler, width, height, static_cast<AVPixelFormat>(picture.format), width, height,
                                   AV_PIX_FMT_BGR24, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!FScaler) return false;
    const int stride = width * 3;
    FBuffer.resize(rowBytes * height);
    std::uint8_t* dst[4] = {FBuffer.data() + rowBytes * (height - 1), nullptr, nullptr, nullptr};
    const int dstStride[4] = {-stride, 0, 0, 0};
    if (sws_scale(FScaler, picture.data, picture.linesize, 0, height, dst, dstStride) != height) return false;
    return send(FBuffer.data(), FBuffer.size());
  }
  const int rowsAPiece = std::max(1, static_cast<int>(PieceBytes / rowBytes));
  FBuffer.resize(rowBytes * std::min(rowsAPiece, height));
  const TYuvPlanes planes{picture.data[0],     picture.data[1],     picture.data[2],
                          picture.linesize[0], picture.linesize[1], picture.linesize[2]};
  const auto layout = picture.format == AV_PIX_FMT_YUVJ420P ? TJpegYuvLayout::Yuv420 : TJpegYuvLayout::Yuv422;
  for (int row = 0; row < height; row += rowsAPiece) {
    const int rows = std::min(rowsAPiece, height - row);
    ConvertJpegYuvToBgr(planes, layout, width, height, row, rows, FBuffer.data());
    if (!send(FBuffer.data(), rowBytes * rows)) return false;
  }
  return true;
}
