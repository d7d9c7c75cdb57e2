// The daily log of a channel, shared by every process of the channel:
// <temp>/PROCBUSLog-<login name>/Server_%05d/log_YYYY_MM_DD, one line per message (the shared log line of
// platform/LogFile: CR LF, UTF-8), each written whole under the channel's log mutex.
// Lines that cannot be written are dropped; the first time that happens the unusable-log handler
// is told why. A message that this object wrote to a day's file less than a minute ago is only
// counted, and its next line says how often it came meanwhile, so a failure repeated many times
// a second fills no disk. Counts still pending when the log closes, or when their message is
// forgotten to make room, get a line of their own then.
#pragma once

#include "platform/NamedMutex.h"
#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class TIPCLog {
public:
  using TClock = std::function<platform::TLocalTime()>;
  using TTicks = std::function<std::uint32_t()>;
  static constexpr std::uint32_t RepeatIntervalMs = 60000;

  // Sets the log up for `channel`: the log mutex and the folders. Called by the first line.
  void Init(std::uint16_t channel);
  // Writes the pending counts, then forgets the mutex and folder, so the next line sets the log
  // up again.
  void Close();
  bool IsOpen() const { return FMutex != nullptr; }

  // printf-style. A format holding "+LE" gets " { <text of errnoAtCall> }" appended.
  void Write(std::uint16_t channel, int errnoAtCall, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  // The file a line written now would go to ("" when the folders are unusable).
  std::string FileName() const;
  void SetClock(TClock clock) { FClock = std::move(clock); }
  void SetTicks(TTicks ticks) { FTicks = std::move(ticks); }
  // Told once in the object's life, with the errno of the cause (0: none known) and a 1251 text,
  // when lines have to be dropped.
  void SetUnusableHandler(std::function<void(int error, const std::string&)> handler) { FOnUnusable = std::move(handler); }

private:
  // A message written to a file within the last minute.
  struct TRepeat {
    std::uint32_t WrittenMs = 0;  // tick of the last line written
    platform::TLocalTime WrittenAt;
    unsigned Suppressed = 0;      // lines dropped since
  };
  std::string FileNameAt(const platform::TLocalTime& now) const;
  // False when the message is only to be counted; else true, with the count of what was
  // dropped since its last line in *suffix.
  bool PassesRepeatLimit(const std::string& fileName, const std::string& message, const platform::TLocalTime& now,
                         std::string* suffix);
  void ReportUnusable(int error, const std::string& text);
  // " [N more times since the line of hh:mm:ss]"
  static std::string CountSuffix(const TRepeat& repeat);
  // The message of each remembered key with a count, again with its count; the counts restart.
  void WritePendingCounts();
  void AppendLine(const std::string& fileName, const std::string& line);

  std::unique_ptr<platform::TNamedMutex> FMutex;
  std::string FBase;  // "<folder>/log", UTF-8; empty when the folders are unusable
  TClock FClock = platform::LocalTimeNow;
  TTicks FTicks = platform::TickCountMs;
  std::map<std::string, TRepeat> FRepeats;  // by file name and message
  std::function<void(int error, const std::string&)> FOnUnusable;
  bool FUnusableReported = false;
};
