#include "database/DatabaseUpdate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/StringTools.h"
#include "database/DbSupport.h"
#include "database/ForeignSchema.h"
#include "database/StoredProcedures.h"
#include "database/TaskForm.h"
#include "database/Transaction.h"

// The upgrade runs in one transaction: renames and rebuilds by procedure (step 1), the old
// detail tables turned into JSON columns in code, the old tables dropped (step 2), the new
// version written; a cancel rolls everything back.

namespace {

using dbsupport::Log;
using dbsupport::TLogLevel;

constexpr int MaxModelAxles = 6;
constexpr int MaxPermitAxles = 9;
const char* const DateTimeFormat = "YYYY-MM-DD HH:NN:SS";

Json::Value NewArray() { return Json::Value(Json::arrayValue); }

// The JSON text of an array of integers, built directly (the measurement columns hold six
// per measurement). An empty array, or one of zeros only, is stored as NULL.
// Reused from measurement to measurement for its capacity.
class TIntArrayText {
 public:
  void Clear() {
    FText.clear();
    FAllZero = true;
  }
  void Append(long long value) {
    FText += FText.empty() ? '[' : ',';
    char digits[24];
    FText.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    FAllZero = FAllZero && value == 0;
  }
  // Closes the array and binds it: Clear comes before the next Append.
  void Bind(CppSQLite3Statement& stmt, int index) {
    if (FText.empty() || FAllZero) {
      stmt.BindNull(index);
      return;
    }
    FText += ']';
    stmt.Bind(index, FText);
  }

 private:
  std::string FText;
  bool FAllZero = true;
};

// Binds an integer column value, or NULL when it is NULL (or 0 with zeroIsNull).
void BindIdOrNull(CppSQLite3Statement& stmt, int index, const CppSQLite3Query& q, int column, bool zeroIsNull) {
  if (q.ColumnIsNull(column) || (zeroIsNull && q.IntColumn(column) == 0))
    stmt.BindNull(index);
  else
    stmt.Bind(index, q.IntColumn(column));
}

}  // namespace

bool CheckDatabaseVersion(const std::string& fileName) {
  int version;
  {
    CppSQLite3DB db;
    OpenOutsideDatabase(db, fileName);
    version = db.ExecuteScalar("SELECT MAX(n) FROM version");
  }
  if (version < OldestDatabaseVersion) throw TDatabaseVersionError("Некорректная версия БД");
  if (version > CurrentDatabaseVersion) throw TDatabaseVersionError("Версия ПО старше, чем версия БД");
  return version < CurrentDatabaseVersion;
}

void AddSchemaIndexes(const std::string& fileName) {
  CppSQLite3DB db;
  db.OpenFile(fileName, false);
  TTransaction transaction(db);
  db.RunProcedure("schema_indexes");
  transaction.Commit();
}

void UpdateDatabaseSchema(const std::string& fileName, const std::function<void(TDatabaseUpdateTask&)>& prepare) {
  if (!CheckDatabaseVersion(fileName)) {
    // The indexes only speed up reading: a file that cannot take them (read-only, busy) is
    // still read as it is.
    try {
      AddSchemaIndexes(fileName);
    } catch (const CppSQLite3Exception& e) {
      Log(TLogLevel::Warning, "Индексы журнала не добавлены в %s: %s", fileName.c_str(), e.what());
    }
    return;
  }
  TDatabaseUpdateTask task(fileName);
  if (prepare) prepare(task);
  RunTask(&task);
  // A cancelled upgrade was rolled back: the file is still in the old schema, which the
  // program cannot work with, so it counts as a failure too. A cancel that arrived after the
  // commit changed nothing.
  if (!task.Completed || task.RolledBack) throw TDatabaseVersionError("Сбой обновления структуры базы данных");
}

TDatabaseUpdateTask::TDatabaseUpdateTask(std::string fileName) : FileName(std::move(fileName)) {
  Title = "Обновление структуры базы данных";
  CanCancel = true;
}

void TDatabaseUpdateTask::Execute() {
  CppSQLite3DB db;
  OpenOutsideDatabase(db, FileName);
  // One transaction over the whole file: keep its pages in memory. The old tables dropped at
  // the end are copies of data that lives on in the new tables; zeroing them page by page would
  // cost as much as the upgrade itself, so only overwrite where that costs no extra I/O.
  db.Execute("PRAGMA cache_size = -65536; PRAGMA secure_delete = FAST");
  db.BeginTransaction();
  try {
    const int n = db.ExecuteScalar("SELECT MAX(n) FROM version");
    if (n < 3301) db.RunProcedure("schema_update_3301");
    if (n < 3302) db.RunProcedure("schema_update_3302");
    if (n < 3303) UpdateTo3303(db);
    db.RunProcedure("schema_indexes");
    CppSQLite3Statement version = db.PrepareStatement("UPDATE version SET n = ?");
    version.Bind(1, CurrentDatabaseVersion);
    version.Execute();
    version.Release();
    if (Cancelled) {
      db.Execute("ROLLBACK");
      RolledBack = true;
    } else {
      db.CommitTransaction();
    }
  } catch (...) {
    try {
      db.Execute("ROLLBACK");
    } catch (const CppSQLite3Exception&) {
      // SQLite may have ended the transaction itself; closing undoes what is left.
    }
    throw;
  }
}

void TDatabaseUpdateTask::UpdateTo3303(CppSQLite3DB& db) {
  SetStage("Обновление до версии 3303 этап 1", 0);
  db.RunProcedure("schema_update_3303_step_1");
  // The conversions look detail rows up per record; without these every lookup scans its
  // whole table. They go with their tables in step 2.
  db.Execute(
      "CREATE INDEX upgrade_doc_index ON doc (j_id);"
      "CREATE INDEX upgrade_permit_index ON permit (p_recid, type);"
      "CREATE INDEX upgrade_j_ext_1_index ON j_ext_1 (j_id);"
      "CREATE INDEX upgrade_route_part_index ON route_part (id);"
      "CREATE INDEX upgrade_route_obj_index ON route_obj (id);");
  ConvertMeasurements(db);
  ConvertRoutes(db);
  ConvertJournal(db);
  ConvertVehicleModels(db);
  SetStage("Обновление до версии 3303 этап 2", 0);
  db.RunProcedure("schema_update_3303_step_2");
}

void TDatabaseUpdateTask::ConvertMeasurements(CppSQLite3DB& db) {
  SetStage("Подготовка преобразования измерений", 0);
  FJournalMeasurements.clear();
  CppSQLite3Statement update = db.PrepareStatement(
      "UPDATE measurement SET axle_time = ?, axle_weight = ?, axle_spacing = ?, axle_before_time = ?, "
      "axle_scales_time = ?, axle_error = ? WHERE id = ?");
  CppSQLite3Query axles = db.ExecuteQuery(
      "SELECT measurement_id, n, date_stamp || ' ' || time_stamp, weight, spacing, before_tm, scales_tm, error "
      "FROM axes ORDER BY measurement_id, n");
  // The merge below needs the measurements in ascending id.
  CppSQLite3Query m = db.ExecuteQuery(
      "SELECT m.id, m.time_stamp, j.axle_count, m.type, m.journal_id FROM measurement_old m "
      "LEFT OUTER JOIN journal j ON j.id = m.journal_id ORDER BY m.id");
  SetStage("Преобразование измерений", db.ExecuteScalar("SELECT count(*) FROM measurement"));
  TIntArrayText time, weight, spacing, before, scales, error;
  for (; !m.AtEnd() && !Cancelled; m.MoveNext()) {
    const int id = m.IntColumn(0);
    TDateTime t0 = 0;
    StringTools::ParseToDateTime(DateTimeFormat, m.TextColumn(1), t0);
    const long long t0Seconds = dbsupport::DateTimeToSeconds(t0);
    const int expected = m.IntColumn(2, 0);
    for (TIntArrayText* array : {&time, &weight, &spacing, &before, &scales, &error}) array->Clear();
    int count = 0;
    while (!axles.AtEnd() && axles.IntColumn(0) <= id) {
      if (axles.IntColumn(0) == id) {
        TDateTime t = 0;
        StringTools::ParseToDateTime(DateTimeFormat, axles.TextColumn(2), t);
        // Whole seconds from the stored texts: a day fraction difference would lose a second.
        const long long offset = t == 0 ? 0 : dbsupport::DateTimeToSeconds(t) - t0Seconds;
        ++count;
        const int n = axles.IntColumn(1);
        if (n != count) Log(TLogLevel::Error, "Measurement (%d) convert error. Axle %d <-> %d.", id, n, count);
        time.Append(offset);
        weight.Append(axles.IntColumn(3));
        spacing.Append(axles.IntColumn(4));
        before.Append(axles.IntColumn(5));
        scales.Append(axles.IntColumn(6));
        error.Append(axles.IntColumn(7));
      }
      axles.MoveNext();
    }
    if (count != expected)
      Log(TLogLevel::Error, "Measurement (%d) convert error. Axle count %d != %d.", id, count, expected);
    time.Bind(update, 1);
    weight.Bind(update, 2);
    spacing.Bind(update, 3);
    before.Bind(update, 4);
    scales.Bind(update, 5);
    error.Bind(update, 6);
    update.Bind(7, id);
    update.Execute();
    // A later measurement of the same kind replaces an earlier one.
    const int type = m.IntColumn(3, -1);
    if ((type == 1 || type == 0) && !m.ColumnIsNull(4)) {
      TMeasurementLinks& links = FJournalMeasurements[m.IntColumn(4)];
      (type == 1 ? links.First : links.Second) = id;
    }
    Step();
  }
  SetStage("Преобразование измерений в журнале", 0);
  // A record with a second weighing only has it as its first.
  for (auto& [journal, links] : FJournalMeasurements)
    if (!links.First && links.Second) links.First = std::exchange(links.Second, std::nullopt);
}

void TDatabaseUpdateTask::ConvertRoutes(CppSQLite3DB& db) {
  SetStage("Подготовка преобразования маршрутов", 0);
  CppSQLite3Statement update = db.PrepareStatement("UPDATE route SET parts = ?, objects = ? WHERE id = ?");
  CppSQLite3Statement partsQuery =
      db.PrepareStatement("SELECT roadnorm, km, name FROM route_part WHERE id = ? ORDER BY roadnorm");
  CppSQLite3Statement objectsQuery =
      db.PrepareStatement("SELECT type, param1, param2 FROM route_obj WHERE id = ? ORDER BY type");
  std::vector<int> ids;
  for (auto q = db.ExecuteQuery("SELECT id FROM route"); !q.AtEnd(); q.MoveNext()) ids.push_back(q.IntColumn(0));
  SetStage("Преобразование маршрутов", db.ExecuteScalar("SELECT count(*) FROM route"));
  for (const int id : ids) {
    if (Cancelled) break;
    Json::Value parts = NewArray(), objects = NewArray();
    partsQuery.Bind(1, id);
    for (auto q = partsQuery.ExecuteQuery(); !q.AtEnd(); q.MoveNext()) {
      Json::Value part(Json::objectValue);
      part["Roadnorm"] = q.IntColumn(0);
      part["Km"] = q.IntColumn(1);
      if (q.ColumnHasValue(2)) part["Name"] = q.TextColumn(2);
      parts.append(std::move(part));
    }
    partsQuery.Reset();
    objectsQuery.Bind(1, id);
    for (auto q = objectsQuery.ExecuteQuery(); !q.AtEnd(); q.MoveNext()) {
      Json::Value object(Json::objectValue);
      object["Type"] = q.IntColumn(0);
      if (!q.ColumnIsNull(1)) object["Param1"] = q.FloatColumn(1);
      if (!q.ColumnIsNull(2)) object["Param2"] = q.FloatColumn(2);
      objects.append(std::move(object));
    }
    objectsQuery.Reset();
    if (!parts.empty() || !objects.empty()) {
      update.BindJson(1, parts);
      update.BindJson(2, objects);
      update.Bind(3, id);
      update.Execute();
    }
    Step();
  }
}

namespace {

// Rows of a detail table read in journal-id order beside the journal (first column the
// journal id): each record takes the rows of its id, rows of ids without a record are passed.
class TDetailRows {
 public:
  TDetailRows(CppSQLite3DB& db, const std::string& sql) : FQuery(db.ExecuteQuery(sql)) {}
  // Moves to the first row of id; true when there is one.
  bool Seek(int id) {
    while (!FQuery.AtEnd() && FQuery.IntColumn(0) < id) FQuery.MoveNext();
    return Belongs(id);
  }
  bool Next(int id) {
    FQuery.MoveNext();
    return Belongs(id);
  }
  const CppSQLite3Query& Row() const { return FQuery; }

 private:
  bool Belongs(int id) const { return !FQuery.AtEnd() && FQuery.IntColumn(0) == id; }
  CppSQLite3Query FQuery;
};

// JSON text built straight into a reused string, as JsonToCompactText would write the same
// value: members of an object must be written in JsonCpp's order, which sorts them by name.
class TJsonText {
 public:
  void Clear() {
    FText.clear();
    FComma = false;
  }
  bool Empty() const { return FText.empty(); }
  const std::string& Text() const { return FText; }
  void Open(char bracket) {
    Separate();
    FText += bracket;
    FComma = false;
  }
  void Close(char bracket) {
    FText += bracket;
    FComma = true;
  }
  // A member name: a plain ASCII constant.
  void Key(const char* name) {
    Separate();
    FText += '"';
    FText += name;
    FText += "\":";
    FComma = false;
  }
  void Int(long long value) {
    Separate();
    char digits[24];
    FText.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    FComma = true;
  }
  void Real(double value) {
    Separate();
    dbsupport::AppendJsonReal(FText, value);
    FComma = true;
  }
  void String(std::string_view value) {
    Separate();
    dbsupport::AppendJsonString(FText, value);
    FComma = true;
  }
  void True() {
    Separate();
    FText += "true";
    FComma = true;
  }
  // A value written elsewhere.
  void Raw(const std::string& json) {
    Separate();
    FText += json;
    FComma = true;
  }
  // An array or object whose text is only its brackets is stored as NULL, as BindJson does.
  void Bind(CppSQLite3Statement& stmt, int index) const {
    if (FText.size() <= 2)
      stmt.BindNull(index);
    else
      stmt.Bind(index, FText);
  }

 private:
  void Separate() {
    if (FComma) FText += ',';
  }
  std::string FText;
  bool FComma = false;
};

// The columns of the permit query in ConvertJournal: p_recid, ax1..ax9, p_organ, p_begin,
// p_end, p_no, p_code, p_full, kind, trip_num, a_curb_wt, t_curb_wt, issue_date, type.
const char* const PermitQuery =
    "SELECT p_recid, ax1, ax2, ax3, ax4, ax5, ax6, ax7, ax8, ax9, p_organ, p_begin, p_end, p_no, p_code, p_full, "
    "kind, trip_num, a_curb_wt, t_curb_wt, issue_date, type FROM permit ORDER BY p_recid, type, rowid";
constexpr int PermitAxle = 1, PermitIssuer = 10, PermitBegin = 11, PermitEnd = 12, PermitSn = 13, PermitCode = 14,
              PermitTotal = 15, PermitKind = 16, PermitTrip = 17, PermitAutomobileCurb = 18, PermitTrailerCurb = 19,
              PermitIssueDate = 20, PermitType = 21;

// A permit row as the JSON object of the current schema.
void WritePermit(TJsonText& out, const CppSQLite3Query& q, int axles) {
  const auto text = [&](const char* member, int column) {
    if (!q.ColumnHasValue(column)) return;
    out.Key(member);
    out.String(q.TextColumn(column));
  };
  // Whole tonnes, truncated; none when under a tonne.
  const auto tonnes = [&](const char* member, int column) {
    if (const int t = q.IntColumn(column) / 1000; t != 0) {
      out.Key(member);
      out.Int(t);
    }
  };
  out.Open('{');
  tonnes("AutomobileCurbWeight", PermitAutomobileCurb);
  out.Key("AxleWeight");
  out.Open('[');
  for (int i = 0; i < std::min(axles, MaxPermitAxles); ++i) out.Real(q.IntColumn(PermitAxle + i) * 0.001);
  out.Close(']');
  text("BeginDate", PermitBegin);
  text("Code", PermitCode);
  text("EndDate", PermitEnd);
  text("IssueDate", PermitIssueDate);
  text("Issuer", PermitIssuer);
  out.Key("Kind");
  out.Int(q.IntColumn(PermitKind));
  text("Sn", PermitSn);
  out.Key("TotalWeight");
  out.Real(q.IntColumn(PermitTotal) * 0.001);
  tonnes("TrailerCurbWeight", PermitTrailerCurb);
  if (const int trip = q.IntColumn(PermitTrip); trip != 0) {
    out.Key("TripNumber");
    out.Int(trip);
  }
  out.Close('}');
}

// The detail rows of all records, each in journal-id order (one pass instead of a query per record).
struct TJournalDetails {
  explicit TJournalDetails(CppSQLite3DB& db)
      : Docs(db, "SELECT j_id, type, sn, issue_date, payment, printed FROM doc ORDER BY j_id, rowid"),
        Permits(db, PermitQuery),
        Variables(db,
                  "SELECT v.j_id, n.name, v.data FROM j_ext_1 v LEFT OUTER JOIN j_ext_name n ON n.code = v.code "
                  "ORDER BY v.j_id, v.rowid"),
        Inputs(db, "SELECT j_id, code, weight, len, error FROM calcdata ORDER BY j_id, code"),
        Results(db, "SELECT j_id, roadnorm, code, norm, over, tariff, cost FROM calc ORDER BY j_id, roadnorm, code") {}
  TDetailRows Docs, Permits, Variables, Inputs, Results;
};

// The texts of one record, kept between records for their capacity.
struct TRecordTexts {
  TJsonText Calculations, Docs, PermitIn, PermitOut, Variables, AxleWeight, Spacing, RouteParts;
  std::optional<double> TotalWeight;
  std::vector<int> Roadnorms;   // of the calculation's parts, in its order
  TJsonText PartAxles, PartTotal, Element;   // scratch of WriteRouteParts
};

// docs: [{IssueDate, Payment, Printed, Sn, Type}]
void WriteDocs(TDetailRows& rows, int id, TJsonText& out) {
  out.Clear();
  out.Open('[');
  for (bool has = rows.Seek(id); has; has = rows.Next(id)) {
    const CppSQLite3Query& q = rows.Row();
    out.Open('{');
    if (q.ColumnHasValue(3)) {
      out.Key("IssueDate");
      out.String(q.TextColumn(3));
    }
    if (!q.ColumnIsNull(4)) {
      out.Key("Payment");
      out.Real(q.FloatColumn(4));
    }
    if (!q.ColumnIsNull(5) && q.IntColumn(5) != 0) {
      out.Key("Printed");
      out.True();
    }
    if (q.ColumnHasValue(2)) {
      out.Key("Sn");
      out.String(q.TextColumn(2));
    }
    out.Key("Type");
    out.Int(q.IntColumn(1));
    out.Close('}');
  }
  out.Close(']');
}

// permit_in and permit_out: the first permit of type 1 and of type 2.
void WritePermits(TDetailRows& rows, int id, int axles, TJsonText& in, TJsonText& out) {
  in.Clear();
  out.Clear();
  for (bool has = rows.Seek(id); has; has = rows.Next(id)) {
    const int type = rows.Row().IntColumn(PermitType);
    if (type == 1 && in.Empty())
      WritePermit(in, rows.Row(), axles);
    else if (type == 2 && out.Empty())
      WritePermit(out, rows.Row(), axles);
  }
  // A permit holds loads of 9 axles at most; one line per record whose permits were clamped.
  if ((!in.Empty() || !out.Empty()) && axles > MaxPermitAxles)
    Log(TLogLevel::Error, "journal.id = %d permit axle count %d > %d", id, axles, MaxPermitAxles);
}

// Variables: [{Name, Value}]
void WriteVariables(TDetailRows& rows, int id, TJsonText& out) {
  out.Clear();
  out.Open('[');
  for (bool has = rows.Seek(id); has; has = rows.Next(id)) {
    out.Open('{');
    out.Key("Name");
    out.String(rows.Row().TextColumn(1));
    out.Key("Value");
    out.Real(rows.Row().FloatColumn(2));
    out.Close('}');
  }
  out.Close(']');
}

// AxleWeight and Spacing in tonnes from the input rows (code 0 the total, 1.. the axles), and
// the total weight when one was given.
void WriteInputs(TDetailRows& rows, int id, int axles, TRecordTexts& texts) {
  texts.AxleWeight.Clear();
  texts.AxleWeight.Open('[');
  texts.Spacing.Clear();
  texts.Spacing.Open('[');
  texts.TotalWeight.reset();
  int inputCount = 0;
  for (bool has = rows.Seek(id); has; has = rows.Next(id), ++inputCount) {
    const CppSQLite3Query& q = rows.Row();
    const int code = q.IntColumn(1);
    const int weight = q.IntColumn(2);
    if (code != 0) {
      texts.AxleWeight.Real(weight * 0.001);
      if (code > 1) texts.Spacing.Real(q.IntColumn(3) * 0.001);
    } else if (weight > 0) {
      texts.TotalWeight = weight * 0.001;
    }
    if (code != inputCount) Log(TLogLevel::Error, "journal.id = %d calcdata code %d != %d", id, inputCount, code);
  }
  texts.AxleWeight.Close(']');
  texts.Spacing.Close(']');
  if (inputCount > 0 && inputCount != axles + 1)
    Log(TLogLevel::Error, "journal.id = %d calcdata axle number %d != %d", id, inputCount - 1, axles);
}

// One result row: {Limit, Norm, Over, Tariff}
void WriteResult(const CppSQLite3Query& q, TJsonText& out) {
  const int norm = q.IntColumn(3);
  const int over = q.IntColumn(4);
  const double tariff = q.FloatColumn(5);
  out.Clear();
  out.Open('{');
  out.Key("Limit");
  out.Real(norm * 0.001);
  out.Key("Norm");
  out.Real(norm * 0.001);
  if (over > 0) {
    out.Key("Over");
    out.Real(over * 0.001);
  }
  if (tariff > 0) {
    out.Key("Tariff");
    out.Real(tariff);
  }
  out.Close('}');
}

// RouteParts: one part per road norm of the result rows, [{Axles, Cost, TotalWeight}], and
// the road norms in the same order.
void WriteRouteParts(TDetailRows& rows, int id, TRecordTexts& texts) {
  TJsonText& out = texts.RouteParts;
  out.Clear();
  out.Open('[');
  texts.Roadnorms.clear();
  bool inPart = false;
  int k = 0;
  double cost = 0;
  // A part's members: its axles, its cost when positive, its total weight (the last one given).
  auto finishPart = [&] {
    if (!inPart) return;
    texts.PartAxles.Close(']');
    out.Open('{');
    out.Key("Axles");
    out.Raw(texts.PartAxles.Text());
    if (cost > 0) {
      out.Key("Cost");
      out.Real(cost);
    }
    if (!texts.PartTotal.Empty()) {
      out.Key("TotalWeight");
      out.Raw(texts.PartTotal.Text());
    }
    out.Close('}');
  };
  for (bool has = rows.Seek(id); has; has = rows.Next(id)) {
    const CppSQLite3Query& q = rows.Row();
    const int rowRoadnorm = q.IntColumn(1);
    if (!inPart || rowRoadnorm != texts.Roadnorms.back()) {
      finishPart();
      inPart = true;
      texts.PartAxles.Clear();
      texts.PartAxles.Open('[');
      texts.PartTotal.Clear();
      texts.Roadnorms.push_back(rowRoadnorm);
      k = 0;
      cost = 0;
    }
    const int code = q.IntColumn(2);
    WriteResult(q, texts.Element);
    if (code != 0) {
      texts.PartAxles.Raw(texts.Element.Text());
    } else {
      texts.PartTotal.Clear();
      texts.PartTotal.Raw(texts.Element.Text());
    }
    if (code != k) Log(TLogLevel::Error, "journal.id = %d calc code %d != %d", id, k, code);
    ++k;
    if (const double c = q.FloatColumn(6); c > 0) cost += c;
  }
  finishPart();
  out.Close(']');
}

// calculations: {AxleWeight, RouteParts, Spacing, TotalWeight, Variables}, members in name
// order; empty arrays are left out.
void WriteCalculations(TRecordTexts& texts) {
  TJsonText& out = texts.Calculations;
  out.Clear();
  out.Open('{');
  const auto member = [&](const char* name, const TJsonText& array) {
    if (array.Text().size() <= 2) return;
    out.Key(name);
    out.Raw(array.Text());
  };
  member("AxleWeight", texts.AxleWeight);
  member("RouteParts", texts.RouteParts);
  member("Spacing", texts.Spacing);
  if (texts.TotalWeight) {
    out.Key("TotalWeight");
    out.Real(*texts.TotalWeight);
  }
  member("Variables", texts.Variables);
  out.Close('}');
}

// A route and the road norms of a calculation always resolve to the same route row: each
// distinct pair is resolved once.
class TRouteCache {
 public:
  template <class TResolve>
  int Find(int route, const std::vector<int>& roadnorms, TResolve resolve) {
    auto key = std::make_pair(route, roadnorms);
    if (auto known = FRoutes.find(key); known != FRoutes.end()) return known->second;
    const int resolved = resolve();
    FRoutes.emplace(std::move(key), resolved);
    return resolved;
  }

 private:
  std::map<std::pair<int, std::vector<int>>, int> FRoutes;
};

void BindIdOrNull(CppSQLite3Statement& stmt, int index, const std::optional<int>& id) {
  if (id)
    stmt.Bind(index, *id);
  else
    stmt.BindNull(index);
}

}  // namespace

void TDatabaseUpdateTask::ConvertJournal(CppSQLite3DB& db) {
  SetStage("Подготовка преобразования журнала", 0);
  CppSQLite3Statement update = db.PrepareStatement(
      "UPDATE journal SET calculations = ?, docs = ?, permit_in = ?, permit_out = ?, route_id = ?, photo1_id = ?, "
      "photo2_id = ?, measurement1_id = ?, measurement2_id = ? WHERE id = ?");
  CppSQLite3Statement updatePhotos =
      db.PrepareStatement("UPDATE journal SET photo1_id = ?, photo2_id = ? WHERE id = ?");
  TRouteStatements routeStatements(db);
  TJournalDetails details(db);
  CppSQLite3Query j = db.ExecuteQuery(
      "SELECT j.j_id, j.j_route, j.j_axis, p1.rowid AS photo1_id, p2.rowid AS photo2_id FROM journal_old j "
      "LEFT OUTER JOIN photo_old p1 ON j.j_id = p1.j_id AND p1.code = 1 "
      "LEFT OUTER JOIN photo_old p2 ON j.j_id = p2.j_id AND p2.code = 2 ORDER BY j.j_id");
  TRouteCache routes;
  TRecordTexts texts;
  SetStage("Преобразование журнала", db.ExecuteScalar("SELECT count(*) FROM journal_old"));
  std::optional<int> previousId;
  for (; !j.AtEnd() && !Cancelled; j.MoveNext()) {
    const int id = j.IntColumn(0);
    if (id == previousId) {
      // A record with several photos of one camera comes again: it keeps the last photos.
      BindIdOrNull(updatePhotos, 1, j, 3, true);
      BindIdOrNull(updatePhotos, 2, j, 4, true);
      updatePhotos.Bind(3, id);
      updatePhotos.Execute();
      Step();
      continue;
    }
    previousId = id;
    int route = j.IntColumn(1, 0);
    const int axles = j.IntColumn(2, 0);
    WriteDocs(details.Docs, id, texts.Docs);
    WritePermits(details.Permits, id, axles, texts.PermitIn, texts.PermitOut);
    WriteVariables(details.Variables, id, texts.Variables);
    WriteInputs(details.Inputs, id, axles, texts);
    WriteRouteParts(details.Results, id, texts);
    if (!texts.Roadnorms.empty() || route != 0)
      route = routes.Find(route, texts.Roadnorms,
                          [&] { return ResolveRoute(db, routeStatements, route, texts.Roadnorms); });
    WriteCalculations(texts);

    texts.Calculations.Bind(update, 1);
    texts.Docs.Bind(update, 2);
    texts.PermitIn.Bind(update, 3);
    texts.PermitOut.Bind(update, 4);
    BindIdOrNull(update, 5, route == 0 ? std::nullopt : std::optional<int>(route));
    BindIdOrNull(update, 6, j, 3, true);
    BindIdOrNull(update, 7, j, 4, true);
    const auto links = FJournalMeasurements.find(id);
    const bool linked = links != FJournalMeasurements.end();
    BindIdOrNull(update, 8, linked ? links->second.First : std::nullopt);
    BindIdOrNull(update, 9, linked ? links->second.Second : std::nullopt);
    update.Bind(10, id);
    update.Execute();
    Step();
  }
}

TDatabaseUpdateTask::TRouteStatements::TRouteStatements(CppSQLite3DB& db)
    : RouteQuery(db.PrepareStatement("SELECT km, name, parts, objects FROM route WHERE id = ?")),
      SameRoute(db.PrepareStatement(
          "SELECT id FROM route WHERE ((name = ?1) OR (name IS NULL AND ?1 = '')) AND ((km = ?2) OR (km IS NULL AND "
          "?2 = 0)) AND ((parts = ?3) OR (parts IS NULL AND ?3 IS NULL)) AND ((objects = ?4) OR (objects IS NULL AND "
          "?4 IS NULL)) ")),
      NewRoute(db.PrepareStatement("INSERT INTO route (km, name, parts, objects, hidden) VALUES (?, ?, ?, ?, 1)")) {}

int TDatabaseUpdateTask::ResolveRoute(CppSQLite3DB& db, TRouteStatements& statements, int route,
                                      const std::vector<int>& roadnorms) {
  CppSQLite3Statement& routeQuery = statements.RouteQuery;
  CppSQLite3Statement& sameRoute = statements.SameRoute;
  CppSQLite3Statement& newRoute = statements.NewRoute;
  int km = 0;
  std::string name;
  Json::Value p = NewArray(), o = NewArray();
  routeQuery.Bind(1, route);
  {
    auto q = routeQuery.ExecuteQuery();
    if (!q.AtEnd()) {
      km = q.IntColumn(0);
      name = q.TextColumn(1);
      p = q.JsonColumn(2);
      o = q.JsonColumn(3);
    }
  }
  routeQuery.Reset();
  // The route's part of each road norm of the calculation, in the calculation's order.
  Json::Value parts = NewArray();
  for (const int rn : roadnorms) {
    const Json::Value* found = nullptr;
    if (p.isArray())
      for (const auto& candidate : p)
        if (candidate.isObject() && candidate["Roadnorm"].isInt() && candidate["Roadnorm"].asInt() == rn) {
          found = &candidate;
          break;
        }
    if (found) {
      parts.append(*found);
    } else {
      Json::Value missing(Json::objectValue);
      missing["Roadnorm"] = rn;
      missing["Km"] = 0;
      parts.append(std::move(missing));
    }
  }
  sameRoute.Bind(1, name);
  sameRoute.Bind(2, km);
  sameRoute.BindJson(3, parts);
  sameRoute.BindJson(4, o);
  int existing = 0;
  {
    auto q = sameRoute.ExecuteQuery();
    if (!q.AtEnd()) existing = q.IntColumn(0);
  }
  sameRoute.Reset();
  if (existing != 0) return existing;
  newRoute.Bind(1, km);
  if (name.empty())
    newRoute.BindNull(2);
  else
    newRoute.Bind(2, name);
  newRoute.BindJson(3, parts);
  newRoute.BindJson(4, o);
  newRoute.Execute();
  return db.InsertedRowId();
}

void TDatabaseUpdateTask::ConvertVehicleModels(CppSQLite3DB& db) {
  SetStage("Подготовка преобразования моделей ТС", 0);
  CppSQLite3Statement update =
      db.PrepareStatement("UPDATE vehicle_model SET axles = ?, spacing = ?, axle_groups = ? WHERE id = ?");
  CppSQLite3Query q = db.ExecuteQuery(
      "SELECT mrk_id, mrk_axis, mrk_ax1, mrk_ax2, mrk_ax3, mrk_ax4, mrk_ax5, mrk_ax6, mrk_len12, mrk_len23, "
      "mrk_len34, mrk_len45, mrk_len56, mrk_tw1, mrk_tw2, mrk_tw3, mrk_tw4, mrk_tw5, mrk_tw6, bogie1, bogie2, "
      "bogie3, bogie1_lim, bogie2_lim, bogie3_lim, air_susp1, air_susp2, air_susp3, air_susp4, air_susp5, "
      "air_susp6 FROM marka");
  SetStage("Преобразование моделей ТС", db.ExecuteScalar("SELECT count(*) FROM marka"));
  constexpr int AxleLoad = 2, Length = 8, Twin = 13, Bogie = 19, BogieLimit = 22, AirSuspension = 25;
  for (; !q.AtEnd() && !Cancelled; q.MoveNext()) {
    const int id = q.IntColumn(0);
    int n = q.IntColumn(1);
    if (n > MaxModelAxles) {
      Log(TLogLevel::Error, "Model (%d) convert error. Axle count %d > %d.", id, n, MaxModelAxles);
      n = MaxModelAxles;
    }
    Json::Value axles = NewArray(), spacing = NewArray(), groups = NewArray();
    for (int i = 0; i < n; ++i) {
      Json::Value axle(Json::objectValue);
      axle["Wheel"] = q.IntColumn(Twin + i) + 1;
      if (q.IntColumn(AirSuspension + i) > 0) axle["AirSuspension"] = true;
      if (const int load = q.IntColumn(AxleLoad + i); load > 0) axle["MaxLoad"] = load;
      axles.append(std::move(axle));
      if (i > 0) spacing.append(q.IntColumn(Length + i - 1));
    }
    for (int g = 0; g < 3; ++g) {
      Json::Value group(Json::objectValue);
      if (const int load = q.IntColumn(Bogie + g); load > 0) group["Load"] = load;
      if (const int limit = q.IntColumn(BogieLimit + g); limit > 0) group["MaxLoad"] = limit;
      if (group.empty()) break;
      groups.append(std::move(group));
    }
    update.BindJson(1, axles);
    update.BindJson(2, spacing);
    update.BindJson(3, groups);
    update.Bind(4, id);
    update.Execute();
    Step();
  }
}
