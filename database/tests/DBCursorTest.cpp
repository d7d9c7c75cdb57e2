// The cursor on a real database file: statements, binds, reads and the editor-row bridge.
#include <gtest/gtest.h>

#include <memory>

#include "core/Logger.h"
#include "database/DBCursor.h"
#include "database/tests/TestSupport.h"

namespace {

class DBCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDb.OpenFile(FFolder.File("cursor.db3"));
    FDb.Execute(
        "CREATE TABLE r (id INTEGER PRIMARY KEY, num, txt TEXT, flag INTEGER, day TEXT, code INTEGER, link INTEGER);"
        "INSERT INTO r (id, num, txt, flag, day, code, link) VALUES (1, 12.5, 'Груз', 2, '2024-02-29', 20, 7);"
        "INSERT INTO r (id) VALUES (2);");
  }
  // Type name and text of a column of row id, read through a second cursor.
  std::string Stored(const char* column, int id) {
    TDBCursor c(&FDb);
    c.PrepareFormatted("SELECT typeof(%s) || ':' || ifnull(%s, '') AS v FROM r WHERE id = %d",
                       {TSqlFragment::Identifier(column), TSqlFragment::Identifier(column), id});
    c.Select();
    return c.FieldText("v");
  }

  TTempFolder FFolder;
  CppSQLite3DB FDb;
};

TEST_F(DBCursorTest, OpenTellsQueriesFromChanges) {
  TDBCursor c(&FDb);
  EXPECT_EQ(c.OpenSql("  \t select id FROM r WHERE id = 1"), 1);
  EXPECT_EQ(c.FieldInt("ID"), 1);
  EXPECT_EQ(c.OpenSql("SELECT id FROM r WHERE id = 99"), 0);
  EXPECT_TRUE(c.Eof());
  EXPECT_EQ(c.OpenSql("UPDATE r SET flag = 0"), 2);
  EXPECT_EQ(c.OpenSql("UPDATE r SET flag = 0 WHERE id = 99"), 0);
  c.Prepare("SELECT id FROM r ORDER BY id");
  int n = 0;
  for (c.Select(); !c.Eof(); c.Next()) ++n;
  EXPECT_EQ(n, 2);
}

// What the statement returns decides, not how its text begins.
TEST_F(DBCursorTest, OpenRunsEveryStatementThatReturnsColumnsAsAQuery) {
  FDb.Execute("PRAGMA user_version = 7");
  struct Case {
    const char* Sql;
    int Result;
    const char* Column;   // read from the first row; nullptr for a change
    int Value;
  } cases[] = {
      {"WITH t AS (SELECT id FROM r WHERE id = 2) SELECT id FROM t", 1, "id", 2},
      {"-- the rows\n  SELECT id FROM r ORDER BY id DESC", 1, "id", 2},
      {"/* note */ select count(*) AS n FROM r", 1, "n", 2},
      {"PRAGMA user_version", 1, "user_version", 7},
      {"VALUES (5)", 1, "column1", 5},
      {"UPDATE r SET code = 30 WHERE id = 1 RETURNING code", 1, "code", 30},
      {"WITH t AS (SELECT 1) UPDATE r SET flag = 9", 2, nullptr, 0},
      {"  -- a change after a comment\n DELETE FROM r WHERE id = 99", 0, nullptr, 0},
      // a change that counts no rows leaves the count of the change before it (0 here)
      {"PRAGMA user_version = 8", 0, nullptr, 0},
  };
  TDBCursor c(&FDb);
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Sql);
    EXPECT_EQ(c.OpenSql(row.Sql), row.Result);
    if (row.Column) {
      EXPECT_EQ(c.FieldInt(row.Column), row.Value);
    }
  }
  EXPECT_EQ(c.OpenSql("PRAGMA user_version"), 1);
  EXPECT_EQ(c.FieldInt("user_version"), 8);
}

// The statement remembers where each name binds: names that share a beginning stay apart,
// in either spelling.
TEST_F(DBCursorTest, NamesThatShareABeginningBindTheirOwnPlaces) {
  TDBCursor c(&FDb);
  c.Prepare("SELECT :day || '|' || :days || '|' || :day_old AS v");
  for (int round = 0; round < 2; ++round) {
    c.BindText("day", "a");
    c.BindText(":days", "b");
    c.BindText("day_old", "c");
    c.BindText("days", round == 0 ? "b" : "B");
    ASSERT_EQ(c.Select(), 1);
    EXPECT_EQ(c.FieldText("v"), round == 0 ? "a|b|c" : "a|B|c");
  }
}

TEST_F(DBCursorTest, RebindAndRunAgain) {
  TDBCursor c(&FDb);
  c.Prepare("SELECT txt FROM r WHERE id = :id");
  c.BindId("id", 1);
  EXPECT_EQ(c.Select(), 1);
  EXPECT_EQ(c.FieldText("txt"), "Груз");
  c.BindId(":id", 2);  // mid-query: the cursor resets before binding
  EXPECT_EQ(c.Select(), 1);
  EXPECT_EQ(c.FieldText("txt"), "");
  c.Prepare("INSERT INTO r (txt) VALUES (:t)");
  c.BindText("t", "новый");
  EXPECT_EQ(c.Exec(), 1);
  EXPECT_EQ(c.LastInsertId(), 3);
  unsigned id = 0;
  c.GetLastInsertId(id);
  EXPECT_EQ(id, 3u);
}

TEST_F(DBCursorTest, FieldReadsTreatNullAsZero) {
  TDBCursor c(&FDb);
  c.OpenSql("SELECT * FROM r WHERE id = 2");
  EXPECT_EQ(c.FieldInt("num"), 0);
  EXPECT_FALSE(c.FieldBool("flag"));
  EXPECT_EQ(c.FieldText("txt"), "");
  EXPECT_EQ(c.FieldDate("day", "YYYY-MM-DD"), 0);
  int v = 5;
  c.GetIntOr("code", v, -1);
  EXPECT_EQ(v, -1);
  c.OpenSql("SELECT * FROM r WHERE id = 1");
  EXPECT_TRUE(c.FieldBool("flag"));  // 2 is true
  TDateTime d = 0;
  EXPECT_EQ(c.GetDate("day", d, "YYYY-MM-DD"), 45351.0);
  double f = 0;
  c.GetFloat("num", f);
  EXPECT_EQ(f, 12.5);
}

TEST_F(DBCursorTest, ErrorsAreLoggedOnceAndRethrown) {
  TLogCapture log;
  TDBCursor c(&FDb);
  try {
    c.Prepare("SELECT nope FROM r");
    FAIL();
  } catch (const CppSQLite3Exception& e) {
    EXPECT_EQ(e.Code(), 1);
  }
  ASSERT_EQ(log.Count(dbsupport::TLogLevel::Error), 1);
  EXPECT_EQ(log.Lines()[0].second,
            "SQLite SELECT nope FROM r, SQLITE_ERROR[1]: no such column: nope\r\nSELECT nope FROM r");
  EXPECT_EQ(c.Sql(), "SELECT nope FROM r");
  // The failed compile left no statement: running cannot repeat an older one.
  EXPECT_THROW(c.Exec(), CppSQLite3Exception);
  c.Prepare("INSERT INTO r (id) VALUES (1)");
  EXPECT_THROW(c.Exec(), CppSQLite3Exception);
  EXPECT_EQ(log.Count(dbsupport::TLogLevel::Error), 3);
  EXPECT_TRUE(log.Contains("SQLITE_CONSTRAINT[19]"));
}

TEST_F(DBCursorTest, ErrorsReachTheProgramLog) {
  Logger.SetFileName(FFolder.File("rlk"));
  TDBCursor c(&FDb);
  EXPECT_THROW(c.Prepare("SELECT nope FROM r"), CppSQLite3Exception);
  Logger.SetFileName("");
  const std::string log = ReadFileBytes(FFolder.Path() / "rlk.log");
  EXPECT_NE(log.find("SQLite SELECT nope FROM r, SQLITE_ERROR[1]: no such column: nope"), std::string::npos) << log;
}

TEST_F(DBCursorTest, EmptyStatementPreparesButDoesNotRun) {
  TDBCursor c(&FDb);
  c.Prepare("-- only a comment");
  try {
    c.Select();
    FAIL();
  } catch (const CppSQLite3Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Null Virtual Machine pointer"), std::string::npos);
  }
  TDBCursor fresh(&FDb);
  EXPECT_THROW(fresh.Eof(), CppSQLite3Exception);
}

TEST_F(DBCursorTest, FormattedPreparationTakesOnlyNumbersAndIdentifiers) {
  TDBCursor c(&FDb);
  EXPECT_EQ(c.OpenSqlFormatted("SELECT COUNT(*) AS n FROM %s LIMIT %d", {TSqlFragment::Identifier("r"), 10}), 1);
  EXPECT_EQ(c.Sql(), "SELECT COUNT(*) AS n FROM r LIMIT 10");
  EXPECT_EQ(c.FieldInt("n"), 2);
  EXPECT_THROW(TSqlFragment::Identifier("r; DROP TABLE r"), CppSQLite3Exception);
  EXPECT_THROW(TSqlFragment::Identifier("'x'"), CppSQLite3Exception);
  EXPECT_THROW(c.PrepareFormatted("SELECT %s", {5}), CppSQLite3Exception);  // a number where a name goes
  EXPECT_THROW(c.PrepareFormatted("SELECT %d, %d", {5}), CppSQLite3Exception);
  EXPECT_THROW(c.PrepareFormatted("SELECT %x", {5}), CppSQLite3Exception);
  c.PrepareFormatted("SELECT '100%%' AS p FROM %s", {TSqlFragment::Identifier("main.r")});
  c.Select();
  EXPECT_EQ(c.FieldText("p"), "100%");
}

TEST_F(DBCursorTest, DefaultConnection) {
  CppSQLite3DB* saved = TDBCursor::DefaultDatabase;
  TDBCursor::DefaultDatabase = &FDb;
  TDBCursor c;
  EXPECT_EQ(c.Database(), &FDb);
  TDBCursor::DefaultDatabase = saved;
  TDBCursor none(nullptr);
  EXPECT_THROW(none.Prepare("SELECT 1"), CppSQLite3Exception);
  EXPECT_EQ(none.LastInsertId(), 0);
  // A closed connection has no inserted row to report.
  CppSQLite3DB closed;
  TDBCursor onClosed(&closed);
  EXPECT_EQ(onClosed.LastInsertId(), 0);
  EXPECT_EQ(closed.InsertedRowId(), 0);
}

// Binding editor rows: each row is bound into a fresh row and read back as stored.
TEST_F(DBCursorTest, BindParamByRowType) {
  TEditParamNum real2;
  real2.Digits = 2;
  real2.SetValue(12.5);
  TEditParamNum int1;
  int1.SetValue(12.9);
  TEditParamNum negative;
  negative.SetValue(-0.7);
  TEditParamText nullText;
  TEditParamText emptyText;
  emptyText.IsNull = false;
  TEditParamText text;
  text.SetValue("Щебень");
  TEditParamBool flag;
  flag.SetValue(true);
  TEditParamDate date;
  date.SetValue(45351);
  TEditParamDate zeroDate;
  zeroDate.IsNull = false;
  TEditParamList list;
  list.AddItem("один", 10);
  list.AddItem("два", 20);
  list.SetValue(20);
  TEditParamLink link;
  link.Load(7);
  TEditParamInfo info;
  info.IsNull = false;
  // Whole numbers beyond 32 bits keep their value instead of wrapping.
  TEditParamNum big;
  big.SetValue(3e9 + 0.6);
  TEditParamNum bigNegative;
  bigNegative.SetValue(-98765432109.9);
  TEditParamNum huge;
  huge.SetValue(1e20);

  struct Case {
    const TEditParam* row;
    const char* stored;
  } cases[] = {
      {&real2, "real:12.5"},       {&int1, "integer:12"},       {&negative, "integer:0"},
      {&nullText, "null:"},        {&emptyText, "text:"},       {&text, "text:Щебень"},
      {&flag, "integer:1"},        {&date, "text:2024-02-29"}, {&zeroDate, "null:"},
      {&list, "integer:20"},       {&link, "integer:7"},        {&info, "null:"},
      {&big, "integer:3000000000"}, {&bigNegative, "integer:-98765432109"}, {&huge, "real:1.0e+20"},
  };
  int id = 100;
  for (const auto& c : cases) {
    TDBCursor cur(&FDb);
    cur.Prepare("INSERT INTO r (id, num) VALUES (:id, :v)");
    cur.BindId("id", id);
    cur.BindParam("v", *c.row);
    cur.Exec();
    EXPECT_EQ(Stored("num", id), c.stored) << "row type " << int(c.row->Type);
    ++id;
  }
}

struct TLinkProbe : TEditParamLink {
  int Loads = 0;
  bool Load(int id) override {
    ++Loads;
    return TEditParamLink::Load(id);
  }
};

TEST_F(DBCursorTest, GetParamByRowType) {
  TEditParamNum num;
  TEditParamText txt;
  TEditParamBool flag;
  TEditParamDate day;
  TEditParamList code;
  code.AddItem("двадцать", 20);
  TLinkProbe link;
  int notices = 0;
  for (TEditParam* row : std::initializer_list<TEditParam*>{&num, &txt, &flag, &day, &code, &link})
    row->AddListener([&](TEditParam*) { ++notices; });

  TDBCursor c(&FDb);
  const auto readRow = [&] {
    c.GetParam("num", num);
    c.GetParam("txt", txt);
    c.GetParam("flag", flag);
    c.GetParam("day", day);
    c.GetParam("code", code);
    c.GetParam("link", link);
  };
  c.OpenSql("SELECT * FROM r WHERE id = 1");
  readRow();
  EXPECT_EQ(num.Value, 12.5);
  EXPECT_EQ(txt.Value, "Груз");
  EXPECT_TRUE(flag.Value);
  EXPECT_EQ(day.Value, 45351.0);
  EXPECT_EQ(day.DisplayText, "29.02.2024");
  EXPECT_EQ(code.ItemIndex, 0);
  EXPECT_EQ(link.Id, 7);
  EXPECT_EQ(link.Loads, 1);
  EXPECT_EQ(notices, 5);  // every SetValue notifies; the link's Load is the entity's business
  for (TEditParam* row : std::initializer_list<TEditParam*>{&num, &txt, &flag, &day, &code, &link})
    EXPECT_FALSE(row->IsNull) << int(row->Type);

  c.OpenSql("SELECT * FROM r WHERE id = 2");
  readRow();
  EXPECT_EQ(link.Loads, 1);  // a NULL id clears without loading
  for (TEditParam* row : std::initializer_list<TEditParam*>{&num, &txt, &flag, &day, &code, &link}) {
    EXPECT_TRUE(row->IsNull) << int(row->Type);
    EXPECT_TRUE(row->DisplayText.empty());
  }
  EXPECT_THROW(c.GetParam("missing", num), CppSQLite3Exception);
}

}  // namespace

namespace {

// A query whose step fails is logged, and the cursor can be bound and run again.
TEST_F(DBCursorTest, FailedQueryStepLeavesTheCursorUsable) {
  TLogCapture log;
  TDBCursor c(&FDb);
  c.Prepare("SELECT CASE WHEN id = :bad THEN abs(-9223372036854775807 - 1) ELSE id END AS v FROM r ORDER BY id");
  c.BindInt("bad", 1);
  EXPECT_THROW(c.Select(), CppSQLite3Exception);
  EXPECT_EQ(log.Count(dbsupport::TLogLevel::Error), 1);
  EXPECT_TRUE(log.Contains("integer overflow"));
  EXPECT_THROW(c.Eof(), CppSQLite3Exception);
  c.BindInt("bad", 2);
  EXPECT_EQ(c.Select(), 1);
  EXPECT_EQ(c.FieldInt("v"), 1);
  // The second row fails while moving on; the statement is reset for the next run.
  EXPECT_THROW(c.Next(), CppSQLite3Exception);
  c.BindInt("bad", 0);
  int n = 0;
  for (c.Select(); !c.Eof(); c.Next()) ++n;
  EXPECT_EQ(n, 2);
}

}  // namespace

// Cursors on one connection reuse compiled statements: a reused one starts with no bindings and
// no rows, two cursors of one text at once get two statements, a statement compiled before a
// column was added sees it, and a cursor that outlives the connection's close is harmless.
class StatementCacheTest : public DBCursorTest {};

TEST_F(StatementCacheTest, ReusedStatementStartsClean) {
  const std::string sql = "SELECT id, txt FROM r WHERE id = :id OR :id IS NULL ORDER BY id";
  {
    TDBCursor c(&FDb);
    c.Prepare(sql);
    c.BindInt("id", 1);
    ASSERT_EQ(c.Select(), 1);  // left on its first row
  }
  TDBCursor again(&FDb);
  again.Prepare(sql);  // from the cache: the bound 1 is gone, so every row comes
  ASSERT_EQ(again.Select(), 1);
  int rows = 0;
  for (; !again.Eof(); again.Next()) ++rows;
  EXPECT_EQ(rows, 2);
}

TEST_F(StatementCacheTest, TwoCursorsOfOneTextAtOnceKeepTheirOwnRows) {
  const std::string sql = "SELECT id FROM r WHERE id = :id";
  TDBCursor outer(&FDb), inner(&FDb);
  outer.Prepare(sql);
  outer.BindInt("id", 1);
  ASSERT_EQ(outer.Select(), 1);
  inner.Prepare(sql);
  inner.BindInt("id", 2);
  ASSERT_EQ(inner.Select(), 1);
  EXPECT_EQ(outer.FieldInt("id"), 1);
  EXPECT_EQ(inner.FieldInt("id"), 2);
}

TEST_F(StatementCacheTest, CachedSelectAllSeesAnAddedColumn) {
  const std::string sql = "SELECT * FROM r WHERE id = 1";
  { TDBCursor c(&FDb); c.OpenSql(sql); }
  FDb.Execute("ALTER TABLE r ADD COLUMN extra TEXT DEFAULT 'x'");
  TDBCursor c(&FDb);
  ASSERT_EQ(c.OpenSql(sql), 1);
  EXPECT_EQ(c.FieldText("extra"), "x");
}

TEST_F(StatementCacheTest, CursorOutlivingTheConnectionsCloseIsHarmless) {
  auto c = std::make_unique<TDBCursor>(&FDb);
  c->OpenSql("SELECT id FROM r");
  { TDBCursor cached(&FDb); cached.OpenSql("SELECT txt FROM r"); }
  FDb.CloseFile();
  c.reset();  // finalized, not handed to the closed cache
  FDb.OpenFile(FFolder.File("cursor.db3"));
  TDBCursor fresh(&FDb);
  EXPECT_EQ(fresh.OpenSql("SELECT txt FROM r WHERE id = 1"), 1);
  EXPECT_EQ(fresh.FieldText("txt"), "Груз");
}

TEST_F(StatementCacheTest, CachedStatementFollowsTheFileAttachedAgainUnderItsAlias) {
  for (const char* name : {"a.db3", "b.db3"}) {
    CppSQLite3DB other;
    other.OpenFile(FFolder.File(name));
    other.Execute(std::string("CREATE TABLE t(v TEXT); INSERT INTO t VALUES('") + name + "')");
  }
  // Qualified and unqualified: the second resolves to the attached table only.
  for (const std::string sql : {"SELECT v FROM aux.t", "SELECT v FROM t"}) {
    FDb.AttachFile(FFolder.File("a.db3"), "aux");
    { TDBCursor c(&FDb); ASSERT_EQ(c.OpenSql(sql), 1); EXPECT_EQ(c.FieldText("v"), "a.db3"); }
    FDb.DetachFile("aux");
    { TDBCursor c(&FDb); EXPECT_THROW(c.OpenSql(sql), CppSQLite3Exception) << sql; }
    FDb.AttachFile(FFolder.File("b.db3"), "aux");
    { TDBCursor c(&FDb); ASSERT_EQ(c.OpenSql(sql), 1); EXPECT_EQ(c.FieldText("v"), "b.db3") << sql; }
    FDb.DetachFile("aux");
  }
}
