// The monthly unload. Each month is unloaded on a connection of its own:
//   select the month's rows (mem.journal_selected, mem.slog_selected)
//   -> build the archive under a temporary name [schema_create, database_unload, COMMIT]
//   -> rename it to its final name (and sync the folder)
//   -> delete the copied rows from the database [database_unload_remove, COMMIT].
// So an archive under its final name is always complete, and the database loses rows only
// after their archive is in place. A process killed between the rename and the delete leaves
// the rows in both; the next run writes them again under the next free name, so nothing is
// lost. A failure before the rename removes the temporary file and leaves the database as
// it was; temporary files left by a killed run are removed by the next one.
#include "database/maintenance/DatabaseUnloadTask.h"

#include <cstdio>

#include "core/Stopwatch.h"
#include "core/StringTools.h"
#include "database/BufferedJournalVfs.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/DbSupport.h"
#include "database/TaskForm.h"
#include "database/maintenance/DatabaseCompactTask.h"
#include "platform/Files.h"
#include "platform/PrivateFiles.h"

namespace {

const char* const TemporarySuffix = ".tmp";

std::string MonthText(TDateTime d) { return FormatDateTime("YYYY-MM", d); }

// The same day one calendar month later, or the last day of a shorter month.
TDateTime NextMonth(TDateTime d) {
  int year, month, day;
  DecodeDate(d, year, month, day);
  if (++month > 12) {
    month = 1;
    ++year;
  }
  TDateTime out = 0;
  while (!TryEncodeDate(year, month, day, out)) --day;
  return out;
}

bool IsLeftoverTemporary(const std::string& name) {
  return name.starts_with("archive-") &&
         (name.ends_with(".db3" + std::string(TemporarySuffix)) ||
          name.ends_with(".db3" + std::string(TemporarySuffix) + "-journal"));
}

void RemoveLeftoverTemporaries(const std::string& archiveDir) {
  for (const std::string& name : platform::FileNamesIn(archiveDir))
    if (IsLeftoverTemporary(name)) platform::DeleteFile(archiveDir + "/" + name);
}

// "YYYY-MM" of the month after `month` ("YYYY-MM").
std::string MonthAfter(const std::string& month) {
  int year = std::stoi(month.substr(0, 4)), number = std::stoi(month.substr(5, 2));
  if (++number > 12) {
    number = 1;
    ++year;
  }
  char buf[24];  // room for any two ints
  std::snprintf(buf, sizeof buf, "%04d-%02d", year, number);
  return buf;
}

// The range bounds let the time-stamp index find the month instead of a scan of the table;
// every text starting with the month lies between them.
void SelectMonth(CppSQLite3DB& db, const std::string& month) {
  db.Execute("ATTACH DATABASE ':memory:' AS mem; CREATE TABLE mem.journal_selected (id INTEGER PRIMARY KEY); "
             "CREATE TABLE mem.slog_selected (id INTEGER PRIMARY KEY); ");
  for (const char* sql : {"INSERT INTO mem.journal_selected (id) SELECT id FROM journal "
                          "WHERE time_stamp >= :month AND time_stamp < :next AND substr(time_stamp, 1, 7) = :month",
                          "INSERT INTO mem.slog_selected (id) SELECT id FROM slog "
                          "WHERE time_stamp >= :month AND time_stamp < :next AND substr(time_stamp, 1, 7) = :month"}) {
    TDBCursor select(&db);
    select.Prepare(sql);
    select.BindText("month", month);
    select.BindText("next", MonthAfter(month));
    select.Exec();
  }
}

}  // namespace

TDatabaseUnloadTask::TDatabaseUnloadTask() {
  Title = "Выгрузка данных в архив";
  CanCancel = false;
}

std::string ArchiveFileName(const std::string& archiveDir, const std::string& month) {
  const std::string base = archiveDir + "/archive-" + month;
  std::string name = base + ".db3";
  for (int n = 1; platform::PathExists(name); ++n) name = base + "(" + std::to_string(n) + ").db3";
  return name;
}

TDateTime UnloadCutOffDate(TDateTime now) {
  int year, month, day;
  DecodeDate(now, year, month, day);
  if (--month < 1) {
    month = 12;
    --year;
  }
  return EncodeDate(year, month, 1);
}

void TDatabaseUnloadTask::UnloadMonth(const std::string& month) {
  TStopwatch stopwatch;
  stopwatch.Start();
  std::string logText = "Выгрузка " + month;

  CppSQLite3DB db;
  // The removal writes every page of the month to the rollback journal, three small writes a
  // page; the buffered layer makes them a few large ones, with the same crash safety.
  db.OpenFile(DatabaseFile, false, BufferedJournalVfsName());
  SelectMonth(db, month);
  const int count =
      db.ExecuteScalar("SELECT count(*) FROM mem.journal_selected") + db.ExecuteScalar("SELECT count(*) FROM mem.slog_selected");
  if (count == 0) {
    db.CloseFile();
    logText += " - записи отсутствуют";
    stopwatch.Stop();
    dbsupport::Log(dbsupport::TLogLevel::Trace, "%s %s", logText.c_str(), stopwatch.ElapsedText());
    return;
  }

  // the archives hold what the journal held: the folder is the operator's alone, as every folder
  // the program makes for itself (an older one open to others loses their access)
  if (std::string error; !platform::CreateDirectories(ArchiveDir) || !platform::TightenPrivateFolder(ArchiveDir, error))
    throw CppSQLite3Exception(CPPSQLITE_ERROR, ArchiveDir, "Не удалось создать папку архива: " + error);
  RemoveLeftoverTemporaries(ArchiveDir);
  const std::string archive = ArchiveFileName(ArchiveDir, month);
  const std::string building = archive + TemporarySuffix;
  try {
    {
      CppSQLite3DB dst;
      dst.OpenFile(building);
      // The file is nobody's until its rename: its rollback journal stays in memory (a defensive
      // connection refuses none at all), and the copy's commit below syncs it whole before the rename.
      dst.Execute("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF");
      dst.BeginTransaction();
      dst.RunProcedure("schema_create");
      dst.CommitTransaction();
      dst.CloseFile();
    }
    Reached(TUnloadStep::ArchiveCreated);
    db.AttachFile(building, "dst");
    // The copy passes each page once: the default small caches stay in the processor's cache,
    // where a large one only costs memory traffic.
    db.Execute("PRAGMA dst.journal_mode = MEMORY");
    db.BeginTransaction();
    db.RunProcedure("database_unload");
    Reached(TUnloadStep::RowsCopied);
    db.CommitTransaction();
    db.DetachFile("dst");
    Reached(TUnloadStep::ArchiveCommitted);
    if (!platform::RenameFile(building, archive))
      throw CppSQLite3Exception(CPPSQLITE_ERROR, archive, "Не удалось переименовать файл архива");
    platform::SyncDirectory(ArchiveDir);
  } catch (...) {
    db.CloseFile();  // rolls back what is open and lets go of the temporary file
    platform::DeleteFile(building);
    platform::DeleteFile(building + "-journal");
    throw;
  }
  Reached(TUnloadStep::ArchiveRenamed);
  // Freed pages are not overwritten one by one: the VACUUM after the last month rebuilds the
  // file without them anyway, and the rows live on in the archive.
  db.Execute("PRAGMA secure_delete = FAST");
  // 64 MB: the removal writes every page of the month to the rollback journal, and each time
  // the cache fills up the journal has to be synced before pages go to the file.
  db.Execute("PRAGMA cache_size = -65536");
  db.BeginTransaction();
  db.RunProcedure("database_unload_remove");
  Reached(TUnloadStep::RowsRemoved);
  db.CommitTransaction();
  db.CloseFile();
  stopwatch.Stop();
  dbsupport::Log(dbsupport::TLogLevel::Trace, "%s %s", logText.c_str(), stopwatch.ElapsedText());
}

void TDatabaseUnloadTask::Execute() {
  for (TDateTime month = FirstDate; month < CutOffDate; month = NextMonth(month)) {
    SetStage("Выгрузка за " + MonthText(month), 0);
    UnloadMonth(MonthText(month));
  }
  SetStage("Сжатие справочников", 0);
  CppSQLite3DB db;
  db.OpenFile(DatabaseFile, false);
  CompactDictionaries(db, KeepConditionId);
  SetStage("Сжатие базы данных", 0);
  db.Execute("VACUUM");
  db.CloseFile();
}

bool UnloadDatabase(const std::string& databaseFile, const std::string& archiveDir) {
  return UnloadDatabase(databaseFile, archiveDir, Now(), CurrentConditionId());
}

bool UnloadDatabase(const std::string& databaseFile, const std::string& archiveDir, TDateTime now,
                    int keepConditionId) {
  const TDateTime cutOff = UnloadCutOffDate(now);
  TDateTime first = cutOff;
  {
    CppSQLite3DB db;
    db.OpenFile(databaseFile, false);
    TDBCursor query(&db);
    query.Prepare("SELECT MIN(date(time_stamp)) AS first FROM journal");
    if (query.Select() && !query.FieldIsNull("first")) {
      TDateTime d = 0;
      if (StringTools::ParseToDateTime("YYYY-MM-DD", query.FieldText("first"), d)) first = d;
    }
    db.CloseFile();
  }
  if (!(first < cutOff)) return true;
  auto task = std::make_unique<TDatabaseUnloadTask>();
  task->DatabaseFile = databaseFile;
  task->ArchiveDir = archiveDir;
  task->FirstDate = first;
  task->CutOffDate = cutOff;
  task->KeepConditionId = keepConditionId;
  RunTask(task.get());
  return task->Completed;
}
