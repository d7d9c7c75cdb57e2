// The conversion of the older software's folders (python3-dbf fixtures in three layouts) into
// a 3300 database and on to the current schema; bad input; failures and killed runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/MD5.h"
#include "database/DatabaseUpdate.h"
#include "database/StoredProcedures.h"
#include "database/TaskForm.h"
#include "database/entities/dictionaries/DEUser.h"
#include "database/legacy/DbfToSQLiteConvertTask.h"
#include "core/IniFile.h"
#include "core/Options.h"
#include "database/DBCursor.h"
#include "database/entities/DESession.h"
#include "database/legacy/LegacyUnscrambling.h"
#include "database/legacy/tests/LegacyTestSupport.h"
#include "database/tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const char* const Prefix = "PRFX123";

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    if (!StoredProceduresLoaded()) LoadStoredProcedures();
    FSavedConfig = std::move(ConfigIni);
    ConfigIni = std::make_unique<TIniFile>(FConfigFolder.File("config.ini"));
    ConfigIni->WriteString("Security", "EventLogHashPrefix", Prefix);
  }
  void TearDown() override {
    SetLegacyUnscrambling(std::nullopt);
    ConfigIni = std::move(FSavedConfig);
  }

  // A copy of a fixture layout: <tmp>/Database, <tmp>/Photos.
  void CopyLayout(const std::string& layout) {
    fs::copy(fs::path(LEGACY_FIXTURES) / layout, FFolder.Path(), fs::copy_options::recursive);
  }
  std::string Dir(const char* name) const { return (FFolder.Path() / name).string(); }
  std::string Target() const { return Dir("database.db3"); }

  std::unique_ptr<TDbfToSQLiteConvertTask> Convert() {
    auto task = std::make_unique<TDbfToSQLiteConvertTask>(Dir("Database"), Dir("Photos"), Target());
    RunTask(task.get());
    return task;
  }
  int Scalar(const std::string& sql) {
    CppSQLite3DB db;
    db.OpenFile(Target(), false);
    return db.ExecuteScalar(sql);
  }
  std::string Text(const std::string& sql) {
    CppSQLite3DB db;
    db.OpenFile(Target(), false);
    CppSQLite3Query q = db.ExecuteQuery(sql);
    return q.AtEnd() ? "<none>" : q.TextColumn(0, "<null>");
  }
  // Name, size and digest of every file under the folder.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(FFolder.Path()))
      if (e.is_regular_file()) out[e.path().string()] = TMD5Calculator::Hex(ReadFileBytes(e.path()));
    return out;
  }

  TTempFolder FFolder;
  TTempFolder FConfigFolder;
  std::unique_ptr<TIniFile> FSavedConfig;
};

TEST_F(ConvertTest, EachLayoutRunsExactlyTheStepsItLacksAndReachesTheCurrentSchema) {
  const std::vector<int> all = {3019, 3020, 3021, 3023, 3024, 3025, 3026, 3027, 3028,
                                3029, 3033, 3035, 3036, 3037, 3038, 3040, 3041};
  struct TCase {
    const char* Layout;
    std::vector<int> Steps;
  };
  const TCase cases[] = {{"none", all}, {"3022", {all.begin() + 3, all.end()}}, {"3041", {}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Layout);
    fs::remove_all(FFolder.Path());
    fs::create_directories(FFolder.Path());
    CopyLayout(c.Layout);
    const auto before = Snapshot();
    auto task = Convert();
    ASSERT_TRUE(task->Completed);
    EXPECT_EQ(task->StepsRun, c.Steps);
    EXPECT_EQ(Snapshot().size(), before.size() + 1);  // only database.db3 is new
    EXPECT_FALSE(fs::exists(Dir("Database.dbf.db3")));
    EXPECT_FALSE(fs::exists(Target() + ".converting"));
    EXPECT_EQ(Scalar("SELECT MAX(n) FROM version"), 3300);
    EXPECT_EQ(Scalar("SELECT count(*) FROM journal"), 3);
    EXPECT_EQ(Scalar("SELECT count(*) FROM measurement"), 5);
    UpdateDatabaseSchema(Target());
    EXPECT_EQ(Scalar("SELECT MAX(n) FROM version"), 3303);
    EXPECT_EQ(Scalar("SELECT count(*) FROM journal WHERE measurement1_id IS NOT NULL"), 3);
  }
}

TEST_F(ConvertTest, DriversAndCargoesAreMadeUniqueAndShiftsHashed) {
  CopyLayout("3022");
  ASSERT_TRUE(Convert()->Completed);
  EXPECT_EQ(Scalar("SELECT count(*) FROM drivers"), 2);
  EXPECT_EQ(Scalar("SELECT count(DISTINCT driver) FROM journal WHERE j_id IN (42, 43)"), 1);
  EXPECT_EQ(Text("SELECT name FROM drivers d JOIN journal j ON j.driver = d.id WHERE j.j_id = 43"), "Петров П.П.");
  EXPECT_EQ(Scalar("SELECT count(*) FROM cargo"), 1);
  EXPECT_EQ(Scalar("SELECT count(*) FROM journal WHERE cargo = 1"), 2);
  EXPECT_EQ(Text("SELECT hash FROM shift WHERE s_id = 1"),
            TMD5Calculator::Hex(std::string(Prefix) + "12012.03.1508:00:002012.03.1520:00:001"));
  EXPECT_EQ(Text("SELECT sn FROM doc WHERE j_id = 42 AND type = 1"), "7");
  EXPECT_EQ(Scalar("SELECT count(*) FROM route_part WHERE id = 1"), 2);
  EXPECT_EQ(Text("SELECT rlk_code FROM settings"), "?");
  // Once upgraded, the work-shift entity accepts the legacy shift as untouched.
  UpdateDatabaseSchema(Target());
  CppSQLite3DB db;
  db.OpenFile(Target(), false);
  CppSQLite3DB* saved = TDBCursor::DefaultDatabase;
  TDBCursor::DefaultDatabase = &db;
  TDESession session;
  EXPECT_TRUE(session.Load(1));
  TDBCursor::DefaultDatabase = saved;
}

TEST_F(ConvertTest, TransferOf3041KeepsKeysJoinsTextsAndStoredHashes) {
  CopyLayout("3041");
  ASSERT_TRUE(Convert()->Completed);
  EXPECT_EQ(Text("SELECT hash FROM shift"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(Scalar("SELECT count(*) FROM shift"), 1);  // repeated rows taken once
  EXPECT_EQ(Text("SELECT details FROM slog WHERE id = 1"), "новое");
  EXPECT_EQ(Scalar("SELECT count(*) FROM brand"), 1);  // key 0 is no row
  EXPECT_EQ(Text("SELECT comments || '/' || escort || '/' || violations || '/' || gabarit_length FROM journal "
                 "WHERE j_id = 42"),
            "comments/escort/violations/16500");
  EXPECT_EQ(Text("SELECT comments FROM owners WHERE id = 1"), "надёжный");
  EXPECT_EQ(Text("SELECT group_concat(name) FROM users"), "Иванов");
  EXPECT_EQ(Text("SELECT rlk_code FROM settings"), "77-01");
}

// The worked cases of photos and axles, on the layouts with and without axle errors.
TEST_F(ConvertTest, PhotosAndAxles) {
  CopyLayout("3041");
  TLogCapture log;
  const auto task = Convert();
  ASSERT_TRUE(task->Completed);
  EXPECT_EQ(task->PhotosFailed, 0);
  // garbage.jpg, p2012031x.jpg and the photo of record 99, which the journal lacks.
  EXPECT_TRUE(log.Contains("Photos: 3 files in "));
  struct TCase {
    const char* Sql;
    const char* Expected;
  };
  const TCase cases[] = {
      // p20120315101500a_00000042.jpg and P20120315101500B.JPG: record 42 of 15 March 2012, 10:15:00.
      {"SELECT group_concat(code || ' ' || time_stamp, ';') FROM photo WHERE j_id = 42",
       "1 2012-03-15 10:15:00;2 2012-03-15 10:15:00"},
      {"SELECT count(*) FROM photo", "2"},
      // Axle errors 12000 and -5 are stored as 0; 150 stays; spacing from the previous axle.
      {"SELECT group_concat(n || ':' || weight || ':' || spacing || ':' || error || ':' || before_tm, ' ') FROM axes "
       "WHERE measurement_id = (SELECT id FROM measurement WHERE journal_id = 42 AND type = 1)",
       "1:6000:0:0:100 2:10000:3500:0:200 3:9000:1300:150:300"},
      {"SELECT total_weight || ' ' || total_error || ' ' || speed FROM measurement WHERE journal_id = 42 AND type = 1",
       "25000 150 12.0"},
      // A measured row without its journal record: journal id 0, no axles.
      {"SELECT journal_id || ' ' || total_weight || ' ' || (SELECT count(*) FROM axes WHERE measurement_id = m.id) "
       "FROM measurement m WHERE journal_id = 0",
       "0 0 0"},
      // A record weighed both ways points to the static measurement.
      {"SELECT m.type FROM journal j JOIN measurement m ON m.id = j.measurement_id WHERE j.j_id = 42", "0"},
      {"SELECT time_stamp || ' ' || total_weight FROM measurement WHERE journal_id = 44", "2012-03-16 12:30:05 8500"},
      {"SELECT count(*) FROM axes WHERE measurement_id = (SELECT id FROM measurement WHERE journal_id = 44) AND "
       "date_stamp = '2012-03-16'",
       "1"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Text(c.Sql), c.Expected) << c.Sql;
}

TEST_F(ConvertTest, WithoutTheLegacyPasswordRuleTheAdministratorStays) {
  CopyLayout("none");
  TLogCapture log;
  ASSERT_TRUE(Convert()->Completed);
  EXPECT_EQ(Text("SELECT name || ' ' || rights FROM users"), "Admin 0");
  EXPECT_TRUE(log.Contains("Legacy users not converted"));
}

TEST_F(ConvertTest, AnInjectedRuleCarriesTheLegacyUsersOver) {
  CopyLayout("none");
  SetLegacyUnscrambling(TLegacyUnscrambling{
      nullptr, [](const std::string& stored, int key) {
        std::string plain = stored;
        for (char& c : plain) c = static_cast<char>(c + key);
        return plain;
      }});
  ASSERT_TRUE(Convert()->Completed);
  // Right 3 of the DBF users table is role 2; the password "secret" unscrambled with key 5.
  EXPECT_EQ(Text("SELECT id || ' ' || name || ' ' || rights FROM users"), "1 Иванов 2");
  std::string plain = "secret";
  for (char& c : plain) c = static_cast<char>(c + 5);
  TDEUser user;  // the digest a login with that password computes
  user.Id = 1;
  user.Name.Value = "Иванов";
  user.Role.Value = 2;
  user.Password.Value = plain;
  EXPECT_EQ(Text("SELECT hash FROM users"), user.PasswordHash());
}

// The oldest layouts keep their accounts in users.db; its users replace those of the DBF table.
TEST_F(ConvertTest, ParadoxUsersOfTheOldestLayoutBecomeTheAccounts) {
  CopyLayout("none");
  WriteFile(Dir("Database") + "/USERS.DB",
            ParadoxUsersFile({{{1, "Администратор", 0, "abc", 3}, {7, "Оператор", 1, "xyz", 0}}}) + "short");
  SetLegacyUnscrambling(TLegacyUnscrambling{ScrambleParadoxBlock, [](const std::string& stored, int key) {
                                              std::string plain = stored;
                                              for (char& c : plain) c = static_cast<char>(c + key);
                                              return plain;
                                            }});
  TLogCapture log;
  ASSERT_TRUE(Convert()->Completed);
  EXPECT_TRUE(log.Contains("Users table users.db: size not a multiple of 2048 bytes"));
  EXPECT_EQ(Text("SELECT group_concat(id || ' ' || name || ' ' || rights, '; ') FROM users"),
            "1 Администратор 0; 7 Оператор 1");
  TDEUser user;
  user.Id = 7;
  user.Name.Value = "Оператор";
  user.Role.Value = 1;
  user.Password.Value = "xyz";
  EXPECT_EQ(Text("SELECT hash FROM users WHERE id = 7"), user.PasswordHash());
}

TEST_F(ConvertTest, DamagedAndDuplicateTablesAreSkippedWithALogLine) {
  CopyLayout("3041");
  WriteFile(Dir("Database") + "/broken.dbf", "\x03\x01\x02");
  fs::copy_file(Dir("Database") + "/journal.dbf", Dir("Database") + "/Journal.DBF");  // sorts first
  WriteFile(Dir("Database") + "/SQLITE_MASTER.dbf", BuildDbf({{"A", 'C', 4}}, {}));
  WriteFile(Dir("Database") + "/we\"ird.dbf", BuildDbf({{"A\"B", 'C', 4}, {"LIMIT", 'N', 4}}, {}));
  TLogCapture log;
  ASSERT_TRUE(Convert()->Completed);
  EXPECT_TRUE(log.Contains("DBF table 'broken.dbf' skipped: header truncated"));
  EXPECT_TRUE(log.Contains("DBF table 'journal.dbf' skipped: another file already gave table 'journal'"));
  EXPECT_TRUE(log.Contains("DBF table 'SQLITE_MASTER.dbf' skipped: the name is reserved"));
  EXPECT_EQ(Scalar("SELECT count(*) FROM journal"), 3);
  EXPECT_FALSE(fs::exists(Dir("Database.dbf.db3")));
}

TEST_F(ConvertTest, AFailureLeavesTheFolderAsItWasAndNoDatabase) {
  CopyLayout("3041");
  fs::remove(Dir("Database") + "/measured.dbf");  // the transfer needs it
  const auto before = Snapshot();
  EXPECT_FALSE(ConvertDbfDatabase(Dir("Database"), Dir("Photos"), Target()).Completed);
  EXPECT_EQ(Snapshot(), before);
}

// A photo of a journal record that does not load does not pass unseen: the conversion still
// makes the database, and its result counts the photos that failed.
TEST_F(ConvertTest, PhotosThatFailToLoadAreCountedInTheResult) {
  CopyLayout("3041");
  for (const auto& entry : fs::directory_iterator(Dir("Photos"))) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name != "p20120315101500b.jpg") continue;
    fs::resize_file(entry.path(), (64u << 20) + 1);  // above the size a photo may have (sparse)
  }
  TLogCapture log;
  const TDbfConversion result = ConvertDbfDatabase(Dir("Database"), Dir("Photos"), Target());
  EXPECT_TRUE(result.Completed);
  EXPECT_EQ(result.PhotosFailed, 1);
  EXPECT_EQ(Text("SELECT group_concat(code) FROM photo WHERE j_id = 42"), "1");
  EXPECT_TRUE(log.Contains("Photos: 1 files of journal records could not be loaded"));
}

// A conversion killed at each stage leaves the folder as it was and no database; the next
// run removes what the killed one left and converts.
TEST_F(ConvertTest, AKilledConversionLeavesNoDatabase) {
  CopyLayout("3041");
  const auto before = Snapshot();
  struct TKillPoint {
    const char* Stage;
    int Occurrence;
  };
  const TKillPoint points[] = {{"Преобразование таблицы journal.dbf", 1},  // staging being filled
                               {"Обновление структуры БД", 1},              // staging being updated
                               {"Обновление структуры БД", 2},              // target being filled
                               {"Загрузка фотографий", 1},
                               {"Загрузка статических измерений", 1},
                               {"Фиксация изменений", 1}};
  for (const TKillPoint& point : points) {
    SCOPED_TRACE(std::string(point.Stage) + " " + std::to_string(point.Occurrence));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TDbfToSQLiteConvertTask task(Dir("Database"), Dir("Photos"), Target());
      int seen = 0;
      task.OnProgress = [&point, &seen](TTaskState s) {
        if (s.StepNumber == 0 && s.StageText == point.Stage && ++seen == point.Occurrence) ::kill(::getpid(), SIGKILL);
      };
      task.Execute();
      _exit(3);  // ran past the point: the test names a stage the task does not have
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_FALSE(fs::exists(Target()));
    if (point.Occurrence == 2) {  // the staging database is complete: its column names as the DBF files gave them
      CppSQLite3DB staging;
      staging.OpenFile(Dir("Database.dbf.db3"), false);
      EXPECT_TRUE(staging.HasColumn("calc", "limit_"));
      EXPECT_EQ(staging.ExecuteScalar("SELECT count(*) FROM journal"), 3);
    }
    auto now = Snapshot();
    for (const auto& [name, digest] : before) EXPECT_EQ(now[name], digest) << name;
  }
  ASSERT_TRUE(Convert()->Completed);
  EXPECT_EQ(Snapshot().size(), before.size() + 1);
}

}  // namespace
