// The version check and the upgrade of real 3300..3302 files to the current schema.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "database/DatabaseUpdate.h"
#include "database/StoredProcedures.h"
#include "database/tests/TestSupport.h"
#include "platform/Text1251.h"

namespace {

// A small journal in schema 3300: records, measurements with axles, routes, models,
// permits, documents, calculation rows and photos.
const char* const Fixture3300 = R"SQL(
INSERT INTO marka (mrk_id, mrk_model, mrk_axis, mrk_ax1, mrk_ax2, mrk_ax3, mrk_len12, mrk_len23, mrk_tw1, mrk_tw2,
  mrk_tw3, air_susp2, bogie1, bogie1_lim, bogie2, bogie2_lim, bogie3, bogie3_lim, mrk_class, printlabel, hidden)
  VALUES (1, 'КАМАЗ', 3, 6000, 10000, 0, 3500, 1300, 0, 1, 1, 1, 5000, 6000, 0, 0, 7000, 0, 100, 'КАМАЗ-65115', 0);
INSERT INTO marka (mrk_id, mrk_model, mrk_axis, mrk_ax1, mrk_ax6, mrk_len12, mrk_len56)
  VALUES (2, 'Длинный', 8, 7000, 8000, 1000, 5600);
INSERT INTO tc (tc_id, tc_marka, tc_number, tc_ext_no, hidden) VALUES (1, 1, 'А123ВС77', '', 0);
INSERT INTO route (route_id, route_len, route_name, hidden) VALUES (1, 100, 'Трасса', 0);
INSERT INTO route (route_id, route_len, route_name, hidden) VALUES (2, 5, NULL, 0);
INSERT INTO route_part (id, roadnorm, km, season) VALUES (1, 2, 60, 1);
INSERT INTO route_part (id, roadnorm, km, season) VALUES (1, 1, 40, 0);
INSERT INTO route_obj (id, type, param1, param2) VALUES (1, 2, 3.5, NULL);
INSERT INTO journal (j_id, j_vtype, j_type, j_date, j_time, j_atc, j_route, j_axis, j_sum, roadtype, script_opt,
  measurement_id, comments) VALUES (1, '111', 3, '2024-05-01', '10:00:00', 1, 1, 3, 1234.5, 7, 8, 1, 'Первая');
INSERT INTO journal (j_id, j_date, j_time, j_route, j_axis) VALUES (2, '2024-05-02', '11:00:00', 1, 3);
INSERT INTO journal (j_id, j_date, j_time, j_route, j_axis) VALUES (3, '2024-05-03', '12:00:00', 1, 2);
INSERT INTO journal (j_id, j_date, j_time, j_route, j_axis) VALUES (4, '2024-05-04', '13:00:00', NULL, 12);
INSERT INTO permit (p_recid, type, ax1, ax2, ax3, p_full, kind, trip_num, a_curb_wt, t_curb_wt, p_organ, p_no,
  issue_date) VALUES (1, 1, 6000, 10000, 9500, 40000, 1, 0, 500, 7500, 'Росавтодор', 123, '');
INSERT INTO permit (p_recid, type, ax1, ax9, p_full, kind, trip_num) VALUES (4, 2, 1000, 9000, 30000, 2, 3);
INSERT INTO doc (j_id, type, sn, issue_date, payment, printed) VALUES (1, 1, 'АБ-1', '2024-05-01', 1500.5, 1);
INSERT INTO doc (j_id, type, sn, issue_date, payment, printed) VALUES (1, 2, NULL, '', NULL, 0);
INSERT INTO j_ext_name (code, name) VALUES (1, 'Коэффициент');
INSERT INTO j_ext_1 (j_id, code, data) VALUES (1, 1, 2.5);
INSERT INTO j_ext_1 (j_id, code, data) VALUES (1, 9, 1.0);
INSERT INTO calcdata (j_id, code, weight, len, error) VALUES (1, 0, 25000, 9000, 0);
INSERT INTO calcdata (j_id, code, weight, len, error) VALUES (1, 1, 6000, 0, 0);
INSERT INTO calcdata (j_id, code, weight, len, error) VALUES (1, 2, 10000, 3500, 0);
INSERT INTO calcdata (j_id, code, weight, len, error) VALUES (1, 3, 9000, 1300, 0);
INSERT INTO calcdata (j_id, code, weight, len, error) VALUES (2, 0, 0, 0, 0);
INSERT INTO calcdata (j_id, code, weight, len, error) VALUES (2, 1, 5000, 0, 0);
INSERT INTO calcdata (j_id, code, weight, len, error) VALUES (2, 3, 7000, 2000, 0);
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (1, 1, 0, 40000, 0, 0, 0);
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (1, 1, 1, 6000, 500, 1.5, 100);
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (1, 2, 0, 38000, 0, 0, 0);
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (1, 2, 1, 5000, 1500, 2.0, 50.25);
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (2, 2, 0, 38000, 0, 0, 0);
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (3, 2, 0, 38000, 0, 0, 0);
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (4, 5, 0, 40000, 0, 0, 0);
INSERT INTO photo (j_id, time_stamp, code, image) VALUES (1, '2024-05-01 10:00:00', 1, X'FFD8FF01');
INSERT INTO photo (j_id, time_stamp, code, image) VALUES (1, '2024-05-01 10:00:00', 2, X'FFD8FF02');
INSERT INTO photo (j_id, time_stamp, code, image) VALUES (2, '2024-05-02 11:00:00', 1, X'FFD8FF03');
INSERT INTO measurement (id, journal_id, time_stamp, type, total_weight, total_error, speed)
  VALUES (1, 1, '2024-05-01 10:00:00', 1, 25000, 250, 12.5);
INSERT INTO measurement (id, journal_id, time_stamp, type, total_weight, total_error, speed)
  VALUES (2, 2, '2024-05-02 11:00:00', 0, 12000, 120, 0);
INSERT INTO measurement (id, journal_id, time_stamp, type, total_weight, total_error, speed)
  VALUES (3, 1, '2024-05-01 10:30:00', 0, 25100, 250, 0);
INSERT INTO axes (measurement_id, n, date_stamp, time_stamp, weight, spacing, before_tm, scales_tm, error)
  VALUES (1, 1, '2024-05-01', '10:00:00', 6000, 0, 0, 300, 0);
INSERT INTO axes (measurement_id, n, date_stamp, time_stamp, weight, spacing, before_tm, scales_tm, error)
  VALUES (1, 2, '2024-05-01', '10:00:01', 10000, 3500, 900, 310, 0);
INSERT INTO axes (measurement_id, n, date_stamp, time_stamp, weight, spacing, before_tm, scales_tm, error)
  VALUES (1, 4, '2024-05-01', '10:01:38', 9000, 1300, 400, 320, 0);
INSERT INTO axes (measurement_id, n, date_stamp, time_stamp, weight, spacing, before_tm, scales_tm, error)
  VALUES (99, 1, '2024-05-09', '10:00:00', 1, 1, 1, 1, 1);
INSERT INTO shift (s_id, s_begdate, s_begtime, s_enddate, s_endtime, s_oper, hash, tm, n_axis)
  VALUES (7, '2024-05-01', '08:00:00', '2024-05-01', '20:00:00', 1, 'abc', '12:00:00', 42);
INSERT INTO slog (id, event, time_stamp, shift_id, user_id, details, hash)
  VALUES (1, 16, '2024.05.01 10:00:05', 7, 1, 'сохранено', 'h1');
INSERT INTO scales (id, sn, datestamp, certif, hidden) VALUES (1, 'SN-1', '2023-01-01', 'С-1', 0);
INSERT INTO script (id, hash, datestamp, name, signed) VALUES (1, 'h', '2023-01-01', 'Скрипт', 1);
INSERT INTO script_method (script_id, code, name) VALUES (2, 1, 'Новое');
INSERT INTO script_method (script_id, code, name) VALUES (1, 1, 'Старое');
INSERT INTO script_method (script_id, code, name) VALUES (1, 2, 'Второй');
INSERT INTO drivers (id, name, license, hidden) VALUES (1, 'Иванов', '77АА', 0);
INSERT INTO cargo (id, name, g_width, g_height, g_length) VALUES (1, 'Щебень', 2500, 4000, 12000);
)SQL";

// Fixture for the upgrade tests. Each test gets its own temporary folder and a database file whose
// name holds a space and Cyrillic letters. Every byte-for-byte comparison reads that file through
// OsFile. The stored procedures are loaded before each test and freed after it, so every
// RunProcedure call here finds them loaded.
class DatabaseUpdateTest : public ::testing::Test {
 protected:
  // LoadStoredProcedures must come first: MakeDatabase and the tests that build current files call
  // RunProcedure on the procedures it loads.
  void SetUp() override {
    LoadStoredProcedures();
    FFile = FFolder.File("база 3300.db3");
  }
  // Pairs with the load in SetUp, so the next test starts from its own fresh load.
  void TearDown() override { FreeStoredProcedures(); }

  // Builds a file at a given old version. It creates the 3300 schema, inserts the fixture, applies
  // the later steps the version needs, then stamps the version. Example: 3302 runs both the 3301
  // and the 3302 steps, 3301 runs only the first, and 3300 runs neither.
  void MakeDatabase(int version, const char* fixture = Fixture3300) {
    CppSQLite3DB db;
    db.OpenFile(FFile);
    // One transaction around the whole build, committed at the end, gives one sync instead of one
    // per statement.
    db.BeginTransaction();
    db.RunProcedure("schema_create_3300");
    // The fixtures use the 3300 column names, so they must go in before any later step changes the
    // schema.
    db.Execute(fixture);
    if (version >= 3301) db.RunProcedure("schema_update_3301");
    if (version >= 3302) db.RunProcedure("schema_update_3302");
    // The stamp has to match the steps actually run. The upgrade trusts it to know which steps
    // remain, and running a step twice fails because its columns would be added again.
    db.Execute("UPDATE version SET n = " + std::to_string(version));
    db.CommitTransaction();
  }
  // The file name as a filesystem path. std::filesystem and ReadFileBytes take this form rather
  // than the string FFile.
  std::filesystem::path OsFile() const { return platform::OsPath(FFile); }

  // One value of the upgraded file as text ("NULL" for NULL).
  std::string Value(const std::string& sql) {
    // A new connection for each call, opened after the code under test has finished, so it sees
    // only what was committed to the file.
    CppSQLite3DB db;
    db.OpenFile(FFile, false);
    auto q = db.ExecuteQuery(sql);
    // Only the first column of the first row is read. "<no row>" keeps an empty result apart from
    // a NULL value, which reads as "NULL".
    return q.AtEnd() ? "<no row>" : q.TextColumn(0, "NULL");
  }

  // Owns the temporary directory that holds every file a test creates.
  TTempFolder FFolder;
  // Name of the main database file inside FFolder, set in SetUp.
  std::string FFile;
};

// CheckDatabaseVersion returns true when an upgrade is needed and false when the file is current.
// It throws TDatabaseVersionError outside the supported range.
TEST_F(DatabaseUpdateTest, VersionCheck) {
  // Each case names the stored version and either the expected return value or the expected error
  // text (nullptr when none is thrown).
  struct Case {
    int version;
    bool needsUpgrade;
    const char* error;
  } cases[] = {{3299, false, "Некорректная версия БД"}, {3300, true, nullptr}, {3301, true, nullptr},
               {3302, true, nullptr},  {3303, false, nullptr},
               {3304, false, "Версия ПО старше, чем версия БД"}};
  // The try/catch lets each case check its own outcome. A return where an error was expected fails
  // the EXPECT on c.error. A throw where none was expected fails the ASSERT in the catch.
  for (const auto& c : cases) {
    {
      // The connection closes at the end of this block, so the check below opens a file that holds
      // the rewritten version row.
      CppSQLite3DB db;
      db.OpenFile(FFile);
      // The table is dropped and recreated so each case leaves exactly one version row.
      db.Execute("DROP TABLE IF EXISTS version; CREATE TABLE version (n INTEGER); INSERT INTO version VALUES (" +
                 std::to_string(c.version) + ")");
    }
    try {
      EXPECT_EQ(CheckDatabaseVersion(FFile), c.needsUpgrade) << c.version;
      EXPECT_EQ(c.error, nullptr) << c.version;
    } catch (const TDatabaseVersionError& e) {
      ASSERT_NE(c.error, nullptr) << c.version;
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  {
    CppSQLite3DB db;
    db.OpenFile(FFile);
    // Leaves the version table present but empty.
    db.Execute("DELETE FROM version");
  }
  EXPECT_THROW(CheckDatabaseVersion(FFile), TDatabaseVersionError);  // empty table reads as 0
  // A file that does not exist must raise a database error rather than a version error.
  const std::string missing = FFolder.File("нет.db3");
  EXPECT_THROW(CheckDatabaseVersion(missing), CppSQLite3Exception);
  // The failed check must not leave a new, empty file behind.
  EXPECT_FALSE(std::filesystem::exists(platform::OsPath(missing)));
  {
    // A real database that has tables but no version table.
    CppSQLite3DB db;
    db.OpenFile(FFolder.File("empty.db3"));
    db.Execute("CREATE TABLE x (y)");
  }
  // A missing version table is a database error, not a version error: the query itself fails.
  EXPECT_THROW(CheckDatabaseVersion(FFolder.File("empty.db3")), CppSQLite3Exception);  // no version table
}

// A file built straight from schema_create is already current, so the upgrade must not write to it
// at all.
TEST_F(DatabaseUpdateTest, CurrentFileIsNotTouched) {
  {
    CppSQLite3DB db;
    db.OpenFile(FFile);
    db.BeginTransaction();
    db.RunProcedure("schema_create");
    db.CommitTransaction();
  }
  // The whole file is read before and after, so even a write that changes nothing in the schema is
  // caught.
  const std::string before = ReadFileBytes(OsFile());
  UpdateDatabaseSchema(FFile);  // no task, no window
  EXPECT_EQ(ReadFileBytes(OsFile()), before);
}

// A file of the current version written before the journal had its shift and vehicle indexes
// gains them at its first opening, keeps its version and rows, and is not written again.
TEST_F(DatabaseUpdateTest, OlderFileGainsTheJournalIndexesOnce) {
  {
    // The file is built current and then has its two journal indexes dropped, which is how a file
    // written before those indexes existed looks.
    CppSQLite3DB db;
    db.OpenFile(FFile);
    db.BeginTransaction();
    db.RunProcedure("schema_create");
    // The rows carry NULL in one column or the other, so the test also shows that adding the
    // indexes keeps rows with missing keys.
    db.Execute("DROP INDEX journal_session_index; DROP INDEX journal_automobile_index;"
               "INSERT INTO journal (id, session_id, automobile_id) VALUES (1, 4, 7), (2, 4, NULL), (3, NULL, 7);");
    db.CommitTransaction();
  }
  // Lists the journal's indexes as name:sql pairs sorted by name, so the comparison does not
  // depend on the order sqlite_master holds them in.
  auto indexes = [this] {
    return Value("SELECT group_concat(name || ':' || sql, '; ') FROM (SELECT name, sql FROM sqlite_master "
                 "WHERE type = 'index' AND tbl_name = 'journal' ORDER BY name)");
  };
  EXPECT_EQ(indexes(), "journal_index:CREATE INDEX journal_index ON journal (time_stamp)");
  // The first run adds the two missing indexes next to the existing time-stamp index.
  UpdateDatabaseSchema(FFile);
  EXPECT_EQ(indexes(),
            "journal_automobile_index:CREATE INDEX journal_automobile_index ON journal (automobile_id); "
            "journal_index:CREATE INDEX journal_index ON journal (time_stamp); "
            "journal_session_index:CREATE INDEX journal_session_index ON journal (session_id)");
  // group_concat over the whole table also proves there is still a single version row.
  EXPECT_EQ(Value("SELECT group_concat(n) FROM version"), "3303");
  EXPECT_EQ(Value("SELECT group_concat(id || '/' || ifnull(session_id, '-') || '/' || ifnull(automobile_id, '-')) "
                  "FROM journal"),
            "1/4/7,2/4/-,3/-/7");
  // The rebuilt file must pass SQLite's own consistency check.
  EXPECT_EQ(Value("PRAGMA integrity_check"), "ok");
  // The indexes answer the shift's and the vehicle's lookups.
  for (const auto& [where, index] : {std::pair{"session_id = 4", "journal_session_index"},
                                     std::pair{"automobile_id = 7", "journal_automobile_index"}}) {
    CppSQLite3DB db;
    db.OpenFile(FFile, false);
    // In SQLite's EXPLAIN QUERY PLAN output, column 3 is the detail text. It names the index the
    // lookup uses.
    auto plan = db.ExecuteQuery(std::string("EXPLAIN QUERY PLAN SELECT id FROM journal WHERE ") + where);
    EXPECT_NE(plan.TextColumn(3).find(index), std::string::npos) << plan.TextColumn(3);
  }
  // A second run finds nothing to add, so the bytes stay the same.
  const std::string before = ReadFileBytes(OsFile());
  UpdateDatabaseSchema(FFile);
  EXPECT_EQ(ReadFileBytes(OsFile()), before);
}

// An upgraded 3300 file must match a freshly created current file in its tables, columns, column
// types, primary-key positions and indexes.
TEST_F(DatabaseUpdateTest, UpgradedSchemaHasEveryCurrentTableAndColumn) {
  MakeDatabase(3300);
  // The task runs directly on this thread here, without UpdateDatabaseSchema and its task thread.
  TDatabaseUpdateTask task(FFile);
  task.Execute();
  const std::string fresh = FFolder.File("fresh.db3");
  CppSQLite3DB a, b;
  a.OpenFile(FFile, false);
  b.OpenFile(fresh);
  // Builds the reference file the same way a new database is created.
  b.BeginTransaction();  // one sync instead of one per statement
  b.RunProcedure("schema_create");
  b.CommitTransaction();
  auto columns = [](CppSQLite3DB& db) {
    std::set<std::string> out;
    for (auto q = db.ExecuteQuery(
             "SELECT m.name, p.name, p.type, p.pk FROM sqlite_master m, pragma_table_info(m.name) p "
             "WHERE m.type = 'table'");
         !q.AtEnd(); q.MoveNext())
      out.insert(q.TextColumn(0) + "." + q.TextColumn(1) + " " + q.TextColumn(2) + " " + q.TextColumn(3));
    return out;
  };
  EXPECT_EQ(columns(a), columns(b));
  // The version table may hold more than one row, so MAX gives the highest version it records.
  EXPECT_EQ(a.ExecuteScalar("SELECT MAX(n) FROM version"), 3303);
  // Tables that the 3303 step converts or renames must be gone afterwards.
  for (const char* old : {"axes", "calc", "calcdata", "doc", "journal_old", "marka", "permit", "route_obj",
                          "route_part", "j_ext_1", "j_ext_name", "measurement_old", "photo_old"})
    EXPECT_FALSE(a.HasTable(old)) << old;
  // The time-stamp index on the journal must exist exactly once after the journal is rebuilt.
  EXPECT_EQ(a.ExecuteScalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'journal_index'"), 1);
  // The upgrade's own lookup indexes go with their tables: the indexes are those of a fresh file.
  auto indexes = [](CppSQLite3DB& db) {
    auto q = db.ExecuteQuery(
        "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name)");
    return q.TextColumn(0);
  };
  EXPECT_EQ(indexes(a), indexes(b));
  // A renamed table keeps its old column order.
  auto q = a.ExecuteQuery("SELECT group_concat(name, ',') FROM pragma_table_info('driver')");
  // The column order of driver, including phone and job from the later steps, must be the same
  // whatever version the upgrade started from.
  EXPECT_EQ(q.TextColumn(0), "id,birthday,address,name,license,passport,hidden,phone,job");
}

// Upgrades Fixture3300 and checks values converted from the old rows. Examples from the fixture:
// axle_time [0,1,98] comes from the axle times 10:00:00, 10:00:01 and 10:01:38 as seconds after
// the first axle. Weights such as 40000 and 9500 come out in the JSON as 40.0 and 9.5.
TEST_F(DatabaseUpdateTest, DataIsConvertedAsTheOldRowsSay) {
  MakeDatabase(3300);
  TLogCapture log;
  TDatabaseUpdateTask task(FFile);
  task.Execute();

  // Each case is a query that returns one value and the text Value must return for it.
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      // Measurements: offsets in whole seconds, all-zero errors stored as NULL.
      {"SELECT axle_time FROM measurement WHERE id = 1", "[0,1,98]"},
      {"SELECT axle_weight FROM measurement WHERE id = 1", "[6000,10000,9000]"},
      {"SELECT axle_spacing FROM measurement WHERE id = 1", "[0,3500,1300]"},
      {"SELECT axle_before_time FROM measurement WHERE id = 1", "[0,900,400]"},
      {"SELECT axle_scales_time FROM measurement WHERE id = 1", "[300,310,320]"},
      {"SELECT axle_error FROM measurement WHERE id = 1", "NULL"},
      {"SELECT ifnull(axle_time, 'N') || ifnull(axle_weight, 'N') || ifnull(axle_error, 'N') FROM measurement "
       "WHERE id = 2", "NNN"},
      {"SELECT ifnull(axle_spacing, 'N') || ifnull(axle_before_time, 'N') || ifnull(axle_scales_time, 'N') "
       "FROM measurement WHERE id = 2", "NNN"},
      {"SELECT speed FROM measurement WHERE id = 1", "12.5"},
      {"SELECT measurement1_id || '/' || measurement2_id FROM journal WHERE id = 1", "1/3"},
      {"SELECT measurement1_id || '/' || ifnull(measurement2_id, 'NULL') FROM journal WHERE id = 2", "2/NULL"},
      // Journal columns from the old ones.
      {"SELECT time_stamp FROM journal WHERE id = 1", "2024-05-01 10:00:00"},
      {"SELECT compensation FROM journal WHERE id = 1", "1234.5"},
      {"SELECT comments FROM journal WHERE id = 1", "Первая"},
      {"SELECT automobile_id FROM journal WHERE id = 1", "1"},
      {"SELECT photo1_id || '/' || photo2_id FROM journal WHERE id = 1", "1/2"},
      {"SELECT photo1_id || '/' || ifnull(photo2_id, 'NULL') FROM journal WHERE id = 2", "3/NULL"},
      {"SELECT hex(image) FROM photo WHERE id = 2", "FFD8FF02"},
      // Documents, permits, variables, inputs and results.
      {"SELECT docs FROM journal WHERE id = 1",
       "[{\"IssueDate\":\"2024-05-01\",\"Payment\":1500.5,\"Printed\":true,\"Sn\":\"АБ-1\",\"Type\":1},"
       "{\"Type\":2}]"},
      {"SELECT permit_in FROM journal WHERE id = 1",
       "{\"AxleWeight\":[6.0,10.0,9.5],\"Issuer\":\"Росавтодор\",\"Kind\":1,\"Sn\":\"123\",\"TotalWeight\":40.0,"
       "\"TrailerCurbWeight\":7}"},
      {"SELECT ifnull(permit_out, 'NULL') FROM journal WHERE id = 1", "NULL"},
      {"SELECT permit_out FROM journal WHERE id = 4",
       "{\"AxleWeight\":[1.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,9.0],\"Kind\":2,\"TotalWeight\":30.0,\"TripNumber\":3}"},
      {"SELECT json_extract(calculations, '$.Variables') FROM journal WHERE id = 1",
       "[{\"Name\":\"Коэффициент\",\"Value\":2.5},{\"Name\":\"\",\"Value\":1.0}]"},
      {"SELECT json_extract(calculations, '$.TotalWeight') FROM journal WHERE id = 1", "25.0"},
      {"SELECT json_extract(calculations, '$.AxleWeight') FROM journal WHERE id = 1", "[6.0,10.0,9.0]"},
      {"SELECT json_extract(calculations, '$.Spacing') FROM journal WHERE id = 1", "[3.5,1.3]"},
      {"SELECT json_extract(calculations, '$.RouteParts') FROM journal WHERE id = 1",
       "[{\"Axles\":[{\"Limit\":6.0,\"Norm\":6.0,\"Over\":0.5,\"Tariff\":1.5}],\"Cost\":100.0,"
       "\"TotalWeight\":{\"Limit\":40.0,\"Norm\":40.0}},"
       "{\"Axles\":[{\"Limit\":5.0,\"Norm\":5.0,\"Over\":1.5,\"Tariff\":2.0}],\"Cost\":50.25,"
       "\"TotalWeight\":{\"Limit\":38.0,\"Norm\":38.0}}]"},
      {"SELECT json_extract(calculations, '$.TotalWeight') IS NULL FROM journal WHERE id = 2", "1"},
      // Routes: kept when the calculation covers all its parts in order, else a shared hidden route.
      {"SELECT parts FROM route WHERE id = 1",
       "[{\"Km\":40,\"Roadnorm\":1},{\"Km\":60,\"Roadnorm\":2}]"},
      {"SELECT objects FROM route WHERE id = 1", "[{\"Param1\":3.5,\"Type\":2}]"},
      {"SELECT ifnull(parts, 'N') || ifnull(objects, 'N') FROM route WHERE id = 2", "NN"},
      {"SELECT route_id FROM journal WHERE id = 1", "1"},
      {"SELECT (SELECT route_id FROM journal WHERE id = 2) = (SELECT route_id FROM journal WHERE id = 3)", "1"},
      {"SELECT r.hidden || ' ' || r.name || ' ' || r.km || ' ' || r.parts || ' ' || r.objects FROM journal j, "
       "route r WHERE r.id = j.route_id AND j.id = 2",
       "1 Трасса 100 [{\"Km\":60,\"Roadnorm\":2}] [{\"Param1\":3.5,\"Type\":2}]"},
      {"SELECT r.hidden || ' ' || ifnull(r.name, 'NULL') || ' ' || r.km || ' ' || r.parts || ' ' || "
       "ifnull(r.objects, 'NULL') FROM journal j, route r WHERE r.id = j.route_id AND j.id = 4",
       "1 NULL 0 [{\"Km\":0,\"Roadnorm\":5}] NULL"},
      {"SELECT COUNT(*) FROM route", "4"},
      // Vehicle models.
      {"SELECT axles FROM vehicle_model WHERE id = 1",
       "[{\"MaxLoad\":6000,\"Wheel\":1},{\"AirSuspension\":true,\"MaxLoad\":10000,\"Wheel\":2},{\"Wheel\":2}]"},
      {"SELECT spacing FROM vehicle_model WHERE id = 1", "[3500,1300]"},
      {"SELECT axle_groups FROM vehicle_model WHERE id = 1", "[{\"Load\":5000,\"MaxLoad\":6000}]"},
      {"SELECT json_array_length(axles) || ' ' || spacing FROM vehicle_model WHERE id = 2",
       "6 [1000,0,0,0,5600]"},
      {"SELECT name || ' ' || print_label || ' ' || axle_count FROM vehicle_model WHERE id = 1",
       "КАМАЗ КАМАЗ-65115 3"},
      // Renamed and rebuilt dictionaries.
      {"SELECT reg_number FROM vehicle WHERE id = 1", "А123ВС77"},
      {"SELECT begin_time || '|' || end_time || '|' || time_total || '|' || cnt_axle FROM session WHERE id = 7",
       "2024-05-01 08:00:00|2024-05-01 20:00:00|12:00:00|42"},
      {"SELECT time_stamp || ' ' || event_id || ' ' || session_id FROM slog WHERE id = 1",
       "2024-05-01 10:00:05 16 7"},
      {"SELECT name || ' ' || sn || ' ' || calibr_date || ' ' || calibr_certif FROM scales WHERE id = 1",
       "ЗЕБ-3 SN-1 2023-01-01 С-1"},
      {"SELECT group_concat(code || '=' || name, ',') FROM (SELECT * FROM roadnorm ORDER BY code)",
       "1=Новое,2=Второй"},
      {"SELECT name FROM violation WHERE id = 3", "Превышение общей массы и осевой нагрузки"},
      {"SELECT name || role_id FROM user WHERE id = 1", "Admin0"},
      {"SELECT name FROM user_role WHERE id = 2", "Эксперт"},
      {"SELECT gabarit_width || ' ' || gabarit_length FROM cargo WHERE id = 1", "2500 12000"},
      {"SELECT name FROM driver WHERE id = 1", "Иванов"},
      {"SELECT name FROM actions WHERE id = 2", "Составлен акт, автомобиль отпущен"},
  };
  // Value opens a new connection for each query, so each case runs on its own.
  for (const auto& c : cases) EXPECT_EQ(Value(c.sql), c.expected) << c.sql;

  // These are the mismatches the fixture contains on purpose. Measurement 1's axles are numbered
  // 1, 2, 4. Journal 2's calcdata has codes 0, 1, 3. Model 2 has 8 axles, and journal 4 has 12
  // axles against a permit. Journal 3 has no calcdata at all, which is expected to log nothing,
  // hence the comparison against that one line.
  for (const char* line : {"Measurement (1) convert error. Axle 4 <-> 3.", "journal.id = 2 calcdata code 2 != 3",
                           "journal.id = 2 calcdata axle number 2 != 3", "journal.id = 3 calcdata",
                           "Model (2) convert error. Axle count 8 > 6.", "journal.id = 4 permit axle count 12 > 9",
                           "Measurement (2) convert error. Axle count 0 != 3."})
    EXPECT_EQ(log.Contains(line), std::string(line) != "journal.id = 3 calcdata") << line;
  // The axles of measurement 99 have no measurement row, so no message for it may appear.
  EXPECT_FALSE(log.Contains("Measurement (99)"));
}

// Records whose JSON holds every member the upgrade writes, with texts that need escaping
// (quotes, backslashes, control characters, 1251 letters) and reals that need all their digits.
const char* const JsonFixture3300 = R"SQL(
INSERT INTO route (route_id, route_len, route_name, hidden) VALUES (1, 100, 'Трасса', 0);
INSERT INTO route_part (id, roadnorm, km, season) VALUES (1, 1, 40, 0);
INSERT INTO journal (j_id, j_date, j_time, j_route, j_axis) VALUES (1, '2024-05-01', '10:00:00', 1, 2);
INSERT INTO journal (j_id, j_date, j_time, j_route, j_axis) VALUES (2, '2024-05-02', '10:00:00', 1, 1);
INSERT INTO permit (p_recid, type, ax1, ax2, p_full, kind, trip_num, a_curb_wt, t_curb_wt, p_organ, p_begin, p_end,
  p_no, p_code, issue_date) VALUES (1, 1, 6001, 10000, 40000, 1, 2, 5500, 7500, 'Орган "Север"\путь',
  '2024-01-01', '2024-12-31', 'N-1', 'к' || char(1) || char(9) || char(10) || char(31) || char(127), '2023-12-31');
INSERT INTO permit (p_recid, type, ax1, ax2, p_full, kind, trip_num, a_curb_wt, t_curb_wt, p_organ, p_begin, p_end,
  p_no, p_code, issue_date) VALUES (1, 2, 123456789, 1, 999999, 2, 1, 1000, 1000, '/', 'a', 'b', 'c', 'd', 'e');
INSERT INTO doc (j_id, type, sn, issue_date, payment, printed) VALUES (1, 1, 'АБ "1" \ 2', '2024-05-01', 0.1, 1);
INSERT INTO doc (j_id, type, sn, issue_date, payment, printed) VALUES (1, 2, 'x', 'y', 1e-7, 0);
INSERT INTO doc (j_id, type, sn, issue_date, payment, printed) VALUES (1, 3, 'z', 'w', 123456789012.5, 2);
INSERT INTO doc (j_id, type, sn, issue_date, payment, printed) VALUES (2, 4, 'q', 'r', 2.5e300, 1);
INSERT INTO j_ext_name (code, name) VALUES (1, 'Коэф\ф "k"');
INSERT INTO j_ext_1 (j_id, code, data) VALUES (1, 1, 0.3333333333333333);
INSERT INTO j_ext_1 (j_id, code, data) VALUES (2, 1, -1e-300);
INSERT INTO calcdata (j_id, code, weight, len, error) VALUES (1, 0, 25001, 9000, 0);
INSERT INTO calcdata (j_id, code, weight, len, error) VALUES (1, 1, 6001, 0, 0);
INSERT INTO calcdata (j_id, code, weight, len, error) VALUES (1, 2, 10003, 3501, 0);
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (1, 1, 0, 40001, 7, 0.7, 0.1);
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (1, 1, 1, 6001, 501, 0.3333333333333333, 100.01);
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (1, 1, 2, 9999, 0, 0, 0);
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (1, 3, 0, 38000, 1, 1e-9, 1e22);
)SQL";

// Member names anywhere in a value.
void CollectMembers(const Json::Value& v, std::set<std::string>& names) {
  // Walks the parsed value recursively. An object adds each member name and descends into its
  // value, an array descends into each item, and a scalar adds nothing. The set ends up holding
  // every member name at any depth, without its path.
  if (v.isObject())
    for (const std::string& name : v.getMemberNames()) {
      names.insert(name);
      CollectMembers(v[name], names);
    }
  else if (v.isArray())
    for (const auto& item : v) CollectMembers(item, names);
}

// The journal JSON is built straight into text for speed: each stored text must be exactly
// what JsonCpp's own writer makes of the same value.
TEST_F(DatabaseUpdateTest, JournalJsonIsWhatJsonCppWritesForEveryMember) {
  MakeDatabase(3300, JsonFixture3300);
  TDatabaseUpdateTask task(FFile);
  task.Execute();
  CppSQLite3DB db;
  db.OpenFile(FFile, false);
  std::map<std::string, std::set<std::string>> members;
  int texts = 0;
  // The four journal columns that the upgrade fills with JSON.
  for (const char* column : {"calculations", "docs", "permit_in", "permit_out"}) {
    auto q = db.ExecuteQuery(std::string("SELECT id, ") + column + " FROM journal ORDER BY id");
    for (; !q.AtEnd(); q.MoveNext()) {
      // NULL columns hold no text and are not counted.
      if (q.ColumnIsNull(1)) continue;
      const std::string stored = q.TextColumn(1);
      const Json::Value value = dbsupport::JsonFromText(stored);
      // Compared as whole strings: a reordered member or a shortened real would show here.
      EXPECT_EQ(stored, JsonCppCompact(value)) << column << " of record " << q.IntColumn(0);
      CollectMembers(value, members[column]);
      ++texts;
    }
  }
  // Six texts: calculations for journals 1 and 2, docs for journals 1 and 2, one permit_in and one
  // permit_out, both from journal 1.
  EXPECT_EQ(texts, 6);
  // The fixture fills every permit column for both permit types, so each permit carries all twelve
  // members.
  const std::set<std::string> permit = {"AutomobileCurbWeight", "AxleWeight", "BeginDate", "Code", "EndDate",
                                        "IssueDate", "Issuer", "Kind", "Sn", "TotalWeight", "TrailerCurbWeight",
                                        "TripNumber"};
  EXPECT_EQ(members["permit_in"], permit);
  EXPECT_EQ(members["permit_out"], permit);
  EXPECT_EQ(members["docs"], (std::set<std::string>{"IssueDate", "Payment", "Printed", "Sn", "Type"}));
  EXPECT_EQ(members["calculations"],
            (std::set<std::string>{"AxleWeight", "Axles", "Cost", "Limit", "Name", "Norm", "Over", "RouteParts",
                                   "Spacing", "Tariff", "TotalWeight", "Value", "Variables"}));
}

// Two routes over the same road norm: records of each keep their own route, though their
// calculations name the same norms.
TEST_F(DatabaseUpdateTest, RecordsWithTheSameNormsOnDifferentRoutesKeepTheirRoutes) {
  // Each route has a single part over norm 1, and each record's calculation covers only that norm.
  // Both routes' calculations therefore match, and the record's own route must still win.
  MakeDatabase(3300, R"SQL(
INSERT INTO route (route_id, route_len, route_name, hidden) VALUES (1, 40, 'Север', 0);
INSERT INTO route (route_id, route_len, route_name, hidden) VALUES (2, 70, 'Юг', 0);
INSERT INTO route_part (id, roadnorm, km, season) VALUES (1, 1, 40, 0);
INSERT INTO route_part (id, roadnorm, km, season) VALUES (2, 1, 70, 0);
INSERT INTO journal (j_id, j_date, j_time, j_route, j_axis) VALUES (1, '2024-05-01', '10:00:00', 1, 2);
INSERT INTO journal (j_id, j_date, j_time, j_route, j_axis) VALUES (2, '2024-05-01', '11:00:00', 2, 2);
INSERT INTO journal (j_id, j_date, j_time, j_route, j_axis) VALUES (3, '2024-05-01', '12:00:00', 1, 2);
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (1, 1, 0, 40000, 0, 0, 0);
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (2, 1, 0, 40000, 0, 0, 0);
INSERT INTO calc (j_id, roadnorm, code, norm, over, tariff, cost) VALUES (3, 1, 0, 40000, 0, 0, 0);
)SQL");
  TDatabaseUpdateTask task(FFile);
  task.Execute();
  // Journals 1 and 3 stay on route 1 and journal 2 on route 2.
  EXPECT_EQ(Value("SELECT group_concat(route_id, ',') FROM (SELECT route_id FROM journal ORDER BY id)"), "1,2,1");
  // No shared hidden route is added when every record keeps its own route.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM route"), "2");
}

// Each measurement's arrays start afresh: zeros after a measurement with values are still
// "all zero" and stored as NULL.
TEST_F(DatabaseUpdateTest, AnAllZeroArrayAfterOneWithValuesIsStoredAsNull) {
  // Measurement 1 has non-zero errors and spacings. Measurement 2 has only zeros there, and both
  // its axles have the same time, so its offsets are [0,0].
  MakeDatabase(3300, R"SQL(
INSERT INTO journal (j_id, j_date, j_time, j_axis) VALUES (1, '2024-05-01', '10:00:00', 2);
INSERT INTO measurement (id, journal_id, time_stamp, type, total_weight, total_error, speed)
  VALUES (1, 1, '2024-05-01 10:00:00', 1, 20000, 200, 10);
INSERT INTO measurement (id, journal_id, time_stamp, type, total_weight, total_error, speed)
  VALUES (2, 1, '2024-05-01 10:05:00', 0, 20000, 200, 0);
INSERT INTO axes (measurement_id, n, date_stamp, time_stamp, weight, spacing, before_tm, scales_tm, error)
  VALUES (1, 1, '2024-05-01', '10:00:00', 9000, 0, 0, 300, 90);
INSERT INTO axes (measurement_id, n, date_stamp, time_stamp, weight, spacing, before_tm, scales_tm, error)
  VALUES (1, 2, '2024-05-01', '10:00:02', 11000, 3000, 800, 300, 110);
INSERT INTO axes (measurement_id, n, date_stamp, time_stamp, weight, spacing, before_tm, scales_tm, error)
  VALUES (2, 1, '2024-05-01', '10:05:00', 9000, 0, 0, 0, 0);
INSERT INTO axes (measurement_id, n, date_stamp, time_stamp, weight, spacing, before_tm, scales_tm, error)
  VALUES (2, 2, '2024-05-01', '10:05:00', 11000, 0, 0, 0, 0);
)SQL");
  TDatabaseUpdateTask task(FFile);
  task.Execute();
  // Measurement 1 keeps its arrays, zeros included, because at least one value in each is
  // non-zero.
  EXPECT_EQ(Value("SELECT axle_error || ' ' || axle_spacing FROM measurement WHERE id = 1"), "[90,110] [0,3000]");
  // Every all-zero array of measurement 2 is NULL, even though measurement 1 was converted just
  // before it.
  EXPECT_EQ(Value("SELECT ifnull(axle_error, 'N') || ifnull(axle_spacing, 'N') || ifnull(axle_time, 'N') || "
                  "ifnull(axle_scales_time, 'N') FROM measurement WHERE id = 2"),
            "NNNN");
  // The weights are not all zero, so they stay as an array.
  EXPECT_EQ(Value("SELECT axle_weight FROM measurement WHERE id = 2"), "[9000,11000]");
}

// Adds a second photo of camera code 1 to journal 1. The record must still convert fully, with
// photo2 on camera 2 and no photo dropped.
TEST_F(DatabaseUpdateTest, RecordWithTwoPhotosOfOneCameraKeepsItsData) {
  MakeDatabase(3300);
  {
    CppSQLite3DB db;
    db.OpenFile(FFile);
    db.Execute("INSERT INTO photo (j_id, time_stamp, code, image) VALUES (1, '2024-05-01 10:00:02', 1, X'FFD8FF04')");
  }
  TDatabaseUpdateTask task(FFile);
  task.Execute();
  // Either camera-1 photo may be taken as photo1, so the test accepts both ids 1 and 4.
  EXPECT_EQ(Value("SELECT photo1_id IN (1, 4) AND photo2_id = 2 FROM journal WHERE id = 1"), "1");
  EXPECT_EQ(Value("SELECT json_array_length(docs) FROM journal WHERE id = 1"), "2");
  EXPECT_EQ(Value("SELECT json_extract(permit_in, '$.Issuer') FROM journal WHERE id = 1"), "Росавтодор");
  EXPECT_EQ(Value("SELECT json_array_length(calculations, '$.RouteParts') FROM journal WHERE id = 1"), "2");
  // The three fixture photos plus the added one.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM photo"), "4");
}

// Only a permit's axle list is limited to nine. Journal 5 has ten axles and no permit, so it keeps
// axle_count 10, logs no clamp and gets no permit JSON.
TEST_F(DatabaseUpdateTest, OnlyAPermitIsClampedToNineAxles) {
  MakeDatabase(3300);
  {
    CppSQLite3DB db;
    db.OpenFile(FFile);
    db.Execute("INSERT INTO journal (j_id, j_date, j_time, j_axis) VALUES (5, '2024-05-05', '14:00:00', 10)");
  }
  TLogCapture log;
  TDatabaseUpdateTask task(FFile);
  task.Execute();
  EXPECT_TRUE(log.Contains("journal.id = 4 permit axle count 12 > 9"));
  EXPECT_FALSE(log.Contains("journal.id = 5 permit"));  // a record with no permit clamps nothing
  EXPECT_EQ(Value("SELECT axle_count || ' ' || ifnull(permit_in, 'NULL') || ' ' || ifnull(permit_out, 'NULL') "
                  "FROM journal WHERE id = 5"),
            "10 NULL NULL");
}

// A 3302 file already has the 3301 and 3302 columns, and the UPDATE below relies on the name
// column of route_part existing there.
TEST_F(DatabaseUpdateTest, From3302RunsOnlyThe3303Part) {
  MakeDatabase(3302);
  {
    CppSQLite3DB db;
    db.OpenFile(FFile);
    db.Execute("UPDATE route_part SET name = 'Участок' WHERE roadnorm = 1");
  }
  TDatabaseUpdateTask task(FFile);
  task.Execute();  // 3301 again would fail: the phone column already exists
  // The part name set before the upgrade appears only in the part over norm 1.
  EXPECT_EQ(Value("SELECT parts FROM route WHERE id = 1"),
            "[{\"Km\":40,\"Name\":\"Участок\",\"Roadnorm\":1},{\"Km\":60,\"Roadnorm\":2}]");
  EXPECT_EQ(Value("SELECT MAX(n) FROM version"), "3303");
}

// Each starting version must end at 3303 with the same driver columns and violation names.
TEST_F(DatabaseUpdateTest, EachOldVersionRunsOnlyTheStepsItLacks) {
  // Running a step twice fails (the 3301 and 3302 columns would be added again).
  for (const int version : {3300, 3301, 3302}) {
    // The file is removed first, so MakeDatabase starts each version on an empty file rather than
    // on the previous round's result.
    std::filesystem::remove(OsFile());
    MakeDatabase(version);
    TDatabaseUpdateTask task(FFile);
    task.Execute();
    EXPECT_EQ(Value("SELECT MAX(n) FROM version"), "3303") << version;
    EXPECT_EQ(Value("SELECT group_concat(name, ',') FROM pragma_table_info('driver')"),
              "id,birthday,address,name,license,passport,hidden,phone,job")
        << version;
    EXPECT_EQ(Value("SELECT name FROM violation WHERE id = 3"), "Превышение общей массы и осевой нагрузки") << version;
  }
}

// The old scales table accepts a second row with id 1, but the rebuilt table refuses it. The
// upgrade throws, and the file's bytes and version are left as they were.
TEST_F(DatabaseUpdateTest, FailureMidwayLeavesTheFileUnchanged) {
  MakeDatabase(3300);
  {
    CppSQLite3DB db;
    db.OpenFile(FFile);
    // This connection closes at the end of the block, before the bytes are read.
    db.Execute("INSERT INTO scales (id, sn) VALUES (1, 'второй с тем же id')");  // the rebuilt table refuses it
  }
  const std::string before = ReadFileBytes(OsFile());
  TDatabaseUpdateTask task(FFile);
  EXPECT_THROW(task.Execute(), CppSQLite3Exception);
  EXPECT_EQ(ReadFileBytes(OsFile()), before);
  EXPECT_EQ(Value("SELECT MAX(n) FROM version"), "3300");
}

// The progress handler records each stage text once, collapsing repeats in a row. It calls Cancel
// when the journal stage begins.
TEST_F(DatabaseUpdateTest, CancelDuringJournalConversionRollsBack) {
  MakeDatabase(3300);
  const std::string before = ReadFileBytes(OsFile());
  TDatabaseUpdateTask task(FFile);
  std::vector<std::string> stages;
  task.OnProgress = [&](TTaskState state) {
    if (stages.empty() || stages.back() != state.StageText) stages.push_back(state.StageText);
    // Cancel is asked for on every progress report of that stage, not only the first.
    if (state.StageText == "Преобразование журнала") task.Cancel();
  };
  task.Execute();
  // Even though stages after the journal stage are still reported, the file's bytes and version
  // are unchanged.
  EXPECT_EQ(ReadFileBytes(OsFile()), before);
  EXPECT_EQ(Value("SELECT MAX(n) FROM version"), "3300");
  // The expected stages run to the last one, so after the cancel the run still reports its
  // remaining stages, and nothing is written.
  const std::vector<std::string> expected = {
      "Обновление до версии 3303 этап 1", "Подготовка преобразования измерений", "Преобразование измерений",
      "Преобразование измерений в журнале", "Подготовка преобразования маршрутов", "Преобразование маршрутов",
      "Подготовка преобразования журнала", "Преобразование журнала", "Подготовка преобразования моделей ТС",
      "Преобразование моделей ТС", "Обновление до версии 3303 этап 2"};
  EXPECT_EQ(stages, expected);
}

// UpdateDatabaseSchema runs the task on its own thread and needs the Qt application object that
// EnsureQtApp provides.
TEST_F(DatabaseUpdateTest, UpdateDatabaseSchemaThroughTheTaskThread) {
  EnsureQtApp();
  MakeDatabase(3300);
  UpdateDatabaseSchema(FFile);
  EXPECT_EQ(Value("SELECT MAX(n) FROM version"), "3303");
  // After the upgrade, the version check no longer asks for one.
  EXPECT_FALSE(CheckDatabaseVersion(FFile));
}

// Both a cancel and a failed statement come out of UpdateDatabaseSchema as the same
// TDatabaseVersionError, and the file stays at its old version.
TEST_F(DatabaseUpdateTest, CancelledOrFailedUpgradeIsAFailure) {
  EnsureQtApp();
  MakeDatabase(3301);
  const std::string before = ReadFileBytes(OsFile());
  TLogCapture log;
  try {
    // The callback receives the task before it runs, and cancels it at once.
    UpdateDatabaseSchema(FFile, [](TDatabaseUpdateTask& task) { task.Cancel(); });
    FAIL();
  } catch (const TDatabaseVersionError& e) {
    EXPECT_STREQ(e.what(), "Сбой обновления структуры базы данных");
  }
  // A cancelled upgrade writes nothing.
  EXPECT_EQ(ReadFileBytes(OsFile()), before);
  {
    CppSQLite3DB db;
    db.OpenFile(FFile);
    // Duplicate scales ids make the rebuild fail, as in FailureMidwayLeavesTheFileUnchanged.
    db.Execute("INSERT INTO scales (id) VALUES (1), (1)");
  }
  EXPECT_THROW(UpdateDatabaseSchema(FFile), TDatabaseVersionError);
  // The failure is logged with the task's name and the stage it stopped in.
  EXPECT_TRUE(log.Contains("Task 'Обновление структуры базы данных' Stage 'Обновление до версии 3303 этап 1' (1/0)"));
  EXPECT_EQ(Value("SELECT MAX(n) FROM version"), "3301");
}

TEST_F(DatabaseUpdateTest, CancelArrivingAfterTheCommitIsNoFailure) {
  EnsureQtApp();
  MakeDatabase(3300);
  // Set by the callback once the task exists, so the log sink can reach it.
  TDatabaseUpdateTask* running = nullptr;
  // The worker logs its timing line after the task has returned: an operator's cancel that
  // lands there is too late to stop anything, and the upgraded file is in use.
  dbsupport::SetLogSink([&](dbsupport::TLogLevel level, const std::string& line) {
    // The Trace-level timing line that begins with "Task '" arrives after the task has finished,
    // and a cancel there must not turn a committed upgrade into a failure. rfind with position 0
    // is a prefix test.
    if (level == dbsupport::TLogLevel::Trace && running && line.rfind("Task '", 0) == 0) running->Cancel();
  });
  bool failed = false;
  try {
    UpdateDatabaseSchema(FFile, [&](TDatabaseUpdateTask& task) { running = &task; });
  } catch (const TDatabaseVersionError&) {
    failed = true;
  }
  // The sink is removed before the checks, so later logging does not call into this test's locals.
  dbsupport::SetLogSink(nullptr);
  EXPECT_FALSE(failed);
  // The upgrade stands: the file reports 3303.
  EXPECT_EQ(Value("SELECT MAX(n) FROM version"), "3303");
}

}  // namespace
