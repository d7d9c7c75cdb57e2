// JPEG pictures for the scene camera's stream, through libjpeg.
#include "tools/scene_camera/JpegEncoder.h"

#include <cstdio>
#include <csetjmp>
#include <cstdlib>

#include <jpeglib.h>

namespace {

// Manager comes first so the jpeg_error_mgr pointer libjpeg keeps in info.err also points at the
// whole struct, which OnError casts back to reach Jump.
struct TErrorJump {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

// Replaces libjpeg's default error_exit, which ends the process, with a jump back to the setjmp in
// EncodeJpeg.
void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<TErrorJump*>(info->err)->Jump, 1); }

}  // namespace

std::vector<uint8_t> EncodeJpeg(const TRgbImage& image, int quality) {
  // Packed RGB needs exactly 3 bytes per pixel: a 2x2 image needs 12.
  if (image.Width <= 0 || image.Height <= 0 || image.Pixels.size() != size_t(image.Width) * image.Height * 3) return {};
  jpeg_compress_struct info{};
  TErrorJump error{};
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = OnError;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // setjmp returns 0 on the way in; after an error it returns 1, and the libjpeg state and any
  // output buffer are freed before the empty result.
  if (setjmp(error.Jump)) {   // nothing with a destructor lives between here and the jump
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.Width);
  info.image_height = static_cast<JDIMENSION>(image.Height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Each row is Width * 3 bytes; libjpeg's row type is not const, but compressing only reads it.
    JSAMPROW row = const_cast<JSAMPROW>(&image.Pixels[size_t(info.next_scanline) * image.Width * 3]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> jpeg(buffer, buffer + size);
  std::free(buffer);
  return jpeg;
}
