/*
 * Reads a regular file of at most MaxPictureFileBytes into memory and decodes it as a QImage; any
 * failure leaves the picture empty and puts the reason in error.
 */
#include "report/layout/PictureFile.h"

#include "platform/FileIO.h"

#include <QByteArray>

#include <optional>

namespace Report {

bool LoadPictureFile(const std::string& fileName1251, const char* format, QImage& picture, std::string& error) {
  // Cleared first, so a failed read also returns with an empty picture.
  picture = QImage();
  const std::optional<std::string> bytes = platform::ReadFileUpTo(fileName1251, MaxPictureFileBytes, error);
  if (!bytes) return false;
  if (!picture.loadFromData(QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size())), format)) {
    picture = QImage();
    error = "file '" + fileName1251 + "' holds no picture that can be read";
    return false;
  }
  return true;
}

}  // namespace Report
