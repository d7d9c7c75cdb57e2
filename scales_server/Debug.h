// The program's text log: time-stamped lines appended to "<program>.log", filtered by level.
// Written from the window thread and the weighing thread; a whole line is written under one lock.
#pragma once

#include "platform/LogFile.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

namespace pelo {

class TDebug {
public:
  // The base name is the running program's path without its extension.
  TDebug();
  TDebug(const TDebug&) = delete;
  TDebug& operator=(const TDebug&) = delete;

  void Message(const char* format, ...) __attribute__((format(printf, 2, 3)));   // always
  void Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));     // level above 1
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));     // level above 2
  // Closes the open file; the next line opens "<base>.log". A base over 260 characters
  // gives back the default one.
  void SetFileName(const std::string& base);
  // Writes one line: time, pid\tid, prefix, message and, when the format holds "+LE", the
  // text of the error code current at the call.
  void Write(const char* prefix, const char* format, va_list args);
  void SetLevel(int level) { FLevel = static_cast<int8_t>(level); }
  // The file is a text journal for a spreadsheet, not a log read on a terminal: its text stays
  // in code page 1251 like the program's other data files.
  void KeepCodePage1251() {
    std::lock_guard lock(FMutex);
    FFile.KeepCodePage1251();
  }
  int Level() const { return FLevel; }
  // The file lines go to now ("" while none is open).
  std::string FileName() const;

private:
  mutable std::mutex FMutex;
  platform::TLogFile FFile;
  std::string FBase;
  std::string FOpenName;
  std::atomic<int8_t> FLevel{0};
};

// The program's one log.
TDebug& ProgramLog();
// The running program's path without the extension of its file name.
std::string ProgramBaseName();
// path without the extension of its last component ("/a.b/prog" stays whole).
std::string StripFileExtension(std::string path);
// The folder of the running program, with a trailing '/'.
std::string ProgramFolder();

}  // namespace pelo
