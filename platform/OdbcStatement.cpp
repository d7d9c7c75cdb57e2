// ODBC statements. A run binds every parameter from the statement's own buffers
// (FDriverParams), which stay put until the next run; each fetched row is read whole, column by
// column in order, because many drivers allow SQLGetData only in increasing column order.
// An array run binds column-wise buffers (TArrayColumn) with SQL_ATTR_PARAMSET_SIZE set to the
// rows of the run, and puts the statement back to one parameter set before anything can throw.
// States: fresh -> prepared [Prepare] -> rows open [Execute, ExecuteDirect] -> prepared
// [Fetch past the end, CloseCursor, the next Execute].
#include "platform/OdbcStatement.h"

#include "platform/OdbcHandle.h"
#include "platform/Text1251.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace platform {

// The kind of a value, for grouping rows into array runs of one C type per parameter.
enum class TValueKind { Null, Text, Integer, Real, Stamp };

// One parameter's buffers for a column-wise array run of n rows. Only the vector that matches Kind
// is sized, with one slot per row. Text holds n slots of Width bytes, and Width counts a
// terminating zero, so texts "ab" and "abcd" give Width 5 and a 10-byte buffer. A column of NULLs
// only keeps Kind Null and gets n one-byte text slots.
struct TOdbcStatement::TArrayColumn {
  TValueKind Kind = TValueKind::Null;
  std::vector<char> Text;  // Width bytes a row
  SQLLEN Width = 1;
  std::vector<std::int64_t> Integers;
  std::vector<double> Reals;
  std::vector<SQL_TIMESTAMP_STRUCT> Stamps;
  // Set when any row's timestamp has a fraction; it widens the declared size of the whole column
  // from 19 to 26.
  bool HasFraction = false;
  // Per row: the text's byte length, 0 for a fixed-size value, or SQL_NULL_DATA.
  std::vector<SQLLEN> Indicators;
};

// Storage for one parameter of a single run. The driver reads these addresses at SQLExecute, so
// FDriverParams is filled once per run and must not be resized between binding and execution. Only
// the member that matches the value's kind is used.
struct TOdbcStatement::TDriverParam {
  std::string Utf8;
  std::int64_t Integer = 0;
  double Real = 0;
  SQL_TIMESTAMP_STRUCT Stamp{};
  SQLLEN Indicator = 0;
};

namespace {

// Bytes asked for in each SQLGetData call; longer values come over several calls.
constexpr std::size_t DataChunkBytes = 4096;

// The C type ReadColumn reads a column of this SQL type as. Only the timestamp choice reaches the
// driver: integer and real columns are read as text and parsed afterwards, and binary columns as
// bytes.
SQLSMALLINT CTypeFor(int sqlType) {
  switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return SQL_C_SBIGINT;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
      return SQL_C_TYPE_TIMESTAMP;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return SQL_C_BINARY;
    default:  // texts, and decimals, which keep their exact digits as text
      return SQL_C_CHAR;
  }
}

// std::to_chars without a format writes the shortest text that reads back to the same double,
// whatever the locale; 0.1 gives "0.1".
std::string FormatDouble(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A number written in the C locale, with blanks around it and an optional '+'; nothing else.
template <typename T>
std::optional<T> ParseNumber(const std::string& text) {
  // Only spaces and tabs count as blanks, and a text of nothing else is no number.
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  const char* first = text.data() + begin;
  const char* last = text.data() + text.find_last_not_of(" \t") + 1;
  if (*first == '+' && last - first > 1 && first[1] != '-') ++first;  // from_chars takes no '+'
  T value{};
  // "+5" thus reads as 5, while "+-5" and a lone "+" keep the sign and are refused.
  const auto result = std::from_chars(first, last, value);
  // The whole trimmed text must be used and must be in range: "12abc" and a value past the type's
  // limits give no number.
  if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
  return value;
}

// A number column is read as the driver's text and parsed here: drivers that hold values as text
// (SQLite's) turn a value that is no number of the column's kind into NULL, a truncated number or
// another number without a word. Such a value stays text, so that Int64 and Double refuse it; a
// fraction in a whole-number column stays a double.
TOdbcValue NumberFromText(const TOdbcValue& value, bool isWholeNumber) {
  // NULL and any value that is not text pass through unchanged.
  const auto* text = std::get_if<std::string>(&value);
  if (!text) return value;
  std::optional<std::int64_t> integer;
  // A whole-number column tries an integer first: "42" becomes 42, "4.5" fails that and becomes
  // the double 4.5, and "abc" stays text. A real column skips the integer step, so "42" becomes
  // 42.0.
  if (isWholeNumber) integer = ParseNumber<std::int64_t>(*text);
  if (integer) return *integer;
  const std::optional<double> real = ParseNumber<double>(*text);
  if (real) return *real;
  return value;
}

// A value of none of the four kinds counts as Null.
TValueKind KindOf(const TOdbcValue& v) {
  if (std::holds_alternative<std::string>(v)) return TValueKind::Text;
  if (std::holds_alternative<std::int64_t>(v)) return TValueKind::Integer;
  if (std::holds_alternative<double>(v)) return TValueKind::Real;
  if (std::holds_alternative<TOdbcTimestamp>(v)) return TValueKind::Stamp;
  return TValueKind::Null;
}

// Fields are narrowed to the ODBC struct, whose fraction is in billionths of a second, the unit of
// FractionNs.
SQL_TIMESTAMP_STRUCT DriverStamp(const TOdbcTimestamp& s) {
  return {static_cast<SQLSMALLINT>(s.Year),   static_cast<SQLUSMALLINT>(s.Month),
          static_cast<SQLUSMALLINT>(s.Day),    static_cast<SQLUSMALLINT>(s.Hour),
          static_cast<SQLUSMALLINT>(s.Minute), static_cast<SQLUSMALLINT>(s.Second),
          s.FractionNs};
}

// The SQL type, column size and decimal digits of a parameter. The defaults, a VARCHAR of size 1,
// are used when the driver cannot describe one.
struct TSqlType {
  SQLSMALLINT Type = SQL_VARCHAR;
  SQLULEN Size = 1;
  SQLSMALLINT Digits = 0;
};

// The type a NULL parameter is sent as: the parameter's own where the driver can describe it.
TSqlType NullParameterType(SQLHSTMT stmt, SQLUSMALLINT position) {
  TSqlType type;
  SQLSMALLINT nullable = 0;
  if (!odbc::Succeeded(SQLDescribeParam(stmt, position, &type.Type, &type.Size, &type.Digits, &nullable))) return {};
  // A reported size of 0 is raised to the same floor of 1.
  type.Size = std::max<SQLULEN>(type.Size, 1);
  return type;
}

// Rows from first that can share one array run: each parameter keeps one kind (NULL fits any).
std::size_t CompatibleRows(const TOdbcStatement::TParamRows& rows, std::size_t first, std::size_t count,
                           std::size_t parameters) {
  // Per parameter, the first non-NULL kind seen in the run so far.
  std::vector<TValueKind> kinds(parameters, TValueKind::Null);
  std::size_t n = 0;
  for (; n < count; ++n) {
    const std::vector<TOdbcValue>& row = rows[first + n];
    // A row is checked whole before its kinds are recorded, so it either joins the run entirely or
    // ends it. The first row never conflicts, so a nonzero count gives at least 1. For example,
    // one parameter holding Integer, NULL, Text gives 2.
    for (std::size_t p = 0; p < parameters; ++p) {
      const TValueKind kind = KindOf(row[p]);
      if (kind == TValueKind::Null) continue;
      if (kinds[p] != TValueKind::Null && kinds[p] != kind) return n;
    }
    for (std::size_t p = 0; p < parameters; ++p)
      if (const TValueKind kind = KindOf(row[p]); kind != TValueKind::Null) kinds[p] = kind;
  }
  return n;
}

bool IsRowSuccess(SQLUSMALLINT status) { return status == SQL_PARAM_SUCCESS || status == SQL_PARAM_SUCCESS_WITH_INFO; }

}  // namespace

// The fraction is cut to microseconds: 123456789 ns gives ".123456" and 500 ns gives ".000000". A
// zero fraction adds nothing.
std::string OdbcTimestampText(const TOdbcTimestamp& s) {
  char buffer[48];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", s.Year, s.Month, s.Day, s.Hour,
                        s.Minute, s.Second);
  if (s.FractionNs != 0)
    n += std::snprintf(buffer + n, sizeof buffer - n, ".%06u", static_cast<unsigned>(s.FractionNs / 1000));
  return std::string(buffer, n);
}

// The connection's query time-out is read once here, so a later change affects only statements
// made afterwards. A driver's refusal of the attribute is ignored.
TOdbcStatement::TOdbcStatement(TOdbcConnection& connection) : FConnection(connection) {
  SQLHANDLE stmt = nullptr;
  SQLHANDLE dbc = FConnection.NativeHandle();
  odbc::Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "ODBC statement",
              FConnection.Secrets());
  FStatement = std::make_unique<odbc::THandle>(SQL_HANDLE_STMT, stmt);
  if (const int timeout = FConnection.QueryTimeout(); timeout > 0)  // refused by drivers without time-outs
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0);
}

// Once the delegated constructor has finished, a throwing Prepare still runs the destructor, so
// the handle is freed.
TOdbcStatement::TOdbcStatement(TOdbcConnection& connection, std::string_view sql1251)
    : TOdbcStatement(connection) {
  Prepare(sql1251);
}

TOdbcStatement::~TOdbcStatement() = default;

// Errors carry this statement's diagnostics, with the connection's secrets masked.
void TOdbcStatement::Check(short rc, std::string_view what) const {
  odbc::Check(rc, SQL_HANDLE_STMT, FStatement->Get(), what, FConnection.Secrets());
}

// Returns the statement to fresh. SQL_RESET_PARAMS comes before FDriverParams is cleared, so the
// driver holds no address of a freed buffer. The cached array answer is dropped because it belongs
// to the old text.
void TOdbcStatement::Reset() {
  CloseCursor();
  SQLFreeStmt(FStatement->Get(), SQL_RESET_PARAMS);
  FParams.clear();
  FDriverParams.clear();
  FColumns.clear();
  FRow.clear();
  FRowsAffected = -1;
  FPrepared = false;
  FHasArrays.reset();
  FShapeKnown = false;
}

// After Reset, a failing SQLPrepare leaves the statement fresh and not prepared. Every parameter
// the driver counts starts unbound.
void TOdbcStatement::Prepare(std::string_view sql1251) {
  Reset();
  std::string sql = Cp1251ToUtf8(sql1251);
  Check(SQLPrepare(FStatement->Get(), reinterpret_cast<SQLCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size())),
        "ODBC prepare");
  SQLSMALLINT count = 0;
  Check(SQLNumParams(FStatement->Get(), &count), "ODBC parameter count");
  FParams.resize(count);
  FPrepared = true;
}

// Positions start at 1. The value is only stored; the driver sees it at the next Execute, and a
// second Bind of a position replaces the first.
void TOdbcStatement::Bind(int position, TOdbcValue value) {
  if (position < 1 || position > ParameterCount())
    throw TOdbcError("ODBC bind: the statement has no parameter " + std::to_string(position), "");
  FParams[position - 1] = {std::move(value), true};
}

void TOdbcStatement::BindParametersToDriver() {
  // All buffers are made before any SQLBindParameter, so the addresses handed to the driver stay
  // valid until the next run. The first unbound parameter throws, with the earlier ones already
  // bound.
  FDriverParams.assign(FParams.size(), {});
  SQLHANDLE stmt = FStatement->Get();
  for (std::size_t i = 0; i < FParams.size(); ++i) {
    if (!FParams[i].IsBound)
      throw TOdbcError("ODBC execute: parameter " + std::to_string(i + 1) + " is not bound", "");
    TDriverParam& p = FDriverParams[i];
    const SQLUSMALLINT position = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc = SQL_SUCCESS;
    const TOdbcValue& v = FParams[i].Value;
    if (const auto* text = std::get_if<std::string>(&v)) {
      p.Utf8 = Cp1251ToUtf8(*text);
      p.Indicator = static_cast<SQLLEN>(p.Utf8.size());
      // The column size is at least 1, so an empty text is sent as a VARCHAR of size 1 with length
      // 0.
      rc = SQLBindParameter(stmt, position, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                            std::max<SQLULEN>(p.Utf8.size(), 1), 0, p.Utf8.data(),
                            static_cast<SQLLEN>(p.Utf8.size()), &p.Indicator);
    } else if (const auto* integer = std::get_if<std::int64_t>(&v)) {
      // Fixed-size types need no buffer length, and their indicator stays 0.
      p.Integer = *integer;
      rc = SQLBindParameter(stmt, position, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &p.Integer, 0,
                            &p.Indicator);
    } else if (const auto* real = std::get_if<double>(&v)) {
      p.Real = *real;
      rc = SQLBindParameter(stmt, position, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &p.Real, 0,
                            &p.Indicator);
    } else if (const auto* stamp = std::get_if<TOdbcTimestamp>(&v)) {
      p.Stamp = DriverStamp(*stamp);
      const bool hasFraction = stamp->FractionNs != 0;
      // Size 19 fits "YYYY-MM-DD HH:MM:SS"; 26 adds "." and six digits of fraction, declared as 6
      // decimal digits.
      rc = SQLBindParameter(stmt, position, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                            hasFraction ? 26 : 19, hasFraction ? 6 : 0, &p.Stamp, 0, &p.Indicator);
    } else {
      // A NULL has no buffer. It is sent with the parameter's described type, or as a VARCHAR of
      // size 1.
      const TSqlType type = NullParameterType(stmt, position);
      p.Indicator = SQL_NULL_DATA;
      rc = SQLBindParameter(stmt, position, SQL_PARAM_INPUT, SQL_C_CHAR, type.Type, type.Size, type.Digits, nullptr,
                            0, &p.Indicator);
    }
    Check(rc, "ODBC bind parameter " + std::to_string(i + 1));
  }
}

void TOdbcStatement::Execute() {
  if (!FPrepared) throw TOdbcError("ODBC execute: nothing prepared", "");
  // Closing the previous cursor lets a statement whose rows are still open run again.
  CloseCursor();
  BindParametersToDriver();
  const SQLRETURN rc = SQLExecute(FStatement->Get());
  // SQL_NO_DATA, which a searched UPDATE or DELETE that touches no row returns, is not an error.
  if (rc != SQL_NO_DATA) Check(rc, "ODBC execute");
  ReadResultShape();
}

bool TOdbcStatement::HasParameterArrays() {
  if (!FPrepared) throw TOdbcError("ODBC parameter arrays: nothing prepared", "");
  // The answer is cached for the prepared text until Reset.
  if (FHasArrays) return *FHasArrays;
  SQLHANDLE dbc = FConnection.NativeHandle();
  SQLHANDLE stmt = FStatement->Get();
  SQLUINTEGER rowCounts = 0, selects = SQL_PAS_NO_SELECT;
  SQLSMALLINT columns = 0;
  if (!odbc::Succeeded(SQLNumResultCols(stmt, &columns))) {
    // Some drivers (psqlODBC) describe a statement only once it has run: ask again then.
    if (!FShapeKnown) return false;
    // After a run, the column count of that run stands in for the description.
    columns = static_cast<SQLSMALLINT>(ColumnCount());
  }
  // Only a successful answer about row counts is required, not its value. A statement with result
  // columns also needs the driver to allow parameter arrays with SELECTs.
  bool has = odbc::Succeeded(SQLGetInfo(dbc, SQL_PARAM_ARRAY_ROW_COUNTS, &rowCounts, sizeof rowCounts, nullptr));
  if (has && columns > 0)
    has = odbc::Succeeded(SQLGetInfo(dbc, SQL_PARAM_ARRAY_SELECTS, &selects, sizeof selects, nullptr)) &&
          selects != SQL_PAS_NO_SELECT;
  if (has) {
    // A last probe: a driver that refuses a set size of 2 has no arrays. The size goes back to 1
    // either way.
    has = odbc::Succeeded(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{2}), 0));
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
  }
  FHasArrays = has;
  return has;
}

// Every row's width is checked before anything runs, so a bad row throws before any row executes.
void TOdbcStatement::ExecuteArray(const TParamRows& rows, std::size_t first, std::size_t count) {
  if (!FPrepared) throw TOdbcError("ODBC execute: nothing prepared", "");
  if (first > rows.size() || count > rows.size() - first)
    throw TOdbcError("ODBC execute: rows " + std::to_string(first) + "+" + std::to_string(count) + " of " +
                         std::to_string(rows.size()),
                     "");
  for (std::size_t r = first; r < first + count; ++r)
    if (rows[r].size() != FParams.size())
      throw TOdbcError("ODBC execute: a row of " + std::to_string(rows[r].size()) + " values for " +
                           std::to_string(FParams.size()) + " parameters",
                       "");
  std::size_t done = 0;
  while (done < count) {
    // Arrays are asked about only when two or more rows remain. With psqlODBC the first step can
    // be a single row; after it the shape is known, and the next step asks again.
    const bool arrays = count - done > 1 && HasParameterArrays();
    const std::size_t run = arrays ? CompatibleRows(rows, first + done, count - done, FParams.size()) : 1;
    try {
      if (run > 1) {
        ExecuteRun(rows, first + done, run);
      } else {
        // A single row goes through Bind and Execute, which replaces the values the caller bound
        // on this statement.
        for (std::size_t p = 0; p < FParams.size(); ++p) Bind(static_cast<int>(p + 1), rows[first + done][p]);
        Execute();
      }
    } catch (const TOdbcArrayError& e) {
      throw TOdbcArrayError(e, done + e.RowsExecuted());
    } catch (const TOdbcError& e) {
      throw TOdbcArrayError(e, done);
    }
    done += run;
  }
  // The cursor of the last run is closed, so no rows stay open.
  CloseCursor();
}

void TOdbcStatement::BindArrayColumn(int position, TArrayColumn& c) {
  const SQLUSMALLINT at = static_cast<SQLUSMALLINT>(position);
  SQLHANDLE stmt = FStatement->Get();
  SQLRETURN rc = SQL_SUCCESS;
  switch (c.Kind) {
    case TValueKind::Text:
    case TValueKind::Null: {
      // A column of NULLs only gets the parameter's own type, as Execute gives a NULL.
      const TSqlType type = c.Kind == TValueKind::Null
                                ? NullParameterType(stmt, at)
                                : TSqlType{SQL_VARCHAR, static_cast<SQLULEN>(std::max<SQLLEN>(c.Width - 1, 1)), 0};
      // A text column declares the longest text's byte length, Width less its terminator, and at
      // least 1.
      rc = SQLBindParameter(stmt, at, SQL_PARAM_INPUT, SQL_C_CHAR, type.Type, type.Size, type.Digits, c.Text.data(),
                            c.Width, c.Indicators.data());
      break;
    }
    case TValueKind::Integer:
      rc = SQLBindParameter(stmt, at, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, c.Integers.data(), 0,
                            c.Indicators.data());
      break;
    case TValueKind::Real:
      rc = SQLBindParameter(stmt, at, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, c.Reals.data(), 0,
                            c.Indicators.data());
      break;
    case TValueKind::Stamp:
      rc = SQLBindParameter(stmt, at, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                            c.HasFraction ? 26 : 19, c.HasFraction ? 6 : 0, c.Stamps.data(), 0, c.Indicators.data());
      break;
  }
  Check(rc, "ODBC bind parameter array " + std::to_string(position));
}

// One array execution of n compatible rows; returns n, or throws TOdbcArrayError with the rows
// the driver reports done before the first failed one.
std::size_t TOdbcStatement::ExecuteRun(const TParamRows& rows, std::size_t first, std::size_t n) {
  // Closes any cursor and drops the single-run bindings before the arrays are bound.
  CloseCursor();
  SQLHANDLE stmt = FStatement->Get();
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  std::vector<TArrayColumn> columns(FParams.size());
  for (std::size_t p = 0; p < columns.size(); ++p) {
    TArrayColumn& c = columns[p];
    c.Indicators.assign(n, SQL_NULL_DATA);
    // A first pass over the rows finds the column's kind and its widest UTF-8 text. CompatibleRows
    // has made every non-NULL value of the column one kind.
    std::vector<std::string> utf8(n);
    for (std::size_t r = 0; r < n; ++r) {
      const TOdbcValue& v = rows[first + r][p];
      if (KindOf(v) != TValueKind::Null) c.Kind = KindOf(v);
      if (const auto* text = std::get_if<std::string>(&v)) {
        utf8[r] = Cp1251ToUtf8(*text);
        c.Width = std::max<SQLLEN>(c.Width, static_cast<SQLLEN>(utf8[r].size()) + 1);
      }
    }
    switch (c.Kind) {
      case TValueKind::Null:
      case TValueKind::Text:
        // The buffer is zeroed, so each copied text is followed by a terminator, because Width
        // exceeds every text's length.
        c.Text.assign(static_cast<std::size_t>(c.Width) * n, '\0');
        break;
      case TValueKind::Integer:
        c.Integers.assign(n, 0);
        break;
      case TValueKind::Real:
        c.Reals.assign(n, 0);
        break;
      case TValueKind::Stamp:
        c.Stamps.assign(n, {});
        break;
    }
    for (std::size_t r = 0; r < n; ++r) {
      const TOdbcValue& v = rows[first + r][p];
      // A NULL keeps the SQL_NULL_DATA indicator set above.
      if (std::holds_alternative<std::monostate>(v)) continue;
      if (std::holds_alternative<std::string>(v)) {
        // Row r's text starts at r * Width: with Width 5, "ab" starts at 0 and "abcd" at 5.
        std::copy(utf8[r].begin(), utf8[r].end(), c.Text.begin() + static_cast<std::ptrdiff_t>(r * c.Width));
        c.Indicators[r] = static_cast<SQLLEN>(utf8[r].size());
        continue;
      }
      c.Indicators[r] = 0;
      if (const auto* integer = std::get_if<std::int64_t>(&v)) c.Integers[r] = *integer;
      else if (const auto* real = std::get_if<double>(&v)) c.Reals[r] = *real;
      else if (const auto* stamp = std::get_if<TOdbcTimestamp>(&v)) {
        c.Stamps[r] = DriverStamp(*stamp);
        c.HasFraction = c.HasFraction || stamp->FractionNs != 0;
      }
    }
  }
  // Rows the driver never reaches keep SQL_PARAM_UNUSED and so do not count as done.
  std::vector<SQLUSMALLINT> status(n, SQL_PARAM_UNUSED);
  SQLULEN processed = 0;
  auto setAttr = [stmt](SQLINTEGER attribute, SQLPOINTER value) { return SQLSetStmtAttr(stmt, attribute, value, 0); };
  struct TSingleSetAgain {  // whatever happens, the statement goes back to one parameter set
    SQLHANDLE Stmt;
    // It is declared after status, processed and columns, so it is destroyed before them and
    // clears the driver's pointers into them while they still exist.
    ~TSingleSetAgain() {
      SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
      SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
      SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
      SQLFreeStmt(Stmt, SQL_RESET_PARAMS);
    }
  } singleSetAgain{stmt};
  Check(setAttr(SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_PARAM_BIND_BY_COLUMN})),
        "ODBC parameter array binding");
  Check(setAttr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(n))),
        "ODBC parameter array size");
  Check(setAttr(SQL_ATTR_PARAM_STATUS_PTR, status.data()), "ODBC parameter array status");
  Check(setAttr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed), "ODBC parameter array count");
  for (std::size_t p = 0; p < columns.size(); ++p) BindArrayColumn(static_cast<int>(p + 1), columns[p]);
  const SQLRETURN rc = SQLExecute(stmt);
  // Counts the leading successful rows: statuses SUCCESS, SUCCESS, ERROR, UNUSED give 2.
  std::size_t executed = 0;
  while (executed < n && IsRowSuccess(status[executed])) ++executed;
  const bool rowFailed = std::find(status.begin(), status.end(), SQLUSMALLINT{SQL_PARAM_ERROR}) != status.end();
  // Success with info counts as success only when no row reports an error.
  if (rc == SQL_SUCCESS || rc == SQL_NO_DATA || (rc == SQL_SUCCESS_WITH_INFO && !rowFailed)) {
    SQLLEN changed = -1;
    // The driver's count for the whole run, or -1 when it cannot tell.
    FRowsAffected = odbc::Succeeded(SQLRowCount(stmt, &changed)) ? changed : -1;
    return n;
  }
  std::string state;
  // An invalid handle has no diagnostics to read; otherwise they come from the statement.
  const std::string diagnostics = rc == SQL_INVALID_HANDLE ? std::string("invalid handle")
                                                           : odbc::Diagnostics(SQL_HANDLE_STMT, stmt, FConnection.Secrets(), state);
  throw TOdbcArrayError(TOdbcError("ODBC execute: " + diagnostics, state), executed);
}

// Reset drops any prepared text and bindings, so afterwards the statement is not prepared and
// Execute throws until the next Prepare.
void TOdbcStatement::ExecuteDirect(std::string_view sql1251) {
  Reset();
  std::string sql = Cp1251ToUtf8(sql1251);
  const SQLRETURN rc =
      SQLExecDirect(FStatement->Get(), reinterpret_cast<SQLCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size()));
  if (rc != SQL_NO_DATA) Check(rc, "ODBC execute");
  ReadResultShape();
}

void TOdbcStatement::ReadResultShape() {
  SQLHANDLE stmt = FStatement->Get();
  SQLLEN rows = -1;
  if (!odbc::Succeeded(SQLRowCount(stmt, &rows))) rows = -1;
  FRowsAffected = rows;
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(stmt, &count), "ODBC result columns");
  FColumns.assign(count, {});
  // Until the first Fetch, every value reads as NULL.
  FRow.assign(count, std::monostate{});
  for (SQLSMALLINT i = 0; i < count; ++i) {
    // A name longer than the buffer comes back cut short.
    SQLCHAR name[256] = {};
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    Check(SQLDescribeCol(stmt, i + 1, name, sizeof name, &nameLength, &type, &size, &digits, &nullable),
          "ODBC describe column");
    // Names arrive in UTF-8 and are kept in 1251.
    FColumns[i] = {Utf8ToCp1251(reinterpret_cast<const char*>(name)), type};
  }
  // Only a result with columns opens a cursor. FShapeKnown lets HasParameterArrays fall back on
  // this column count.
  FCursorOpen = count > 0;
  FShapeKnown = true;
}

bool TOdbcStatement::Fetch() {
  // Without an open cursor the driver is not asked.
  if (!FCursorOpen) return false;
  const SQLRETURN rc = SQLFetch(FStatement->Get());
  if (rc == SQL_NO_DATA) {
    // Past the last row the cursor closes, and the statement is back to prepared.
    CloseCursor();
    return false;
  }
  Check(rc, "ODBC fetch");
  // The whole row is read at once, each column in order, and stays in FRow until the next Fetch.
  for (int i = 0; i < ColumnCount(); ++i) FRow[i] = ReadColumn(i);
  return true;
}

void TOdbcStatement::CloseCursor() {
  // SQL_CLOSE discards pending rows only; the prepared text and the parameter bindings stay.
  if (FStatement) SQLFreeStmt(FStatement->Get(), SQL_CLOSE);
  FCursorOpen = false;
}

TOdbcValue TOdbcStatement::ReadColumn(int index) {
  const SQLSMALLINT cType = CTypeFor(FColumns[index].SqlType);
  if (cType != SQL_C_TYPE_TIMESTAMP) {
    // Every column but a timestamp is read as text, or as bytes for binary. Integer and real
    // columns are then parsed by NumberFromText.
    TOdbcValue value = ReadLongData(index, cType == SQL_C_BINARY ? SQL_C_BINARY : SQL_C_CHAR);
    if (cType != SQL_C_SBIGINT && cType != SQL_C_DOUBLE) return value;
    return NumberFromText(value, cType == SQL_C_SBIGINT);
  }
  SQL_TIMESTAMP_STRUCT s{};
  SQLLEN indicator = 0;
  Check(SQLGetData(FStatement->Get(), static_cast<SQLUSMALLINT>(index + 1), cType, &s, sizeof s, &indicator),
        "ODBC read column");
  if (indicator == SQL_NULL_DATA) return std::monostate{};
  return TOdbcTimestamp{s.year, s.month, s.day, s.hour, s.minute, s.second, s.fraction};
}

// Text (converted to 1251) or bytes (as they are) in chunks, whatever their length.
TOdbcValue TOdbcStatement::ReadLongData(int index, short cType) {
  SQLHANDLE stmt = FStatement->Get();
  const SQLUSMALLINT column = static_cast<SQLUSMALLINT>(index + 1);
  // SQL_C_CHAR writes a terminating zero into each chunk, so a chunk holds at most 4095 text
  // bytes, while bytes fill all 4096.
  const std::size_t terminator = cType == SQL_C_CHAR ? 1 : 0;
  std::string data;
  char chunk[DataChunkBytes];
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(stmt, column, cType, chunk, sizeof chunk, &indicator);
    // SQL_NO_DATA on a later call means the previous chunk ended the value.
    if (rc == SQL_NO_DATA) break;
    Check(rc, "ODBC read column");
    // NULL is reported on the first call.
    if (indicator == SQL_NULL_DATA) return std::monostate{};
    const std::size_t room = sizeof chunk - terminator;
    // A value longer than the room, or of unknown length, continues on the next call: a 5000-byte
    // text gives 4095 bytes, then the remaining 905.
    const bool truncated = indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room;
    data.append(chunk, truncated ? room : static_cast<std::size_t>(indicator));
    if (!truncated) break;
  }
  if (cType == SQL_C_CHAR) return Utf8ToCp1251(data);
  return data;
}

// Names compare without case in 1251. With duplicate names the first one wins, and -1 means none
// matches.
int TOdbcStatement::ColumnIndex(std::string_view name1251) const {
  for (int i = 0; i < ColumnCount(); ++i)
    if (CompareNoCase1251(FColumns[i].Name, name1251) == 0) return i;
  return -1;
}

int TOdbcStatement::RequireColumn(std::string_view name1251) const {
  const int index = ColumnIndex(name1251);
  if (index < 0) throw TOdbcError("ODBC result: no column " + std::string(name1251), "");
  return index;
}

const std::string& TOdbcStatement::ColumnName(int index) const {
  if (index < 0 || index >= ColumnCount())
    throw TOdbcError("ODBC result: no column " + std::to_string(index), "");
  return FColumns[index].Name;
}

// Values of the last fetched row, or NULLs before the first Fetch.
const TOdbcValue& TOdbcStatement::Value(int index) const {
  if (index < 0 || index >= ColumnCount())
    throw TOdbcError("ODBC result: no column " + std::to_string(index), "");
  return FRow[index];
}

bool TOdbcStatement::IsNull(int index) const { return std::holds_alternative<std::monostate>(Value(index)); }

// NULL gives an empty text, so only IsNull tells it apart from an empty value.
std::string TOdbcStatement::Text(int index) const {
  const TOdbcValue& v = Value(index);
  if (const auto* text = std::get_if<std::string>(&v)) return *text;
  if (const auto* integer = std::get_if<std::int64_t>(&v)) return std::to_string(*integer);
  if (const auto* real = std::get_if<double>(&v)) return FormatDouble(*real);
  if (const auto* stamp = std::get_if<TOdbcTimestamp>(&v)) return OdbcTimestampText(*stamp);
  return {};
}

std::optional<std::int64_t> TOdbcStatement::Int64(int index) const {
  const TOdbcValue& v = Value(index);
  // NULL is the only empty result. A timestamp, or a value that does not convert, throws.
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* integer = std::get_if<std::int64_t>(&v)) return *integer;
  std::optional<std::int64_t> value;
  // A double converts only when it is whole and in range: 3.0 gives 3, while 3.5 throws.
  if (const auto* real = std::get_if<double>(&v)) {
    // 2^63 is the first double past the range; whole numbers below it convert exactly.
    if (std::trunc(*real) == *real && std::fabs(*real) < 9223372036854775808.0)
      value = static_cast<std::int64_t>(*real);
  } else if (const auto* text = std::get_if<std::string>(&v)) {
    // Text is parsed strictly by ParseNumber: " 12 " gives 12, while "12.0" throws.
    value = ParseNumber<std::int64_t>(*text);
  }
  if (!value)
    throw TOdbcError("ODBC result: column " + FColumns[index].Name + " holds no whole number", "");
  return value;
}

std::optional<double> TOdbcStatement::Double(int index) const {
  const TOdbcValue& v = Value(index);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* real = std::get_if<double>(&v)) return *real;
  // Integers past 2^53 may round to the nearest double.
  if (const auto* integer = std::get_if<std::int64_t>(&v)) return static_cast<double>(*integer);
  std::optional<double> value;
  if (const auto* text = std::get_if<std::string>(&v)) value = ParseNumber<double>(*text);
  // from_chars reads "inf" and "nan"; they are refused here, along with texts that hold no number.
  if (!value || !std::isfinite(*value))
    throw TOdbcError("ODBC result: column " + FColumns[index].Name + " holds no number", "");
  return value;
}

}  // namespace platform
