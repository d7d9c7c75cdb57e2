// plate_read: reads the number plate in each JPEG picture named, with libpixwork and the character
// database of a post folder, as the built-in plate reader reads a camera's frame.
//   plate_read --data FOLDER FILE...
// FOLDER holds "ocr.data". Prints one line per file: the file, a tab, the plate in UTF-8 (empty
// when none was read), a tab, the reading's score; a file that is no JPEG picture prints
// "unreadable" in place of the plate and makes the exit status 1.
#include "imaging/pixwork.h"
#include "platform/Text1251.h"
#include "station/ocr/module/PlateFinding.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>   // after <cstdio>: it needs FILE

#include <cstring>
#include <string>
#include <vector>

namespace {

struct TJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1); }

// The picture as 8-bit grey rows, top row first; false when it cannot be decoded.
bool ReadGrey(const char* path, std::vector<std::uint8_t>& grey, int& width, int& height) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  jpeg_decompress_struct info{};
  TJpegError error{};
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = OnJpegError;
  if (setjmp(error.Jump)) {
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  grey.resize(static_cast<std::size_t>(width) * height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = grey.data() + static_cast<std::size_t>(info.output_scanline) * width;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--data") != 0) {
    std::fprintf(stderr, "usage: plate_read --data FOLDER FILE...\n");
    return 2;
  }
  ProcessContext* process = CreateProcessObject();
  if (!process || std::strlen(argv[2]) > PixworkMaxFolderLength) {
    std::fprintf(stderr, "plate_read: no plate reader\n");
    return 2;
  }
  std::snprintf(GetProcessConfig(process)->folder, PixworkFolderSize, "%s", argv[2]);
  int status = 0;
  std::vector<std::uint8_t> smoothed;
  for (int i = 3; i < argc; ++i) {
    std::vector<std::uint8_t> grey;
    int width = 0, height = 0;
    if (!ReadGrey(argv[i], grey, width, height)) {
      std::printf("%s\tunreadable\t0\n", argv[i]);
      status = 1;
      continue;
    }
    const ProcessResult* result = ReadPlate(process, grey, width, height, smoothed);
    std::printf("%s\t%s\t%d\n", argv[i], result ? platform::Cp1251ToUtf8(result->text).c_str() : "", result ? result->score : 0);
  }
  DestroyProcessObject(process);
  return status;
}
