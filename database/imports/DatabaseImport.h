// The import of dictionaries (models, brands, scales records, routes, contractors) from another
// journal database of this system into the open one. The chosen file is never changed: the
// import reads a private copy, brought to the current schema first.
#pragma once

#include <string>

class CppSQLite3DB;

// Which dictionaries to take; all by default.
struct TDictionaryImportChoice {
  bool Scales = true;
  bool Brands = true;
  bool Models = true;
  bool Owners = true;
  bool Routes = true;
};

class TDatabaseImport {
 public:
  // db: the main connection with its memory database "mem" attached.
  explicit TDatabaseImport(CppSQLite3DB& db) : FDb(db) {}
  ~TDatabaseImport();
  TDatabaseImport(const TDatabaseImport&) = delete;
  TDatabaseImport& operator=(const TDatabaseImport&) = delete;

  // Makes the private copy of the chosen file and upgrades it; throws with the reason.
  void PrepareSource(const std::string& fileName);
  // Imports the chosen dictionaries from the prepared copy, appending one line per dictionary
  // to Details. Throws on an SQL error; the source is detached and the memory tables dropped
  // either way; rows added before the error stay.
  void ImportData();
  // The button of the import window: ImportData, then the success or failure message (and
  // log lines). True on success.
  bool Run();

  TDictionaryImportChoice Choice;
  std::string Details;
  const std::string& SourceCopy() const { return FCopy; }

 private:
  void RunImportProcedure(const char* label, const char* procedure);
  void CleanUp();

  CppSQLite3DB& FDb;
  std::string FCopy;  // the private copy, removed by the destructor
};
