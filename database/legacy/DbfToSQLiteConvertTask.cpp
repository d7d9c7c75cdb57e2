/*
 * Converts a folder of legacy dBASE tables, an optional users.db and a photo folder into a new
 * SQLite database. Execute works in two transactions. In the first, ConvertTables copies every
 * .dbf file into the staging file, LoadParadoxUsers adds the accounts and UpdateDbfStructure
 * brings the tables to 3041. In the second, the temporary target gets schema 3300, is filled by a
 * procedure reading the attached staging file, and receives photos from LoadPhotos and
 * measurements from ConvertMeasurements. ConvertDbfDatabase runs the task through RunTask and
 * deletes the leftovers when it did not complete. SetStage and Step report progress throughout.
 */
#include "database/legacy/DbfToSQLiteConvertTask.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/DateTime.h"
#include "core/Stopwatch.h"
#include "core/StringTools.h"
#include "database/CppSQLite3DB.h"
#include "database/DbSupport.h"
#include "database/ForeignSchema.h"
#include "database/TaskForm.h"
#include "database/legacy/DbfReader.h"
#include "database/legacy/DbfStructureUpdate.h"
#include "database/legacy/ParadoxUsersReader.h"
#include "platform/FileIO.h"
#include "platform/Files.h"
#include "platform/Text1251.h"

// Two databases: the staging file beside the folder takes every table as it is, then the
// legacy structure updates; the target, written under a temporary name, is created with
// schema 3300 and filled from the staging file (attached as dbf), then given the photos and
// the measurements. Only a complete target is renamed to its name; the folder is only read.
// A run killed at any point leaves at most the staging and temporary files, which the next
// run (or the failure path) deletes.

namespace {

using dbsupport::Log;
using dbsupport::TLogLevel;

// The most bytes ReadFileUpTo is allowed to read for one photo.
constexpr std::size_t MaxPhotoBytes = 64u << 20;
constexpr int MaxLegacyAxles = 9;
// Axle errors outside 0..10000 are stored as 0.
constexpr int MaxAxleError = 10000;

std::string Lower(const std::string& text) { return platform::LowerCase1251(text); }

// An empty name counts as bad too. Bytes of 0x80 and above, the 1251 letters among them, are
// allowed.
bool HasControlCharacters(const std::string& name) {
  return name.empty() || std::any_of(name.begin(), name.end(), [](char c) {
           const auto b = static_cast<unsigned char>(c);
           return b < 0x20 || b == 0x7F;
         });
}

// "name" with quotes doubled: DBF names reach SQL only this way.
std::string QuoteIdentifier(const std::string& name) {
  // For example, a"b becomes "a""b".
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  // tail must already be lower case; "TABLE.DBF" matches ".dbf".
  return text.size() >= tail.size() && Lower(text.substr(text.size() - tail.size())) == tail;
}

std::string StripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void DeleteDatabaseFile(const std::string& file) {
  // Removes the database together with its journal, WAL and shared-memory files.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) platform::DeleteFile(file + suffix);
}

// Numeric fields with no decimals become INTEGER. Unknown types get no declared type.
const char* ColumnType(const TDbfField& f) {
  switch (f.Type) {
    case 'C':
    case 'D':
      return " TEXT";
    case 'F':
    case 'N':
      return f.Decimals != 0 ? " REAL" : " INTEGER";
    case 'L':
      return " INTEGER";
    default:
      return "";
  }
}

// Follows ColumnType. Null fields and unknown types bind NULL. A numeric field with 0 decimals
// stores IntValue, so "12.7" in N(5,0) is stored as 12.
void BindField(CppSQLite3Statement& insert, int index, const TDbfField& f) {
  if (f.IsNull) {
    insert.BindNull(index);
    return;
  }
  switch (f.Type) {
    case 'C':
    case 'D':
      insert.Bind(index, f.Text);
      break;
    case 'F':
    case 'N':
      if (f.Decimals != 0)
        insert.Bind(index, f.FloatValue);
      else
        insert.BindInt64(index, f.IntValue);
      break;
    case 'L':
      insert.BindInt64(index, f.IntValue);
      break;
    default:
      insert.BindNull(index);
      break;
  }
}

// The column name of a field: lower case, "limit" renamed, as the staging tables have them.
std::string ColumnName(const TDbfField& f) {
  // "LIMIT" becomes "limit_".
  std::string name = Lower(f.Name);
  return name == "limit" ? "limit_" : name;
}

// The legacy measurements with their records: journal id, axle count, time, the nine axle
// weights, then for weighings in motion the eight spacings and the speed.
std::string MeasurementQuery(bool isDynamic) {
  // The columns are 0 j_id, 1 j_axis, 2 the timestamp and 3 to 11 the weights. Dynamic rows add
  // the spacings l12..l89 at 12 to 19 and the speed at 20. The outer join keeps measurements that
  // have no journal row, with NULL journal columns.
  const std::string p = isDynamic ? "m.msrd_" : "m.msrs_";
  std::string sql = "SELECT j.j_id, j.j_axis, j.j_date || ' ' || j.j_time AS j_timestamp";
  for (int k = 1; k <= MaxLegacyAxles; ++k) sql += ", " + p + "ax" + std::to_string(k);
  if (!isDynamic) return sql + " FROM dbf.measures m LEFT OUTER JOIN dbf.journal j ON j.j_id = m.msrs_recid ";
  for (int k = 1; k < MaxLegacyAxles; ++k) sql += ", " + p + "l" + std::to_string(k) + std::to_string(k + 1);
  return sql + ", m.msrd_speed FROM dbf.measured m LEFT OUTER JOIN dbf.journal j ON j.j_id = m.msrd_recid ";
}
constexpr int FirstWeightColumn = 3;
// The spacing of axle k sits at column 12 + k - 2: axle 2 reads l12 at 12, axle 9 reads l89 at 19.
constexpr int FirstSpacingColumn = FirstWeightColumn + MaxLegacyAxles;  // the spacing of axle 2
constexpr int SpeedColumn = FirstSpacingColumn + MaxLegacyAxles - 1;

struct TAxleRow {
  std::string Date, Time;
  long long Weight = 0, Spacing = 0, Before = 0, Scales = 0, Error = 0;
};

// The axles of one measurement row: weights and spacings from the row, times and the
// clamped error from the legacy axle row of the same record, number and flag.
std::vector<TAxleRow> ReadAxles(const CppSQLite3Query& q, CppSQLite3Statement& axleRow, bool isDynamic, int axles) {
  // Looks up dbf.axes once per axle by journal id, number and flag "D" or "S", and uses the first
  // match. With no match the date and time stay empty and the times and error stay 0. Axle 1 has
  // spacing 0. Reset lets the statement be bound again for the next axle.
  std::vector<TAxleRow> rows(axles);
  for (int k = 1; k <= axles; ++k) {
    TAxleRow& r = rows[k - 1];
    r.Weight = q.Int64Column(FirstWeightColumn + k - 1);
    r.Spacing = isDynamic && k > 1 ? q.Int64Column(FirstSpacingColumn + k - 2) : 0;
    axleRow.BindInt64(1, q.Int64Column(0));
    axleRow.Bind(2, k);
    axleRow.Bind(3, isDynamic ? "D" : "S");
    CppSQLite3Query a = axleRow.ExecuteQuery();
    if (!a.AtEnd()) {
      r.Date = a.TextColumn(0);
      r.Time = a.TextColumn(1);
      r.Before = a.Int64Column(3);
      r.Scales = a.Int64Column(4);
      r.Error = a.Int64Column(5);
      if (r.Error < 0 || r.Error > MaxAxleError) r.Error = 0;
    }
    a.Release();
    axleRow.Reset();
  }
  return rows;
}

}  // namespace

// The staging file sits beside the folder: "/x/legacy/" gives "/x/legacy.dbf.db3". The target is
// written as TargetFile plus ".converting".
TDbfToSQLiteConvertTask::TDbfToSQLiteConvertTask(std::string dbfDir, std::string photoDir, std::string targetFile)
    : DbfDir(StripTrailingSlash(std::move(dbfDir))),
      PhotoDir(StripTrailingSlash(std::move(photoDir))),
      TargetFile(std::move(targetFile)) {
  StagingFile = DbfDir + ".dbf.db3";
  TemporaryFile = TargetFile + ".converting";
  Title = "Преобразование базы данных";
  Description = "Операция может занять продолжительное время";
  CanCancel = false;
}

void TDbfToSQLiteConvertTask::RemoveLeftovers() const {
  DeleteDatabaseFile(StagingFile);
  DeleteDatabaseFile(TemporaryFile);
}

void TDbfToSQLiteConvertTask::Execute() {
  TStopwatch stopwatch;
  // Starting from empty files lets the plain CREATE TABLE statements run without clashing with
  // tables from an earlier run.
  RemoveLeftovers();
  {
    CppSQLite3DB staging;
    staging.OpenFile(StagingFile);
    staging.SetStatementTimeLimit(OutsideStatementLimitMs(StagingFile));   // it holds outside data
    // The staging file is thrown away on any failure, so it needs no crash safety.
    staging.Execute("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY");
    // All staging writes share one transaction; COMMIT is reached only when no step threw.
    staging.Execute("BEGIN");
    ConvertTables(staging);
    SetStage("Загрузка учётных записей пользователей", 0);
    LoadParadoxUsers(staging);
    SetStage("Обновление структуры БД", 0);
    StepsRun = UpdateDbfStructure(staging);
    staging.Execute("COMMIT");
  }
  {
    SetStage("Обновление структуры БД", 0);
    CppSQLite3DB target;
    target.OpenFile(TemporaryFile);
    // The limit is based on the staging file, because the target's statements read it.
    target.SetStatementTimeLimit(OutsideStatementLimitMs(StagingFile));
    target.AttachFile(StagingFile, "dbf");
    target.Execute("BEGIN");
    target.RunProcedure("schema_create_3300");
    target.RunProcedure("dbf_3041_to_3300");
    LoadPhotos(target);
    SetStage("Загрузка осевых завесов", 0);
    ConvertMeasurements(target, true);
    ConvertMeasurements(target, false);
    SetStage("Фиксация изменений", 0);
    target.Execute("COMMIT");
    // Detached after the commit; the target closes at the end of its scope, before the rename.
    target.DetachFile("dbf");
  }
  DeleteDatabaseFile(StagingFile);
  if (!platform::RenameFile(TemporaryFile, TargetFile))
    throw Exception("Cannot rename the converted database to " + TargetFile);
  const auto slash = TargetFile.find_last_of('/');
  // Syncs the folder of the target so the rename is recorded: "/db/x.db3" syncs "/db/", and a bare
  // name syncs ".".
  platform::SyncDirectory(slash == std::string::npos ? "." : TargetFile.substr(0, slash + 1));
  stopwatch.Stop();
  Log(TLogLevel::Info, "Convert database dbf -> sqlite %s", stopwatch.ElapsedText());
}

void TDbfToSQLiteConvertTask::ConvertTables(CppSQLite3DB& staging) {
  std::vector<std::string> files;
  for (const std::string& name : platform::FileNamesIn(DbfDir))
    if (EndsWithNoCase(name, ".dbf")) files.push_back(name);
  // Sorting makes the choice between files that give the same table the same on each run. "A.DBF"
  // and "a.dbf" both give "a", and "A.DBF" sorts first by byte order, so it wins.
  std::sort(files.begin(), files.end());
  std::set<std::string> tables;
  // One reader serves every file; ConvertTable opens and closes it each time.
  std::unique_ptr<TDbfReader> reader(NewDbfReader());
  for (const std::string& file : files) {
    SetStage("Преобразование таблицы " + file, 0);
    const std::string table = Lower(file.substr(0, file.size() - 4));
    if (HasControlCharacters(table)) {
      Log(TLogLevel::Error, "DBF table file skipped: its name holds control characters");
      continue;
    }
    // rfind with position 0 is a prefix test, made after lower-casing, so "SQLITE_X.DBF" is caught
    // too.
    if (table.rfind("sqlite_", 0) == 0) {  // names SQLite keeps for itself
      Log(TLogLevel::Error, "DBF table '%s' skipped: the name is reserved", file.c_str());
      continue;
    }
    if (!tables.insert(table).second) {
      Log(TLogLevel::Error, "DBF table '%s' skipped: another file already gave table '%s'", file.c_str(), table.c_str());
      continue;
    }
    ConvertTable(staging, *reader, file, table);
  }
}

void TDbfToSQLiteConvertTask::ConvertTable(CppSQLite3DB& staging, TDbfReader& reader, const std::string& fileName,
                                           const std::string& table) {
  // A file that cannot be opened is logged and skipped; the other tables are still converted.
  if (!reader.Open(DbfDir + "/" + fileName)) {
    Log(TLogLevel::Error, "DBF table '%s' skipped: %s", fileName.c_str(), reader.Problem().c_str());
    return;
  }
  std::vector<int> used;  // indexes of the fields that become columns
  std::set<std::string> names;
  std::string columns, params;
  for (int i = 0; i < static_cast<int>(reader.Fields.size()); ++i) {
    const std::string name = ColumnName(reader.Fields[i]);
    // Names are compared after lower-casing and the rename of limit, so "Name" then "NAME" drops
    // the second. The field number in the log counts from 1.
    if (HasControlCharacters(name) || !names.insert(name).second) {
      Log(TLogLevel::Error, "DBF table '%s': field %d skipped (a name with control characters or repeated)",
          fileName.c_str(), i + 1);
      continue;
    }
    // used[k] is the field bound to parameter k + 1, and columns and params grow in the same
    // order.
    if (!used.empty()) {
      columns += ", ";
      params += ", ";
    }
    columns += QuoteIdentifier(name);
    params += "?";
    used.push_back(i);
  }
  // This includes a table of unknown layout, which opens with no fields; its problem text is
  // appended to the log.
  if (used.empty()) {
    Log(TLogLevel::Error, "DBF table '%s' skipped: no fields%s%s", fileName.c_str(),
        reader.Problem().empty() ? "" : ", ", reader.Problem().c_str());
    reader.Close();
    return;
  }
  std::string create = "CREATE TABLE " + QuoteIdentifier(table) + " (";
  for (size_t k = 0; k < used.size(); ++k) {
    const TDbfField& f = reader.Fields[used[k]];
    create += (k ? ", " : "") + QuoteIdentifier(ColumnName(f)) + ColumnType(f);
  }
  // The table names set keeps this CREATE from meeting a table it has already created.
  staging.Execute(create + ")");
  CppSQLite3Statement insert =
      staging.PrepareStatement("INSERT INTO " + QuoteIdentifier(table) + " (" + columns + ") VALUES (" + params + ")");
  // Next skips deleted records; each row stored counts as one progress step.
  while (reader.Next()) {
    for (size_t k = 0; k < used.size(); ++k) BindField(insert, static_cast<int>(k) + 1, reader.Fields[used[k]]);
    insert.Execute();
    Step();
  }
  reader.Close();
}

void TDbfToSQLiteConvertTask::LoadParadoxUsers(CppSQLite3DB& staging) {
  std::string usersFile;
  for (const std::string& name : platform::FileNamesIn(DbfDir))
    if (Lower(name) == "users.db") usersFile = DbfDir + "/" + name;
  if (usersFile.empty()) return;
  std::string problem;
  auto records = ParadoxUsersReader::Read(usersFile, problem);
  // No records at all skips the accounts. A problem reported alongside records is only logged as a
  // warning.
  if (!records) {
    Log(TLogLevel::Warning, "Users table users.db skipped, legacy accounts not carried over: %s", problem.c_str());
    return;
  }
  if (!problem.empty()) Log(TLogLevel::Warning, "Users table users.db: %s", problem.c_str());
  // The same columns that MoveDbfUsersToParadoxLayout creates, which is what RebuildUsers reads.
  staging.Execute("CREATE TABLE paradoxUsers (id INTEGER, name TEXT, right INTEGER, password TEXT, key INTEGER)");
  CppSQLite3Statement insert =
      staging.PrepareStatement("INSERT INTO paradoxUsers (id, name, right, password, key) VALUES (?, ?, ?, ?, ?)");
  for (const auto& r : *records) {
    insert.Bind(1, r.id);
    insert.Bind(2, r.name);
    insert.Bind(3, r.right);
    insert.Bind(4, r.password);
    insert.Bind(5, r.key);
    insert.Execute();
  }
}

void TDbfToSQLiteConvertTask::LoadPhotos(CppSQLite3DB& target) {
  // The journal row count sets the progress total for the loop below.
  const int n = target.ExecuteScalar("SELECT count(*) FROM journal");
  SetStage("Загрузка фотографий", n);
  // One listing of the folder: names are matched without regard to case.
  std::map<std::string, std::string> photos;
  // Maps each lower-cased name to the name on disk. When names differ only by case, emplace keeps
  // the first one listed.
  for (const std::string& name : platform::FileNamesIn(PhotoDir)) photos.emplace(Lower(name), name);
  CppSQLite3Statement insert =
      target.PrepareStatement("INSERT INTO photo (j_id, time_stamp, code, image) VALUES (?, ?, ?, ?)");
  CppSQLite3Query q = target.ExecuteQuery("SELECT j_id, j_date || ' ' || j_time FROM journal");
  int unreadableTimes = 0;
  std::set<std::string> taken;
  for (; !q.AtEnd(); q.MoveNext()) {
    Step();
    const int id = q.IntColumn(0);
    TDateTime time = 0;
    // Rows whose date and time do not parse, or parse to zero, are counted and given no photos.
    if (!StringTools::ParseToDateTime("YYYY-MM-DD HH:NN:SS", q.TextColumn(1), time) || time == 0) {
      ++unreadableTimes;
      continue;
    }
    // For journal id 42, code 1 looks for "p" plus the 14-digit time plus "a_00000042.jpg", and
    // falls back to the same name without "_00000042". Code 2 uses "b".
    const std::string base = "p" + FormatDateTime("yyyymmddhhnnss", time);
    char idText[16];
    std::snprintf(idText, sizeof idText, "%08d", id);
    for (int code = 1; code <= 2; ++code) {
      const std::string letter = code == 1 ? "a" : "b";
      auto it = photos.find(base + letter + "_" + idText + ".jpg");
      if (it == photos.end()) it = photos.find(base + letter + ".jpg");
      if (it == photos.end()) continue;
      // Marked as taken before the read, so a file that fails to load is not also counted as
      // unmatched.
      taken.insert(it->first);
      // Each photo has its own try, so one bad file is logged and counted in PhotosFailed while
      // the others still load.
      try {
        std::string error;
        auto bytes = platform::ReadFileUpTo(PhotoDir + "/" + it->second, MaxPhotoBytes, error);
        if (!bytes) throw Exception(it->second + ": " + error);
        insert.Bind(1, id);
        insert.Bind(2, FormatDateTime("yyyy-mm-dd hh:nn:ss", time));
        insert.Bind(3, code);
        insert.Bind(4, bytes->data(), static_cast<int>(bytes->size()));
        insert.Execute();
      } catch (const std::exception& e) {
        ++PhotosFailed;
        Log(TLogLevel::Error, "Photo load exception '%s'", e.what());
      }
    }
  }
  if (PhotosFailed > 0) Log(TLogLevel::Error, "Photos: %d files of journal records could not be loaded", PhotosFailed);
  if (unreadableTimes > 0)
    Log(TLogLevel::Warning, "Photos: %d journal records without a readable date and time", unreadableTimes);
  // Counts the files that no journal row claimed; names differing only by case count once.
  if (taken.size() < photos.size())
    Log(TLogLevel::Warning, "Photos: %d files in %s match no journal record (name or time not recognised)",
        static_cast<int>(photos.size() - taken.size()), PhotoDir.c_str());
}

// For each legacy measurement row it clamps the axle count, reads the axles, sums weights and
// errors, inserts the measurement and its axles, and points the journal row to it.
void TDbfToSQLiteConvertTask::ConvertMeasurements(CppSQLite3DB& target, bool isDynamic) {
  SetStage(isDynamic ? "Загрузка динамических измерений" : "Загрузка статических измерений", 0);
  CppSQLite3Statement measurement = target.PrepareStatement(
      "INSERT INTO measurement (journal_id, time_stamp, type, total_weight, total_error, speed) VALUES (?, ?, ?, ?, "
      "?, ?)");
  CppSQLite3Statement axle = target.PrepareStatement(
      "INSERT INTO axes (measurement_id, n, date_stamp, time_stamp, weight, spacing, before_tm, scales_tm, error) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  CppSQLite3Statement axleRow = target.PrepareStatement(
      "SELECT date_stamp, time_stamp, weight, before_tm, scales_tm, error FROM dbf.axes WHERE journal_id = ? AND n = ? "
      "AND flag = ? ");
  CppSQLite3Statement link = target.PrepareStatement("UPDATE journal SET measurement_id = ? WHERE j_id = ?");
  CppSQLite3Query q = target.ExecuteQuery(MeasurementQuery(isDynamic));
  for (; !q.AtEnd(); q.MoveNext()) {
    const long long journalId = q.Int64Column(0);
    int axles = q.IntColumn(1);
    // For example, 12 axles are logged and cut to 9, and -1 is logged and raised to 0.
    if (axles > MaxLegacyAxles || axles < 0) {
      Log(TLogLevel::Error, "Journal record %lld: %d axles, the older tables hold at most 9", journalId, axles);
      axles = std::clamp(axles, 0, MaxLegacyAxles);
    }
    const std::vector<TAxleRow> rows = ReadAxles(q, axleRow, isDynamic, axles);
    long long totalWeight = 0, totalError = 0;
    for (const TAxleRow& r : rows) {
      totalWeight += r.Weight;
      totalError += r.Error;
    }
    measurement.BindInt64(1, journalId);
    // The timestamp is NULL when the join found no journal row or its date or time is NULL,
    // because || with a NULL gives NULL in SQLite.
    if (q.ColumnIsNull(2))
      measurement.BindNull(2);
    else
      measurement.Bind(2, q.TextColumn(2));
    measurement.Bind(3, isDynamic ? 1 : 0);
    measurement.BindInt64(4, totalWeight);
    measurement.BindInt64(5, totalError);
    if (isDynamic)
      measurement.BindInt64(6, q.Int64Column(SpeedColumn));
    else
      measurement.BindNull(6);
    measurement.Execute();
    // Read straight after the measurement insert, before the axle inserts change the last row id.
    const int measurementId = target.InsertedRowId();
    for (int k = 1; k <= axles; ++k) {
      const TAxleRow& r = rows[k - 1];
      axle.Bind(1, measurementId);
      axle.Bind(2, k);
      axle.Bind(3, r.Date);
      axle.Bind(4, r.Time);
      axle.BindInt64(5, r.Weight);
      axle.BindInt64(6, r.Spacing);
      axle.BindInt64(7, r.Before);
      axle.BindInt64(8, r.Scales);
      axle.BindInt64(9, r.Error);
      axle.Execute();
    }
    // Execute converts the dynamic rows first, so a journal row with both kinds ends up pointing
    // to its static measurement.
    link.Bind(1, measurementId);
    link.BindInt64(2, journalId);
    link.Execute();
    Step();
  }
}

TDbfConversion ConvertDbfDatabase(const std::string& dbfDir, const std::string& photoDir, const std::string& targetFile) {
  TDbfToSQLiteConvertTask task(dbfDir, photoDir, targetFile);
  RunTask(&task);
  // PhotosFailed is reported only for a completed conversion; otherwise the staging and temporary
  // files are deleted.
  if (!task.Completed) task.RemoveLeftovers();
  return {task.Completed, task.Completed ? task.PhotosFailed : 0};
}
