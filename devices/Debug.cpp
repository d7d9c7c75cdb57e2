// Host-log writer of the device libraries over the post's shared log writer (platform/LogFile): the
// same lines, banner and UTF-8 text as every log of the post.
#include "devices/Debug.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Process.h"

#include <cerrno>
#include <cstdarg>

namespace devices {
namespace {

// Fallback names when "<base>.log" cannot be opened: "<base>001.log" .. "<base>1000.log".
constexpr int FirstFallbackNumber = 1;
constexpr int LastFallbackNumber = 1000;

}  // namespace

TDebug::TDebug(std::string logBase) : FLogBase(std::move(logBase)) {}

std::string TDebug::HostLogBase() { return HostLogBase(platform::ProgramFilePath()); }

std::string TDebug::HostLogBase(const std::string& programPath) {
  std::string path = programPath;
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) path.resize(dot);
  // the host's own log, so one file holds the program's lines and the devices' between them
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  if (platform::DirectoryExists(folder + "Log")) return folder + "Log/" + path.substr(folder.size());
  return path;
}

void TDebug::Message(const char* format, ...) {
  int lastError = errno;  // formatting and the clock may overwrite errno
  va_list args;
  va_start(args, format);
  const std::string message = platform::FormatLogMessage(lastError, format ? format : "", args);
  va_end(args);
  const platform::TLocalTime now = platform::LocalTimeNow();
  {
    std::lock_guard lock(FFileMutex);
    if (OpenLocked()) FFile.WriteLine(now, message);  // a line that cannot be written is dropped
  }
  errno = lastError;
}

bool TDebug::OpenLocked() {
  if (FFile.IsOpen()) return true;
  if (FOpenFailed || FLogBase.empty()) return false;  // one failed search is enough
  FOpenFailed = FFile.Open(FLogBase, FirstFallbackNumber, LastFallbackNumber).empty();
  return !FOpenFailed;
}

}  // namespace devices
