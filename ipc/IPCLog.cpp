#include "ipc/IPCLog.h"

#include "ipc/IPCMapHeader.h"
#include "ipc/IPCNames.h"
#include "platform/LogFile.h"
#include "platform/PrivateFiles.h"

#include <cstdarg>
#include <cstdio>

void TIPCLog::Init(std::uint16_t channel) {
  FMutex = platform::TNamedMutex::Open(IPCLogMutexName(channel));
  FBase.clear();
  std::string folder = platform::TempFolder() + "/" + IPCLogRootFolderName();
  if (!platform::MakePrivateFolder(folder)) return;
  folder += "/" + IPCLogFolderName(channel);
  if (!platform::MakePrivateFolder(folder)) return;
  FBase = folder + "/log";
}

void TIPCLog::Close() {
  FMutex.reset();
  FBase.clear();
}

std::string TIPCLog::FileName() const { return FileNameAt(FClock()); }

std::string TIPCLog::FileNameAt(const platform::TLocalTime& now) const {
  if (FBase.empty()) return "";
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "_%04d_%02d_%02d", now.Year, now.Month, now.Day);
  return FBase + suffix;
}

void TIPCLog::Write(std::uint16_t channel, int errnoAtCall, const char* format, ...) {
  if (!FMutex) Init(channel);
  const platform::TLocalTime now = FClock();
  const std::string fileName = FileNameAt(now);
  if (!FMutex || fileName.empty()) return;

  va_list args;
  va_start(args, format);
  const std::string message = platform::FormatLogMessage(errnoAtCall, format, args);
  va_end(args);
  const std::string line = platform::LogLine(now, message);

  if (FMutex->Wait(IPCWaitTimeoutMs) != platform::TWaitResult::Signalled) return;
  platform::AppendToPrivateFile(fileName, line);
  FMutex->Release();
}
