// Pictures that templates and documents name by file. The file is opened without blocking and
// taken only as a regular file of bounded size, then decoded from memory: a FIFO, a device or a
// huge file named by a template never holds the window thread.
#pragma once

#include <QImage>

#include <cstddef>
#include <string>

namespace Report {

constexpr std::size_t MaxPictureFileBytes = 64u << 20;

// Fills picture from the file (format as QImage names it, or null to tell by the contents).
// False, with picture empty and the reason in *error (an English text naming the file), when the
// file is no readable regular file of at most MaxPictureFileBytes or holds no picture.
bool LoadPictureFile(const std::string& fileName1251, const char* format, QImage& picture, std::string& error);

}  // namespace Report
