// A text file that several writers, in this process or others, extend line by line: each Append is
// one write at the end of the file, so lines of different writers never interleave.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class TAppendFile {
 public:
  TAppendFile() = default;
  TAppendFile(const TAppendFile&) = delete;
  TAppendFile& operator=(const TAppendFile&) = delete;
  ~TAppendFile();

  // Opens (creating when missing) the file of a 1251 name; false with errno set when it cannot.
  bool Open(std::string_view fileName);
  bool IsOpen() const { return FFd >= 0; }
  // Writes the bytes at the end of the file, straight to the system (nothing is buffered).
  bool Append(std::string_view bytes);
  // Keeps that much of the file system's room allocated past the file's end (its size unchanged),
  // so that appends of as much go on when the disk fills; false when the room cannot be had now.
  bool Reserve(std::size_t bytes);
  void Close();

 private:
  int FFd = -1;
};

}  // namespace platform
