// JPEG streams made to cost a decoder much: a progressive stream whose last scan is repeated
// thousands of times (each scan costs the decoder a pass over the picture), and a stream whose
// frame header claims another size. Made from pictures Qt encodes.
#pragma once

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <string>

namespace forged_jpeg {

// A JPEG of a w x h picture with a pattern, as a sending post writes it (baseline, quality 90)
// or progressive.
inline std::string Encoded(int width, int height, bool progressive) {
  QImage picture(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 13) & 255, (x ^ y) & 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "JPG");
  writer.setQuality(90);
  writer.setProgressiveScanWrite(progressive);
  writer.write(picture);
  return bytes.toStdString();
}
inline std::string Progressive(int width, int height) { return Encoded(width, height, true); }
inline std::string Baseline(int width, int height) { return Encoded(width, height, false); }

// The start-of-scan markers of a stream Qt wrote (its tables hold no such pair of bytes).
inline int ScansOf(const std::string& jpeg) {
  int scans = 0;
  for (size_t at = jpeg.find("\xFF\xDA"); at != std::string::npos; at = jpeg.find("\xFF\xDA", at + 2)) ++scans;
  return scans;
}

// The stream with its last scan (from its last start-of-scan marker up to the end-of-image
// marker) repeated until it has `scans` more.
inline std::string WithRepeatedScans(const std::string& jpeg, int scans) {
  const size_t last = jpeg.rfind("\xFF\xDA");
  const size_t end = jpeg.rfind("\xFF\xD9");
  if (last == std::string::npos || end == std::string::npos || end < last) return jpeg;
  const std::string scan = jpeg.substr(last, end - last);
  std::string out = jpeg.substr(0, end);
  out.reserve(out.size() + scan.size() * static_cast<size_t>(scans) + 2);
  for (int i = 0; i < scans; ++i) out += scan;
  return out + "\xFF\xD9";
}

// The stream with the size in its first frame header replaced.
inline std::string WithFrameSize(std::string jpeg, int width, int height) {
  for (const char* marker : {"\xFF\xC0", "\xFF\xC1", "\xFF\xC2"}) {
    const size_t at = jpeg.find(marker);
    if (at == std::string::npos) continue;
    jpeg[at + 5] = static_cast<char>(height >> 8);
    jpeg[at + 6] = static_cast<char>(height & 255);
    jpeg[at + 7] = static_cast<char>(width >> 8);
    jpeg[at + 8] = static_cast<char>(width & 255);
    break;
  }
  return jpeg;
}

}  // namespace forged_jpeg
