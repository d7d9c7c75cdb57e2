// The journal window's record lists. Invariants: FShown points into FLoaded in load order;
// ApplyFilter rebuilds it, LoadRecords and RemoveLoaded empty it, FetchRecord keeps it valid;
// FSelectedRow indexes FShown or is -1.
// Only a change of period, work shift or search queries the database (LoadRecords); types,
// single axle and the last hour act on the loaded list. The search acts on it too, as the query's
// "RegNumberLike" does: a record fetched after the query (a vehicle saved since) is shown only
// when its plate matches.
#include "journal/window/JournalList.h"

#include "core/StringTools.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"

namespace {
constexpr TDateTime OneHour = 1.0 / 24.0;
}

std::string TJournalList::BuildQuerySql() const {
  std::string sql = BaseSql;
  if (Filter.IntervalOn) sql += " WHERE date(j.time_stamp) >= :bd AND date(j.time_stamp) <= :ed ";
  if (Filter.SessionId != 0) sql += " WHERE j.session_id = :session_id ";
  if (Filter.SearchOn) {
    // The matching vehicles first, then their records through the journal's vehicle index: the
    // match runs once per vehicle, not once per record. The same rows as matching the joined
    // plate, since a record without a vehicle has no plate and no plate matches NULL.
    sql += sql.find(" WHERE ") != std::string::npos ? " AND " : " WHERE ";
    sql += " j.automobile_id IN (SELECT id FROM vehicle WHERE RegNumberLike(reg_number, :reg_number)) ";
  }
  sql += " ORDER BY j.id LIMIT :limit";
  return sql;
}

void TJournalList::LoadRecords() {
  TDBCursor c(FDatabase);
  c.Prepare(BuildQuerySql());
  if (Filter.IntervalOn) {
    c.BindText("bd", FormatDateTime("yyyy-mm-dd", Filter.Begin));
    c.BindText("ed", FormatDateTime("yyyy-mm-dd", Filter.End));
  }
  if (Filter.SessionId != 0) c.BindInt("session_id", Filter.SessionId);
  if (Filter.SearchOn) c.BindText("reg_number", Filter.SearchText);
  c.BindInt("limit", RecordLimit + 1);
  c.Open();
  std::vector<TJournalRecord> loaded;
  loaded.reserve(1024);
  bool limitReached = false;
  for (; !c.Eof(); c.Next()) {
    if (static_cast<int>(loaded.size()) == RecordLimit) {
      limitReached = true;
      break;
    }
    loaded.push_back(ReadJournalRecord(c.Query()));
  }
  // Swapped in only once the whole result was read: a failing query keeps the old rows.
  FShown.clear();
  FSelectedRow = -1;
  FLoaded = std::move(loaded);
  FLimitReached = limitReached;
}

std::optional<bool> TJournalList::FetchRecord(int id) {
  TDBCursor c(FDatabase);
  c.Prepare(BaseSql + std::string(" WHERE j.id = :id"));
  c.BindInt("id", id);
  c.Open();
  if (c.Eof()) return std::nullopt;
  TJournalRecord r = ReadJournalRecord(c.Query());
  for (TJournalRecord& old : FLoaded) {
    if (old.Id == id) {
      old = std::move(r);  // in place: the shown list still points at it
      return false;
    }
  }
  // The shown list stays valid until the next filtering, also when the vector moves.
  std::vector<size_t> shownIndexes;
  shownIndexes.reserve(FShown.size());
  for (const TJournalRecord* shown : FShown) shownIndexes.push_back(static_cast<size_t>(shown - FLoaded.data()));
  FLoaded.push_back(std::move(r));
  for (size_t i = 0; i < shownIndexes.size(); ++i) FShown[i] = &FLoaded[shownIndexes[i]];
  return true;
}

bool TJournalList::Passes(const TJournalRecord& r, TDateTime hourAgo, const std::string& searchedPlate) const {
  if (Filter.SearchOn && (searchedPlate.empty() ||
                          StringTools::NormalizeRegNumber(r.RegNumber).find(searchedPlate) == std::string::npos))
    return false;
  if (Filter.IntervalOn && (r.Time < Filter.Begin || r.Time > Filter.End)) return false;
  if (Filter.SessionId != 0 && r.SessionId != Filter.SessionId) return false;
  if (Filter.LastHourOn && r.Time < hourAgo) return false;
  if (r.Type < 1 || r.Type > 4 || !Filter.Types[r.Type - 1]) return false;
  return r.AxleCount != 1 || Filter.SingleAxle;
}

void TJournalList::ApplyFilter(TDateTime now) {
  const TDateTime hourAgo = now - OneHour;
  const std::string searchedPlate = Filter.SearchOn ? StringTools::NormalizeRegNumber(Filter.SearchText) : "";
  if (const TJournalRecord* selected = Selected()) RememberedId = selected->Id;
  FSelectedRow = -1;
  FShown.clear();
  for (const TJournalRecord& r : FLoaded) {
    if (!Passes(r, hourAgo, searchedPlate)) continue;
    if (r.Id == RememberedId) FSelectedRow = static_cast<int>(FShown.size());
    FShown.push_back(&r);
  }
  if (FSelectedRow < 0 && !FShown.empty()) FSelectedRow = static_cast<int>(FShown.size()) - 1;
}

void TJournalList::SelectRow(int row) {
  FSelectedRow = row >= 0 && row < static_cast<int>(FShown.size()) ? row : -1;
}

void TJournalList::RemoveLoaded(int id) {
  FShown.clear();
  FSelectedRow = -1;
  std::erase_if(FLoaded, [id](const TJournalRecord& r) { return r.Id == id; });
}

std::string TJournalList::CountText(int count) {
  if (count <= 0) return "нет записей";
  const int lastTwo = count % 100;
  const int last = count % 10;
  const char* word = " записей";
  if (lastTwo < 11 || lastTwo > 14) {
    if (last == 1) word = " запись";
    else if (last >= 2 && last <= 4) word = " записи";
  }
  return std::to_string(count) + word;
}

std::string TJournalList::LabelText() const {
  std::string text = FilterDescription;
  if (Filter.SearchOn) text += SearchDescription;
  text += "\n[" + CountText(static_cast<int>(FShown.size())) + "]";
  if (FLimitReached) text += " из первых " + std::to_string(RecordLimit);
  return text;
}

void TJournalList::StoreSelection() const {
  TDBCursor c(FDatabase);
  c.ExecSql("BEGIN");
  try {
    c.ExecSql("DELETE FROM tmp_selected");
    c.Prepare("INSERT INTO tmp_selected (id) VALUES(:id)");
    for (const TJournalRecord* r : FShown) {
      c.BindInt("id", r->Id);
      c.Exec();
    }
    c.ExecSql("COMMIT");
  } catch (...) {
    TDBCursor(FDatabase).ExecSql("ROLLBACK");
    throw;
  }
}
