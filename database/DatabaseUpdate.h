// Schema version check of a journal database file and its upgrade from 3300..3302 to the
// current 3303, in one transaction on a task thread with a progress window.
#pragma once

#include <functional>
#include <optional>
#include <unordered_map>
#include "core/Exception.h"
#include <string>
#include <vector>

#include <json/value.h>

#include "database/CppSQLite3DB.h"
#include "database/Task.h"

constexpr int CurrentDatabaseVersion = 3303;
constexpr int OldestDatabaseVersion = 3300;

// The errors of the version check and the upgrade, with their texts for the operator.
class TDatabaseVersionError : public Exception {
 public:
  using Exception::Exception;
};

// True when the file needs an upgrade, false for the current version. Never creates the file;
// a file whose schema holds triggers or views of its own is refused (TForeignSchemaError).
bool CheckDatabaseVersion(const std::string& fileName);
// Adds the journal's lookup indexes a file of the current version may lack (written by an older
// program); the version stays, and a file that has them is left unchanged.
void AddSchemaIndexes(const std::string& fileName);
// Upgrades the file when needed, and adds the lookup indexes it lacks; a failed or cancelled
// upgrade throws and leaves the file as it was.
// prepare, when given, sees the task before it runs.
void UpdateDatabaseSchema(const std::string& fileName,
                          const std::function<void(class TDatabaseUpdateTask&)>& prepare = {});

class TDatabaseUpdateTask : public TTask {
 public:
  explicit TDatabaseUpdateTask(std::string fileName);
  void Execute() override;

  std::string FileName;
  // Set when a cancel rolled the upgrade back; a cancel that came after the commit is not one.
  bool RolledBack = false;

 private:
  void UpdateTo3303(CppSQLite3DB& db);
  void ConvertMeasurements(CppSQLite3DB& db);
  void ConvertRoutes(CppSQLite3DB& db);
  void ConvertJournal(CppSQLite3DB& db);
  void ConvertVehicleModels(CppSQLite3DB& db);
  // The measurements of each journal record (first and second weighing), gathered by the
  // measurement conversion and written with the record's row.
  struct TMeasurementLinks {
    std::optional<int> First, Second;
  };
  std::unordered_map<int, TMeasurementLinks> FJournalMeasurements;

  // The statements that find, compare and add routes, prepared once per upgrade.
  struct TRouteStatements {
    explicit TRouteStatements(CppSQLite3DB& db);
    CppSQLite3Statement RouteQuery, SameRoute, NewRoute;
  };
  // The route row of a record whose calculation covers these road norms: its own route when
  // that has exactly these parts in this order, else an equal or new hidden route.
  int ResolveRoute(CppSQLite3DB& db, TRouteStatements& statements, int route, const std::vector<int>& roadnorms);
};
