// The statistics page of the work shift: the integrity check of the shift and event logs
// (every row's hash recomputed, gaps in the id sequences counted) and the two log reports of a
// chosen period. The ids of damaged rows stay in memory tables that the report templates join,
// until the memory database is attached afresh.
#include <string>

#include "core/Logger.h"
#include "core/Options.h"
#include "database/CppSQLite3Exception.h"
#include "database/CppSQLite3Statement.h"
#include "database/DBCursor.h"
#include "database/Transaction.h"
#include "database/entities/DESession.h"

namespace {

constexpr int DaysBack = 7;
constexpr const char* OpenShiftParam = "ОТКРЫТАЯ_СМЕНА";

void SetUpNode(TEditParamNode& node, const char* caption, std::initializer_list<TEditParam*> children) {
  node.Caption = caption;
  node.Expanded = true;
  node.IsNull = false;
  node.Children.assign(children);
}

void ShowCount(TEditParamInfo& row, int count, bool redWhenAny) {
  row.DisplayText = std::to_string(count);
  row.IsNull = false;
  row.Invalid = redWhenAny && count > 0;
}

// Creating a table that is already there fails; that is expected on every check after the first.
void CreateIgnoringError(CppSQLite3DB& db, const char* sql) {
  try {
    db.Execute(sql);
  } catch (const CppSQLite3Exception&) {
  }
}

}  // namespace

void TDESession::BuildStatisticsRows() {
  CheckResultRow.Caption = "результат проверки:";
  BadEventsRow.Caption = "- некорректных записей о событиях";
  MissingEventsRow.Caption = "- отсутствующих записей о событиях";
  BadShiftsRow.Caption = "- некорректных записей о сменах";
  MissingShiftsRow.Caption = "- отсутствующих записей о сменах";
  for (TEditParamInfo* row : {&CheckResultRow, &BadEventsRow, &MissingEventsRow, &BadShiftsRow, &MissingShiftsRow}) {
    row->DisplayText = "?";
    row->IsNull = false;
  }
  SetUpNode(IntegrityGroup, "Целостность базы данных",
            {&CheckResultRow, &BadEventsRow, &MissingEventsRow, &BadShiftsRow, &MissingShiftsRow});

  FromDateRow.Caption = "начиная с";
  ToDateRow.Caption = "заканчиая по";
  EventLogCmd.Caption = "просмтор журнала событий";
  ShiftLogCmd.Caption = "просмотр журнала смен";
  EventLogCmd.AddListener([this](TEditParam*) { ShowEventLogReport(); });
  ShiftLogCmd.AddListener([this](TEditParam*) { ShowShiftLogReport(); });
  SetUpNode(ReportGroup, "Просмотр отчёта", {&FromDateRow, &ToDateRow, &EventLogCmd, &ShiftLogCmd});
  ReportGroup.Invalid = true;  // its caption is drawn in red

  EditConfig.Rows = {&IntegrityGroup, &ReportGroup};
}

bool TDESession::CheckTable(const char* table, const char* damageTable, bool events, TEditParamInfo& badRow,
                            TEditParamInfo& missingRow) {
  CppSQLite3DB& db = *GetDatabase();
  CppSQLite3Statement insert =
      db.PrepareStatement(std::string("INSERT INTO mem.") + damageTable + " (id) VALUES (?)");
  int missing = 0;
  int bad = 0;
  long long previous = 0;
  TDBCursor rows(&db);
  rows.Prepare(std::string("SELECT * FROM ") + table + " ORDER BY id");
  for (rows.Select(); !rows.Eof(); rows.Next()) {
    const long long id = rows.Query().IntColumn("id", 0);
    if (id != previous + 1) missing += static_cast<int>(id - previous - 1);
    const std::string hash = events ? ComputeEventRowHash(rows) : ComputeRowHash(rows);
    if (rows.FieldIsNull("hash") || rows.FieldText("hash") != hash) {
      insert.Bind(1, static_cast<int>(id));
      insert.Execute();
      ++bad;
    }
    previous = id;
  }
  ShowCount(badRow, bad, true);
  ShowCount(missingRow, missing, false);
  return bad == 0;
}

void TDESession::CheckIntegrity() {
  CppSQLite3DB& db = *GetDatabase();
  CreateIgnoringError(db, "CREATE TABLE mem.tmp_session_damage (id INTEGER PRIMARY KEY)");
  CreateIgnoringError(db, "CREATE TABLE mem.tmp_slog_damage (id INTEGER PRIMARY KEY)");
  ToDateRow.SetValue(NowTime());
  FromDateRow.SetValue(ToDateRow.Value - DaysBack);

  TTransaction transaction(db);
  db.Execute("DELETE FROM mem.tmp_slog_damage");
  db.Execute("DELETE FROM mem.tmp_session_damage");
  bool ok = CheckTable("slog", "tmp_slog_damage", true, BadEventsRow, MissingEventsRow);
  ok = CheckTable("session", "tmp_session_damage", false, BadShiftsRow, MissingShiftsRow) && ok;
  transaction.Commit();

  CheckResultRow.DisplayText = ok ? "нарушений не найдено" : "ВНИМАНИЕ! Целостность данных нарушена!";
  CheckResultRow.Invalid = !ok;
}

void TDESession::ShowLogReport(const char* selectSql, const char* beginParam, const char* endParam,
                               const char* templateUrl, bool namesOpenShift) {
  CppSQLite3DB& db = *GetDatabase();
  db.Execute("DELETE FROM tmp_selected");
  TDBCursor select(&db);
  select.Prepare(selectSql);
  select.BindText(beginParam, FormatDateTime("YYYY-MM-DD", FromDateRow.Value) + " 00:00:00");
  select.BindText(endParam, FormatDateTime("YYYY-MM-DD", ToDateRow.Value) + " 23:59:59");
  if (namesOpenShift) {
    select.BindInt("open_id", OpenShift());
    select.BindText("now", FormatDateTime("YYYY-MM-DD HH:NN:SS", NowTime()));
  }
  select.Exec();
  if (!Reports) return;
  Reports->Clear();
  Reports->AddParam("ТМВ", Options.TMVName);
  // The "c" is the Latin letter, as the post's own report templates expect it.
  Reports->AddParam("УСЛОВИЯ_ОТБОРА", "c " + FormatDateTime("dd.mm.yyyy", FromDateRow.Value) + " по " +
                                           FormatDateTime("dd.mm.yyyy", ToDateRow.Value));
  // The shift open now has not ended: the shift log leaves its end empty (its stored end is its
  // beginning or its last break, which the next login measures the break from).
  if (namesOpenShift) Reports->AddParam(OpenShiftParam, std::to_string(OpenShift()));
  Reports->Make(templateUrl);
}

void TDESession::ShowEventLogReport() {
  ShowLogReport("INSERT INTO tmp_selected (id) SELECT id FROM slog WHERE time_stamp >= :t1 AND time_stamp <= :t2",
                "t1", "t2", "res://LOG_REPORT");
}

void TDESession::StoreTimesNow() {
  // Its row stood as at its last event: after an hour without traffic it read an hour short.
  if (!IsOpen) return;
  UpdateTimes();
  try {
    TTransaction transaction(*GetDatabase());
    Save();
    transaction.Commit();
  } catch (const CppSQLite3Exception& e) {
    Logger.Error("Время открытой смены %d не сохранено: %s", Id, e.what());
  }
}

void TDESession::ShowShiftLogReport() {
  StoreTimesNow();
  // The open shift lasts until now, whatever its stored end (its beginning or its last break).
  ShowLogReport("INSERT INTO tmp_selected (id) SELECT id FROM session "
                "WHERE (end_time >= :d1 OR (id = :open_id AND :now >= :d1)) AND begin_time <= :d2",
                "d1", "d2", "res://SESSIONS_REPORT", true);
}
