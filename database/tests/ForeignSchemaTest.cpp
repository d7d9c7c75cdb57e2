// Database files from outside on real copies of the shipped database: planted triggers and
// views are refused before any of them can run, the connection's own guards (defensive mode,
// an untrusted schema, the statement time limit) hold, and an endless statement is stopped.
#include "database/ForeignSchema.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>
#include <filesystem>

#include "database/DatabaseUpdate.h"
#include "database/StoredProcedures.h"
#include "database/tests/TestSupport.h"

namespace {

// A trigger that leaves a mark, one that never ends, and a view over the password digests.
const char* const PlantedSql =
    "CREATE TABLE planted_log (what TEXT);"
    "CREATE TRIGGER planted AFTER UPDATE ON version BEGIN INSERT INTO planted_log VALUES ('version'); END;"
    "CREATE TRIGGER endless AFTER INSERT ON script BEGIN SELECT count(*) FROM (WITH RECURSIVE c(n) AS "
    "(SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT n FROM c); END;"
    "CREATE VIEW digests AS SELECT name, hash FROM user;";
const char* const EndlessSelect =
    "SELECT count(*) FROM (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT n FROM c)";
constexpr int ShortLimitMs = 200;

class ForeignSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadStoredProcedures();
    FFile = FFolder.File("database.db3");
    std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", FFile);
  }
  void TearDown() override { FreeStoredProcedures(); }
  void Plant(const std::string& sql) {
    CppSQLite3DB db;
    db.OpenFile(FFile, false);
    db.Execute(sql);
  }

  TTempFolder FFolder;
  std::string FFile;
};

TEST_F(ForeignSchemaTest, TheShippedDatabaseHoldsNothingForeign) {
  CppSQLite3DB db;
  OpenOutsideDatabase(db, FFile);
  EXPECT_TRUE(ForeignSchemaObjects(db).empty());
  EXPECT_FALSE(CheckDatabaseVersion(FFile));
}

TEST_F(ForeignSchemaTest, PlantedTriggersAndViewsRefuseTheFileBeforeAnyRuns) {
  // An old version, so that the check would be followed by an upgrade writing the version row.
  Plant(std::string(PlantedSql) + "UPDATE version SET n = 3302; DELETE FROM planted_log;");
  const std::string before = ReadFileBytes(FFile);
  try {
    UpdateDatabaseSchema(FFile);
    FAIL() << "the planted file was accepted";
  } catch (const TForeignSchemaError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("не может быть открыт:\n" + FFile + "\n"), std::string::npos) << text;
    for (const char* name : {"триггер \"planted\"", "триггер \"endless\"", "представление \"digests\""})
      EXPECT_NE(text.find(name), std::string::npos) << name << " in " << text;
  }
  EXPECT_EQ(ReadFileBytes(FFile), before) << "nothing ran on the file";
}

TEST_F(ForeignSchemaTest, AnImportCopyLosesItsForeignObjectsAndKeepsItsData) {
  Plant(PlantedSql);
  CppSQLite3DB db;
  db.OpenFile(FFile, false);
  EXPECT_EQ(DropForeignSchemaObjects(db), 3);
  EXPECT_TRUE(ForeignSchemaObjects(db).empty());
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"), 0);
  db.Execute("UPDATE version SET n = n; INSERT INTO script (name) VALUES ('x')");
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM planted_log"), 0);
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM user"), 1);
}

// Every way a statement reaches SQLite is under the limit: a script, a query, a prepared
// statement and a later row of a query.
TEST_F(ForeignSchemaTest, AnEndlessStatementIsStoppedWithItsReasonAndTheConnectionGoesOn) {
  Plant(PlantedSql);
  CppSQLite3DB db;
  db.OpenFile(FFile, false);
  db.SetStatementTimeLimit(ShortLimitMs);
  const int scripts = db.ExecuteScalar("SELECT count(*) FROM script");
  const struct {
    const char* Name;
    std::function<void()> Run;
  } cases[] = {
      {"script", [&] { db.Execute("INSERT INTO script (name) VALUES ('planted')"); }},
      {"query", [&] { db.ExecuteQuery(EndlessSelect); }},
      {"statement", [&] { db.PrepareStatement(EndlessSelect).ExecuteQuery(); }},
      {"next row", [&] {
         CppSQLite3Query q = db.ExecuteQuery("SELECT 1 UNION ALL SELECT * FROM (" + std::string(EndlessSelect) + ")");
         q.MoveNext();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto start = std::chrono::steady_clock::now();
    try {
      c.Run();
      ADD_FAILURE() << "the endless statement ended";
    } catch (const CppSQLite3Exception& e) {
      EXPECT_EQ(e.Code(), 9);
      EXPECT_NE(std::string(e.what()).find("Запрос к базе данных выполнялся дольше 1 с и был остановлен"),
                std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM script"), scripts) << "the stopped insert left nothing";
  }
  // The next error of another kind keeps SQLite's own text.
  for (const auto& run : std::vector<std::function<void()>>{
           [&] { db.Execute("INSERT INTO user (id, name) VALUES (1, 'twice')"); },
           [&] { db.PrepareStatement("INSERT INTO user (id, name) VALUES (1, 'twice')").Execute(); }}) {
    try {
      run();
      ADD_FAILURE() << "the second row of id 1 was taken";
    } catch (const CppSQLite3Exception& e) {
      EXPECT_NE(std::string(e.what()).find("UNIQUE constraint failed: user.id"), std::string::npos) << e.what();
    }
  }
  db.SetStatementTimeLimit(0);
  EXPECT_EQ(db.ExecuteScalar("SELECT 42"), 42);
}

TEST_F(ForeignSchemaTest, TheSchemaOfAFileIsNeitherWritableNorTrusted) {
  CppSQLite3DB db;
  db.OpenFile(FFile, false);
  db.Execute("PRAGMA writable_schema = ON");
  EXPECT_THROW(db.Execute("UPDATE sqlite_master SET sql = 'x' WHERE name = 'user'"), CppSQLite3Exception);
  // A view of the file may not call the program's own functions (they are not marked harmless).
  db.Execute("CREATE VIEW plates AS SELECT RegNumberLike('A123BC', '123') AS hit");
  EXPECT_EQ(db.ExecuteScalar("SELECT RegNumberLike('A123BC', '123')"), 1);
  try {
    db.ExecuteScalar("SELECT hit FROM plates");
    ADD_FAILURE() << "the view called the function";
  } catch (const CppSQLite3Exception& e) {
    EXPECT_NE(std::string(e.what()).find("unsafe use of RegNumberLike"), std::string::npos) << e.what();
  }
}

TEST_F(ForeignSchemaTest, TheLimitGrowsWithTheFile) {
  EXPECT_EQ(OutsideStatementLimitMs(FFolder.File("missing.db3")), 60000);
  std::filesystem::resize_file(FFile, std::uintmax_t(80) << 20);
  EXPECT_EQ(OutsideStatementLimitMs(FFile), 70000);
}

}  // namespace
