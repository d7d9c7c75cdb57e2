// The SQLite layer against real database files in a temporary folder.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "database/CppSQLite3DB.h"
#include "database/tests/TestSupport.h"
#include "platform/Text1251.h"

namespace {

class SqliteLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDb.OpenFile(FFolder.File("test.db3"));
    FDb.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, f REAL, s TEXT, d TEXT, j JSON, b BLOB)");
  }
  // Type and text of column "col" of row 1, read back through the raw C API.
  std::pair<int, std::string> Raw(const char* col) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(FDb.Handle(), (std::string("SELECT ") + col + " FROM t WHERE id = 1").c_str(), -1, &stmt,
                       nullptr);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int type = sqlite3_column_type(stmt, 0);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    std::string value = text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, 0))) : "";
    sqlite3_finalize(stmt);
    return {type, value};
  }

  TTempFolder FFolder;
  CppSQLite3DB FDb;
};

TEST_F(SqliteLayerTest, TextsAreStoredByteExact) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  auto stmt = FDb.PrepareStatement("INSERT INTO t (id, s) VALUES (1, :s)");
  stmt.Bind(":s", all);
  EXPECT_EQ(stmt.Execute(), 1);
  EXPECT_EQ(Raw("s").second, all);
  auto q = FDb.ExecuteQuery("SELECT s FROM t");
  EXPECT_EQ(q.TextColumn("S"), all);
  EXPECT_EQ(FDb.ExecuteScalar("SELECT length(CAST(s AS BLOB)) FROM t"), 255);
}

TEST_F(SqliteLayerTest, TypedBindsAndGettersRoundTrip) {
  auto stmt = FDb.PrepareStatement("INSERT INTO t (id, i, f, s, b) VALUES (1, :i, :f, :s, :b)");
  stmt.Bind("i", 42);
  stmt.Bind("f", 2.5);
  stmt.Bind("s", "Привет");
  const unsigned char blob[] = {0, 1, 0xFF, 0, 7};
  stmt.Bind(":b", blob, 5);
  stmt.Execute();
  auto q = FDb.ExecuteQuery("SELECT * FROM t");
  ASSERT_FALSE(q.AtEnd());
  EXPECT_EQ(q.IntColumn("ID"), 1);
  EXPECT_EQ(q.IntColumn("i"), 42);
  EXPECT_DOUBLE_EQ(q.FloatColumn("f"), 2.5);
  EXPECT_EQ(q.TextColumn("s"), "\xCF\xF0\xE8\xE2\xE5\xF2");
  int length = 0;
  const unsigned char* data = q.BlobColumn("b", length);
  ASSERT_EQ(length, 5);
  EXPECT_EQ(std::memcmp(data, blob, 5), 0);
  EXPECT_EQ(q.IntColumn("d", -7), -7);  // NULL gives the caller's value
  EXPECT_EQ(q.TextColumn("d", "none"), "none");
  int i = 0;
  double f = 0;
  std::string s;
  q.ReadColumn("i", i);
  q.ReadColumn("f", f);
  q.ReadColumn("s", s);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(f, 2.5);
  EXPECT_EQ(s, "Привет");
  q.MoveNext();
  EXPECT_TRUE(q.AtEnd());
}

TEST_F(SqliteLayerTest, BoolAndNullBinds) {
  auto stmt = FDb.PrepareStatement("INSERT INTO t (id, i, s) VALUES (?, ?, ?)");
  stmt.Bind(1, 1);
  stmt.Bind(2, true);
  stmt.Bind(3, static_cast<const char*>(nullptr));
  stmt.Execute();
  EXPECT_EQ(Raw("i"), std::make_pair(SQLITE_INTEGER, std::string("1")));
  EXPECT_EQ(Raw("s").first, SQLITE_NULL);
  stmt.Bind(1, 2);
  stmt.Bind(2, false);
  stmt.Bind(3, std::string());  // an empty text is a text, not NULL
  stmt.Execute();
  auto q = FDb.ExecuteQuery("SELECT i, s, typeof(s) AS ts FROM t WHERE id = 2");
  EXPECT_EQ(q.IntColumn("i"), 0);
  EXPECT_EQ(q.TextColumn("ts"), "text");
}

TEST_F(SqliteLayerTest, DateTimeBinds) {
  struct Case {
    double value;
    const char* format;
    int type;
    const char* text;
  } cases[] = {
      {0.0, "YYYY-MM-DD", SQLITE_NULL, ""},
      {0.75, "YYYY-MM-DD", SQLITE_NULL, ""},
      {-0.5, "YYYY-MM-DD", SQLITE_NULL, ""},
      {1.0, "YYYY-MM-DD", SQLITE_TEXT, "1899-12-31"},
      {45351.0, "YYYY-MM-DD", SQLITE_TEXT, "2024-02-29"},
      {45351.5 + 1.0 / 86400, "YYYY-MM-DD HH:NN:SS", SQLITE_TEXT, "2024-02-29 12:00:01"},
  };
  for (const auto& c : cases) {
    FDb.Execute("DELETE FROM t");
    auto stmt = FDb.PrepareStatement("INSERT INTO t (id, d) VALUES (1, :d)");
    stmt.BindDateTime("d", c.value, c.format);
    stmt.Execute();
    EXPECT_EQ(Raw("d"), std::make_pair(c.type, std::string(c.text))) << c.value;
  }
  auto q = FDb.ExecuteQuery("SELECT d FROM t");
  EXPECT_NEAR(q.DateTimeColumn("d", "YYYY-MM-DD HH:NN:SS"), 45351.5 + 1.0 / 86400, 1e-9);
}

TEST_F(SqliteLayerTest, JsonBindsAndReads) {
  Json::Value array(Json::arrayValue);
  array.append(1);
  array.append(2);
  Json::Value object(Json::objectValue);
  object["Name"] = "Трасса М-4";
  object["Km"] = 12;
  struct Case {
    Json::Value value;
    int type;
    std::string text;
  } cases[] = {
      {Json::Value(), SQLITE_NULL, ""},
      {Json::Value(Json::arrayValue), SQLITE_NULL, ""},
      {Json::Value(Json::objectValue), SQLITE_NULL, ""},
      {array, SQLITE_TEXT, "[1,2]"},
      {object, SQLITE_TEXT, "{\"Km\":12,\"Name\":\"Трасса М-4\"}"},
  };
  for (const auto& c : cases) {
    FDb.Execute("DELETE FROM t");
    auto stmt = FDb.PrepareStatement("INSERT INTO t (id, j) VALUES (1, :j)");
    stmt.BindJson("j", c.value);
    stmt.Execute();
    EXPECT_EQ(Raw("j"), std::make_pair(c.type, c.text));
  }
  auto q = FDb.ExecuteQuery("SELECT j, id FROM t");
  EXPECT_EQ(q.JsonColumn("j")["Name"].asString(), "Трасса М-4");
  EXPECT_TRUE(q.JsonColumn("id").isNull());  // not a text column
  auto q2 = FDb.ExecuteQuery("SELECT '[1,2]' AS a, '[1,' AS broken");
  EXPECT_EQ(q2.JsonColumn("a").size(), 2u);
  EXPECT_FALSE(q2.JsonColumn("broken").isObject());
  // Nesting deeper than the reader goes is read as far as it goes, not thrown.
  auto deep = FDb.PrepareStatement("SELECT :j AS j");
  deep.Bind("j", std::string(5000, '['));
  auto q3 = deep.ExecuteQuery();
  Json::Value value;
  EXPECT_NO_THROW(value = q3.JsonColumn("j"));
  EXPECT_TRUE(value.isArray());
}

TEST_F(SqliteLayerTest, ColumnHasValue) {
  auto q = FDb.ExecuteQuery("SELECT NULL AS n, '' AS e, '0' AS t0, 0 AS i0");
  EXPECT_FALSE(q.ColumnHasValue("n"));
  EXPECT_FALSE(q.ColumnHasValue("e"));
  EXPECT_TRUE(q.ColumnHasValue("t0"));
  EXPECT_TRUE(q.ColumnHasValue("i0"));
  EXPECT_TRUE(q.ColumnIsNull("N"));
}

TEST_F(SqliteLayerTest, NamedParametersWithAndWithoutColon) {
  auto stmt = FDb.PrepareStatement("INSERT INTO t (id, i) VALUES (:id, :i)");
  stmt.Bind("id", 5);
  stmt.Bind(":i", 6);
  stmt.Execute();
  EXPECT_EQ(FDb.ExecuteScalar("SELECT i FROM t WHERE id = 5"), 6);
  try {
    stmt.Bind("x", 1);
    FAIL() << "no error";
  } catch (const CppSQLite3Exception& e) {
    EXPECT_EQ(e.Code(), CPPSQLITE_ERROR);
    EXPECT_NE(std::string(e.what()).find("Error binding param: 'x' not found"), std::string::npos);
  }
}

TEST_F(SqliteLayerTest, ErrorsCarryTheSqliteMessage) {
  FDb.Execute("INSERT INTO t (id) VALUES (1)");
  auto stmt = FDb.PrepareStatement("INSERT INTO t (id) VALUES (1)");
  try {
    stmt.Execute();
    FAIL() << "no error";
  } catch (const CppSQLite3Exception& e) {
    EXPECT_EQ(e.Code(), 19);
    EXPECT_EQ(std::string(e.what()),
              "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: t.id\r\nINSERT INTO t (id) VALUES (1)");
  }
  struct Case {
    std::function<void()> run;
    std::string text;
  } cases[] = {
      {[&] { FDb.Execute("SELEC 1"); }, "SQLITE_ERROR[1]: near \"SELEC\": syntax error\r\nSELEC 1"},
      {[&] { FDb.PrepareStatement("SELECT nope FROM t"); },
       "SQLITE_ERROR[1]: no such column: nope\r\nSELECT nope FROM t"},
      {[&] { FDb.ExecuteScalar("SELECT id FROM t WHERE id = 99"); },
       "CPPSQLITE_ERROR[1000]: Invalid scalar query\r\nSELECT id FROM t WHERE id = 99"},
      {[&] { FDb.ExecuteQuery("SELECT id FROM t").IntColumn(3); },
       "CPPSQLITE_ERROR[1000]: Invalid field index (3) requested (cols = 1)\r\nSELECT id FROM t"},
      {[&] { FDb.ExecuteQuery("SELECT id FROM t").IntColumn("zz"); },
       "CPPSQLITE_ERROR[1000]: Invalid field name requested 'zz'\r\nSELECT id FROM t"},
      {[&] { FDb.PrepareStatement("-- nothing").Execute(); },
       "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer\r\n-- nothing"},
      {[&] { FDb.PrepareStatement("").ExecuteQuery(); }, "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer\r\n"},
      {[&] { FDb.ExecuteQuery("-- nothing"); }, "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer\r\n-- nothing"},
      {[&] { FDb.ExecuteScalar(" "); }, "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer\r\n "},
      {[&] { CppSQLite3DB closed; closed.Execute("SELECT 1"); }, "CPPSQLITE_ERROR[1000]: Database not open\r\n"},
      {[&] { CppSQLite3Statement none; none.Execute(); }, "CPPSQLITE_ERROR[1000]: Database not open\r\n"},
      {[&] { FDb.ExecuteQuery("SELECT id FROM t").ColumnText(1); },
       "CPPSQLITE_ERROR[1000]: Invalid field index requested\r\nSELECT id FROM t"},
      {[&] {
         int length = 0;
         FDb.ExecuteQuery("SELECT id FROM t").BlobColumn(-1, length);
       },
       "CPPSQLITE_ERROR[1000]: Invalid field index requested\r\nSELECT id FROM t"},
      {[&] { FDb.ExecuteQuery("SELECT id FROM t").ColumnName(1); },
       "CPPSQLITE_ERROR[1000]: Invalid field index (1) requested (cols = 1)\r\nSELECT id FROM t"},
      {[&] { FDb.PrepareStatement("SELECT ?").Bind(2, 1); },
       "SQLITE_RANGE[25]: Error binding int param (2)\r\nSELECT ?"},
      {[&] { FDb.PrepareStatement("SELECT ?").Bind(3, std::string("x")); },
       "SQLITE_RANGE[25]: Error binding AnsiString param (3)\r\nSELECT ?"},
      {[&] { FDb.PrepareStatement("SELECT ?").BindDateTime(2, 45351.0, "YYYY-MM-DD"); },
       "SQLITE_RANGE[25]: Error binding datetime param (2)\r\nSELECT ?"},
      {[&] { FDb.PrepareStatement("SELECT ?").BindJson(2, Json::Value(1)); },
       "SQLITE_RANGE[25]: Error binding JSON param (2)\r\nSELECT ?"},
      {[&] { FDb.PrepareStatement("SELECT ?").BindNull(0); },
       "SQLITE_RANGE[25]: Error binding NULL param (0)\r\nSELECT ?"},
  };
  for (const auto& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const CppSQLite3Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
  EXPECT_STREQ(CppSQLite3Exception::CodeName(26), "SQLITE_NOTADB");
  EXPECT_STREQ(CppSQLite3Exception::CodeName(27), "UNKNOWN_ERROR");
}

TEST_F(SqliteLayerTest, ExecuteRunsScriptsAndScalarsReadLikeAtol) {
  FDb.Execute("INSERT INTO t (id, i) VALUES (1, 1), (2, 2), (3, 3)");
  EXPECT_EQ(FDb.Execute("UPDATE t SET i = 10; UPDATE t SET i = 20 WHERE id = 1"), 1);
  EXPECT_EQ(FDb.ExecuteScalar("SELECT '3.7'"), 3);
  EXPECT_EQ(FDb.ExecuteScalar("SELECT '  12abc'"), 12);
  EXPECT_EQ(FDb.ExecuteScalar("SELECT MAX(n) FROM (SELECT 1 AS n WHERE 0)"), 0);  // NULL gives 0
  FDb.Execute("INSERT INTO t (i) VALUES (5)");
  EXPECT_EQ(FDb.InsertedRowId(), 4);
}

TEST_F(SqliteLayerTest, TableAndColumnChecks) {
  FDb.Execute("CREATE TABLE journal (id INTEGER, Time_Stamp TEXT)");
  EXPECT_TRUE(FDb.HasTable("JOURNAL"));
  EXPECT_FALSE(FDb.HasTable("journal' OR '1'='1"));
  EXPECT_FALSE(FDb.HasTable(std::string(200, 'x')));
  EXPECT_TRUE(FDb.HasColumn("journal", "TIME_STAMP"));
  EXPECT_FALSE(FDb.HasColumn("journal", "time"));
  EXPECT_FALSE(FDb.HasColumn("nope", "id"));
}

TEST_F(SqliteLayerTest, RegNumberLike) {
  struct Case {
    const char* sql;
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"SELECT RegNumberLike(?, ?)", "А123ВС77", "123вс", 1},
      {"SELECT RegNumberLike(?, ?)", "А123ВС77", "a 123", 1},  // Latin a, blank ignored
      {"SELECT RegNumberLike(?, ?)", "А123ВС77", "124", 0},
      {"SELECT RegNumberLike(?, ?)", "А123ВС77", "", 0},
      {"SELECT RegNumberLike(?, ?)", "А123ВС77", "  ", 0},
      {"SELECT RegNumberLike(?, ?)", nullptr, "1", 0},
      {"SELECT RegNumberLike(?) + 0 * length(?)", "А123ВС77", "1", 0},
      {"SELECT RegNumberLike(?, ?, 1) + 0", "А123ВС77", "1", 0},
      {"SELECT RegNumberLike(?, ?)", "А1", "а 1", 1},        // a needle longer than the plate until normalised
      {"SELECT RegNumberLike(?, ?)", "А1", "а12", 0},        // a plate shorter than the needle
      {"SELECT RegNumberLike(?, ?)", "А123ВС77", "а123вс77", 1},  // the whole plate
      // Plates longer than any real one are still searched to their end.
      {"SELECT RegNumberLike(?, ?)",
       "прицеп без номера, записан оператором вручную по документам водителя: А 123 ВС 77", "а123вс77", 1},
      {"SELECT RegNumberLike(?, ?)",
       "прицеп без номера, записан оператором вручную по документам водителя: А 123 ВС 77", "а123вс78", 0},
  };
  for (const auto& c : cases) {
    int result = -1;
    try {
      auto stmt = FDb.PrepareStatement(c.sql);
      stmt.Bind(1, c.a);
      stmt.Bind(2, c.b);
      auto q = stmt.ExecuteQuery();
      result = q.IntColumn(0);
    } catch (const CppSQLite3Exception&) {
      result = 0;  // SQLite refuses a call with another argument count: no match either way
    }
    EXPECT_EQ(result, c.expected) << c.sql << " " << (c.b ? c.b : "");
  }
  // Over many rows with a constant search text.
  FDb.Execute("CREATE TABLE v (reg_number TEXT)");
  FDb.Execute("INSERT INTO v VALUES ('А123ВС77'), ('а 555 мм 99'), ('X123BC77'), (NULL)");
  auto stmt = FDb.PrepareStatement("SELECT COUNT(*) FROM v WHERE RegNumberLike(reg_number, :reg_number)");
  stmt.Bind("reg_number", "123 вс");
  EXPECT_EQ(stmt.ExecuteQuery().IntColumn(0), 2);
}

TEST_F(SqliteLayerTest, AttachAndDetachWithCyrillicAndQuotedName) {
  const std::string other = FFolder.File("Архив 'май'.db3");
  {
    CppSQLite3DB db2;
    db2.OpenFile(other);
    db2.Execute("CREATE TABLE a (x TEXT); INSERT INTO a VALUES ('из архива')");
  }
  EXPECT_TRUE(std::filesystem::exists(FFolder.Path() / platform::OsPath("Архив 'май'.db3")));
  FDb.AttachFile(other, "dst");
  auto q = FDb.ExecuteQuery("SELECT x FROM dst.a");
  EXPECT_EQ(q.TextColumn(0), "из архива");
  q = CppSQLite3Query();
  FDb.DetachFile("dst");
  EXPECT_THROW(FDb.Execute("SELECT x FROM dst.a"), CppSQLite3Exception);
  EXPECT_THROW(FDb.AttachFile(other, "dst; DROP TABLE t"), CppSQLite3Exception);
  EXPECT_TRUE(FDb.HasTable("t"));
}

TEST_F(SqliteLayerTest, BusyTimeoutBetweenTwoConnections) {
  CppSQLite3DB other;
  other.OpenFile(FFolder.File("test.db3"));
  FDb.Execute("BEGIN IMMEDIATE");
  FDb.Execute("INSERT INTO t (id) VALUES (1)");
  other.SetBusyWait(20);
  try {
    other.Execute("INSERT INTO t (id) VALUES (2)");
    FAIL() << "no busy error";
  } catch (const CppSQLite3Exception& e) {
    EXPECT_EQ(e.Code(), 5);
    EXPECT_EQ(std::string(e.what()).rfind("SQLITE_BUSY[5]: database is locked", 0), 0u);
  }
  // With a long timeout the writer waits for the lock holder instead of failing.
  other.SetBusyWait(60000);
  std::thread writer([&] { other.Execute("INSERT INTO t (id) VALUES (3)"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  FDb.CommitTransaction();
  writer.join();
  EXPECT_EQ(FDb.ExecuteScalar("SELECT COUNT(*) FROM t"), 2);
}

TEST_F(SqliteLayerTest, OpenFailures) {
  CppSQLite3DB db;
  const std::string missing = FFolder.File("нет/файла.db3");
  try {
    db.OpenFile(missing);
    FAIL();
  } catch (const CppSQLite3Exception& e) {
    EXPECT_EQ(e.Code(), SQLITE_CANTOPEN);
    EXPECT_EQ(e.Context(), missing);
  }
  EXPECT_THROW(db.OpenFile(FFolder.File("absent.db3"), false), CppSQLite3Exception);
  EXPECT_FALSE(std::filesystem::exists(FFolder.Path() / "absent.db3"));
}

// Opening another file on an open object moves it there and closes the old connection;
// a failed open keeps the connection it had.
TEST_F(SqliteLayerTest, OpeningAgainClosesTheOldConnection) {
  auto openFds = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  CppSQLite3DB db;
  db.OpenFile(FFolder.File("a.db3"));
  db.Execute("CREATE TABLE a (x)");
  const auto fdsWithOne = openFds();
  db.OpenFile(FFolder.File("b.db3"));
  db.Execute("CREATE TABLE b (x)");
  EXPECT_EQ(openFds(), fdsWithOne);
  EXPECT_TRUE(db.HasTable("b"));
  EXPECT_FALSE(db.HasTable("a"));
  EXPECT_THROW(db.OpenFile(FFolder.File("absent.db3"), false), CppSQLite3Exception);
  EXPECT_TRUE(db.HasTable("b"));
}

TEST_F(SqliteLayerTest, TraceLogsPlaceholdersNeverValues) {
  TLogCapture log;
  SqlTraceEnabled = true;
  CppSQLite3DB traced;
  traced.OpenFile(FFolder.File("test.db3"));
  SqlTraceEnabled = false;
  auto stmt = traced.PrepareStatement("UPDATE t SET s = :hash WHERE id = 1");
  stmt.Bind("hash", "5e19f0c4a7b62d93e0f18c5b4a27d6e3");
  stmt.Execute();
  EXPECT_TRUE(log.Contains("SQL;       ; UPDATE t SET s = :hash WHERE id = 1"));
  bool profiled = false;
  for (const auto& [level, line] : log.Lines()) {
    EXPECT_EQ(level, dbsupport::TLogLevel::Trace);
    EXPECT_EQ(line.find("5e19f0c4"), std::string::npos) << line;
    if (line.rfind("SQL; ", 0) == 0 && line.find("; UPDATE t SET s = :hash") == 11) profiled = true;
  }
  EXPECT_TRUE(profiled);
  const size_t before = log.Lines().size();
  FDb.Execute("SELECT 1");  // opened before the switch: not traced
  EXPECT_EQ(log.Lines().size(), before);
}

TEST_F(SqliteLayerTest, FailedStepResetsStatementForReuse) {
  FDb.Execute("INSERT INTO t (id) VALUES (1)");
  auto stmt = FDb.PrepareStatement("INSERT INTO t (id) VALUES (:id)");
  stmt.Bind("id", 1);
  EXPECT_THROW(stmt.Execute(), CppSQLite3Exception);
  stmt.Bind("id", 2);
  EXPECT_EQ(stmt.Execute(), 1);
  // A row-returning statement on the change path throws and is left reset.
  auto select = FDb.PrepareStatement("SELECT id FROM t");
  EXPECT_THROW(select.Execute(), CppSQLite3Exception);
  auto q = select.ExecuteQuery();
  EXPECT_EQ(q.IntColumn(0), 1);
}

}  // namespace

namespace {

// A step that fails on the second row ends the query: the statement is finalized when the
// query owns it, reset and left to its owner when borrowed; the query keeps none afterwards.
TEST_F(SqliteLayerTest, FailedMoveNextEndsTheQuery) {
  FDb.Execute("INSERT INTO t (id) VALUES (1), (2)");
  const std::string sql = "SELECT CASE WHEN id = 2 THEN abs(-9223372036854775807 - 1) ELSE id END AS v FROM t ORDER BY id";
  auto expectFailure = [&](CppSQLite3Query& q) {
    ASSERT_FALSE(q.AtEnd());
    EXPECT_EQ(q.IntColumn("v"), 1);
    try {
      q.MoveNext();
      ADD_FAILURE() << "no error";
    } catch (const CppSQLite3Exception& e) {
      EXPECT_EQ(std::string(e.what()), "SQLITE_ERROR[1]: integer overflow\r\n" + sql);
    }
    try {
      q.AtEnd();
      ADD_FAILURE() << "a statement is left";
    } catch (const CppSQLite3Exception& e) {
      EXPECT_EQ(std::string(e.what()), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer\r\n" + sql);
    }
  };
  {
    CppSQLite3Query owned = FDb.ExecuteQuery(sql);
    expectFailure(owned);
  }
  auto stmt = FDb.PrepareStatement(sql);
  {
    CppSQLite3Query borrowed = stmt.ExecuteQuery();
    expectFailure(borrowed);
  }
  // The owner can run its statement again.
  auto again = stmt.ExecuteQuery();
  EXPECT_EQ(again.IntColumn(0), 1);
}

TEST_F(SqliteLayerTest, RegNumberLikeFollowsEachSearchText) {
  FDb.Execute("CREATE TABLE v (reg_number TEXT, typed TEXT)");
  FDb.Execute("INSERT INTO v VALUES ('А123ВС77', '123'), ('В555ММ99', '555'), ('Х001ХХ01', 'нет')");
  // A column as the search text differs from row to row.
  EXPECT_EQ(FDb.ExecuteScalar("SELECT COUNT(*) FROM v WHERE RegNumberLike(reg_number, typed)"), 2);
  // A re-bound parameter gives the new text, not the one of the previous run.
  auto stmt = FDb.PrepareStatement("SELECT COUNT(*) FROM v WHERE RegNumberLike(reg_number, :r)");
  struct Case {
    const char* typed;
    int count;
  } cases[] = {{"123", 1}, {"мм", 1}, {"x0", 1}, {"7", 1}, {"", 0}, {"1", 2}};
  for (const auto& c : cases) {
    stmt.Bind("r", c.typed);
    EXPECT_EQ(stmt.ExecuteQuery().IntColumn(0), c.count) << c.typed;
    stmt.Reset();
  }
}

// Statements of a trigger are traced as SQLite reports them, not as repeats of the outer one.
TEST_F(SqliteLayerTest, TraceNamesTriggerStatements) {
  FDb.Execute("CREATE TABLE audit (n INTEGER); CREATE TRIGGER t_ins AFTER INSERT ON t BEGIN INSERT INTO audit VALUES (1); END");
  TLogCapture log;
  FDb.EnableTrace();
  FDb.Execute("INSERT INTO t (id) VALUES (1)");
  int outer = 0;
  for (const auto& [level, line] : log.Lines())
    if (line == "SQL;       ; INSERT INTO t (id) VALUES (1)") ++outer;
  EXPECT_EQ(outer, 1);
  EXPECT_TRUE(log.Contains("SQL;       ; -- TRIGGER t_ins"));
}

}  // namespace
