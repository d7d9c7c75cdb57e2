// The compaction task and the shared step that compacts the dictionaries.
#include "database/maintenance/DatabaseCompactTask.h"

#include "core/Options.h"
#include "database/DBCursor.h"
#include "database/TaskForm.h"

// Cancellation is off, so the dictionary step and VACUUM always run to their end once started.
TDatabaseCompactTask::TDatabaseCompactTask() {
  Title = "Сжатие базы данных";
  CanCancel = false;
}

// The condition to keep is passed to the stored procedure through the table mem.keep_condition,
// which is attached only for this call and detached at the end.
void CompactDictionaries(CppSQLite3DB& db, int keepConditionId) {
  db.Execute("ATTACH DATABASE ':memory:' AS mem");
  db.Execute("CREATE TABLE mem.keep_condition (id INTEGER PRIMARY KEY)");
  // 0 leaves the table empty, so no condition is protected.
  if (keepConditionId != 0) {
    TDBCursor keep(&db);
    keep.Prepare("INSERT INTO mem.keep_condition (id) VALUES (:id)");
    keep.BindId("id", keepConditionId);
    keep.Exec();
  }
  db.BeginTransaction();
  db.RunProcedure("compact_dictionaries");
  db.CommitTransaction();
  db.DetachFile("mem");
}

// 0 when there are no settings or no LastConditionID key.
int CurrentConditionId() { return IniFile ? IniFile->ReadInteger("Session", "LastConditionID", 0) : 0; }

// Dictionary rows are deleted first so that VACUUM, run outside any transaction as SQLite
// requires, rebuilds the file without their pages.
void TDatabaseCompactTask::Execute() {
  CppSQLite3DB db;
  db.OpenFile(DatabaseFile, false);
  CompactDictionaries(db, KeepConditionId);
  db.Execute("VACUUM");
  db.CloseFile();
}

// The condition is read when the task is set up, and the result is the task's Completed flag after
// RunTask returns.
bool CompactDatabase(const std::string& databaseFile) {
  TDatabaseCompactTask task;
  task.DatabaseFile = databaseFile;
  task.KeepConditionId = CurrentConditionId();
  RunTask(&task);
  return task.Completed;
}
