// The work shift (one row of the table session, with its times and counters) and the writer of
// the tamper-evident event log (table slog). Every row of both tables carries an MD5 hash over
// a secret prefix (the "config.ini" setting [Security] EventLogHashPrefix) and its fields, so a
// row edited by hand no longer verifies. Opening, closing and every event are each one
// transaction: a crash leaves the whole change or none, never a row without its hash.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "database/EditConfig.h"
#include "database/entities/DatabaseEntity.h"
#include "database/entities/SessionReports.h"
#include "database/entities/dictionaries/DEUser.h"

class TDBCursor;

// One duration counter of a shift: a span in days and whether it is running.
struct TSessionTime {
  TDateTime Value = 0;
  bool Counting = false;
  void Clear() {
    Value = 0;
    Counting = false;
  }
};

// Why a shift ended, as stored in session.end_cause.
enum class TSessionEndCause : int { NotClosed = 0, Closed = 1, Break = 2 };

class TDESession : public TDatabaseEntity {
 public:
  // The shift reads the time from the clock (not owned; it outlives the shift), the system
  // clock when none is given. The hash prefix is read from ConfigIni here.
  explicit TDESession(const IClock* clock = nullptr);

  TDEUser User;  // the operator
  TDateTime BeginTime = 0;
  TDateTime EndTime = 0;
  int Random = 0;
  int EndCause = 0;
  TSessionTime TimeTotal;
  TSessionTime TimeScales;
  TSessionTime TimeScalesDyn;
  TSessionTime TimeScalesStat;
  int CntAxleCancel = 0;
  int CntBreak = 0;
  int CntCrash = 0;
  int CntMeasurement = 0;
  int CntAxle = 0;
  int CntScalesConn = 0;
  TDateTime LastUpdate = 0;  // the durations are counted up to this moment
  bool IsOpen = false;
  // The shift open now in the program when it is open in another object (0: none): its stored
  // end is its beginning or its last break, so the list of shifts shows no end for it.
  int OpenShiftId = 0;

  // Everything but LastUpdate back to a null, closed shift.
  void Clear() override;
  void SetDatabase(CppSQLite3DB* database) override;
  // True only for a stored row whose hash verifies; a wrong hash is logged and leaves the
  // shift null.
  bool Load(int id) override;
  // Writes the current state with a new Random and hash; true when the row was changed.
  bool Save() override;
  // A new row for User, begun and ended now, without a hash until the next Save.
  bool Insert();
  void OpenList(TDBCursor& cursor) override;
  std::string GetText() override;
  std::unique_ptr<TDatabaseEntity> New() override;

  // Starts a shift for the user, or continues the user's last one when it ended by a break or
  // was left open less than [Session] MaxBreak minutes ago and the operator agrees. False when
  // the shift row could not be written; database errors are thrown, with nothing written.
  bool Open(int userId);
  // The user's last shift when it may be continued and the operator agrees (asked in a question
  // box), else 0. Changes nothing: the shift open in this object stays open while the question
  // stands, judged as it will be once closed now with endCauseOfOpen.
  int ShiftToContinue(int userId, int endCauseOfOpen);
  // The second half of a change of operator, with no window between its steps: the open shift
  // (if any) closed with endCauseOfOpen, then continueId continued (0: a new shift for the user).
  bool OpenChosen(int userId, int continueId, int endCauseOfOpen);
  // The shift an axle reported or fixed now belongs to, and with it the vehicle it begins: the
  // shift the event writers write to (the open one, or the one opened last here and closed
  // since); 0 before any shift was opened here on this database. The weighing station notes it
  // with each axle, so a vehicle keeps its shift whenever it reaches the journal.
  int ShiftOfWeighing() const;
  // The shift open now in the program: this one while open, else OpenShiftId.
  int OpenShift() const;
  // Ends the open shift with the cause; nothing when no shift is open.
  void Close(int endCause);
  // The program ends though the shift's close could not be written (a full disk): the shift is
  // over here all the same, its time no longer counting.
  void EndUnwritten();
  // Brings the running durations up to now (a clock stepped back adds nothing).
  void UpdateTimes();
  // The open shift's running durations brought up to now and stored, signed as the event writers
  // do it, in a transaction of their own, so a report or a list of shifts shows them as they stand
  // at that moment; nothing for a closed shift. A failed write is logged and leaves the row as it was.
  void StoreTimesNow();
  // Appends one event row with its hash (inside the caller's transaction, if any).
  void WriteEvent(int eventId, const std::string& details);
  // The same, stamped `time` (an event written later than its moment).
  void WriteEventAt(int eventId, const std::string& details, TDateTime time);
  // The moment an event written now is stamped with.
  TDateTime EventTime() const { return NowTime(); }

  void LogScalesConnect();
  void LogScalesDisconnect();
  void LogConnectionLost();
  void LogDynamicRegime();
  void LogStaticRegime();
  void LogDynamicAxle(int weightKg);
  void LogStaticAxle(int weightKg);
  void LogControlAxle(int weightKg);
  void LogIgnoredAxle(int weightKg);
  void LogAxleCancel();
  void LogMeasurement();
  // The measurement event of a vehicle stored in the shift shiftId: written and counted by this
  // object when that is its own shift, else into that earlier shift's row and event log, with
  // its operator, in one transaction; nothing for 0. A stored row whose hash is wrong gets the
  // event but is not saved again (that would sign the forged row).
  void LogMeasurementIn(int shiftId);
  // An axle of a vehicle weighed in the shift shiftId (its first axle's): written and counted
  // where that vehicle is, as LogMeasurementIn, so a change of operator between a vehicle's axles
  // does not split them over two shifts.
  void LogDynamicAxleIn(int shiftId, int weightKg);
  void LogStaticAxleIn(int shiftId, int weightKg);
  void LogControlAxleIn(int shiftId, int weightKg);
  // The saving event of a vehicle stored at `time` in shift shiftId whose event the log could not
  // take then (a full disk), written now with that moment. `counted`: the shift counted the
  // vehicle then (it was this object's open shift), so it is not counted again.
  void LogMeasurementLater(int shiftId, TDateTime time, bool counted);
  void LogRecordDelete();
  void LogDocumentPrint();

  // The statistics page: the integrity of both logs and the report period.
  TEditParamNode IntegrityGroup;
  TEditParamInfo CheckResultRow;
  TEditParamInfo BadEventsRow;
  TEditParamInfo MissingEventsRow;
  TEditParamInfo BadShiftsRow;
  TEditParamInfo MissingShiftsRow;
  TEditParamNode ReportGroup;
  TEditParamDate FromDateRow;
  TEditParamDate ToDateRow;
  TEditParamCmd EventLogCmd;
  TEditParamCmd ShiftLogCmd;
  // The report maker of the two log reports; not owned, none: the commands do nothing.
  ISessionReports* Reports = nullptr;

  // Verifies the hash of every session and slog row, counts the gaps in both id sequences and
  // keeps the ids of the damaged rows in mem.tmp_session_damage and mem.tmp_slog_damage.
  // Sets the report period to the last seven days.
  void CheckIntegrity();
  void ShowEventLogReport();
  void ShowShiftLogReport();

  std::string ComputeHash() const;
  // The hashes recomputed from stored rows: a session row and an slog row.
  std::string ComputeRowHash(const TDBCursor& row) const;
  std::string ComputeEventRowHash(const TDBCursor& row) const;

  // "1 д. 02:03:04" for a span of a day or more, "02:03:04" below; negative spans give 0 and
  // spans are rounded to whole milliseconds first, so "24:00:00" never appears.
  static std::string FormatDuration(TDateTime duration);

 private:
  TDateTime NowTime() const;
  // Runs the common steps of an event: counters first, durations, then the shift row and the
  // event row in one transaction; afterFlags change the Counting flags after the commit.
  void LogEvent(int eventId, const std::string& details, int* counter, const std::function<void()>& afterFlags);
  void LogAxle(int eventId, int weightKg);
  // An event of a vehicle of the shift shiftId written there: by this object when that is its
  // own shift (or none), else into that earlier shift's row (its counter raised, unless its hash
  // is wrong) and its event log, with its operator.
  void LogEventIn(int shiftId, int eventId, const std::string& details, int TDESession::*counter);
  // The event written into the closed shift shiftId, stamped `time`, counted there unless counter
  // is null (the shift counted it when it was open).
  void LogEventInEarlier(int shiftId, int eventId, const std::string& details, int TDESession::*counter,
                         TDateTime time);
  bool OpenInTransaction(int userId, int continueId);

  void BuildStatisticsRows();
  // Counts the wrong hashes and the id gaps of one table, noting damaged ids; true when none bad.
  bool CheckTable(const char* table, const char* damageTable, bool events, TEditParamInfo& badRow,
                  TEditParamInfo& missingRow);
  // namesOpenShift: the report also gets the id of the shift open here (0 none).
  void ShowLogReport(const char* selectSql, const char* beginParam, const char* endParam, const char* templateUrl,
                     bool namesOpenShift = false);

  const IClock* FClock;  // not owned
  std::string FHashPrefix;  // never logged
  bool FOpenedHere = false;  // a shift was opened in this object on its database
};

// Tests only: called after each statement that changes a session or slog row, so a test can
// stop the process between the steps of an opening, a closing or an event.
extern void (*SessionStepHook)();
