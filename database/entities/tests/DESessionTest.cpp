// Work shifts and the event log on copies of the shipped database with an injected clock:
// opening, continuing within the break limit, closing, the event writers and their counters,
// durations, hashes checked by an independent python3 script, a row edited with the sqlite3
// tool, and processes killed between the steps of opening, an event and closing.
#include "database/entities/DESession.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Logger.h"
#include "core/Options.h"
#include "database/entities/tests/EntityTestSupport.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"

namespace {

const char* const TestPrefix = "Tst7pfx";
constexpr TDateTime Minute = 1.0 / 1440;

int KillAtStep = 0;
int StepsSeen = 0;
void KillAtChosenStep() {
  if (++StepsSeen == KillAtStep) raise(SIGKILL);
}

class SessionTest : public TEntityFixture {
 protected:
  void SetUp() override {
    TEntityFixture::SetUp();
    FFile = FFolder.File("database.db3");
    ConfigIni = std::make_unique<TIniFile>(FFolder.File("config.ini"));
    ConfigIni->WriteString("Security", "EventLogHashPrefix", TestPrefix);
    IniFile = std::make_unique<TIniFile>(FFolder.File("rlk.ini"));
    Logger.SetFileName(FFolder.File("test"));
    FOldHandler = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      FQuestions.push_back(r.Caption + "|" + r.Text);
      return FAnswerYes;
    });
    FDb.Execute("INSERT INTO user (id, name, role_id, hash) VALUES (2, 'Петров П.П.', 1, '')");
  }
  void TearDown() override {
    platform::SetPromptHandler(FOldHandler);
    SessionStepHook = nullptr;
    Logger.SetFileName("");
    ConfigIni.reset();
    IniFile.reset();
    TEntityFixture::TearDown();
  }

  const IClock* Clock() { return &FClock; }
  std::string Log() { return platform::Utf8ToCp1251(ReadFileBytes(FFolder.File("test.log"))); }
  // Runs the independent check; its first output line, and whether every row verified.
  std::pair<bool, std::string> CheckedByScript(const std::string& prefix = TestPrefix) {
    return RunScript(RLK_EVENT_LOG_CHECK, prefix);
  }
  std::pair<bool, std::string> RunScript(const char* script, const std::string& prefix = TestPrefix) {
    const std::string command = std::string(RLK_TEST_PYTHON) + " " + script + " '" +
                                FFolder.Path().string() + "/database.db3' " + prefix + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {false, "popen failed"};
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    const int status = pclose(pipe);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, out};
  }

  std::string FFile;
  platform::TPromptHandler FOldHandler;
  std::vector<std::string> FQuestions;
  bool FAnswerYes = true;
  TManualClock FClock{EncodeDate(2026, 3, 14) + EncodeTime(8, 0, 0, 0)};
};

TEST_F(SessionTest, FirstLoginOpensANewShiftAndEveryRowVerifiesIndependently) {
  TDESession session(Clock());
  ASSERT_TRUE(session.Open(2));
  EXPECT_TRUE(session.IsOpen);
  EXPECT_TRUE(FQuestions.empty());
  EXPECT_EQ(Text("SELECT begin_time FROM session WHERE id = 1"), "2026-03-14 08:00:00");
  EXPECT_EQ(Text("SELECT details FROM slog WHERE event_id = 1"), "Петров П.П.");
  EXPECT_EQ(session.GetText(), "Петров П.П.");
  FClock.Set(FClock.Now() + 90 * Minute);
  session.Close(1);
  EXPECT_FALSE(session.IsOpen);
  EXPECT_EQ(Text("SELECT end_time || ' ' || end_cause || ' ' || time_total FROM session WHERE id = 1"),
            "2026-03-14 09:30:00 1 01:30:00");
  EXPECT_EQ(Scalar("SELECT count(*) FROM slog WHERE hash IS NULL OR length(hash) <> 32"), 0);
  const auto [ok, out] = CheckedByScript();
  EXPECT_TRUE(ok) << out;
  EXPECT_EQ(out, "sessions=1 events=2\n");
  EXPECT_FALSE(CheckedByScript("Other7x").first) << "rows of another prefix do not verify";
}

TEST_F(SessionTest, ContinuationDependsOnEndCauseBreakLimitAndAnswer) {
  struct Case {
    const char* name;
    int endCause;  // -1: the program ended without closing the shift
    int minutesLater;
    bool answerYes;
    bool asked, continued;
    int cntBreak, cntCrash;
  } cases[] = {
      {"break, yes", 2, 60, true, true, true, 1, 0},
      {"left open, yes", -1, 60, true, true, true, 1, 1},
      {"break, no", 2, 60, false, true, false, 0, 0},
      {"closed", 1, 5, true, false, false, 0, 0},
      {"break past the limit", 2, 721, true, false, false, 0, 0},
      {"break just inside the limit", 2, 719, true, true, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FDb.Execute("DELETE FROM session; DELETE FROM slog");
    FQuestions.clear();
    FAnswerYes = c.answerYes;
    int firstId = 0;
    {
      TDESession first(Clock());
      ASSERT_TRUE(first.Open(2));
      firstId = first.Id;
      if (c.endCause >= 0) first.Close(c.endCause);
    }
    FClock.Set(FClock.Now() + c.minutesLater * Minute);
    TDESession second(Clock());
    ASSERT_TRUE(second.Open(2));
    EXPECT_EQ(FQuestions.size(), c.asked ? 1u : 0u);
    EXPECT_EQ(second.Id == firstId, c.continued);
    EXPECT_EQ(second.CntBreak, c.cntBreak);
    EXPECT_EQ(second.CntCrash, c.cntCrash);
    EXPECT_EQ(Scalar("SELECT count(*) FROM session"), c.continued ? 1 : 2);
    EXPECT_EQ(Scalar("SELECT end_cause FROM session WHERE id = " + std::to_string(second.Id)), 0);
    const auto [ok, out] = CheckedByScript();
    EXPECT_TRUE(ok) << out;
  }
}

TEST_F(SessionTest, QuestionNamesThePreviousShiftsTimes) {
  {
    TDESession first(Clock());
    first.Open(2);
    FClock.Set(FClock.Now() + 30 * Minute);
    first.Close(2);
  }
  FClock.Set(FClock.Now() + 10 * Minute);
  TDESession second(Clock());
  second.Open(2);
  ASSERT_EQ(FQuestions.size(), 1u);
  EXPECT_EQ(FQuestions[0],
            "Комплекс РЛК|Продолжить предыдущую смену?\n\n14.03.2026 08:00 - начало\n14.03.2026 08:30 - окончание\n");
}

// A change of operator asks whether to continue a shift while the old shift is still open (the
// weighing goes on meanwhile and writes its events into it), and only then closes it and opens
// the next; an axle weighed belongs to the shift its events go to, even once that one closed.
TEST_F(SessionTest, TheQuestionOfAChangeStandsWhileTheOldShiftIsOpenAndAnAxleNamesItsShift) {
  TDESession session(Clock());
  ASSERT_TRUE(session.Open(2));
  const int first = session.Id;
  EXPECT_EQ(session.ShiftOfWeighing(), first);
  FClock.Set(FClock.Now() + 60 * Minute);
  bool openWhileAsked = false;
  std::string rowWhileAsked;
  platform::SetPromptHandler([&](const platform::TPromptRequest& r) {
    FQuestions.push_back(r.Text);
    session.LogDynamicAxle(7000);   // an axle while the question stands
    openWhileAsked = session.IsOpen && session.Id == first && session.ShiftOfWeighing() == first;
    rowWhileAsked = Text("SELECT end_cause || ' ' || cnt_axle FROM session WHERE id = " + std::to_string(first));
    return FAnswerYes;
  });
  // A break of the same operator: the shift is offered, judged as closed now with a break.
  const int chosen = session.ShiftToContinue(2, static_cast<int>(TSessionEndCause::Break));
  ASSERT_EQ(FQuestions.size(), 1u);
  EXPECT_EQ(FQuestions[0], "Продолжить предыдущую смену?\n\n14.03.2026 08:00 - начало\n14.03.2026 09:00 - окончание\n");
  EXPECT_TRUE(openWhileAsked);
  EXPECT_EQ(rowWhileAsked, "0 1") << "the open shift's row, with the axle of the question's time";
  EXPECT_EQ(chosen, first);
  ASSERT_TRUE(session.OpenChosen(2, chosen, static_cast<int>(TSessionEndCause::Break)));
  EXPECT_EQ(session.Id, first);
  EXPECT_EQ(session.CntBreak, 1);
  EXPECT_EQ(Scalar("SELECT cnt_axle FROM session WHERE id = " + std::to_string(first)), 1);
  // Closing is never offered: a closed shift is not continued.
  FQuestions.clear();
  EXPECT_EQ(session.ShiftToContinue(2, static_cast<int>(TSessionEndCause::Closed)), 0);
  EXPECT_TRUE(FQuestions.empty());
  // Another operator at 10:00.
  FClock.Set(FClock.Now() + 60 * Minute);
  ASSERT_TRUE(session.OpenChosen(1, session.ShiftToContinue(1, 1), 1));
  const int second = session.Id;
  ASSERT_NE(second, first);
  EXPECT_EQ(session.ShiftOfWeighing(), second);
  session.Close(1);
  EXPECT_EQ(session.ShiftOfWeighing(), second) << "closed since: its events still go there";
  session.SetDatabase(&FDb);
  EXPECT_EQ(session.ShiftOfWeighing(), 0) << "no shift of this database was opened here";
  const auto [ok, out] = CheckedByScript();
  EXPECT_TRUE(ok) << out;
}

TEST_F(SessionTest, RowEditedWithTheSqliteToolRefusesContinuation) {
  {
    TDESession first(Clock());
    first.Open(2);
    first.LogDynamicAxle(8450);
    first.Close(2);
  }
  const std::string command = "sqlite3 '" + FFolder.Path().string() + "/database.db3' 'UPDATE session SET cnt_axle = 5'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_FALSE(CheckedByScript().first);
  FClock.Set(FClock.Now() + 5 * Minute);
  TDESession second(Clock());
  ASSERT_TRUE(second.Open(2));
  EXPECT_EQ(FQuestions.size(), 1u) << "the operator was asked, the hash refused the row";
  EXPECT_EQ(second.Id, 2);
  EXPECT_EQ(second.CntAxle, 0);
  EXPECT_NE(Log().find("corrupted session hash id = 1"), std::string::npos) << Log();
  TDESession loaded;
  EXPECT_FALSE(loaded.Load(1));
  EXPECT_TRUE(loaded.IsNull);
  EXPECT_TRUE(loaded.Load(2));
}

TEST_F(SessionTest, EventWritersRaiseCountersAndCountTimeUnderTheStateBeforeTheEvent) {
  TDESession session(Clock());
  ASSERT_TRUE(session.Open(2));
  FClock.Set(FClock.Now() + 10 * Minute);
  session.LogScalesConnect();  // scales time starts now
  FClock.Set(FClock.Now() + 10 * Minute);
  session.LogDynamicRegime();
  FClock.Set(FClock.Now() + 5 * Minute);
  session.LogDynamicAxle(12345);
  session.LogStaticRegime();
  FClock.Set(FClock.Now() + 3 * Minute);
  session.LogStaticAxle(900);
  session.LogControlAxle(901);
  session.LogIgnoredAxle(902);
  session.LogAxleCancel();
  session.LogMeasurement();
  session.LogRecordDelete();
  session.LogDocumentPrint();
  FClock.Set(FClock.Now() + 2 * Minute);
  session.LogConnectionLost();
  FClock.Set(FClock.Now() + 7 * Minute);
  session.LogScalesDisconnect();
  session.Close(1);
  EXPECT_EQ(Text("SELECT time_total || '|' || time_scales || '|' || time_scales_dyn || '|' || time_scales_stat FROM session"),
            "00:37:00|00:20:00|00:05:00|00:05:00");
  EXPECT_EQ(Text("SELECT cnt_axle_cancel || cnt_break || cnt_crash || cnt_measurement || cnt_axle || cnt_scales_conn "
                 "FROM session"),
            "100141");
  EXPECT_EQ(Text("SELECT group_concat(event_id, ',') FROM (SELECT event_id FROM slog ORDER BY id)"),
            "1,3,7,11,8,12,13,14,15,16,17,18,5,4,2");
  EXPECT_EQ(Text("SELECT details FROM slog WHERE event_id = 11"), "12345 кг");
  EXPECT_EQ(Text("SELECT details FROM slog WHERE event_id = 3"), "");
  const auto [ok, out] = CheckedByScript();
  EXPECT_TRUE(ok) << out;
  EXPECT_EQ(out, "sessions=1 events=15\n");
}

TEST_F(SessionTest, DurationsFormatWithoutTwentyFourHoursAndAClockSteppedBackAddsNothing) {
  struct Case { TDateTime days; const char* text; } cases[] = {
      {1.5, "1 д. 12:00:00"},
      {0.25, "06:00:00"},
      {1 + (2 * 3600 + 3 * 60 + 4) / 86400.0, "1 д. 02:03:04"},
      {1 - 1e-10, "1 д. 00:00:00"},
      {12 + 0.5 / 86400000.0, "12 д. 00:00:00"},
      {-0.1, "00:00:00"},
      {0, "00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(TDESession::FormatDuration(c.days), c.text) << c.days;

  TDESession session(Clock());
  ASSERT_TRUE(session.Open(2));
  FClock.Set(FClock.Now() - 60 * Minute);
  session.LogScalesConnect();
  EXPECT_EQ(session.TimeTotal.Value, 0);
  FClock.Set(FClock.Now() + 2 * Minute);
  session.Close(2);
  EXPECT_EQ(Text("SELECT time_total FROM session"), "00:02:00");
  TDESession loaded;
  ASSERT_TRUE(loaded.Load(1));
  EXPECT_NEAR(loaded.TimeTotal.Value, 2 * Minute, 1e-9);
}

TEST_F(SessionTest, NewShiftAfterAContinuedOneStartsWithZeroCounters) {
  TDESession session(Clock());
  ASSERT_TRUE(session.Open(2));
  session.LogDynamicAxle(1000);
  session.Close(2);
  FClock.Set(FClock.Now() + 10 * Minute);
  ASSERT_TRUE(session.Open(2));
  ASSERT_EQ(session.CntBreak, 1);
  FClock.Set(FClock.Now() + Minute);
  ASSERT_TRUE(session.Open(1));  // the shift left open counts as a crash only when continued
  EXPECT_EQ(session.Id, 2);
  EXPECT_EQ(Text("SELECT cnt_break || cnt_crash || cnt_axle || end_cause FROM session WHERE id = 2"), "0000");
  EXPECT_EQ(Text("SELECT cnt_break || cnt_crash || cnt_axle FROM session WHERE id = 1"), "101");
}

// Every stored row verifies through the row hashes, and a change of any hashed field of an event
// row (as an edit with the sqlite3 tool would make it) is found.
TEST_F(SessionTest, EventRowHashCoversEveryField) {
  TDESession session(Clock());
  ASSERT_TRUE(session.Open(2));
  session.LogStaticAxle(8450);
  session.Close(1);
  auto verifies = [this, &session](const char* table, int id) {
    TDBCursor row(&FDb);
    row.Prepare(std::string("SELECT * FROM ") + table + " WHERE id = :id");
    row.BindId("id", id);
    EXPECT_TRUE(row.Select());
    const std::string hash = std::string(table) == "slog" ? session.ComputeEventRowHash(row) : session.ComputeRowHash(row);
    return hash == row.FieldText("hash");
  };
  EXPECT_TRUE(verifies("session", 1));
  for (int id = 1; id <= 3; ++id) EXPECT_TRUE(verifies("slog", id)) << id;
  const char* const edits[] = {"event_id = 13", "time_stamp = '2026-03-14 08:00:01'", "session_id = 7",
                               "user_id = 1", "details = '8451 кг'", "id = 9"};
  for (const char* edit : edits) {
    FDb.Execute("SAVEPOINT edit");
    FDb.Execute(std::string("UPDATE slog SET ") + edit + " WHERE id = 2");
    EXPECT_FALSE(verifies("slog", std::string(edit).rfind("id =", 0) == 0 ? 9 : 2)) << edit;
    FDb.Execute("ROLLBACK TO edit; RELEASE edit");
  }
}

TEST_F(SessionTest, CloseWithoutAnOpenShiftWritesNothing) {
  TDESession session(Clock());
  session.Close(1);
  EXPECT_EQ(Scalar("SELECT count(*) FROM slog") + Scalar("SELECT count(*) FROM session"), 0);
}

TEST_F(SessionTest, LoginOfAnotherUserClosesTheOpenShiftFirst) {
  TDESession session(Clock());
  ASSERT_TRUE(session.Open(2));
  FClock.Set(FClock.Now() + Minute);
  ASSERT_TRUE(session.Open(1));
  EXPECT_EQ(Text("SELECT group_concat(end_cause) FROM session"), "0,0");
  EXPECT_EQ(Text("SELECT group_concat(event_id || ':' || session_id || ':' || user_id) FROM slog"), "1:1:2,2:1:2,1:2:1");
  EXPECT_EQ(session.User.GetText(), "Admin");
}

TEST_F(SessionTest, OpenReturnsFalseWhenTheShiftRowCannotBeWrittenAndLeavesNothing) {
  FDb.Execute("CREATE TRIGGER lose_update BEFORE UPDATE ON session BEGIN SELECT RAISE(IGNORE); END");
  TDESession session(Clock());
  EXPECT_FALSE(session.Open(2));
  EXPECT_FALSE(session.IsOpen);
  EXPECT_EQ(Scalar("SELECT count(*) FROM session") + Scalar("SELECT count(*) FROM slog"), 0);
}

// A child process opens a shift, writes an event and closes the shift; it is killed after the
// k-th statement for every k. Whatever the moment, the file holds a state between two whole
// steps, and every row in it verifies.
TEST_F(SessionTest, ProcessKilledBetweenStepsLeavesWholeStepsOnly) {
  FDb.CloseFile();  // the children open their own connections
  const std::string file = FFile;
  const std::string image = ReadFileBytes(FFolder.Path() / "database.db3");
  bool finished = false;
  for (KillAtStep = 1; !finished && KillAtStep < 40; ++KillAtStep) {
    SCOPED_TRACE("killed at step " + std::to_string(KillAtStep));
    { std::ofstream(FFolder.Path() / "database.db3", std::ios::binary | std::ios::trunc) << image; }
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      CppSQLite3DB db;
      db.OpenFile(file);
      TDBCursor::DefaultDatabase = &db;
      StepsSeen = 0;
      SessionStepHook = KillAtChosenStep;
      TDESession session(Clock());
      session.Open(2);
      session.LogScalesConnect();
      session.Close(1);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!finished) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    const auto [ok, out] = CheckedByScript();  // also rolls a hot journal back
    EXPECT_TRUE(ok) << out;
    const bool wholeStep = out == "sessions=0 events=0\n" || out == "sessions=1 events=1\n" ||
                           out == "sessions=1 events=2\n" || out == "sessions=1 events=3\n";
    EXPECT_TRUE(wholeStep) << out;
    if (finished) {
      EXPECT_EQ(out, "sessions=1 events=3\n");
    }
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(KillAtStep, 8) << "every statement of the three steps was a kill point";
}

// The statistics page: what the report maker was asked.
class RecordedReports : public ISessionReports {
 public:
  void Clear() override { Calls.push_back("Clear"); }
  void AddParam(const std::string& name, const std::string& value) override {
    Calls.push_back(name + "=" + value);
  }
  void Make(const std::string& templateUrl) override { Calls.push_back("Make " + templateUrl); }
  std::vector<std::string> Calls;
};

class StatisticsTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    FDb.Execute("ATTACH DATABASE ':memory:' AS mem; CREATE TABLE mem.tmp_selected (id INTEGER);");
  }
  // Two shifts of five events each on two days a week apart.
  void WriteTwoShifts() {
    TDESession session(Clock());
    session.Open(2);
    session.LogScalesConnect();
    session.LogDynamicAxle(8450);
    session.LogMeasurement();
    session.Close(1);
    FClock.Set(FClock.Now() + 7);
    session.Open(2);
    session.LogScalesConnect();
    session.LogStaticAxle(5000);
    session.LogMeasurement();
    session.Close(1);
  }
  void Sqlite(const std::string& sql) {
    const std::string command = "sqlite3 '" + FFile + "' \"" + sql + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // The page's counts and damaged ids in the script's own form.
  std::string Shown(TDESession& s) {
    return "bad_events=" + s.BadEventsRow.DisplayText + " missing_events=" + s.MissingEventsRow.DisplayText +
           " bad_shifts=" + s.BadShiftsRow.DisplayText + " missing_shifts=" + s.MissingShiftsRow.DisplayText +
           " damaged_events=" + Text("SELECT coalesce(group_concat(id), '') FROM (SELECT id FROM mem.tmp_slog_damage ORDER BY id)") +
           " damaged_shifts=" + Text("SELECT coalesce(group_concat(id), '') FROM (SELECT id FROM mem.tmp_session_damage ORDER BY id)") +
           "\n";
  }
};

TEST_F(StatisticsTest, PageRowsBeforeTheFirstCheck) {
  TDESession s;
  ASSERT_EQ(s.EditConfig.Rows.size(), 2u);
  EXPECT_EQ(s.EditConfig.Title, "Статистика работы");
  EXPECT_EQ(s.IntegrityGroup.Caption, "Целостность базы данных");
  EXPECT_TRUE(s.IntegrityGroup.Expanded);
  EXPECT_FALSE(s.IntegrityGroup.Invalid);
  EXPECT_TRUE(s.ReportGroup.Expanded);
  EXPECT_TRUE(s.ReportGroup.Invalid);
  ASSERT_EQ(s.IntegrityGroup.Children.size(), 5u);
  EXPECT_EQ(s.IntegrityGroup.Children[0], &s.CheckResultRow);
  EXPECT_EQ(s.IntegrityGroup.Children[4], &s.MissingShiftsRow);
  EXPECT_EQ(s.CheckResultRow.DisplayText, "?");
  const TEditParamList_t reportRows{&s.FromDateRow, &s.ToDateRow, &s.EventLogCmd, &s.ShiftLogCmd};
  EXPECT_EQ(s.ReportGroup.Children, reportRows);
  EXPECT_EQ(s.ToDateRow.Caption, "заканчиая по");
  EXPECT_EQ(s.EventLogCmd.Caption, "просмтор журнала событий");
}

TEST_F(StatisticsTest, UntouchedLogHasNoViolationsAndGapsAreCountedWithoutOne) {
  WriteTwoShifts();
  TDESession s(Clock());
  s.CheckIntegrity();
  EXPECT_EQ(s.CheckResultRow.DisplayText, "нарушений не найдено");
  EXPECT_FALSE(s.CheckResultRow.Invalid);
  EXPECT_EQ(Shown(s), "bad_events=0 missing_events=0 bad_shifts=0 missing_shifts=0 damaged_events= "
                      "damaged_shifts=\n");
  // Rows removed as an archive unload does: the first ones and one in the middle.
  Sqlite("DELETE FROM slog WHERE id IN (1, 2, 6)");
  s.CheckIntegrity();
  EXPECT_EQ(s.CheckResultRow.DisplayText, "нарушений не найдено");
  EXPECT_EQ(s.MissingEventsRow.DisplayText, "3");
  EXPECT_FALSE(s.MissingEventsRow.Invalid);
}

// Rows edited, stripped of their hash and deleted with the sqlite3 tool: the page shows what
// an independent recount finds, the damaged ids are kept for the reports, and a second check
// after a repair starts from empty damage tables.
TEST_F(StatisticsTest, TamperedRowsGiveTheCountsAndIdsOfAnIndependentRecount) {
  WriteTwoShifts();
  Sqlite("UPDATE slog SET details = 'правка' WHERE id = 3; UPDATE slog SET hash = NULL WHERE id = 9; "
         "DELETE FROM slog WHERE id IN (1, 5); UPDATE session SET cnt_axle = 7 WHERE id = 1; "
         "INSERT INTO session (id, begin_time, end_time, user_id, end_cause, hash) "
         "VALUES (5, '2026-03-21 08:00:00', '2026-03-21 09:00:00', 2, 1, '')");
  TDESession s(Clock());
  s.CheckIntegrity();
  const auto [ok, recount] = RunScript(RLK_INTEGRITY_COUNTS);
  ASSERT_TRUE(ok) << recount;
  EXPECT_EQ(recount, "bad_events=2 missing_events=2 bad_shifts=2 missing_shifts=2 damaged_events=3,9 "
                     "damaged_shifts=1,5\n");
  EXPECT_EQ(Shown(s), recount);
  EXPECT_EQ(s.CheckResultRow.DisplayText, "ВНИМАНИЕ! Целостность данных нарушена!");
  EXPECT_TRUE(s.CheckResultRow.Invalid);
  EXPECT_TRUE(s.BadEventsRow.Invalid);
  EXPECT_TRUE(s.BadShiftsRow.Invalid);
  EXPECT_FALSE(s.MissingShiftsRow.Invalid);

  Sqlite("DELETE FROM slog WHERE id IN (3, 9); DELETE FROM session WHERE id IN (1, 5)");
  s.CheckIntegrity();
  EXPECT_EQ(s.CheckResultRow.DisplayText, "нарушений не найдено");
  EXPECT_FALSE(s.CheckResultRow.Invalid);
  EXPECT_FALSE(s.BadEventsRow.Invalid);
  EXPECT_EQ(Shown(s), RunScript(RLK_INTEGRITY_COUNTS).second);
  EXPECT_EQ(Shown(s), "bad_events=0 missing_events=4 bad_shifts=0 missing_shifts=1 damaged_events= "
                      "damaged_shifts=\n");
}

TEST_F(StatisticsTest, ReportsSelectThePeriodAndAskForTheBuiltInTemplates) {
  Options.TMVName = "ПВК Тест";
  // A shift from the evening of 6 March to the night of 7 March, and one on 14 March.
  FClock.Set(EncodeDate(2026, 3, 6) + EncodeTime(23, 0, 0, 0));
  {
    TDESession session(Clock());
    session.Open(2);
    FClock.Set(EncodeDate(2026, 3, 7) + EncodeTime(1, 0, 0, 0));
    session.LogMeasurement();
    session.Close(1);
  }
  FClock.Set(EncodeDate(2026, 3, 14) + EncodeTime(8, 0, 0, 0));
  RecordedReports reports;
  TDESession s(Clock());
  s.Reports = &reports;
  s.CheckIntegrity();
  EXPECT_EQ(s.FromDateRow.DisplayText, "07.03.2026");
  EXPECT_EQ(s.ToDateRow.DisplayText, "14.03.2026");
  s.ShiftLogCmd.Execute();
  EXPECT_EQ(Text("SELECT group_concat(id) FROM tmp_selected"), "1") << "began before the period, ended inside";
  const std::vector<std::string> expected{"Clear", "ТМВ=ПВК Тест", "УСЛОВИЯ_ОТБОРА=c 07.03.2026 по 14.03.2026",
                                          "ОТКРЫТАЯ_СМЕНА=0", "Make res://SESSIONS_REPORT"};
  EXPECT_EQ(reports.Calls, expected);
  EXPECT_EQ(reports.Calls[2][std::string("УСЛОВИЯ_ОТБОРА=").size()], 'c');

  reports.Calls.clear();
  s.EventLogCmd.Execute();
  EXPECT_EQ(Text("SELECT group_concat(id) FROM tmp_selected"), "2,3") << "events of 7 March only";
  EXPECT_EQ(reports.Calls.back(), "Make res://LOG_REPORT");

  s.FromDateRow.SetText("06.03.2026");
  s.ToDateRow.SetText("06.03.2026");
  s.EventLogCmd.Execute();
  EXPECT_EQ(Text("SELECT group_concat(id) FROM tmp_selected"), "1") << "the whole last day belongs to the period";
  EXPECT_EQ(reports.Calls[reports.Calls.size() - 2], "УСЛОВИЯ_ОТБОРА=c 06.03.2026 по 06.03.2026");
  // the shift open here is named, so the shift log leaves its end empty; a closed one is not
  ASSERT_TRUE(s.Open(2));
  reports.Calls.clear();
  s.ShiftLogCmd.Execute();
  EXPECT_EQ(reports.Calls[reports.Calls.size() - 2], "ОТКРЫТАЯ_СМЕНА=" + std::to_string(s.Id));
  s.Close(1);
  reports.Calls.clear();
  s.ShiftLogCmd.Execute();
  EXPECT_EQ(reports.Calls[reports.Calls.size() - 2], "ОТКРЫТАЯ_СМЕНА=0");
  Options.TMVName.clear();
}

// The open shift lasts until now: the shift log of a period takes it in however long ago it
// began or came back from its last break, and the list of shifts shows no end for it, whether it
// is open in the listing object or in the program's own (the journal's choice of a shift).
TEST_F(StatisticsTest, TheOpenShiftBegunBeforeThePeriodIsInItsLogAndListedWithoutAnEnd) {
  FClock.Set(EncodeDate(2026, 3, 1) + EncodeTime(8, 0, 0, 0));
  {
    TDESession early(Clock());
    ASSERT_TRUE(early.Open(2));   // 1: closed on 2 March, before the period
    FClock.Set(EncodeDate(2026, 3, 2) + EncodeTime(8, 0, 0, 0));
    early.Close(1);
  }
  TDESession s(Clock());
  ASSERT_TRUE(s.Open(2));         // 2: open since 2 March, broken off on 3 March and continued
  FClock.Set(EncodeDate(2026, 3, 3) + EncodeTime(8, 0, 0, 0));
  s.Close(2);
  FClock.Set(EncodeDate(2026, 3, 3) + EncodeTime(9, 0, 0, 0));
  ASSERT_TRUE(s.Open(2));
  ASSERT_EQ(s.Id, 2);
  FClock.Set(EncodeDate(2026, 3, 14) + EncodeTime(8, 0, 0, 0));
  s.CheckIntegrity();
  ASSERT_EQ(s.FromDateRow.DisplayText, "07.03.2026");
  s.ShiftLogCmd.Execute();
  EXPECT_EQ(Text("SELECT group_concat(id) FROM tmp_selected"), "2") << "open, so it overlaps the period";
  s.FromDateRow.SetText("15.03.2026");
  s.ToDateRow.SetText("16.03.2026");
  s.ShiftLogCmd.Execute();
  EXPECT_EQ(Text("SELECT count(*) FROM tmp_selected"), "0") << "a period after now holds no shift";
  s.FromDateRow.SetText("01.03.2026");
  s.ToDateRow.SetText("01.03.2026");
  s.ShiftLogCmd.Execute();
  EXPECT_EQ(Text("SELECT group_concat(id) FROM tmp_selected"), "1") << "a period before the open one began";

  const auto ends = [this](TDESession& lister) {
    TDBCursor c(&FDb);
    lister.OpenList(c);
    std::string text;
    for (; !c.Eof(); c.Next()) text += c.FieldText("id") + "=" + (c.FieldIsNull("end_time") ? "-" : c.FieldText("end_time")) + " ";
    return text;
  };
  const std::string closedEnd = "1=2026-03-02 08:00:00 ";
  EXPECT_EQ(ends(s), closedEnd + "2=- ");
  TDESession chooser(Clock());    // the journal's choice of a shift, told which one is open
  EXPECT_EQ(ends(chooser), closedEnd + "2=2026-03-03 08:00:00 ") << "told nothing, it shows the stored end";
  chooser.OpenShiftId = s.Id;
  EXPECT_EQ(ends(chooser), closedEnd + "2=- ");
  const std::unique_ptr<TDatabaseEntity> made = chooser.New();
  EXPECT_EQ(ends(dynamic_cast<TDESession&>(*made)), closedEnd + "2=- ") << "a shift the chooser makes knows it too";

  s.Close(1);
  EXPECT_EQ(ends(s), closedEnd + "2=2026-03-14 08:00:00 ");
  s.FromDateRow.SetText("07.03.2026");
  s.ToDateRow.SetText("14.03.2026");
  s.ShiftLogCmd.Execute();
  EXPECT_EQ(Text("SELECT group_concat(id) FROM tmp_selected"), "2") << "closed inside the period";
}

}  // namespace

// The shift log printed at 10:33:28 gave a shift begun at 10:32:56 00:00:03, its times as they
// stood at its last event: with no traffic for an hour it read an hour short. The open shift's
// times run to the moment the report is made, in every duration, its row still verifying; a
// closed shift keeps its own, and a second report counts nothing twice.
TEST_F(StatisticsTest, TheShiftLogGivesTheOpenShiftsTimesUpToTheMomentOfTheReport) {
  FClock.Set(EncodeDate(2026, 3, 2) + EncodeTime(10, 32, 56, 0));
  TDESession s(Clock());
  RecordedReports reports;
  s.Reports = &reports;
  ASSERT_TRUE(s.Open(2));
  FClock.Set(FClock.Now() + EncodeTime(0, 0, 3, 0));
  s.LogScalesConnect();
  s.LogDynamicRegime();
  const auto times = [this](int id) {
    return Text("SELECT time_total || ' ' || time_scales || ' ' || time_scales_dyn || ' ' || time_scales_stat FROM "
                "session WHERE id = " + std::to_string(id));
  };
  ASSERT_EQ(times(s.Id), "00:00:03 00:00:00 00:00:00 00:00:00");
  for (const char* when : {"11:33:28", "11:33:28", "12:00:00"}) {
    SCOPED_TRACE(when);
    int h = 0, m = 0, sec = 0;
    ASSERT_EQ(std::sscanf(when, "%d:%d:%d", &h, &m, &sec), 3);
    FClock.Set(EncodeDate(2026, 3, 2) + EncodeTime(h, m, sec, 0));
    s.CheckIntegrity();
    s.ShiftLogCmd.Execute();
    const int total = (h * 3600 + m * 60 + sec) - (10 * 3600 + 32 * 60 + 56);
    const auto hms = [](int seconds) {
      char text[16];
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
      return std::string(text);
    };
    EXPECT_EQ(times(s.Id), hms(total) + " " + hms(total - 3) + " " + hms(total - 3) + " 00:00:00");
    s.CheckIntegrity();
    EXPECT_EQ(s.BadShiftsRow.DisplayText, "0");
    EXPECT_EQ(reports.Calls.back(), "Make res://SESSIONS_REPORT");
  }
  s.Close(1);
  const std::string closed = times(s.Id);
  FClock.Set(FClock.Now() + 1);
  s.ShiftLogCmd.Execute();
  EXPECT_EQ(times(s.Id), closed) << "a closed shift's times stand";
}

// A change of operator between a vehicle's axles put two of its five axle events in the old shift
// and three in the new: an axle of a vehicle weighed in an earlier shift is written and counted
// there, each kind under its own event; one of the shift open here, here.
TEST_F(StatisticsTest, AnAxleOfAVehicleOfAnEarlierShiftIsCountedAndLoggedThere) {
  TDESession session(Clock());
  ASSERT_TRUE(session.Open(2));
  const int earlier = session.Id;
  session.LogDynamicAxleIn(earlier, 7000);
  FClock.Set(FClock.Now() + 1.0 / 1440);
  ASSERT_TRUE(session.OpenChosen(2, 0, static_cast<int>(TSessionEndCause::Closed)));
  ASSERT_NE(session.Id, earlier);
  session.LogDynamicAxleIn(earlier, 7100);
  session.LogStaticAxleIn(earlier, 7200);
  session.LogControlAxleIn(earlier, 7300);
  session.LogDynamicAxleIn(session.Id, 5000);
  const auto events = [this](int shift) {
    return Text("SELECT group_concat(event_id || ':' || user_id || ':' || details, ' ') FROM (SELECT * FROM slog WHERE "
                "session_id = " + std::to_string(shift) + " AND event_id IN (11, 12, 13, 14) ORDER BY id)");
  };
  EXPECT_EQ(events(earlier), "11:2:7000 кг 11:2:7100 кг 12:2:7200 кг 13:2:7300 кг");
  EXPECT_EQ(Text("SELECT cnt_axle FROM session WHERE id = " + std::to_string(earlier)), "4");
  EXPECT_EQ(events(session.Id), "11:2:5000 кг");
  EXPECT_EQ(Text("SELECT cnt_axle FROM session WHERE id = " + std::to_string(session.Id)), "1");
  EXPECT_EQ(session.CntAxle, 1);
  session.CheckIntegrity();
  EXPECT_EQ(session.CheckResultRow.DisplayText, "нарушений не найдено");
}

// The measurement of a vehicle weighed in an earlier shift goes into that shift: its row counts it
// and is signed again, its event carries its id and operator, and every row still verifies; the
// shift open now is left as it was. A forged earlier row is not signed again, and neither an
// unknown shift nor none gets anything.
TEST_F(StatisticsTest, AMeasurementOfAnEarlierShiftIsCountedAndLoggedThere) {
  TDESession session(Clock());
  ASSERT_TRUE(session.Open(2));
  const int first = session.Id;
  FClock.Set(FClock.Now() + 60 * Minute);
  ASSERT_TRUE(session.OpenChosen(1, 0, static_cast<int>(TSessionEndCause::Closed)));
  const int second = session.Id;
  const std::string secondRow = Text("SELECT hash FROM session WHERE id = " + std::to_string(second));
  const std::string firstEnd = Text("SELECT end_time FROM session WHERE id = " + std::to_string(first));
  FClock.Set(FClock.Now() + Minute);
  session.LogMeasurementIn(first);
  session.LogMeasurementIn(second);
  session.LogMeasurementIn(0);
  session.LogMeasurementIn(99);
  auto counts = [this] { return Text("SELECT group_concat(id || ':' || cnt_measurement || ':' || end_cause, ' ') FROM session"); };
  EXPECT_EQ(counts(), std::to_string(first) + ":1:1 " + std::to_string(second) + ":1:0");
  EXPECT_EQ(Text("SELECT group_concat(session_id || ':' || user_id, ' ') FROM slog WHERE event_id = 16"),
            std::to_string(first) + ":2 " + std::to_string(second) + ":1");
  EXPECT_EQ(Text("SELECT end_time FROM session WHERE id = " + std::to_string(first)), firstEnd) << "still closed then";
  EXPECT_EQ(session.CntMeasurement, 1);
  EXPECT_NE(Text("SELECT hash FROM session WHERE id = " + std::to_string(second)), secondRow);
  {
    const auto [ok, out] = CheckedByScript();
    EXPECT_TRUE(ok) << out;
  }
  // the earlier row edited by hand: the event is written, the forged row stays unsigned
  FDb.Execute("UPDATE session SET cnt_axle = 40 WHERE id = " + std::to_string(first));
  session.LogMeasurementIn(first);
  EXPECT_EQ(Scalar("SELECT count(*) FROM slog WHERE event_id = 16 AND session_id = " + std::to_string(first)), 2);
  EXPECT_EQ(Scalar("SELECT cnt_measurement FROM session WHERE id = " + std::to_string(first)), 1);
  session.CheckIntegrity();
  EXPECT_EQ(session.BadShiftsRow.DisplayText, "1");
  EXPECT_EQ(session.BadEventsRow.DisplayText, "0");
}
