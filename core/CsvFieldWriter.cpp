// The CSV field writer over a stdio stream of the platform layer.
#include "core/CsvFieldWriter.h"

#include "platform/Files.h"
#include "platform/Process.h"

#include <cerrno>
#include <stdexcept>

std::string QuoteCsvField(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

TCsvFieldWriter::TCsvFieldWriter(std::string fileName1251, TMode mode) : FFileName(std::move(fileName1251)) {
  FFile = platform::OpenStream(FFileName, mode == TMode::Append ? "ab" : "wb");
  if (!FFile) Fail("Не удалось открыть файл", errno);
}

TCsvFieldWriter::~TCsvFieldWriter() {
  if (FFile) std::fclose(FFile);
}

void TCsvFieldWriter::Field(std::string_view text) {
  FLine += QuoteCsvField(text);
  FLine += ';';
}

void TCsvFieldWriter::EndLine() {
  FLine += "\r\n";
  if (!FFile) throw std::logic_error("CSV line written after Close");
  if (std::fwrite(FLine.data(), 1, FLine.size(), FFile) != FLine.size()) Fail("Не удалось записать файл", errno);
  FLine.clear();
}

void TCsvFieldWriter::Close() {
  if (!FFile) return;
  const bool flushed = std::fflush(FFile) == 0 && !std::ferror(FFile);
  const int flushError = errno;
  const bool closed = std::fclose(FFile) == 0;
  const int closeError = errno;
  FFile = nullptr;
  if (!flushed) Fail("Не удалось записать файл", flushError);
  if (!closed) Fail("Не удалось закрыть файл", closeError);
}

void TCsvFieldWriter::Fail(const char* what, int error) {
  throw std::runtime_error(std::string(what) + " \"" + FFileName + "\": " + platform::SystemErrorText(error));
}
