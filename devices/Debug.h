// The log writer of the device libraries: the scales server's TDebug without levels. Every line goes to
// the log of the host program, beside its file and under its name; no failure reaches the caller.
#pragma once

#include "platform/LogFile.h"

#include <mutex>
#include <string>

namespace devices {

class TDebug {
 public:
  // Writes to "<logBase>.log", or to "<logBase>001.log" ... "<logBase>1000.log" when that cannot be
  // opened. The file is opened at the first line.
  explicit TDebug(std::string logBase);
  TDebug(const TDebug&) = delete;
  TDebug& operator=(const TDebug&) = delete;

  // The log of the running program (a 1251 path without the extension): the program's own log
  // in the "Log" folder beside it when it keeps one there (rlk: "Log/rlk.log"), else a file
  // beside the program under its name.
  static std::string HostLogBase();
  static std::string HostLogBase(const std::string& programPath);

  // One line: "HH:NN:SS.ZZZ pid\tid  " and the message; a message holding "+LE" gets the system text
  // of the last error appended as " { text }".
  void Message(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  bool OpenLocked();  // caller holds FFileMutex

  std::string FLogBase;
  std::mutex FFileMutex;  // guards FFile and FOpenFailed
  platform::TLogFile FFile;
  bool FOpenFailed = false;
};

}  // namespace devices
