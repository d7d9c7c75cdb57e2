// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back with
// longjmp to the setjmp of the step that called into libjpeg. Each such step is a plain function
// (Create, Start, ReadRows) that holds nothing with a destructor and reads no local it changed after
// its setjmp, so the jump skips only libjpeg's own C frames.
#include "capture_server/streamtap/JpegPictureDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace {

struct TErrors {
  jpeg_error_mgr Manager;  // first: libjpeg sees only this part
  std::jmp_buf Jump;
  bool DataLost = false;   // a warning that part of the picture is missing came
};

[[noreturn]] void ErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<TErrors*>(info->err)->Jump, 1); }

// Warnings are not printed (StreamTap's output is not read); those telling that the picture's data
// ends early or is damaged are noted. Others (bytes between markers, an unknown JFIF version) cost
// nothing of the picture.
void EmitMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages
  switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
      reinterpret_cast<TErrors*>(info->err)->DataLost = true;
      break;
    default:
      break;
  }
}

void OutputMessage(j_common_ptr) {}

// Errors by which libjpeg refuses a kind of JPEG it was not built for (lossless or hierarchical,
// 12-bit, CMYK or YCCK into B G R, sampling factors of no whole ratio, ...), not damaged data:
// each comes from a header that is well formed for its kind, where a damaged one fails on
// lengths, markers, tables or sides first.
bool KindNotDecoded(int code) {
  switch (code) {
    case JERR_SOF_UNSUPPORTED:
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_FRACT_SAMPLE_NOTIMPL:
    case JERR_COMPONENT_COUNT:
    case JERR_ARITH_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_NOTIMPL:
      return true;
    default:
      return false;
  }
}

enum class TStart { Started, Damaged, KindNotDecoded };

// Rows handed to libjpeg at a time: as many as it makes at once for any layout.
constexpr int RowsAtOnce = 16;

bool Create(jpeg_decompress_struct* info, TErrors* errors) {
  info->err = jpeg_std_error(&errors->Manager);
  errors->Manager.error_exit = &ErrorExit;
  errors->Manager.emit_message = &EmitMessage;
  errors->Manager.output_message = &OutputMessage;
  if (setjmp(errors->Jump)) return false;
  jpeg_create_decompress(info);
  return true;
}

// Reads the header and starts decompression into B G R; on an error decompression is aborted, and
// the picture is of a kind this libjpeg does not decode when it said so before any of its data
// was found missing (a damaged progressive picture's later scans are read here too).
TStart Start(jpeg_decompress_struct* info, TErrors* errors, const std::uint8_t* data, std::size_t size) {
  errors->DataLost = false;
  if (setjmp(errors->Jump)) {
    jpeg_abort_decompress(info);
    return KindNotDecoded(errors->Manager.msg_code) && !errors->DataLost ? TStart::KindNotDecoded : TStart::Damaged;
  }
  jpeg_mem_src(info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
    jpeg_abort_decompress(info);
    return TStart::Damaged;
  }
  info->out_color_space = JCS_EXT_BGR;
  info->do_fancy_upsampling = FALSE;  // each chroma sample stands for the pixels it covers
  info->dct_method = JDCT_ISLOW;
  jpeg_start_decompress(info);
  return TStart::Started;
}

// Reads every row, the first (top) one to `bottomUpEnd - rowBytes` and each next one a row below
// it in the picture, a row before it in memory; false on an error or missing data. Decompression
// is aborted either way: what follows the last row (up to EOI) is not read.
bool ReadRows(jpeg_decompress_struct* info, TErrors* errors, std::uint8_t* bottomUpEnd, std::size_t rowBytes) {
  if (setjmp(errors->Jump)) {
    jpeg_abort_decompress(info);
    return false;
  }
  JSAMPROW rows[RowsAtOnce];
  // once data is missing the picture is lost: libjpeg would paint the rest grey, as much work as
  // the picture's header claims (up to the largest FrameHost takes), for nothing
  while (info->output_scanline < info->output_height && !errors->DataLost) {
    const JDIMENSION first = info->output_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(RowsAtOnce, info->output_height - first);
    for (JDIMENSION k = 0; k < count; ++k) rows[k] = bottomUpEnd - rowBytes * (first + k + 1);
    if (jpeg_read_scanlines(info, rows, count) == 0) break;  // a suspending source never is: no data
  }
  const bool whole = info->output_scanline == info->output_height && !errors->DataLost;
  jpeg_abort_decompress(info);
  return whole;
}

}  // namespace

struct TJpegPictureDecoder::TState {
  jpeg_decompress_struct Info{};
  TErrors Errors{};
  bool Created = false;
};

TJpegPictureDecoder::TJpegPictureDecoder() : FState(std::make_unique<TState>()) {
  FState->Created = Create(&FState->Info, &FState->Errors);
}

TJpegPictureDecoder::~TJpegPictureDecoder() {
  if (FState->Created) jpeg_destroy_decompress(&FState->Info);
  av_buffer_pool_uninit(&FPool);  // frames still holding its buffers keep them until they go
}

bool TJpegPictureDecoder::Ready() const { return FState->Created; }

TJpegPictureDecoder::TResult TJpegPictureDecoder::Decode(const std::uint8_t* data, std::size_t size, int maxSide,
                                                         AVFrame* picture) {
  if (!FState->Created) return TResult::Damaged;
  switch (Start(&FState->Info, &FState->Errors, data, size)) {
    case TStart::Started: break;
    case TStart::Damaged: return TResult::Damaged;
    case TStart::KindNotDecoded: return TResult::KindNotDecoded;
  }
  jpeg_decompress_struct& info = FState->Info;
  const int width = static_cast<int>(info.output_width), height = static_cast<int>(info.output_height);
  if (width < 1 || height < 1 || width > maxSide || height > maxSide || info.output_components != 3) {
    jpeg_abort_decompress(&info);
    return width > maxSide || height > maxSide ? TResult::TooLarge : TResult::Damaged;
  }
  const std::size_t rowBytes = std::size_t(width) * 3, bytes = rowBytes * std::size_t(height);
  if (bytes != FPoolBytes) {
    av_buffer_pool_uninit(&FPool);
    FPool = av_buffer_pool_init(bytes, nullptr);
    FPoolBytes = FPool ? bytes : 0;
  }
  AVBufferRef* buffer = FPool ? av_buffer_pool_get(FPool) : nullptr;
  if (!buffer) {
    jpeg_abort_decompress(&info);
    return TResult::Damaged;  // no memory for it: as good as lost
  }
  if (!ReadRows(&info, &FState->Errors, buffer->data + bytes, rowBytes)) {
    av_buffer_unref(&buffer);
    return TResult::Damaged;
  }
  picture->format = AV_PIX_FMT_BGR24;
  picture->width = width;
  picture->height = height;
  picture->buf[0] = buffer;
  picture->data[0] = buffer->data + bytes - rowBytes;
  picture->linesize[0] = -static_cast<int>(rowBytes);
  picture->color_range = AVCOL_RANGE_JPEG;
  return TResult::Picture;
}
