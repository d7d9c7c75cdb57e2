#include "platform/OdbcConnection.h"
#include "platform/OdbcNamedSql.h"
#include "platform/OdbcStatement.h"
#include "platform/OdbcUdl.h"
#include "platform/Text1251.h"

#include "platform/tests/OdbcTestDatabase.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <functional>
#include <charconv>
#include <optional>

namespace {

using platform::TOdbcConnection;
using platform::TOdbcError;
using platform::TOdbcStatement;
using platform::TOdbcTimestamp;

class OdbcTest : public ::testing::Test {
 protected:
  OdbcTest() { FOutside.Exec("CREATE TABLE t(id INTEGER, name TEXT, weight REAL, stamp TIMESTAMP, note TEXT)"); }
  TOdbcConnection Connect() const { return TOdbcConnection(FOutside.ConnectionString(), 5); }
  std::string Count() const { return FOutside.Scalar("SELECT count(*) FROM t"); }

  TOdbcTestDatabase FOutside;
};

// What the message of a refused call holds, or "" when the call went through.
template <typename F>
std::string ErrorOf(F&& call) {
  try {
    call();
  } catch (const TOdbcError& e) {
    return e.what();
  }
  return "";
}

TEST_F(OdbcTest, FailedConnectNamesTheCauseButNeverThePassword) {
  const std::string driver = std::string("DRIVER=") + RLK_SQLITE_ODBC_DRIVER;
  const struct {
    std::string connection;
    const char* cause;
  } cases[] = {
      {driver + ";Database=" + FOutside.Folder() / "absent.db3" + ";NoCreat=1;PWD=Secret123", "connect failed"},
      {"DSN=RlkNoSuchSource;UID=operator;PWD={Secret;123}", "IM002"},
      {"DRIVER=/nonexistent/libnone.so;Password=Secret123", "01000"},
  };
  for (const auto& c : cases) {
    const std::string error = ErrorOf([&] { TOdbcConnection connection(c.connection, 1); });
    EXPECT_NE(error.find("ODBC connect"), std::string::npos) << error;
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    EXPECT_EQ(error.find("Secret"), std::string::npos) << error;
    EXPECT_EQ(error.find("PWD"), std::string::npos) << error;
  }
}

TEST_F(OdbcTest, PreparedOnceRunsManyTimesWithEveryKindOfValue) {
  TOdbcConnection connection = Connect();
  TOdbcStatement insert(connection, "INSERT INTO t(id, name, weight, stamp, note) VALUES (?, ?, ?, ?, ?)");
  ASSERT_EQ(insert.ParameterCount(), 5);
  const TOdbcTimestamp stamp{2026, 12, 12, 21, 45, 7, 0};
  const struct {
    std::int64_t id;
    std::string name;
    double weight;
  } rows[] = {{1, "Камаз 6520", 8.2049}, {3, "", 1e-3}, {1ll << 40, "Ёлка ёж", -0.5}};
  for (const auto& r : rows) {
    insert.BindInt64(1, r.id);
    insert.BindText(2, r.name);
    insert.BindDouble(3, r.weight);
    insert.BindTimestamp(4, stamp);
    insert.BindNull(5);
    insert.Execute();
    EXPECT_EQ(insert.RowsAffected(), 1);
  }
  // The file holds UTF-8, as every other program reading it expects.
  EXPECT_EQ(FOutside.Scalar("SELECT name FROM t WHERE id = 1"), platform::Cp1251ToUtf8("Камаз 6520"));
  EXPECT_EQ(FOutside.Scalar("SELECT count(*) FROM t WHERE note IS NULL"), "3");

  TOdbcStatement select(connection, "SELECT id, name, weight, stamp, note FROM t WHERE id >= ? ORDER BY id");
  select.BindInt64(1, 1);
  select.Execute();
  for (const auto& r : rows) {
    ASSERT_TRUE(select.Fetch());
    EXPECT_EQ(select.Int64("ID"), r.id);
    EXPECT_EQ(select.Text("Name"), r.name);
    EXPECT_EQ(select.Double("weight"), r.weight);
    EXPECT_EQ(std::get<TOdbcTimestamp>(select.Value("stamp")), stamp);
    EXPECT_EQ(select.Text("stamp"), "2026-12-12 21:45:07");
    EXPECT_TRUE(select.IsNull(4));
    EXPECT_EQ(select.Text(4), "");
    EXPECT_EQ(select.Double(4), std::nullopt);
  }
  EXPECT_FALSE(select.Fetch());
  EXPECT_EQ(select.ColumnIndex("NOTE"), 4);
  EXPECT_EQ(select.ColumnIndex("absent"), -1);
}

// Rows of values sent as one array: the kinds of a column may change from row to row (a new
// array run), NULLs fit any kind, and a refused row stops the array with the count before it.
TEST_F(OdbcTest, ParameterArraysRunEveryRowInOrderAndStopAtTheFirstRefusedOne) {
  FOutside.Exec("CREATE UNIQUE INDEX one_id ON t(id)");
  const TOdbcTimestamp stamp{2026, 12, 12, 21, 45, 7, 250000000};
  using V = platform::TOdbcValue;
  const TOdbcStatement::TParamRows rows = {
      {V{std::int64_t{1}}, V{std::string("Камаз")}, V{8.5}, V{stamp}, V{}},
      {V{std::int64_t{2}}, V{}, V{1.0}, V{stamp}, V{std::string("x")}},
      {V{std::int64_t{3}}, V{std::string("Ёж")}, V{}, V{}, V{}},
      {V{std::int64_t{4}}, V{std::string("МАЗ")}, V{std::string("9.5")}, V{}, V{}},  // weight as text
      {V{std::int64_t{2}}, V{std::string("again")}, V{1.0}, V{}, V{}},                // refused: id 2 is there
      {V{std::int64_t{6}}, V{std::string("never")}, V{1.0}, V{}, V{}},
  };
  TOdbcConnection connection = Connect();
  TOdbcStatement insert(connection, "INSERT INTO t(id, name, weight, stamp, note) VALUES (?, ?, ?, ?, ?)");
  insert.ExecuteArray(rows, 0, 1);  // a driver that describes statements only after a run now knows this one
  std::size_t executed = 0;
  try {
    insert.ExecuteArray(rows, 1, rows.size() - 1);
    ADD_FAILURE() << "the duplicate id went in";
  } catch (const platform::TOdbcArrayError& e) {
    executed = e.RowsExecuted();
    EXPECT_NE(std::string(e.what()).find("ODBC execute"), std::string::npos) << e.what();
  }
  EXPECT_EQ(executed, 3u) << "rows 2, 3 and 4 of the array went in before the refused one";
  EXPECT_EQ(FOutside.Scalar("SELECT group_concat(id || ':' || ifnull(name, '-') || ':' || ifnull(weight, '-') || ':' || "
                            "ifnull(note, '-'), ' ') FROM (SELECT * FROM t ORDER BY id)"),
            platform::Cp1251ToUtf8("1:Камаз:8.5:- 2:-:1.0:x 3:Ёж:-:- 4:МАЗ:9.5:-"));
  EXPECT_EQ(FOutside.Scalar("SELECT count(*) FROM t WHERE stamp IS NOT NULL"), "2");
  // The statement runs one row at a time again afterwards.
  insert.BindInt64(1, 9);
  for (int p = 2; p <= 5; ++p) insert.BindNull(p);
  insert.Execute();
  EXPECT_EQ(Count(), "5");
  EXPECT_THROW(insert.ExecuteArray(rows, 5, 2), TOdbcError) << "rows past the end";
}

TEST_F(OdbcTest, TextLongerThanOneReadChunkComesBackWhole) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += i % 7 ? "Ж" : "z";  // multi-byte characters across chunk edges
  TOdbcConnection connection = Connect();
  TOdbcStatement insert(connection, "INSERT INTO t(id, note) VALUES (7, ?)");
  insert.BindText(1, text);
  insert.Execute();
  TOdbcStatement select(connection);
  select.ExecuteDirect("SELECT note FROM t WHERE id = 7");
  ASSERT_TRUE(select.Fetch());
  EXPECT_EQ(select.Text(0), text);
}

TEST_F(OdbcTest, TransactionsKeepOrDropTheChanges) {
  {
    TOdbcConnection connection = Connect();
    connection.SetAutoCommit(false);
    connection.ExecuteDirect("INSERT INTO t(id) VALUES (1)");
    connection.Rollback();
    EXPECT_EQ(Count(), "0");
    connection.ExecuteDirect("INSERT INTO t(id) VALUES (2)");
    connection.Commit();
    EXPECT_EQ(Count(), "1");
    connection.ExecuteDirect("INSERT INTO t(id) VALUES (3)");
  }  // closed with a change not committed
  EXPECT_EQ(FOutside.Scalar("SELECT group_concat(id) FROM t"), "2");
  TOdbcConnection connection = Connect();
  EXPECT_EQ(connection.ExecuteDirect("DELETE FROM t"), 1);
  EXPECT_EQ(connection.ExecuteDirect("DELETE FROM t"), 0);
}

TEST_F(OdbcTest, MisuseAndRefusedStatementsAreErrorsWithTheirCause) {
  FOutside.Exec("INSERT INTO t(id, name, weight) VALUES (1, ' 42', 8.5)");
  TOdbcConnection connection = Connect();
  TOdbcStatement statement(connection, "SELECT id, name, weight FROM t WHERE id = ? AND name <> ?");
  TOdbcStatement select(connection, "SELECT id, name, weight FROM t");
  select.Execute();
  ASSERT_TRUE(select.Fetch());
  const struct {
    const char* name;
    std::function<void()> call;
    const char* error;
  } cases[] = {
      {"prepare", [&] { TOdbcStatement s(connection, "SELECT * FROM missing_table"); }, "no such table"},
      {"position 0", [&] { statement.BindInt64(0, 1); }, "no parameter 0"},
      {"position 3", [&] { statement.BindInt64(3, 1); }, "no parameter 3"},
      {"unbound", [&] { statement.BindInt64(1, 1); statement.Execute(); }, "parameter 2 is not bound"},
      {"column name", [&] { select.Text("absent"); }, "no column absent"},
      {"column index", [&] { select.Value(3); }, "no column 3"},
      {"fraction", [&] { select.Int64("weight"); }, "holds no whole number"},
      {"direct", [&] { connection.ExecuteDirect("INSERT INTO nowhere VALUES (1)"); }, "no such table"},
  };
  for (const auto& c : cases) EXPECT_NE(ErrorOf(c.call).find(c.error), std::string::npos) << c.name;
  // Numbers held as text are read as numbers.
  EXPECT_EQ(select.Int64("name"), 42);
  EXPECT_EQ(select.Double("name"), 42.0);
  EXPECT_EQ(select.Text("weight"), "8.5");
}

TEST_F(OdbcTest, ALockedFileIsAnErrorNotAHang) {
  TOdbcConnection connection = Connect();
  connection.SetQueryTimeout(1);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(FOutside.Path().c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string error = ErrorOf([&] { connection.ExecuteDirect("INSERT INTO t(id) VALUES (1)"); });
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_NE(error.find("locked"), std::string::npos) << error;
  EXPECT_EQ(connection.ExecuteDirect("INSERT INTO t(id) VALUES (1)"), 1);  // usable once the lock is gone
}

// The driver manager reads where its ini files are once per process, so the private ones are
// put in place before any test connects.
class TPrivateOdbcIni : public ::testing::Environment {
 public:
  static inline const std::string DataSource = "RlkOutside";
  static std::string DatabasePath() { return Folder() / "registered.db3"; }

  void SetUp() override {
    TTestFolder::Write(Folder() / "odbcinst.ini", std::string("[RlkSQLite]\nDriver=") + RLK_SQLITE_ODBC_DRIVER + "\n");
    TTestFolder::Write(Folder() / "odbc.ini",
                       "[" + DataSource + "]\nDriver=RlkSQLite\nDatabase=" + DatabasePath() + "\n");
    setenv("ODBCSYSINI", Folder().Path().c_str(), 1);
  }

 private:
  static const TTestFolder& Folder() {
    static const TTestFolder folder;
    return folder;
  }
};

const auto* const PrivateOdbcIni = ::testing::AddGlobalTestEnvironment(new TPrivateOdbcIni);

TEST(OdbcDsnTest, ADataLinkFileReachesARegisteredDataSource) {
  TTestFolder folder;
  const std::string udl = folder / "import_ado.udl";
  TTestFolder::Write(udl, platform::MakeUdlFile("Provider=MSDASQL.1;Persist Security Info=False;Data Source=RlkOutside"));
  std::string error;
  const std::optional<std::string> connection = platform::ReadUdlConnectionString(udl, error);
  ASSERT_TRUE(connection) << error;
  EXPECT_EQ(*connection, "DSN=" + TPrivateOdbcIni::DataSource);
  TOdbcConnection outside(*connection, 5);
  outside.ExecuteDirect("CREATE TABLE IF NOT EXISTS r(id INTEGER)");
  EXPECT_EQ(outside.ExecuteDirect("INSERT INTO r(id) VALUES (5)"), 1);
  TOdbcStatement select(outside);
  select.ExecuteDirect("SELECT count(*) FROM r");
  ASSERT_TRUE(select.Fetch());
  EXPECT_EQ(select.Int64(0), 1);
}

TEST(OdbcUdlTest, TheConnectionLineBecomesAnOdbcConnectionString) {
  const std::string header = "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n";
  const struct {
    const char* name;
    std::string bytes;
    std::string connection;  // UTF-8; empty: refused
    const char* error;
  } cases[] = {
      {"odbc as it stands", platform::MakeUdlFile(platform::Cp1251ToUtf8("DRIVER={SQLite3};Database=/srv/весы.db3")),
       platform::Cp1251ToUtf8("DRIVER={SQLite3};Database=/srv/весы.db3"), ""},
      {"dsn", platform::MakeUdlFile("DSN=static;UID=op;PWD=x;y"), "DSN=static;UID=op;PWD=x;y", ""},
      {"extended properties",
       platform::MakeUdlFile("Provider=MSDASQL.1;Password=p;Extended Properties=\"DSN=static;UID=op\""),
       "DSN=static;UID=op;PWD=p", ""},
      {"data source with login", platform::MakeUdlFile("Provider=MSDASQL;User ID=op;Password=a;Data Source=static"),
       "DSN=static;UID=op;PWD=a", ""},
      {"data source with its database",
       platform::MakeUdlFile("Provider=MSDASQL.1;Persist Security Info=False;User ID=op;Initial Catalog=static;Data Source=pg"),
       "DSN=pg;UID=op;DATABASE=static", ""},
      {"utf-8 with mark", "\xEF\xBB\xBF" + header + "DSN=static\r\n", "DSN=static", ""},
      {"plain ascii", header + "\n\nDSN=static", "DSN=static", ""},
      {"jet provider", platform::MakeUdlFile("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=c:\\w.mdb;Jet OLEDB:Database Password=Secret123"),
       "", "\"Microsoft.Jet.OLEDB.4.0\", which has no ODBC counterpart"},
      {"only the header", platform::MakeUdlFile(""), "", "no connection string"},
      {"empty", "", "", "no connection string"},
      {"not odbc", platform::MakeUdlFile("Server=db;Password=Secret123"), "", "neither an ODBC data source"},
      {"msdasql without source", platform::MakeUdlFile("Provider=MSDASQL"), "", "names no data source"},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<std::string> connection = platform::UdlConnectionString(c.bytes, error);
    if (!c.connection.empty()) {
      EXPECT_EQ(connection.value_or("(refused: " + error + ")"), c.connection) << c.name;
    } else {
      EXPECT_FALSE(connection) << c.name;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
      EXPECT_EQ(error.find("Secret"), std::string::npos) << c.name;
    }
  }
}

TEST(OdbcUdlTest, MissingFileIsAnErrorWithItsName) {
  TTestFolder folder;
  std::string error;
  EXPECT_FALSE(platform::ReadUdlConnectionString(folder / "import_ado.udl", error));
  EXPECT_NE(error.find("import_ado.udl"), std::string::npos) << error;
}

TEST(OdbcNamedSqlTest, NamedParametersBecomePositional) {
  const struct {
    const char* sql;
    const char* positional;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT * FROM m WHERE axle_count = :axle_count ORDER BY time_stamp DESC",
       "SELECT * FROM m WHERE axle_count = ? ORDER BY time_stamp DESC", {"axle_count"}},
      {"INSERT INTO x VALUES (:НОМЕР,:Вес_1, :НОМЕР)", "INSERT INTO x VALUES (?,?, ?)", {"НОМЕР", "Вес_1", "НОМЕР"}},
      {"SELECT ':not', \"a:b\", 'it''s :x' WHERE t = :t", "SELECT ':not', \"a:b\", 'it''s :x' WHERE t = ?", {"t"}},
      {"SELECT a::int, '10:30' -- :c\n/* :d */ FROM x WHERE y=:y1", "SELECT a::int, '10:30' -- :c\n/* :d */ FROM x WHERE y=?",
       {"y1"}},
      {"SELECT 1 :", "SELECT 1 :", {}},
      {"SELECT :9a, 'open", "SELECT :9a, 'open", {}},
      {"/* :a /* :b */ :c */ :d, :Ёж", "/* :a /* :b */ :c */ ?, ?", {"d", "Ёж"}},
      {"SELECT 1 /* :open", "SELECT 1 /* :open", {}},
      // PostgreSQL's dollar quotes and escape strings keep their text too.
      {"DO $$BEGIN PERFORM :a; END$$; SELECT :b", "DO $$BEGIN PERFORM :a; END$$; SELECT ?", {"b"}},
      {"SELECT $f$ :a $$ :b $f$, :c", "SELECT $f$ :a $$ :b $f$, ?", {"c"}},
      {"SELECT $1, a$b, :c", "SELECT $1, a$b, ?", {"c"}},
      {"SELECT $open$ :a", "SELECT $open$ :a", {}},
      {"SELECT E'it\\'s :a', e'\\\\', :b", "SELECT E'it\\'s :a', e'\\\\', ?", {"b"}},
      {"SELECT WHERE'\\', :a", "SELECT WHERE'\\', ?", {"a"}},
      {"SELECT x::numeric(10,2), :Вес1::int", "SELECT x::numeric(10,2), ?::int", {"Вес1"}},
  };
  for (const auto& c : cases) {
    const platform::TOdbcNamedSql named = platform::ParseNamedParameters(c.sql);
    EXPECT_EQ(named.Sql, c.positional) << c.sql;
    EXPECT_EQ(named.Names, c.names) << c.sql;
  }
}

}  // namespace

namespace {

// What Int64 or Double makes of a value: the number, "null" or "refused".
template <typename F>
std::string NumberOf(F&& read) {
  try {
    const auto value = read();
    if (!value) return "null";
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, *value).ptr);
  } catch (const TOdbcError&) {
    return "refused";
  }
}

// A number column may hold anything in SQLite; a value that is not a number of the column's kind
// is refused, never read as NULL, as a truncated number or as another number.
TEST_F(OdbcTest, OddValuesInNumberColumnsAreRefusedNotChanged) {
  const struct {
    const char* type;
    const char* stored;
    const char* int64;
    const char* real;
  } cases[] = {
      {"INTEGER", "42", "42", "42"},
      {"INTEGER", "-9223372036854775808", "-9223372036854775808", "-9223372036854775808"},
      {"INTEGER", "9007199254740993", "9007199254740993", "9007199254740992"},
      {"INTEGER", "NULL", "null", "null"},
      {"INTEGER", "7.5", "refused", "7.5"},
      {"INTEGER", "99999999999999999999", "refused", "1e+20"},
      {"INTEGER", "'x'", "refused", "refused"},
      {"REAL", "8.2049", "refused", "8.2049"},
      {"REAL", "-0.5", "refused", "-0.5"},
      {"REAL", "12", "12", "12"},
      {"REAL", "'abc'", "refused", "refused"},
      {"REAL", "''", "refused", "refused"},
      {"REAL", "'7,5'", "refused", "refused"},
  };
  TOdbcConnection connection = Connect();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.stored);
    const std::string table = "o" + std::to_string(++n);
    FOutside.Exec("CREATE TABLE " + table + "(v " + c.type + "); INSERT INTO " + table + " VALUES (" + c.stored + ")");
    TOdbcStatement select(connection);
    select.ExecuteDirect("SELECT v FROM " + table);
    ASSERT_TRUE(select.Fetch());
    EXPECT_EQ(NumberOf([&] { return select.Int64(0); }), c.int64);
    EXPECT_EQ(NumberOf([&] { return select.Double(0); }), c.real);
  }
}

}  // namespace
