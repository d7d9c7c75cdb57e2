#include "scales_server/Debug.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Process.h"

#include <cerrno>

namespace pelo {
namespace {

constexpr size_t kMaxBase = 260;
// Fallback names when "<base>.log" cannot be opened: "<base>001.log" .. "<base>1000.log".
constexpr int FirstFallbackNumber = 1;
constexpr int LastFallbackNumber = 1000;

}  // namespace

std::string StripFileExtension(std::string path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // only the file name's extension: folders may hold dots
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) path.erase(dot);
  return path;
}

std::string ProgramBaseName() {
  std::string path = platform::ProgramFilePath();
  if (path.empty()) return "pelosrv";
  return StripFileExtension(path);
}

std::string ProgramFolder() {
  std::string base = ProgramBaseName();
  size_t slash = base.rfind('/');
  return slash == std::string::npos ? std::string("./") : base.substr(0, slash + 1);
}

TDebug::TDebug() : FBase(ProgramBaseName()) {}

void TDebug::SetFileName(const std::string& base) {
  std::lock_guard lock(FMutex);
  FFile.Close();
  FOpenName.clear();
  FBase = base.size() <= kMaxBase ? base : ProgramBaseName();
}

std::string TDebug::FileName() const {
  std::lock_guard lock(FMutex);
  return FOpenName;
}

void TDebug::Message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write("", format, args);
  va_end(args);
}

void TDebug::Debug(const char* format, ...) {
  if (FLevel <= 1) return;
  va_list args;
  va_start(args, format);
  Write("", format, args);
  va_end(args);
}

void TDebug::Trace(const char* format, ...) {
  if (FLevel <= 2) return;
  va_list args;
  va_start(args, format);
  Write("", format, args);
  va_end(args);
}

void TDebug::Write(const char* prefix, const char* format, va_list args) {
  int savedErrno = errno;   // formatting and opening below may overwrite errno
  const std::string message = prefix + platform::FormatLogMessage(savedErrno, format, args);
  const platform::TLocalTime now = platform::LocalTimeNow();

  std::lock_guard lock(FMutex);
  if (!FFile.IsOpen()) {
    FOpenName = FFile.Open(FBase, FirstFallbackNumber, LastFallbackNumber);
    if (FOpenName.empty()) return;   // the line is lost; the next one tries again
  }
  FFile.WriteLine(now, message);
}

TDebug& ProgramLog() {
  static TDebug log;
  return log;
}

}  // namespace pelo
