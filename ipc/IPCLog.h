// The daily log of a channel, shared by every process of the channel:
// <temp>/PROCBUSLog-<login name>/Server_%05d/log_YYYY_MM_DD, one line per message (the shared log line of
// platform/LogFile: CR LF, UTF-8), each written whole under the channel's log mutex.
// Lines that cannot be written are dropped.
#pragma once

#include "platform/NamedMutex.h"
#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TIPCLog {
public:
  using TClock = std::function<platform::TLocalTime()>;

  // Sets the log up for `channel`: the log mutex and the folders. Called by the first line.
  void Init(std::uint16_t channel);
  // Forgets the mutex and folder, so the next line sets the log up again.
  void Close();
  bool IsOpen() const { return FMutex != nullptr; }

  // printf-style. A format holding "+LE" gets " { <text of errnoAtCall> }" appended.
  void Write(std::uint16_t channel, int errnoAtCall, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  // The file a line written now would go to ("" when the folders are unusable).
  std::string FileName() const;
  void SetClock(TClock clock) { FClock = std::move(clock); }

private:
  std::string FileNameAt(const platform::TLocalTime& now) const;

  std::unique_ptr<platform::TNamedMutex> FMutex;
  std::string FBase;  // "<folder>/log", UTF-8; empty when the folders are unusable
  TClock FClock = platform::LocalTimeNow;
};
