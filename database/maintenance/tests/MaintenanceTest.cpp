// Compaction and the monthly unload on real database files: a post's journal over six months
// unloaded at start-up and inspected with the sqlite3 tool, archive names, the compaction's
// survivors, failures and a process killed at each step of a month's unload.
#include <gtest/gtest.h>

#include <QCheckBox>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/DateTime.h"
#include "core/Options.h"
#include "database/DBCursor.h"
#include "database/StoredProcedures.h"
#include "database/maintenance/ArchiveOptionsForm.h"
#include "database/maintenance/DatabaseCompactTask.h"
#include "database/maintenance/DatabaseUnloadTask.h"
#include "database/maintenance/StartupMaintenance.h"
#include "database/tests/TestSupport.h"

// The test process's environment, passed to posix_spawn so that the sqlite3 child inherits it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using TStep = TDatabaseUnloadTask::TUnloadStep;

// Output of the sqlite3 tool on a file: one script, its lines joined by '|' and '\n'.
std::string SqliteTool(const std::string& file, const std::string& sql) {
  // The child's standard output goes to the pipe's write end, and the parent reads the other end.
  // Standard error is not redirected, so the tool's error messages go to the test's own stderr and
  // are missing from the returned text.
  int out[2];
  if (pipe(out) != 0) return "<pipe>";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child closes its copy of the read end, so the pipe's only reader is the parent.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>("sqlite3"), const_cast<char*>(file.c_str()), const_cast<char*>(sql.c_str()),
                  nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/usr/bin/sqlite3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end. Otherwise a writer stays open and the read loop below
  // never sees end of file.
  close(out[1]);
  std::string text;
  char buf[4096];
  // The pipe is drained before waitpid. A child whose output is larger than the pipe buffer would
  // otherwise block forever on its write.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // When the spawn fails, waitpid is skipped by the short-circuit. A marker string comes back, so
  // the comparison fails with a readable value. Trailing newlines are then stripped, so "ok\n3"
  // stays the output of two statements.
  if (rc != 0 || waitpid(pid, &status, 0) < 0) return "<spawn>";
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// "YYYY-MM" of the month `offset` months from the one of `now`.
std::string MonthFrom(TDateTime now, int offset) {
  int year, month, day;
  DecodeDate(now, year, month, day);
  // Months are counted from year zero, so an offset can cross a year. For example, March 2025 with
  // offset -5 gives 2025*12+2-5 = 24297, which is year 24297/12 = 2024 and month 24297%12+1 = 10,
  // so "2024-10".
  int index = year * 12 + (month - 1) + offset;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d", index / 12, index % 12 + 1);
  return buf;
}

class MaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stored procedures are loaded once per process and reused by every later test.
    if (!StoredProceduresLoaded()) LoadStoredProcedures();
    FFile = FFolder.File("database.db3");
    FArchive = FFolder.File("Archive");
    // Each test starts from a fresh copy of the post's initial database inside its own temporary
    // folder.
    fs::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", FFile);
    FDb.OpenFile(FFile);
    // Fixture dictionaries that the expectations rely on: vehicles 1 and 3 are hidden and vehicle
    // 2 is visible. Model 1 is hidden. Condition 3 alone uses the hidden scales 3. Condition 1
    // also uses scales 2. All drivers, cargo and routes are hidden. Contractor 1 is hidden and
    // contractor 2 is visible.
    FDb.Execute(
        "BEGIN; UPDATE settings SET rlk_code = 'ПОСТ-7';"
        "INSERT INTO location (id, name) VALUES (1, 'Трасса М-4');"
        "INSERT INTO scales (id, name, hidden) VALUES (1, 'весы', 0), (2, 'платформа', 1), (3, 'старые', 1);"
        "INSERT INTO condition (id, scales, scales1, scales2, location) VALUES (1, 1, 2, NULL, 1), (2, 1, NULL, NULL, 1),"
        " (3, 3, NULL, NULL, 1);"
        "INSERT INTO vehicle_model (id, name, hidden) VALUES (1, 'МАЗ', 1), (2, 'КАМАЗ', 0);"
        "INSERT INTO vehicle (id, model_id, reg_number, hidden) VALUES (1, 1, 'А001АА', 1), (2, 2, 'В002ВВ', 0),"
        " (3, 2, 'С003СС', 1);"
        "INSERT INTO country (code, name) VALUES (643, 'Россия'), (112, 'Беларусь');"
        "INSERT INTO region (code, name) VALUES (77, 'Москва'), (50, 'Московская');"
        "INSERT INTO contractor (id, hidden, name, country, region) VALUES (1, 1, 'Ромашка', 643, 77),"
        " (2, 0, 'Лютик', 112, 50);"
        "INSERT INTO driver (id, hidden, name) VALUES (1, 1, 'Иванов'), (2, 1, 'Петров');"
        "INSERT INTO cargo (id, hidden, name) VALUES (1, 1, 'Песок');"
        "INSERT INTO route (id, name, km, hidden) VALUES (1, 'М-4', 120, 1), (2, 'М-5', 50, 1);"
        "INSERT INTO assistant (id, name) VALUES (1, 'Сидоров');"
        "INSERT INTO script (id, hash, name) VALUES (1, 'abc', 'Расчёт');"
        "INSERT INTO script_method (script_id, code, name) VALUES (1, 2, 'Норма 2'), (1, 3, 'Норма 3');"
        "INSERT INTO journal_variable (code, name) VALUES (1, 'Переменная');"
        "INSERT INTO session (id, begin_time, user_id) VALUES (1, 'старая', 1), (2, 'новая', 1), (3, 'пустая', 1); COMMIT");
  }
  void TearDown() override {
    FDb.CloseFile();
    // Options are freed only when this test loaded them through UseOptions.
    if (FOptions) FreeOptions();
  }
  // Journal rows of a month (with their measurements and photos) and event-log rows.
  void AddMonth(const std::string& month, int journalRows, int slogRows, int vehicle, int session) {
    FDb.BeginTransaction();
    for (int i = 0; i < journalRows; ++i) {
      // Days are "1" followed by i%9, so rows fall on days 10 to 18 of the month; from the tenth
      // row on, days repeat.
      const std::string t = "'" + month + "-1" + std::to_string(i % 9) + " 10:00:00'";
      FDb.Execute("INSERT INTO measurement (time_stamp, total_weight) VALUES (" + t + ", 20000)");
      const std::string m1 = std::to_string(FDb.InsertedRowId());
      FDb.Execute("INSERT INTO measurement (time_stamp, total_weight) VALUES (" + t + ", 20100)");
      const std::string m2 = std::to_string(FDb.InsertedRowId());
      FDb.Execute("INSERT INTO photo (time_stamp, code, image) VALUES (" + t + ", 1, x'FFD8FF00')");
      const std::string p1 = std::to_string(FDb.InsertedRowId());
      FDb.Execute("INSERT INTO photo (time_stamp, code, image) VALUES (" + t + ", 2, x'FFD8FF01')");
      const std::string p2 = std::to_string(FDb.InsertedRowId());
      // measurement_id and measurement2_id both point to m2. Each journal row therefore refers to
      // two distinct measurements and two photos, so 3 rows give 6 of each in the archive.
      FDb.Execute(
          "INSERT INTO journal (time_stamp, automobile_id, trailer_id, session_id, route_id, owner_id, condition_id,"
          " driver_id, assistant_id, cargo_id, script_id, measurement_id, measurement1_id, measurement2_id, photo1_id,"
          " photo2_id) VALUES (" + t + ", " + std::to_string(vehicle) + ", NULL, " + std::to_string(session) +
          ", 1, 1, 1, 1, 1, 1, 1, " + m2 + ", " + m1 + ", " + m2 + ", " + p1 + ", " + p2 + ")");
    }
    // Event-log rows all fall on day 05 of the month and belong to the given session.
    for (int i = 0; i < slogRows; ++i)
      FDb.Execute("INSERT INTO slog (event_id, time_stamp, session_id) VALUES (1, '" + month + "-05 08:00:00', " +
                  std::to_string(session) + ")");
    FDb.CommitTransaction();
  }
  void UseOptions() {
    // The ini file is read from the test's folder. On failure the ASSERT leaves only this helper,
    // and FOptions stays false so TearDown does not free anything.
    ASSERT_TRUE(LoadOptions(FFolder.Path().string() + "/"));
    FOptions = true;
  }
  std::string Tool(const std::string& sql) { return SqliteTool(FFile, sql); }
  std::vector<std::string> ArchiveFiles() const {
    std::vector<std::string> names;
    if (fs::exists(FArchive))
      for (const auto& e : fs::directory_iterator(FArchive)) names.push_back(e.path().filename().string());
    // Sorted, so comparisons do not depend on directory order. A missing folder gives an empty
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  TTempFolder FFolder;
  std::string FFile;
  std::string FArchive;
  CppSQLite3DB FDb;
  bool FOptions = false;
};

TEST_F(MaintenanceTest, StartupWithAutoUnloadLeavesOneArchivePerOldMonth) {
  const TDateTime now = Now();
  const std::string m5 = MonthFrom(now, -5), m4 = MonthFrom(now, -4), m3 = MonthFrom(now, -3),
                    m2 = MonthFrom(now, -2), m1 = MonthFrom(now, -1), m0 = MonthFrom(now, 0);
  // Months m5, m3, m2, m1 and m0 get rows, and m4 gets none. The cut-off is the first day of m1,
  // so m5 to m2 are unloaded, and m4 is visited but yields no file.
  AddMonth(m5, 3, 2, 1, 1);  // the hidden vehicle 1 is used only here
  AddMonth(m3, 0, 4, 1, 3);  // event-log rows only
  AddMonth(m2, 2, 0, 1, 1);
  AddMonth(m1, 2, 1, 3, 2);
  AddMonth(m0, 1, 1, 3, 2);
  FDb.CloseFile();
  UseOptions();
  IniFile->WriteBool("Archive", "AutoUnload", true);
  IniFile->WriteBool("Config", "CompactDatabaseOnStartup", true);
  // Condition 2 becomes the current condition. No journal row uses it, so only this setting keeps
  // it through the compaction.
  IniFile->WriteInteger("Session", "LastConditionID", 2);
  ASSERT_TRUE(SaveIni());
  EnsureQtApp();
  TLogCapture log;
  // An archive folder an earlier build left open to others, under an open umask.
  ASSERT_TRUE(fs::create_directories(FArchive));
  ASSERT_EQ(::chmod(FArchive.c_str(), 0755), 0);
  // Under umask 022, new folders and files would come out as 0755 and 0644. The checks below need
  // 0700 and 0600, so the task must set the modes itself, including on the folder that already
  // exists. The old umask is saved and restored after the run.
  const mode_t umask = ::umask(022);

  RunStartupMaintenance(FFile, FArchive);

  ::umask(umask);
  EXPECT_EQ(ArchiveFiles(), (std::vector<std::string>{"archive-" + m5 + ".db3", "archive-" + m3 + ".db3",
                                                      "archive-" + m2 + ".db3"}));
  struct stat st {};
  ASSERT_EQ(::lstat(FArchive.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "the archives' folder is the operator's alone";
  for (const std::string& name : ArchiveFiles()) {
    ASSERT_EQ(::lstat((FArchive + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
  const std::string counts =
      "PRAGMA integrity_check; SELECT (SELECT count(*) FROM journal), (SELECT count(*) FROM slog),"
      " (SELECT count(*) FROM measurement), (SELECT count(*) FROM photo), (SELECT count(*) FROM session),"
      " (SELECT group_concat(id) FROM vehicle), (SELECT count(*) FROM vehicle_model), (SELECT count(*) FROM condition),"
      " (SELECT count(*) FROM scales), (SELECT count(*) FROM location), (SELECT count(*) FROM contractor),"
      " (SELECT count(*) FROM country), (SELECT count(*) FROM region), (SELECT count(*) FROM route),"
      " (SELECT count(*) FROM script_method), (SELECT rlk_code FROM settings), (SELECT count(*) FROM user),"
      " (SELECT count(*) FROM journal_variable), (SELECT MAX(n) FROM version);";
  // Per archive: integrity, then journal, slog, measurement, photo, session, vehicle ids, and the
  // dictionary counts. The m3 archive holds only event-log rows, so its dictionaries are empty
  // while settings, user and version are still copied.
  EXPECT_EQ(SqliteTool(FArchive + "/archive-" + m5 + ".db3", counts), "ok\n3|2|6|6|1|1|1|1|2|1|1|1|1|1|2|ПОСТ-7|1|1|3303");
  EXPECT_EQ(SqliteTool(FArchive + "/archive-" + m3 + ".db3", counts), "ok\n0|4|0|0|1||0|0|0|0|0|0|0|0|0|ПОСТ-7|1|1|3303");
  EXPECT_EQ(SqliteTool(FArchive + "/archive-" + m2 + ".db3", counts), "ok\n2|0|4|4|1|1|1|1|2|1|1|1|1|1|2|ПОСТ-7|1|1|3303");
  // The archived journal rows still join to their photos and measurements, so the references stay
  // consistent after the copy.
  EXPECT_EQ(SqliteTool(FArchive + "/archive-" + m5 + ".db3", "SELECT count(*) FROM journal j JOIN photo p ON p.id = j.photo2_id"
                                                            " JOIN measurement m ON m.id = j.measurement1_id"),
            "3");

  // The database keeps the last two months; hidden rows nothing uses are gone, the current
  // condition stays though no journal row uses it.
  EXPECT_EQ(Tool("PRAGMA integrity_check; SELECT count(*) FROM journal; SELECT count(*) FROM slog;"
                 " SELECT count(*) FROM measurement; SELECT count(*) FROM photo;"
                 " SELECT group_concat(id) FROM (SELECT id FROM vehicle ORDER BY id);"
                 " SELECT group_concat(id) FROM (SELECT id FROM vehicle_model ORDER BY id);"
                 " SELECT group_concat(id) FROM (SELECT id FROM condition ORDER BY id);"
                 " SELECT group_concat(id) FROM (SELECT id FROM scales ORDER BY id);"
                 " SELECT group_concat(id) FROM (SELECT id FROM driver ORDER BY id);"
                 " SELECT group_concat(id) FROM (SELECT id FROM route ORDER BY id);"
                 " SELECT count(*) FROM journal WHERE substr(time_stamp, 1, 7) < '" + m1 + "';"),
            "ok\n3\n2\n6\n6\n2,3\n2\n1,2\n1,2\n1\n1\n0");
  // The flag was written back false before the compaction ran, and it reads as "0".
  EXPECT_EQ(TIniFile(FFolder.File("rlk.ini")).ReadString("Config", "CompactDatabaseOnStartup", "?"), "0");
  // The log records that month m4 had no rows to unload.
  EXPECT_TRUE(log.Contains("Выгрузка " + m4 + " - записи отсутствуют"));
}

// The flag reaches "rlk.ini" before the compaction touches the database, so a compaction that
// crashes the program is not tried again at every start.
TEST_F(MaintenanceTest, CompactionFlagIsStoredFalseBeforeTheCompactionRuns) {
  FDb.CloseFile();
  UseOptions();
  IniFile->WriteBool("Config", "CompactDatabaseOnStartup", true);
  ASSERT_TRUE(SaveIni());
  EnsureQtApp();
  // The hook lambda captures nothing, so it reaches the test's vector, database path and ini path
  // through these statics.
  static std::vector<std::string>* seen;
  std::vector<std::string> saves;
  seen = &saves;
  static std::string file, ini;
  file = FFile;
  ini = FFolder.File("rlk.ini");
  SaveIniStepHook = [](int step) {
    // Whenever the hook reports step 2, the stored flag and the database's condition count at that
    // moment are recorded.
    if (step == 2)
      seen->push_back(TIniFile(ini).ReadString("Config", "CompactDatabaseOnStartup", "?") + " " +
                      SqliteTool(file, "SELECT count(*) FROM condition"));
  };
  RunStartupMaintenance(FFile, FArchive);
  SaveIniStepHook = nullptr;
  // Exactly one record is expected. The flag was already "0" while all three conditions still
  // existed, so the ini was saved before the compaction touched the database.
  EXPECT_EQ(saves, std::vector<std::string>{"0 3"});  // stored while all three conditions were there
  // The journal is empty and no current condition is written in this test, so the compaction
  // removes every condition.
  EXPECT_EQ(SqliteTool(FFile, "SELECT count(*) FROM condition"), "0");
}

TEST_F(MaintenanceTest, NothingOlderThanThePreviousMonthRunsNoTask) {
  // The cut-off for 10 December 2024 is 1 November 2024.
  const TDateTime now = EncodeDate(2024, 12, 10);
  EXPECT_TRUE(UnloadDatabase(FFile, FArchive, now, 0));  // an empty journal
  AddMonth("2024-11", 2, 0, 2, 2);
  AddMonth("2024-06", 0, 3, 2, 2);  // old event-log rows stay when the journal has nothing old
  // The only journal rows are from 2024-11, which is not older than the cut-off. The decision
  // looks at the journal alone, so the old event-log rows do not start a run.
  EXPECT_TRUE(UnloadDatabase(FFile, FArchive, now, 0));
  EXPECT_FALSE(fs::exists(FArchive));
  EXPECT_EQ(FDb.ExecuteScalar("SELECT count(*) FROM slog"), 3);
  EXPECT_EQ(FDb.ExecuteScalar("SELECT count(*) FROM condition"), 3);  // no compaction either
}

TEST_F(MaintenanceTest, MonthsRunFromTheFirstJournalDayToTheCutOff) {
  // From 31 January every month is visited, February included; April stays (the previous
  // month of 10 May), and December wraps into the next year.
  EXPECT_EQ(UnloadCutOffDate(EncodeDate(2024, 5, 10)), EncodeDate(2024, 4, 1));
  // The previous month of January is December of the year before.
  EXPECT_EQ(UnloadCutOffDate(EncodeDate(2025, 1, 31)), EncodeDate(2024, 12, 1));
  // These journal rows refer to nothing. The row at 31 January 23:00 checks that the month is
  // taken from the stored text and lands in January.
  FDb.Execute("INSERT INTO journal (time_stamp) VALUES ('2024-01-31 23:00:00'), ('2024-02-10 10:00:00'),"
              " ('2024-03-05 10:00:00'), ('2024-04-30 10:00:00')");
  EnsureQtApp();
  ASSERT_TRUE(UnloadDatabase(FFile, FArchive, EncodeDate(2024, 5, 10), 0));
  EXPECT_EQ(ArchiveFiles(), (std::vector<std::string>{"archive-2024-01.db3", "archive-2024-02.db3",
                                                      "archive-2024-03.db3"}));
  // Only the April row is left, because April is the previous month of 10 May.
  EXPECT_EQ(FDb.ExecuteScalar("SELECT count(*) FROM journal"), 1);
}

TEST_F(MaintenanceTest, ArchiveNameTakesTheFirstFreeCounter) {
  fs::create_directories(FArchive);
  EXPECT_EQ(ArchiveFileName(FArchive, "2024-05"), FArchive + "/archive-2024-05.db3");
  for (const char* name : {"archive-2024-05.db3", "archive-2024-05(1).db3", "archive-2024-05(3).db3"})
    std::ofstream(FArchive + "/" + name) << "x";
  // Names 0, 1 and 3 are taken, so the first gap, (2), is chosen, not the next number after the
  // highest.
  EXPECT_EQ(ArchiveFileName(FArchive, "2024-05"), FArchive + "/archive-2024-05(2).db3");
  EXPECT_EQ(ArchiveFileName(FArchive, "2024-06"), FArchive + "/archive-2024-06.db3");

  // Month 2024-06 has no file, so it would get the plain name.
  AddMonth("2024-05", 1, 0, 2, 2);  // an unload takes the free name and leaves the others alone
  // UnloadMonth is called without FirstDate or CutOffDate being set; the month string alone
  // selects the rows.
  TDatabaseUnloadTask task;
  task.DatabaseFile = FFile;
  task.ArchiveDir = FArchive;
  task.UnloadMonth("2024-05");
  EXPECT_EQ(SqliteTool(FArchive + "/archive-2024-05(2).db3", "SELECT count(*) FROM journal"), "1");
  // The file that already held the plain name still has its single byte.
  EXPECT_EQ(ReadFileBytes(FArchive + "/archive-2024-05.db3"), "x");
}

// The row sets trailer 3, assistant 2, freighter 1, consignee 2, all three measurements and photo
// 912, while automobile, the first assistant, the owner and photo1 stay NULL.
TEST_F(MaintenanceTest, ArchiveTakesEveryRowAJournalRowRefersToInAnyOfItsColumns) {
  // Only the second column of each pair is set, so a selection that reads one column of a
  // pair misses a row.
  FDb.Execute("INSERT INTO assistant (id, name) VALUES (2, 'Кузнецов');"
              "INSERT INTO measurement (id, time_stamp) VALUES (901, '2024-03-02'), (902, '2024-03-02'),"
              " (903, '2024-03-02');"
              "INSERT INTO photo (id, time_stamp, code) VALUES (911, '2024-03-02', 1), (912, '2024-03-02', 2);"
              "INSERT INTO journal (time_stamp, automobile_id, trailer_id, assistant_id, assistant2_id, owner_id,"
              " freighter_id, consignee_id, measurement_id, measurement1_id, measurement2_id, photo1_id, photo2_id)"
              " VALUES ('2024-03-02 10:00:00', NULL, 3, NULL, 2, NULL, 1, 2, 901, 902, 903, NULL, 912)");
  TDatabaseUnloadTask task;
  task.DatabaseFile = FFile;
  task.ArchiveDir = FArchive;
  task.UnloadMonth("2024-03");
  struct TCase {
    const char* what;
    const char* sql;
    const char* archived;
    const char* left;
  } cases[] = {
      {"trailer and its model", "SELECT group_concat(id) FROM vehicle; SELECT group_concat(id) FROM vehicle_model",
       "3\n2", "1,2,3\n1,2"},
      {"second assistant", "SELECT group_concat(id) FROM assistant", "2", "1,2"},
      {"freighter and consignee with their countries and regions",
       "SELECT group_concat(id) FROM contractor; SELECT group_concat(code) FROM country;"
       " SELECT group_concat(code) FROM region", "1,2\n112,643\n50,77", "1,2\n112,643\n50,77"},
      {"all three measurements", "SELECT group_concat(id) FROM measurement", "901,902,903", ""},
      {"the second photo only", "SELECT group_concat(id) FROM photo", "912", "911"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SqliteTool(FArchive + "/archive-2024-03.db3", c.sql), c.archived) << c.what;
    EXPECT_EQ(Tool(c.sql), c.left) << c.what;
  }
}

TEST_F(MaintenanceTest, CompactionKeepsWhatIsReferencedAndTheCurrentCondition) {
  // journal rows whose other columns are NULL must not shield anything from deletion
  FDb.Execute("INSERT INTO journal (time_stamp, automobile_id, trailer_id, condition_id, driver_id) VALUES"
              " ('2024-01-01', 3, NULL, 1, NULL), ('2024-01-02', NULL, NULL, NULL, NULL)");
  EnsureQtApp();
  FDb.CloseFile();
  UseOptions();
  IniFile->WriteInteger("Session", "LastConditionID", 2);
  // The current condition 2 comes from the options written just above, which are loaded but not
  // saved to the file.
  ASSERT_TRUE(CompactDatabase(FFile));
  FDb.OpenFile(FFile);
  struct TCase {
    const char* what;
    const char* sql;
    const char* expected;
  } cases[] = {
      {"hidden vehicle in use stays, unused visible one too, hidden unused goes", "SELECT group_concat(id) FROM vehicle", "2,3"},
      {"hidden model that lost its vehicle goes in the same run", "SELECT group_concat(id) FROM vehicle_model", "2"},
      {"unused condition goes, the current one stays", "SELECT group_concat(id) FROM condition", "1,2"},
      {"scales of a deleted condition go when hidden", "SELECT group_concat(id) FROM scales", "1,2"},
      {"hidden drivers, routes, cargo and contractors nobody uses go", "SELECT (SELECT count(*) FROM driver) ||"
       " (SELECT count(*) FROM route) || (SELECT count(*) FROM cargo) || (SELECT group_concat(id) FROM contractor)", "0002"},
  };
  for (const TCase& c : cases) {
    TDBCursor q(&FDb);
    q.Prepare(c.sql);
    ASSERT_TRUE(q.Select());
    // A NULL result reads as "<null>", so an empty table shows up clearly in the failure message.
    EXPECT_EQ(q.Query().TextColumn(0, "<null>"), c.expected) << c.what;
  }
}

TEST_F(MaintenanceTest, FailedMonthRemovesItsTemporaryArchiveAndChangesNothing) {
  AddMonth("2024-03", 2, 1, 2, 2);
  // With the table gone, the copy throws after the archive has been created, which exercises the
  // cleanup of a half-written archive.
  FDb.Execute("DROP TABLE journal_variable");  // the copy fails half-way through
  const std::string before = Tool("SELECT count(*) FROM journal; SELECT count(*) FROM photo; SELECT count(*) FROM slog");
  TDatabaseUnloadTask task;
  task.DatabaseFile = FFile;
  task.ArchiveDir = FArchive;
  EXPECT_THROW(task.UnloadMonth("2024-03"), CppSQLite3Exception);
  EXPECT_TRUE(ArchiveFiles().empty());
  // Journal, photo and event-log counts match those taken before the failed month.
  EXPECT_EQ(Tool("SELECT count(*) FROM journal; SELECT count(*) FROM photo; SELECT count(*) FROM slog"), before);
}

TEST_F(MaintenanceTest, UnloadKilledAtAnyStepLeavesTheDatabaseWholeAndNoHalfArchive) {
  AddMonth("2024-03", 4, 2, 2, 2);
  FDb.CloseFile();
  // The file is closed first, so the saved bytes are the complete database that each iteration
  // restores.
  const std::string pristine = ReadFileBytes(FFile);
  const std::string archive = FArchive + "/archive-2024-03.db3";
  for (TStep step : {TStep::ArchiveCreated, TStep::RowsCopied, TStep::ArchiveCommitted, TStep::ArchiveRenamed,
                     TStep::RowsRemoved}) {
    SCOPED_TRACE(static_cast<int>(step));
    // Each step starts from no archive folder and the original database bytes.
    fs::remove_all(FArchive);
    { std::ofstream(FFile, std::ios::binary | std::ios::trunc) << pristine; }
    const pid_t pid = fork();
    if (pid == 0) {
      TDatabaseUnloadTask task;
      task.DatabaseFile = FFile;
      task.ArchiveDir = FArchive;
      task.StepHook = [step](TStep reached) {
        // SIGKILL stops the child at the chosen step with no destructors, rollback or cleanup, the
        // same as a crash.
        if (reached == step) raise(SIGKILL);
      };
      task.UnloadMonth("2024-03");
      // _exit leaves the forked copy without running the test framework's exit handlers. It is
      // reached only if the step never fired, and the parent's signal check then fails.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A kill by SIGKILL proves that the chosen step was reached.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Opening the database rolls back what the killed process left in its journal.
    EXPECT_EQ(Tool("PRAGMA integrity_check; SELECT count(*) FROM journal; SELECT count(*) FROM photo;"
                   " SELECT count(*) FROM slog"),
              "ok\n4\n8\n2");
    // An archive found under its final name must be complete, with 4 journal rows and 8 photos.
    if (fs::exists(archive)) {
      EXPECT_EQ(SqliteTool(archive, "PRAGMA integrity_check; SELECT count(*) FROM journal; SELECT count(*) FROM photo"),
                "ok\n4\n8");
    }
    // The steps compare in declaration order. The final name exists only from ArchiveRenamed on;
    // before that the archive lives under a temporary name.
    EXPECT_EQ(fs::exists(archive), step >= TStep::ArchiveRenamed);
    // The next run finishes the month and clears what the killed one left.
    TDatabaseUnloadTask again;
    again.DatabaseFile = FFile;
    again.ArchiveDir = FArchive;
    // The rerun must finish the month whatever the killed run left behind. Afterwards no temporary
    // file may remain.
    again.UnloadMonth("2024-03");
    EXPECT_EQ(Tool("SELECT count(*) FROM journal"), "0");
    for (const std::string& name : ArchiveFiles()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

TEST(ArchiveOptionsFormTest, ShowsAndStoresTheAutomaticUnload) {
  EnsureQtApp();
  TTempFolder folder;
  ASSERT_TRUE(LoadOptions(folder.Path().string() + "/"));
  for (bool stored : {false, true}) {
    IniFile->WriteBool("Archive", "AutoUnload", stored);
    // The page shows the stored value. After the box is toggled and the page is deleted, the ini
    // holds the toggled value.
    auto* page = static_cast<TArchiveOptionsForm*>(CreateArchiveOptionsForm());
    EXPECT_EQ(page->AutoUnloadCheckBox->isChecked(), stored);
    page->AutoUnloadCheckBox->setChecked(!stored);
    delete page;
    // The default equals the old value, so a key that was never written makes the check fail.
    EXPECT_EQ(IniFile->ReadBool("Archive", "AutoUnload", stored), !stored);
  }
  FreeOptions();
}

}  // namespace
