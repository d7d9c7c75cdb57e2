// The error of every ODBC call of the wrapper: the operation and the driver's diagnostics as a
// 1251 text. It never holds the connection string, which can carry a password.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

class TOdbcError : public std::runtime_error {
 public:
  TOdbcError(const std::string& message1251, std::string sqlState)
      : std::runtime_error(message1251), FSqlState(std::move(sqlState)) {}
  // The five-character state of the driver's first diagnostic ("HYT00" for a time-out), or
  // empty when the error is the wrapper's own.
  const std::string& SqlState() const { return FSqlState; }

 private:
  std::string FSqlState;
};

// A failed row of TOdbcStatement::ExecuteArray: the rows before it executed, the rest did not.
class TOdbcArrayError : public TOdbcError {
 public:
  TOdbcArrayError(const TOdbcError& error, std::size_t rowsExecuted)
      : TOdbcError(error), FRowsExecuted(rowsExecuted) {}
  std::size_t RowsExecuted() const { return FRowsExecuted; }

 private:
  std::size_t FRowsExecuted;
};

}  // namespace platform
