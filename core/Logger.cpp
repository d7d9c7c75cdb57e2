// TLogger: the file is opened lazily at the first line and kept open; every line is one
// write under FLock, so lines of different threads never mix. State of the file: taking lines
// --a write fails--> lines to standard error and FBacklog (FLost past its room) --a later line
// finds the file taking writes--> FBacklog and the count of lost lines written first, taking lines. The line layout, the CR LF
// line ends and the UTF-8 conversion are the shared log writer's (platform/LogFile).
#include "core/Logger.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

constinit TLogger Logger;

namespace {

// Fallback names when "<base>.log" cannot be opened: "<base>000.log" .. "<base>999.log".
constexpr int FirstFallbackNumber = 0;
constexpr int LastFallbackNumber = 999;

}  // namespace

TLogger::~TLogger() {
  std::lock_guard<std::mutex> guard(FLock);
  FFile.Close();
}

std::string TLogger::DefaultBaseName() {
  std::string path = platform::ProgramFilePath();
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  return path;
}

void TLogger::SetFileName(const std::string& baseName) {
  std::lock_guard<std::mutex> guard(FLock);
  FFile.Close();
  FFileName[0] = '\0';
  const size_t n = baseName.size() <= MaxNameLength ? baseName.size() : 0;
  std::memcpy(FBaseName, baseName.data(), n);
  FBaseName[n] = '\0';
}

std::string TLogger::FileName() {
  std::lock_guard<std::mutex> guard(FLock);
  return FFileName;
}

bool TLogger::OpenFileLocked() {
  const std::string base = FBaseName[0] ? std::string(FBaseName) : DefaultBaseName();
  const std::string name = FFile.Open(base, FirstFallbackNumber, LastFallbackNumber);
  if (name.empty()) return false;
  std::snprintf(FFileName, sizeof FFileName, "%s", name.c_str());
  FFile.Reserve(ReservedBytes);
  FSinceReserve = 0;
  return true;
}

bool TLogger::WriteBacklogLocked() {
  if (FBacklogSize == 0 && FLost == 0) return true;
  if (FBacklogSize > 0 && !FFile.WriteBytes(std::string_view(FBacklog, FBacklogSize))) return false;
  FBacklogSize = 0;
  if (FLost > 0) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Строк журнала не записано в файл: %lu (файл не принимал записи); они выведены в стандартный "
                  "поток ошибок",
                  FLost);
    if (!FFile.WriteLine(platform::LocalTimeNow(), text)) return false;
    FLost = 0;
  }
  FFile.Reserve(ReservedBytes);   // the room the full disk took, back now it has space
  FSinceReserve = 0;
  return true;
}

void TLogger::KeepLocked(const std::string& line) {
  if (line.size() <= BacklogBytes - FBacklogSize) {
    std::memcpy(FBacklog + FBacklogSize, line.data(), line.size());
    FBacklogSize += line.size();
  } else {
    ++FLost;
  }
}

#define RLK_LOGGER_WRITER(Name, level)          \
  void TLogger::Name(const char* format, ...) { \
    va_list args;                               \
    va_start(args, format);                     \
    Write(level, format, args);                 \
    va_end(args);                               \
  }

RLK_LOGGER_WRITER(Trace, 0)
RLK_LOGGER_WRITER(Info, 2)
RLK_LOGGER_WRITER(Warning, 3)
RLK_LOGGER_WRITER(Error, 4)
RLK_LOGGER_WRITER(Critical, 5)

void TLogger::Write(int level, const char* format, va_list args) {
  const int savedErrno = errno;
  if (level < Level()) return;
  const std::string message = platform::FormatLogMessage(savedErrno, format ? format : "", args);
  const platform::TLocalTime now = platform::LocalTimeNow();
  std::lock_guard<std::mutex> guard(FLock);
  const bool open = FFile.IsOpen() || OpenFileLocked();
  const std::string line = FFile.Line(now, message);
  if (open && WriteBacklogLocked() && FFile.WriteBytes(line)) {
    FSinceReserve += line.size();
    if (FSinceReserve >= ReservedBytes / 2) {
      FFile.Reserve(ReservedBytes);
      FSinceReserve = 0;
    }
    return;
  }
  // the file cannot take it (a full disk): said at once where the system keeps a program's
  // output, and kept for the file
  platform::WriteToStandardError(line);
  KeepLocked(line);
}
