#include "ipc/IPCLog.h"

#include "ipc/IPCMapHeader.h"
#include "ipc/IPCNames.h"
#include "platform/LogFile.h"
#include "platform/PrivateFiles.h"
#include "platform/SharedMemory.h"
#include "platform/Text1251.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr std::size_t MaxRememberedRepeats = 256;

}  // namespace

void TIPCLog::Init(std::uint16_t channel) {
  std::string why;
  FMutex = platform::TNamedMutex::Open(IPCLogMutexName(channel), &why);
  FBase.clear();
  if (!FMutex) {
    const int error = errno;
    ReportUnusable(error, "журнал канала " + std::to_string(channel) + " не пишется, его строки теряются: " +
                              (why.empty() ? "его мьютекс " + IPCLogMutexName(channel) + " не открывается" : why));
    return;
  }
  std::string folder = platform::TempFolder() + "/" + IPCLogRootFolderName();
  why.clear();
  if (platform::MakePrivateFolder(folder, &why)) {
    folder += "/" + IPCLogFolderName(channel);
    if (platform::MakePrivateFolder(folder, &why)) {
      FBase = folder + "/log";
      return;
    }
  }
  ReportUnusable(0, "папка журнала канала " + std::to_string(channel) + " " + platform::Utf8ToCp1251(folder) + " не годится (" + why +
                 "), поэтому строки журнала канала теряются");
}

void TIPCLog::Close() {
  WritePendingCounts();
  FMutex.reset();
  FBase.clear();
}

void TIPCLog::ReportUnusable(int error, const std::string& text) {
  if (FUnusableReported || !FOnUnusable) return;
  FUnusableReported = true;
  FOnUnusable(error, text);
}

std::string TIPCLog::FileName() const { return FileNameAt(FClock()); }

std::string TIPCLog::FileNameAt(const platform::TLocalTime& now) const {
  if (FBase.empty()) return "";
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "_%04d_%02d_%02d", now.Year, now.Month, now.Day);
  return FBase + suffix;
}

bool TIPCLog::PassesRepeatLimit(const std::string& fileName, const std::string& message,
                                const platform::TLocalTime& now, std::string* suffix) {
  const std::uint32_t nowMs = FTicks();
  if (FRepeats.size() >= MaxRememberedRepeats) {
    // Forget what no longer holds anything back; a flood of ever new texts starts afresh.
    std::erase_if(FRepeats, [&](const auto& entry) {
      return nowMs - entry.second.WrittenMs >= RepeatIntervalMs && entry.second.Suppressed == 0;
    });
    if (FRepeats.size() >= MaxRememberedRepeats) {
      WritePendingCounts();
      FRepeats.clear();
    }
  }
  auto [it, isNew] = FRepeats.try_emplace(fileName + '\n' + message);
  TRepeat& repeat = it->second;
  if (!isNew && nowMs - repeat.WrittenMs < RepeatIntervalMs) {
    ++repeat.Suppressed;
    return false;
  }
  if (repeat.Suppressed > 0) *suffix = CountSuffix(repeat);
  repeat = TRepeat{nowMs, now, 0};
  return true;
}

std::string TIPCLog::CountSuffix(const TRepeat& repeat) {
  char text[96];
  std::snprintf(text, sizeof text, " [%u more times since the line of %02d:%02d:%02d]", repeat.Suppressed,
                repeat.WrittenAt.Hour, repeat.WrittenAt.Minute, repeat.WrittenAt.Second);
  return text;
}

void TIPCLog::WritePendingCounts() {
  if (!FMutex) return;
  const platform::TLocalTime now = FClock();
  const std::uint32_t nowMs = FTicks();
  for (auto& [key, repeat] : FRepeats) {
    if (repeat.Suppressed == 0) continue;
    const std::size_t newline = key.find('\n');
    AppendLine(key.substr(0, newline), platform::LogLine(now, key.substr(newline + 1) + CountSuffix(repeat)));
    repeat = TRepeat{nowMs, now, 0};
  }
}

void TIPCLog::AppendLine(const std::string& fileName, const std::string& line) {
  if (FMutex->Wait(IPCWaitTimeoutMs) != platform::TWaitResult::Signalled) return;
  platform::AppendToPrivateFile(fileName, line);
  FMutex->Release();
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
  std::string suffix;
  if (!PassesRepeatLimit(fileName, message, now, &suffix)) return;
  AppendLine(fileName, platform::LogLine(now, message + suffix));
}
