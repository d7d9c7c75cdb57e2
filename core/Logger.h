// The program's log: one text file, one line per message with time, process and thread,
// written from any thread. Lines below the level threshold are dropped. A full disk does not
// silence it: the file keeps room allocated past its end, a line the file cannot take goes to
// standard error at once and is kept (up to BacklogBytes) to be written into the file first
// once it takes lines again, with the count of lines that did not fit.
#pragma once

#include "platform/LogFile.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>

#define RLK_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))

class TLogger {
 public:
  // Constant-initialised, so the global logger works before main and during static set-up.
  constexpr TLogger() = default;
  ~TLogger();
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;

  // Path of the log without ".log". Closes the open file; the next line opens the new one.
  // A name longer than 260 characters (or an empty one) selects the default name.
  void SetFileName(const std::string& baseName);
  void SetLevel(int level) { FLevel.store(level, std::memory_order_relaxed); }
  int Level() const { return FLevel.load(std::memory_order_relaxed); }

  void Trace(const char* format, ...) RLK_PRINTF(2, 3);     // 0
  void Info(const char* format, ...) RLK_PRINTF(2, 3);      // 2
  void Warning(const char* format, ...) RLK_PRINTF(2, 3);   // 3
  void Error(const char* format, ...) RLK_PRINTF(2, 3);     // 4
  void Critical(const char* format, ...) RLK_PRINTF(2, 3);  // 5
  // A format containing "+LE" gets " { <text of errno> }" appended to its line.
  void Write(int level, const char* format, va_list args);

  // Name of the file open now ("" when none), for diagnostics.
  std::string FileName();
  // Base name used when none was set: the program file's path without its extension.
  static std::string DefaultBaseName();

  static constexpr size_t MaxNameLength = 260;
  // Room kept allocated past the file's end, renewed after each half of it is written.
  static constexpr size_t ReservedBytes = 1024 * 1024;
  // Lines kept while the file takes none.
  static constexpr size_t BacklogBytes = 256 * 1024;

 private:
  bool OpenFileLocked();  // caller holds FLock
  // Writes the kept lines and the count of lines lost into the file; true when none is left.
  bool WriteBacklogLocked();
  // A line the file could not take.
  void KeepLocked(const std::string& line);

  // No member owns memory: a line written after the destructor (a static object of another
  // unit destroyed later at exit, a thread still running) reopens the file instead of touching
  // freed memory.
  std::mutex FLock;  // guards everything below and the file
  platform::TLogFile FFile;
  char FFileName[4096 + 8] = {};            // "" when none is open
  char FBaseName[MaxNameLength + 1] = {};  // "": DefaultBaseName()
  std::atomic<int> FLevel{0};
  size_t FSinceReserve = 0;              // bytes written since the room was renewed
  char FBacklog[BacklogBytes] = {};      // whole lines, in the file's layout
  size_t FBacklogSize = 0;
  unsigned long FLost = 0;               // lines that did not fit into FBacklog
};

extern TLogger Logger;
