// The line writer under every log of the post (the program logs, the device libraries' log and the
// procbus channel log): line layout, line ends, the date banner, fallback names and the conversion of
// the 1251 text to UTF-8 at the write. Each log keeps its own file-name rule and levels.
#pragma once

#include "platform/AppendFile.h"
#include "platform/Clock.h"

#include <cstdarg>
#include <string>
#include <string_view>

namespace platform {

// The message of a printf-style format; a format holding "+LE" gets " { <system text of
// errnoAtCall> }" appended (the marker itself stays in the message).
std::string FormatLogMessage(int errnoAtCall, const char* format, va_list args);
// The bytes of one line in the file: "HH:MM:SS.ZZZ pid\tid  " and the message, in UTF-8 (or left in
// 1251 when not `inUtf8`), every line break inside the message (LF or CR LF) written as one CR LF,
// and a closing CR LF.
std::string LogLine(const TLocalTime& now, std::string_view message1251, bool inUtf8 = true);
// The date banner written at each opening: an empty line, "-===( YYYY.MM.DD )===...-", an empty line.
std::string LogBanner(const TLocalTime& now);

// Writes the bytes to standard error (where a line goes that its log file cannot take); nothing
// when it takes no bytes now (a pipe nobody reads).
void WriteToStandardError(std::string_view bytes);

class TLogFile {
 public:
  // Constant-initialised, so a global log can hold one.
  constexpr TLogFile() = default;
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  // Opens "<base>.log" for appending (created when missing), else the first of "<base>NNN.log" for
  // NNN = firstNumber .. lastNumber ("%03d") that opens, and writes the date banner. Returns the
  // 1251 name opened, or "" when none opens.
  std::string Open(std::string_view base1251, int firstNumber, int lastNumber);
  bool IsOpen() const { return FFile.IsOpen(); }
  // Writes one whole line stamped `now`; false when the file is not open or the write failed.
  bool WriteLine(const TLocalTime& now, std::string_view message1251);
  // The bytes WriteLine writes for that line.
  std::string Line(const TLocalTime& now, std::string_view message1251) const { return LogLine(now, message1251, FInUtf8); }
  // Writes bytes already in the log's layout (lines kept while the file took none).
  bool WriteBytes(std::string_view bytes) { return FFile.Append(bytes); }
  // Room kept allocated past the file's end (see TAppendFile::Reserve).
  bool Reserve(std::size_t bytes) { return FFile.Reserve(bytes); }
  void Close() { FFile.Close(); }
  // A text file in the log's layout that is not a log (a journal pasted into a spreadsheet)
  // keeps the system's code page 1251.
  void KeepCodePage1251() { FInUtf8 = false; }

 private:
  TAppendFile FFile;
  bool FInUtf8 = true;
};

}  // namespace platform
