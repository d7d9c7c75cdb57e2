// Conversion of the older software's database folder (dBASE tables, Paradox users table,
// photo files) into a new journal database of schema 3300, as a task with a progress window.
#pragma once

#include <string>
#include <vector>

#include "database/Task.h"

class CppSQLite3DB;
class TDbfReader;

class TDbfToSQLiteConvertTask : public TTask {
 public:
  // Names are 1251 texts. The new database is written as TemporaryFile and takes the target's
  // name only when every step succeeded.
  TDbfToSQLiteConvertTask(std::string dbfDir, std::string photoDir, std::string targetFile);
  void Execute() override;

  std::string DbfDir;
  std::string PhotoDir;
  std::string TargetFile;
  std::string StagingFile;    // beside the folder: DbfDir + ".dbf.db3"
  std::string TemporaryFile;  // TargetFile + ".converting"
  std::vector<int> StepsRun;  // bounds of the legacy structure steps the tables needed
  int PhotosFailed = 0;       // photo files of journal records that could not be loaded

  // Deletes the staging and temporary files (and their journals) a failed or killed run left.
  void RemoveLeftovers() const;

 private:
  void ConvertTables(CppSQLite3DB& staging);
  void ConvertTable(CppSQLite3DB& staging, TDbfReader& reader, const std::string& fileName, const std::string& table);
  void LoadParadoxUsers(CppSQLite3DB& staging);
  void LoadPhotos(CppSQLite3DB& target);
  void ConvertMeasurements(CppSQLite3DB& target, bool isDynamic);
};

struct TDbfConversion {
  bool Completed = false;  // the target database was made
  int PhotosFailed = 0;    // photos that did not load into it (each one logged with its reason)
};

// Converts the folder with a progress window. On failure nothing is left beside the folder or
// the target, and the folder is untouched.
TDbfConversion ConvertDbfDatabase(const std::string& dbfDir, const std::string& photoDir, const std::string& targetFile);
