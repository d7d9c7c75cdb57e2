// Shared test helpers: a temporary folder, a captured log, raw SQLite reads for checking.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/CppSQLite3DB.h"
#include "database/DbSupport.h"

class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  // A 1251 file name inside the folder.
  std::string File(const std::string& name1251) const;
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// The one offscreen QApplication of the test run.
void EnsureQtApp();
// The application on a screen scaled by the ratio (as a desktop set to 150 %), made so when it is
// not made yet; true when it has that ratio. The scale is the application's from its start, so
// only a test that makes it (in a process of its own, as ctest runs each) has it.
bool EnsureQtAppAtScale(double ratio);

// What JsonCpp's own compact stream writer makes of v (no indentation, UTF-8 passed through).
std::string JsonCppCompact(const Json::Value& v);

// Every byte of a file.
std::string ReadFileBytes(const std::filesystem::path& path);

// Captures the database layer's log lines while alive.
class TLogCapture {
 public:
  TLogCapture();
  ~TLogCapture();
  std::vector<std::pair<dbsupport::TLogLevel, std::string>> Lines() const;
  int Count(dbsupport::TLogLevel level) const;
  bool Contains(const std::string& text) const;

 private:
  struct TState;
  std::shared_ptr<TState> FState;
};
