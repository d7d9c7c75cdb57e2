// The work shift and the event log.
//
// States of the object: null and closed [constructor, Clear] -> open [Open, OpenChosen: a new
// row (Insert) or a continued one (Load)] -> closed, not null [Close]. Event writers work in any
// state and update the row of the current Id.
//
// A change of operator asks its question (ShiftToContinue) before anything changes, and then
// closes the old shift and opens the next one with no window between (OpenChosen): weighing goes
// on while a window stands, and every vehicle saved meanwhile still has the old shift open. Each
// axle carries the shift it was weighed in (ShiftOfWeighing), so a vehicle, its event and its
// count belong to that shift whenever it reaches the journal (LogMeasurementIn), whatever the
// clock did meanwhile. The scales stay connected across a change: the next shift counts their
// time from its opening.
//
// Hashed texts (MD5, 32 lower-case hex digits, fields joined with nothing between them):
//   session: prefix id begin"YYYY.MM.DDHH:NN:SS" end"YYYY.MM.DDHH:NN:SS" user_id random end_cause
//            time_total time_scales time_scales_dyn time_scales_stat cnt_axle_cancel cnt_break
//            cnt_crash cnt_measurement cnt_axle cnt_scales_conn
//   slog:    prefix id event_id time"YYYY.MM.DD HH:NN:SS" session_id user_id details
// Rows written under another prefix (another installation) do not verify.
#include "database/entities/DESession.h"

#include <cmath>
#include <cstdint>

#include "core/Logger.h"
#include "core/MD5.h"
#include "core/Options.h"
#include "core/StringTools.h"
#include "database/DBCursor.h"
#include "database/MainDatabase.h"
#include "database/Transaction.h"
#include "platform/UiPrompt.h"

void (*SessionStepHook)() = nullptr;

namespace {

// The numbers are stored in slog.event_id and included in each event hash, so a number once
// written must keep its meaning.
enum TEventId : int {
  ShiftOpened = 1, ShiftClosed = 2, ScalesConnected = 3, ScalesDisconnected = 4, ConnectionLost = 5,
  DynamicRegime = 7, StaticRegime = 8, DynamicAxle = 11, StaticAxle = 12, ControlAxle = 13, IgnoredAxle = 14,
  AxleCancel = 15, MeasurementSaved = 16, RecordDeleted = 17, DocumentPrinted = 18
};

constexpr const char* DbTimeFormat = "yyyy-mm-dd hh:nn:ss";
// The event hash has a space between date and time and the shift hash has none. Stored rows verify
// only while ComputeRowHash and ComputeEventRowHash reformat with these same patterns.
constexpr const char* EventHashTimeFormat = "yyyy.mm.dd hh:nn:ss";
constexpr const char* ShiftHashTimeFormat = "yyyy.mm.ddhh:nn:ss";
constexpr const char* PrefixSection = "Security";
constexpr const char* PrefixKey = "EventLogHashPrefix";
// Used only when "config.ini" lacks the setting (a post folder not laid out by the install step).
constexpr const char* FallbackPrefix = "rlk-log";
// Save takes the engine's output modulo this value, so Random lies in 0..99999998 and each save
// signs a different text.
constexpr int RandomModulus = 99999999;

void Step() {
  if (SessionStepHook) SessionStepHook();
}

// Seeded once per thread: reading the system's entropy for every session object (a report
// over journal records makes one per record) cost more than the rest of the object.
std::mt19937& RandomEngine() {
  thread_local std::mt19937 engine(std::random_device{}());
  return engine;
}

// Only an absent key falls back to the fixed prefix, with a warning; a key that is present is
// returned as stored.
std::string ReadHashPrefix() {
  if (ConfigIni && ConfigIni->ValueExists(PrefixSection, PrefixKey))
    return ConfigIni->ReadString(PrefixSection, PrefixKey, FallbackPrefix);
  Logger.Warning("Рабочая смена: в config.ini нет [%s] %s; строки журнала событий подписываются запасным префиксом", PrefixSection,
                 PrefixKey);
  return FallbackPrefix;
}

// A stored date-time text re-formatted for a hash; unreadable text counts as 0, as it was read.
std::string Reformatted(const std::string& stored, const char* format) {
  return FormatDateTime(format, StringTools::ToDateTime("YYYY-MM-DD HH:NN:SS", stored));
}

std::string Dec(int value) { return std::to_string(value); }

}  // namespace

TDESession::TDESession(const IClock* clock)
    : FClock(clock ? clock : &TSystemClock::Instance()), FHashPrefix(ReadHashPrefix()) {
  DictConfig.BrowseTitle = "Журнал смен";
  DictConfig.SelectTitle = "Выбор смены";
  DictConfig.SearchHint = "поиск по фамилии пользователя";
  DictConfig.KeyField = "id";
  DictConfig.SearchField = "user";
  DictConfig.AddColumn("id", "№", 50, 0);
  DictConfig.AddColumn("begin_time", "начало", 115, 0);
  DictConfig.AddColumn("end_time", "конец", 115, 0);
  DictConfig.AddColumn("user", "пользователь", 30, 1);
  DictConfig.AddColumn("time_total", "время", 60, 0);
  EditConfig.Title = "Статистика работы";
  BuildStatisticsRows();
  Clear();
}

TDateTime TDESession::NowTime() const { return FClock->Now(); }

void TDESession::Clear() {
  TDatabaseEntity::Clear();
  User.Clear();
  BeginTime = EndTime = 0;
  Random = EndCause = 0;
  // Only values and Counting flags are reset here. LastUpdate is left, and OpenInTransaction sets
  // it again.
  for (TSessionTime* t : {&TimeTotal, &TimeScales, &TimeScalesDyn, &TimeScalesStat}) t->Clear();
  CntAxleCancel = CntBreak = CntCrash = CntMeasurement = CntAxle = CntScalesConn = 0;
  IsOpen = false;
}

void TDESession::SetDatabase(CppSQLite3DB* database) {
  TDatabaseEntity::SetDatabase(database);
  User.SetDatabase(database);
  // From here ShiftOfWeighing returns 0 until a shift is opened on the new database.
  FOpenedHere = false;  // shifts of another database (the connection may stay, its file not)
}

std::unique_ptr<TDatabaseEntity> TDESession::New() {
  // The new object shares this clock and database. It remembers which shift is open here, so its
  // list leaves that shift's end empty.
  auto session = std::make_unique<TDESession>(FClock);
  session->SetDatabase(Database);
  session->OpenShiftId = OpenShift();
  return session;
}

// Example: an object made by New while shift 42 is open here returns 42. This object returns its
// own Id only while it is open.
int TDESession::OpenShift() const { return IsOpen ? Id : OpenShiftId; }

std::string TDESession::GetText() { return IsNull ? std::string() : User.GetText(); }

void TDESession::OpenList(TDBCursor& cursor) {
  // The CASE blanks the stored end of the open shift, which holds its beginning or its last break.
  // The LEFT OUTER JOIN keeps shifts whose user row is gone, with user NULL.
  cursor.Prepare(
      "SELECT s.id, s.begin_time, CASE WHEN s.id = :open_id THEN NULL ELSE s.end_time END AS end_time, "
      "u.name AS user, s.time_total, s.cnt_measurement FROM session s "
      "LEFT OUTER JOIN user u ON u.id = s.user_id ORDER BY s.id");
  cursor.BindInt("open_id", OpenShift());
  cursor.Select();
}

std::string TDESession::FormatDuration(TDateTime duration) {
  // A zero or negative span gives 0 ms, which prints "00:00:00". Example: 0.9999999999 day rounds
  // to exactly one day of milliseconds, so it prints "1 д. 00:00:00".
  const std::int64_t totalMs = duration > 0 ? std::llround(duration * MsPerDay) : 0;
  const std::int64_t msPerDay = static_cast<std::int64_t>(MsPerDay);
  const std::int64_t days = totalMs / msPerDay;
  const std::int64_t seconds = (totalMs % msPerDay) / 1000;
  // Example: 1.5 days is 129600000 ms, which gives days 1 and a remainder of 43200 s, so the
  // result is "1 д. 12:00:00".
  std::string text = days > 0 ? std::to_string(days) + " д. " : std::string();
  return text + StringTools::Format("%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                                    static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

std::string TDESession::ComputeHash() const {
  // The fields, their formats and their order must match ComputeRowHash exactly. Otherwise every
  // row this object saves fails the check in Load and in CheckIntegrity.
  std::string text = FHashPrefix + Dec(Id) + FormatDateTime(ShiftHashTimeFormat, BeginTime) +
                     FormatDateTime(ShiftHashTimeFormat, EndTime) + Dec(User.Id) + Dec(Random) + Dec(EndCause);
  for (const TSessionTime* t : {&TimeTotal, &TimeScales, &TimeScalesDyn, &TimeScalesStat})
    text += FormatDuration(t->Value);
  for (int n : {CntAxleCancel, CntBreak, CntCrash, CntMeasurement, CntAxle, CntScalesConn}) text += Dec(n);
  return TMD5Calculator::Hex(text);
}

std::string TDESession::ComputeRowHash(const TDBCursor& row) const {
  std::string text = FHashPrefix + row.FieldText("id") + Reformatted(row.FieldText("begin_time"), ShiftHashTimeFormat) +
                     Reformatted(row.FieldText("end_time"), ShiftHashTimeFormat);
  // These columns are joined as the stored text, so Save must keep binding them in forms whose
  // text equals what ComputeHash joins: Dec for counters, FormatDuration for spans.
  for (const char* column : {"user_id", "random", "end_cause", "time_total", "time_scales", "time_scales_dyn",
                             "time_scales_stat", "cnt_axle_cancel", "cnt_break", "cnt_crash", "cnt_measurement",
                             "cnt_axle", "cnt_scales_conn"})
    text += row.FieldText(column);
  return TMD5Calculator::Hex(text);
}

std::string TDESession::ComputeEventRowHash(const TDBCursor& row) const {
  // This mirrors the text built in WriteEventAt. The stored timestamp is parsed and printed again
  // with a space, as FormatDateTime(EventHashTimeFormat, t) does there.
  return TMD5Calculator::Hex(FHashPrefix + row.FieldText("id") + row.FieldText("event_id") +
                             Reformatted(row.FieldText("time_stamp"), EventHashTimeFormat) +
                             row.FieldText("session_id") + row.FieldText("user_id") + row.FieldText("details"));
}

bool TDESession::Load(int id) {
  // Clearing first means a failed load leaves a null shift with zeroed fields.
  Clear();
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("SELECT * FROM session WHERE id = :id");
  cursor.BindId("id", id);
  if (!cursor.Select()) return false;
  cursor.GetDate("begin_time", BeginTime, "YYYY-MM-DD HH:NN:SS");
  cursor.GetDate("end_time", EndTime, "YYYY-MM-DD HH:NN:SS");
  User.Load(cursor.FieldInt("user_id"));
  Random = cursor.FieldInt("random");
  EndCause = cursor.FieldInt("end_cause");
  TimeTotal.Value = StringTools::ToDateTime("D HH:NN:SS", cursor.FieldText("time_total"));
  TimeScales.Value = StringTools::ToDateTime("D HH:NN:SS", cursor.FieldText("time_scales"));
  TimeScalesDyn.Value = StringTools::ToDateTime("D HH:NN:SS", cursor.FieldText("time_scales_dyn"));
  TimeScalesStat.Value = StringTools::ToDateTime("D HH:NN:SS", cursor.FieldText("time_scales_stat"));
  CntAxleCancel = cursor.FieldInt("cnt_axle_cancel");
  CntBreak = cursor.FieldInt("cnt_break");
  CntCrash = cursor.FieldInt("cnt_crash");
  CntMeasurement = cursor.FieldInt("cnt_measurement");
  CntAxle = cursor.FieldInt("cnt_axle");
  CntScalesConn = cursor.FieldInt("cnt_scales_conn");
  // Id is assigned before the hash check, so a row that exists but does not verify keeps its Id. A
  // missing row returns before Id is assigned, and LogEventInEarlier tells the two cases apart
  // this way.
  Id = id;
  if (cursor.FieldText("hash") != ComputeRowHash(cursor)) {
    Logger.Error("corrupted session hash id = %d", id);
    return false;
  }
  // IsNull turns false only after the hash verifies.
  IsNull = false;
  return true;
}

bool TDESession::Insert() {
  // Begin and end are both now. end_cause 0 is NotClosed, so a crash before the close leaves a row
  // that ShiftToContinue may offer to continue.
  BeginTime = EndTime = NowTime();
  TDBCursor cursor(GetDatabase());
  cursor.Prepare(
      "INSERT INTO session (begin_time, end_time, user_id, end_cause) VALUES (:begin_time, :end_time, :user_id, 0)");
  cursor.BindDate("begin_time", BeginTime, "YYYY-MM-DD HH:NN:SS");
  cursor.BindDate("end_time", EndTime, "YYYY-MM-DD HH:NN:SS");
  cursor.BindParam("user_id", User);
  cursor.Exec();
  // The row fails verification until OpenInTransaction's Save signs it inside the same
  // transaction.
  Id = cursor.LastInsertId();
  Step();
  IsNull = false;
  Saved = 1;
  return Id != 0;
}

bool TDESession::Save() {
  // A fresh Random on every save changes the signed text even when nothing else changed.
  Random = static_cast<int>(RandomEngine()() % RandomModulus);
  TDBCursor cursor(GetDatabase());
  cursor.Prepare(
      "UPDATE session set end_time=:end_time, time_total=:time_total, time_scales=:time_scales, "
      "time_scales_dyn=:time_scales_dyn, time_scales_stat=:time_scales_stat, cnt_axle_cancel=:cnt_axle_cancel, "
      "cnt_break=:cnt_break, cnt_crash=:cnt_crash, cnt_measurement=:cnt_measurement, cnt_axle=:cnt_axle, "
      "cnt_scales_conn=:cnt_scales_conn, random=:random, hash=:hash, end_cause=:end_cause  WHERE id = :id");
  cursor.BindDate("end_time", EndTime, "YYYY-MM-DD HH:NN:SS");
  cursor.BindText("time_total", FormatDuration(TimeTotal.Value));
  cursor.BindText("time_scales", FormatDuration(TimeScales.Value));
  cursor.BindText("time_scales_dyn", FormatDuration(TimeScalesDyn.Value));
  cursor.BindText("time_scales_stat", FormatDuration(TimeScalesStat.Value));
  cursor.BindInt("cnt_axle_cancel", CntAxleCancel);
  cursor.BindInt("cnt_break", CntBreak);
  cursor.BindInt("cnt_crash", CntCrash);
  cursor.BindInt("cnt_measurement", CntMeasurement);
  cursor.BindInt("cnt_axle", CntAxle);
  cursor.BindInt("cnt_scales_conn", CntScalesConn);
  cursor.BindInt("random", Random);
  cursor.BindText("hash", ComputeHash());
  cursor.BindInt("end_cause", EndCause);
  cursor.BindId("id", Id);
  // Exec returns the number of changed rows. Zero means no row has this Id, and OpenInTransaction
  // then rolls back.
  const int changed = cursor.Exec();
  Step();
  return changed > 0;
}

void TDESession::WriteEvent(int eventId, const std::string& details) { WriteEventAt(eventId, details, NowTime()); }

void TDESession::WriteEventAt(int eventId, const std::string& details, TDateTime t) {
  // The insert and the hash update share one transaction, so the slog row and its hash are stored
  // together or not at all.
  TTransaction tx(*GetDatabase());
  TDBCursor cursor(GetDatabase());
  cursor.Prepare(
      "INSERT INTO slog (event_id, time_stamp, session_id, user_id, details) "
      "VALUES (:event_id, :time_stamp, :session_id, :user_id, :details)");
  cursor.BindInt("event_id", eventId);
  cursor.BindDate("time_stamp", t, "YYYY-MM-DD HH:NN:SS");
  cursor.BindId("session_id", Id);
  cursor.BindId("user_id", User.Id);
  cursor.BindText("details", details);
  cursor.Exec();
  // The hash needs the row's own id, which is known only after the insert; that is why there are
  // two statements.
  const int n = cursor.LastInsertId();
  Step();
  // The field order matches what ComputeEventRowHash reads back: prefix, id, event, time with a
  // space, shift, operator, details.
  const std::string hash = TMD5Calculator::Hex(FHashPrefix + Dec(n) + Dec(eventId) +
                                               FormatDateTime(EventHashTimeFormat, t) + Dec(Id) + Dec(User.Id) +
                                               details);
  cursor.Prepare("UPDATE slog SET hash = :hash WHERE id = :id");
  cursor.BindText("hash", hash);
  cursor.BindId("id", n);
  cursor.Exec();
  Step();
  tx.Commit();
}

void TDESession::UpdateTimes() {
  const TDateTime now = NowTime();
  // Example: 10 minutes with the scales connected in the dynamic regime add 10 minutes each to
  // TimeTotal, TimeScales and TimeScalesDyn. Regime time grows only while TimeScales counts.
  const TDateTime d = std::max(0.0, now - LastUpdate);  // a clock stepped back adds nothing
  if (TimeTotal.Counting) TimeTotal.Value += d;
  if (TimeScales.Counting) {
    TimeScales.Value += d;
    if (TimeScalesStat.Counting) TimeScalesStat.Value += d;
    if (TimeScalesDyn.Counting) TimeScalesDyn.Value += d;
  }
  // LastUpdate moves even when nothing counts, so time spent disconnected is never added later.
  LastUpdate = now;
}

int TDESession::ShiftToContinue(int userId, int endCauseOfOpen) {
  TDBCursor cursor(GetDatabase());
  // Only the first row is used, which is the user's latest shift.
  cursor.Prepare("SELECT id, begin_time, end_time, end_cause FROM session WHERE user_id = :user_id ORDER BY id DESC");
  cursor.BindId("user_id", userId);
  if (!cursor.Select()) return 0;
  const int id = cursor.FieldInt("id");
  int endCause = cursor.FieldInt("end_cause");
  TDateTime endTime = 0;
  cursor.GetDate("end_time", endTime, "YYYY-MM-DD HH:NN:SS");
  // now is read once, so the break length and the substituted end of the open shift agree.
  const TDateTime now = NowTime();
  if (IsOpen && id == Id) {  // the shift open here, as it will be once closed now
    endCause = endCauseOfOpen;
    endTime = now;
  }
  // The default is 720 minutes, and 720/1440 = 0.5 day. Example: a shift that ended by a break
  // three hours ago (0.125 day) is offered. One whose cause is Closed never is, however recent.
  const int maxBreakMin = IniFile ? IniFile->ReadInteger("Session", "MaxBreak", 720) : 720;
  if (!(now - endTime < maxBreakMin / 1440.0 && endCause != static_cast<int>(TSessionEndCause::Closed))) return 0;
  const std::string text = "Продолжить предыдущую смену?\n\n" +
                           FormatDateTime("dd.mm.yyyy hh:nn", cursor.FieldDate("begin_time", "YYYY-MM-DD HH:NN:SS")) +
                           " - начало\n" + FormatDateTime("dd.mm.yyyy hh:nn", endTime) + " - окончание\n";
  // The question box waits here with nothing written, so the open shift keeps taking events
  // meanwhile.
  return platform::Question("Комплекс РЛК", text) ? id : 0;
}

bool TDESession::Open(int userId) {
  const int notClosed = static_cast<int>(TSessionEndCause::NotClosed);
  return OpenChosen(userId, ShiftToContinue(userId, notClosed), notClosed);
}

bool TDESession::OpenChosen(int userId, int continueId, int endCauseOfOpen) {
  // The old shift is closed first in its own transaction, so a failure in the opening that follows
  // still leaves it ended.
  if (IsOpen) Close(endCauseOfOpen);
  // Clear and Load forget the scales, which stay connected in their regime across the change.
  const bool connected = TimeScales.Counting, dynamic = TimeScalesDyn.Counting, fixed = TimeScalesStat.Counting;
  const auto keepScales = [&] {
    TimeScales.Counting = connected;
    TimeScalesDyn.Counting = dynamic;
    TimeScalesStat.Counting = fixed;
  };
  try {
    const bool opened = OpenInTransaction(userId, continueId);
    keepScales();
    return opened;
  } catch (...) {
    Clear();  // the transaction was rolled back: nothing of this shift is stored
    // With FOpenedHere false, ShiftOfWeighing returns 0, so no axle goes to a shift that was never
    // stored.
    FOpenedHere = false;
    keepScales();
    throw;
  }
}

// Example: an open shift 7 gives 7, and after Close it still gives 7, so axles weighed then go to
// shift 7. After a failed opening or a new database it gives 0.
int TDESession::ShiftOfWeighing() const { return IsOpen || FOpenedHere ? Id : 0; }

bool TDESession::OpenInTransaction(int userId, int continueId) {
  TTransaction tx(*GetDatabase());
  // If Load fails, because the row is missing or its hash is bad, the user gets a new shift
  // instead.
  if (continueId != 0 && Load(continueId)) {
    // A continued shift counts one more break. It also counts a crash when its last stored cause
    // was NotClosed, meaning it was never closed.
    ++CntBreak;
    if (EndCause == static_cast<int>(TSessionEndCause::NotClosed)) ++CntCrash;
    // While the shift is open the stored cause stays NotClosed, so a crash now counts as a crash
    // at the next continuation.
    EndCause = static_cast<int>(TSessionEndCause::NotClosed);
  } else {
    Clear();
    User.Load(userId);
    Insert();
  }
  // Starting LastUpdate now keeps the break, or the time before opening, out of the durations.
  LastUpdate = NowTime();
  TimeTotal.Counting = true;
  // The opening event is written before Save in the same transaction, so a failed Save rolls both
  // back.
  WriteEvent(ShiftOpened, User.GetText());
  if (!Save()) return false;  // the guard rolls the new rows back
  tx.Commit();
  // These flags are set only after the commit, so a thrown error leaves IsOpen false.
  IsOpen = FOpenedHere = true;
  return true;
}

void TDESession::Close(int endCause) {
  if (!IsOpen) return;
  // EndTime and EndCause are set before Save so the signed row carries them. UpdateTimes first
  // adds the time up to this moment.
  EndTime = NowTime();
  EndCause = endCause;
  UpdateTimes();
  TTransaction tx(*GetDatabase());
  WriteEvent(ShiftClosed, User.GetText());
  Save();
  tx.Commit();
  // This line is reached only after the commit. If the write throws, the shift stays open here and
  // keeps counting.
  TimeTotal.Counting = false;
  IsOpen = false;
}

void TDESession::EndUnwritten() {
  // Nothing is written here, so the stored row keeps its last saved state.
  TimeTotal.Counting = false;
  IsOpen = false;
}

void TDESession::LogEvent(int eventId, const std::string& details, int* counter,
                          const std::function<void()>& afterFlags) {
  // The counter is raised before Save, so the stored row already includes this event.
  if (counter) ++*counter;
  UpdateTimes();
  TTransaction tx(*GetDatabase());
  Save();
  WriteEvent(eventId, details);
  tx.Commit();
  // The flags change after the durations were brought up to now, so a regime or connection counts
  // from this event on. For example, time before LogScalesConnect is not scale time.
  if (afterFlags) afterFlags();
}

void TDESession::LogAxle(int eventId, int weightKg) { LogEvent(eventId, Dec(weightKg) + " кг", &CntAxle, {}); }

void TDESession::LogScalesConnect() {
  LogEvent(ScalesConnected, "", &CntScalesConn, [this] { TimeScales.Counting = true; });
}
void TDESession::LogScalesDisconnect() {
  LogEvent(ScalesDisconnected, "", nullptr, [this] { TimeScales.Counting = false; });
}
void TDESession::LogConnectionLost() {
  // Disconnect and a lost connection stop only TimeScales. The regime flags stay set and count
  // again once the scales reconnect.
  LogEvent(ConnectionLost, "", nullptr, [this] { TimeScales.Counting = false; });
}
void TDESession::LogDynamicRegime() {
  LogEvent(DynamicRegime, "", nullptr, [this] {
    // The dynamic and static regimes exclude each other; both stay false until a regime is logged.
    TimeScalesDyn.Counting = true;
    TimeScalesStat.Counting = false;
  });
}
void TDESession::LogStaticRegime() {
  LogEvent(StaticRegime, "", nullptr, [this] {
    TimeScalesDyn.Counting = false;
    TimeScalesStat.Counting = true;
  });
}
void TDESession::LogDynamicAxle(int weightKg) { LogAxle(DynamicAxle, weightKg); }
void TDESession::LogStaticAxle(int weightKg) { LogAxle(StaticAxle, weightKg); }
void TDESession::LogControlAxle(int weightKg) { LogAxle(ControlAxle, weightKg); }
void TDESession::LogIgnoredAxle(int weightKg) { LogAxle(IgnoredAxle, weightKg); }
void TDESession::LogAxleCancel() { LogEvent(AxleCancel, "", &CntAxleCancel, {}); }
void TDESession::LogMeasurement() { LogEvent(MeasurementSaved, "", &CntMeasurement, {}); }
void TDESession::LogRecordDelete() { LogEvent(RecordDeleted, "", nullptr, {}); }
void TDESession::LogDocumentPrint() { LogEvent(DocumentPrinted, "", nullptr, {}); }

void TDESession::LogMeasurementLater(int shiftId, TDateTime time, bool counted) {
  if (shiftId == 0) return;
  if (shiftId == Id) {
    // counted true means the shift already raised the count when the vehicle was stored. A retry
    // after a failed try must not count it twice.
    if (!counted) ++CntMeasurement;
    try {
      UpdateTimes();
      TTransaction tx(*GetDatabase());
      Save();   // with the count made then
      // The event keeps its original moment `time`, while the durations and the row are brought up
      // to now.
      WriteEventAt(MeasurementSaved, "", time);
      tx.Commit();
    } catch (...) {
      if (!counted) --CntMeasurement;   // counted by the try that succeeds
      throw;
    }
    return;
  }
  // For an earlier shift that counted the vehicle then, a null counter writes the event without
  // touching its count.
  LogEventInEarlier(shiftId, MeasurementSaved, "", counted ? nullptr : &TDESession::CntMeasurement, time);
}

void TDESession::LogMeasurementIn(int shiftId) {
  if (shiftId == 0) return;
  LogEventIn(shiftId, MeasurementSaved, "", &TDESession::CntMeasurement);
}

void TDESession::LogDynamicAxleIn(int shiftId, int weightKg) {
  LogEventIn(shiftId, DynamicAxle, Dec(weightKg) + " кг", &TDESession::CntAxle);
}
void TDESession::LogStaticAxleIn(int shiftId, int weightKg) {
  LogEventIn(shiftId, StaticAxle, Dec(weightKg) + " кг", &TDESession::CntAxle);
}
void TDESession::LogControlAxleIn(int shiftId, int weightKg) {
  LogEventIn(shiftId, ControlAxle, Dec(weightKg) + " кг", &TDESession::CntAxle);
}

void TDESession::LogEventIn(int shiftId, int eventId, const std::string& details, int TDESession::*counter) {
  // Shift 0, an axle taken before any shift was opened here, is written to this object like its
  // own shift.
  if (shiftId == 0 || shiftId == Id) {
    LogEvent(eventId, details, &(this->*counter), {});
    return;
  }
  // Unlike LogMeasurementLater, this event is stamped now.
  LogEventInEarlier(shiftId, eventId, details, counter, NowTime());
}

void TDESession::LogEventInEarlier(int shiftId, int eventId, const std::string& details, int TDESession::*counter,
                                   TDateTime time) {
  // An earlier shift, closed since: its own row and operator; nothing of it is counting.
  TDESession earlier(FClock);
  earlier.SetDatabase(GetDatabase());
  const bool verified = earlier.Load(shiftId);
  // A missing row returns from Load before Id is assigned, so 0 here means no such row. A row with
  // a bad hash keeps its Id and still gets the event.
  if (earlier.Id == 0) {
    Logger.Error("Рабочая смена %d не найдена: событие %d не записано", shiftId, eventId);
    return;
  }
  TTransaction tx(*GetDatabase());
  // A row whose hash fails is not saved, because Save would sign its forged fields; the event is
  // written all the same.
  if (verified && counter) {
    ++(earlier.*counter);
    earlier.Save();
  }
  // The earlier shift's Id and User stamp the event, so it belongs to that shift and its operator.
  earlier.WriteEventAt(eventId, details, time);
  tx.Commit();
}
