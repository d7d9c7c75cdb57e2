// One ODBC statement on a connection: prepared once and executed many times with positional
// parameters ('?', the first is position 1), one set of values at a time or an array of them
// in one execution, or executed directly; its rows are fetched one by one and read by column
// index (the first is 0) or by name. Texts are 1251 on our side and UTF-8
// on the driver's; converted here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/OdbcConnection.h"
#include "platform/OdbcValue.h"

namespace platform {

class TOdbcStatement {
 public:
  // A statement with the connection's query time-out. The connection is not owned and must
  // outlive the statement. Throws TOdbcError.
  explicit TOdbcStatement(TOdbcConnection& connection);
  TOdbcStatement(TOdbcConnection& connection, std::string_view sql1251);
  ~TOdbcStatement();
  TOdbcStatement(const TOdbcStatement&) = delete;
  TOdbcStatement& operator=(const TOdbcStatement&) = delete;

  // Prepares the text for Execute; earlier binds and rows are dropped.
  void Prepare(std::string_view sql1251);
  int ParameterCount() const { return static_cast<int>(FParams.size()); }

  // A bind holds until it is replaced or the statement is prepared anew.
  void Bind(int position, TOdbcValue value);
  void BindText(int position, std::string_view text1251) { Bind(position, std::string(text1251)); }
  void BindInt64(int position, std::int64_t value) { Bind(position, value); }
  void BindDouble(int position, double value) { Bind(position, value); }
  void BindTimestamp(int position, const TOdbcTimestamp& value) { Bind(position, value); }
  void BindNull(int position) { Bind(position, std::monostate{}); }

  // Runs the prepared statement with its binds (every parameter must be bound), after closing
  // the rows of an earlier run. Throws TOdbcError.
  void Execute();
  // Sets of parameter values for ExecuteArray: each row holds one value per parameter.
  using TParamRows = std::vector<std::vector<TOdbcValue>>;
  // Whether the driver executes the prepared statement over an array of parameter sets: it
  // answers SQL_PARAM_ARRAY_ROW_COUNTS (and, for a statement that returns rows,
  // SQL_PARAM_ARRAY_SELECTS with something other than "no select") and takes
  // SQL_ATTR_PARAMSET_SIZE. A driver that describes a statement only after it has run is
  // answered false until the statement has run once.
  bool HasParameterArrays();
  // Executes the prepared statement once for each of count rows from first, in order, with
  // the same effect as Execute row by row: as arrays of rows (runs of rows whose values have
  // the same types) where the driver has parameter arrays, else one execution per row. Any
  // rows the statement returns are dropped. A failing row throws TOdbcArrayError with the
  // count of rows before it, as the driver's per-row status reports them.
  void ExecuteArray(const TParamRows& rows, std::size_t first, std::size_t count);

  // Prepares nothing: runs the text once, without parameters.
  void ExecuteDirect(std::string_view sql1251);
  // Rows changed by the last run; -1 when the driver cannot tell.
  std::int64_t RowsAffected() const { return FRowsAffected; }

  // Moves to the next row of the last run; false after the last one (or when it has no rows).
  // The row is read whole: it stays readable after CloseCursor, until the next run.
  bool Fetch();
  // Drops the remaining rows, so that another statement of the connection may run.
  void CloseCursor();

  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  const std::string& ColumnName(int index) const;
  // Index of the column of that name, compared without case; -1 when there is none.
  int ColumnIndex(std::string_view name1251) const;

  // The current row's values. An index out of range, a name that is not a column or a value
  // that is not a number of that kind throws TOdbcError.
  const TOdbcValue& Value(int index) const;
  const TOdbcValue& Value(std::string_view name1251) const { return Value(RequireColumn(name1251)); }
  bool IsNull(int index) const;
  // NULL reads as an empty text; numbers in the C locale, time stamps as "YYYY-MM-DD HH:MM:SS".
  std::string Text(int index) const;
  std::string Text(std::string_view name1251) const { return Text(RequireColumn(name1251)); }
  // nullopt for NULL. A double reads as Int64 only when it is a whole number.
  std::optional<std::int64_t> Int64(int index) const;
  std::optional<std::int64_t> Int64(std::string_view name1251) const { return Int64(RequireColumn(name1251)); }
  std::optional<double> Double(int index) const;
  std::optional<double> Double(std::string_view name1251) const { return Double(RequireColumn(name1251)); }

 private:
  struct TColumn {
    std::string Name;  // 1251
    int SqlType = 0;
  };
  struct TParam {
    TOdbcValue Value;
    bool IsBound = false;
  };
  struct TDriverParam;  // the buffers the driver reads while a run executes
  struct TArrayColumn;  // one parameter's values over the rows of an array run

  int RequireColumn(std::string_view name1251) const;
  void Reset();
  void Check(short rc, std::string_view what) const;
  void BindParametersToDriver();
  std::size_t ExecuteRun(const TParamRows& rows, std::size_t first, std::size_t count);
  void BindArrayColumn(int position, TArrayColumn& column);
  void ReadResultShape();
  TOdbcValue ReadColumn(int index);
  TOdbcValue ReadLongData(int index, short cType);

  TOdbcConnection& FConnection;  // not owned: outlives the statement
  std::unique_ptr<odbc::THandle> FStatement;
  std::vector<TParam> FParams;
  std::vector<TDriverParam> FDriverParams;
  std::vector<TColumn> FColumns;
  std::vector<TOdbcValue> FRow;
  std::int64_t FRowsAffected = -1;
  bool FPrepared = false;
  bool FCursorOpen = false;
  std::optional<bool> FHasArrays;  // asked once per prepared text
  bool FShapeKnown = false;        // a run has shown the result columns
};

// Time stamp text "YYYY-MM-DD HH:MM:SS", with ".ffffff" added when there is a fraction.
std::string OdbcTimestampText(const TOdbcTimestamp& stamp);

}  // namespace platform
