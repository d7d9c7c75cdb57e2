// The journal window's records without the widgets: the loaded list read by the light journal
// query, the filter, and the shown list with the selected record, the count text and the label.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "journal/window/JournalRecord.h"

class CppSQLite3DB;

struct TJournalFilter {
  bool IntervalOn = false;
  TDateTime Begin = 0;
  TDateTime End = 0;
  bool LastHourOn = false;
  int SessionId = 0;             // 0: any work shift
  bool SearchOn = false;
  std::string SearchText;        // 1251, as typed
  bool Types[4] = {true, true, true, true};
  bool SingleAxle = true;        // records of one axle are shown
};

class TJournalList {
 public:
  static constexpr int RecordLimit = 100000;
  static constexpr const char* BaseSql =
      "SELECT j.id, j.session_id, j.time_stamp, j.axle_count, j.type, j.vtype, j.violation_id, "
      "j.violation_score, j.compensation, j.permit_out, a.reg_number, m.speed AS speed, m.type AS "
      "measurement_type, m.axle_weight, m.total_weight AS m_total_weight, m.total_error AS "
      "m_total_error, j.photo1_id, j.photo2_id FROM journal j LEFT OUTER JOIN vehicle a ON a.id = "
      "j.automobile_id LEFT OUTER JOIN measurement m ON m.id = j.measurement_id";

  explicit TJournalList(CppSQLite3DB* database) : FDatabase(database) {}

  TJournalFilter Filter;
  std::string FilterDescription;
  std::string SearchDescription;

  // The statement text for the current filter.
  std::string BuildQuerySql() const;
  // Runs the query and refills the loaded list; at most RecordLimit rows, the oldest.
  void LoadRecords();
  // Reads one record by id into the loaded list: refreshed in place or appended, whatever the
  // filter (ApplyFilter decides whether it is shown). Returns the record when one was read and
  // whether it was appended.
  std::optional<bool> FetchRecord(int id);
  // Rebuilds the shown list as of now; keeps the selected record when still shown, else the
  // remembered id's record, else the last.
  void ApplyFilter(TDateTime now);
  // The count with its Russian plural word, or "нет записей".
  static std::string CountText(int count);
  // The label: descriptions, count and the limit note.
  std::string LabelText() const;

  const std::vector<TJournalRecord>& Loaded() const { return FLoaded; }
  const std::vector<const TJournalRecord*>& Shown() const { return FShown; }
  bool LimitReached() const { return FLimitReached; }
  int SelectedRow() const { return FSelectedRow; }  // -1: none
  const TJournalRecord* Selected() const { return FSelectedRow >= 0 ? FShown[FSelectedRow] : nullptr; }
  void SelectRow(int row);
  void ClearSelection() { FSelectedRow = -1; }
  int RememberedId = 0;
  // Drops a record from the loaded list (after it was deleted); the shown list needs ApplyFilter.
  void RemoveLoaded(int id);
  // Writes the ids of the shown records into mem.tmp_selected in shown order, in one transaction.
  void StoreSelection() const;

 private:
  // searchedPlate: the normal form of the search text (while the search is on).
  bool Passes(const TJournalRecord& r, TDateTime hourAgo, const std::string& searchedPlate) const;

  CppSQLite3DB* FDatabase;  // not owned: the journal connection outlives the window
  std::vector<TJournalRecord> FLoaded;
  std::vector<const TJournalRecord*> FShown;  // into FLoaded; rebuilt by every ApplyFilter
  int FSelectedRow = -1;
  bool FLimitReached = false;
};
