// The ODBC connection: environment and connection handles, connect without a prompt,
// transactions. States: connected [constructor] -> in a transaction [SetAutoCommit(false)] ->
// connected [SetAutoCommit(true), which commits] -> gone [destructor, which rolls back].
#include "platform/OdbcConnection.h"

#include "platform/OdbcHandle.h"
#include "platform/OdbcStatement.h"

#include <cctype>
#include <cstdint>

namespace platform {
namespace {

constexpr std::size_t ShortestMaskedSecret = 3;  // shorter ones would mask ordinary words

bool KeyHoldsSecret(std::string key) {
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key.find("PWD") != std::string::npos || key.find("PASSWORD") != std::string::npos;
}

// Values of the password keys of "KEY=value;KEY={value;with;semicolons};...".
std::vector<std::string> SecretsOf(const std::string& connectionString) {
  std::vector<std::string> secrets;
  std::size_t at = 0;
  while (at < connectionString.size()) {
    const std::size_t equals = connectionString.find('=', at);
    if (equals == std::string::npos) break;
    std::string key = connectionString.substr(at, equals - at);
    std::string value;
    std::size_t next = equals + 1;
    if (next < connectionString.size() && connectionString[next] == '{') {
      const std::size_t close = connectionString.find('}', next);
      const std::size_t end = close == std::string::npos ? connectionString.size() : close;
      value = connectionString.substr(next + 1, end - next - 1);
      next = connectionString.find(';', end);
    } else {
      const std::size_t semicolon = connectionString.find(';', next);
      value = connectionString.substr(next, semicolon == std::string::npos ? std::string::npos : semicolon - next);
      next = semicolon;
    }
    if (KeyHoldsSecret(key) && value.size() >= ShortestMaskedSecret) secrets.push_back(value);
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return secrets;
}

}  // namespace

TOdbcConnection::TOdbcConnection(const std::string& connectionString, int loginTimeoutSeconds)
    : FSecrets(SecretsOf(connectionString)) {
  // The whole string is a secret too: a driver that echoes it must not leak it.
  if (connectionString.size() >= ShortestMaskedSecret) FSecrets.push_back(connectionString);
  SQLHANDLE env = nullptr;
  if (!odbc::Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw TOdbcError("ODBC environment: cannot be allocated", "");
  FEnvironment = std::make_unique<odbc::THandle>(SQL_HANDLE_ENV, env);
  odbc::Check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, env, "ODBC version", FSecrets);
  SQLHANDLE dbc = nullptr;
  odbc::Check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "ODBC connection", FSecrets);
  FConnection = std::make_unique<odbc::THandle>(SQL_HANDLE_DBC, dbc);
  if (loginTimeoutSeconds > 0)  // a driver without login time-outs refuses it, which is harmless
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(loginTimeoutSeconds)), 0);
  std::string input = connectionString;
  // The completed connection string is not asked for: it would be one more copy of the password.
  odbc::Check(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(input.data()), SQL_NTS, nullptr, 0,
                               nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc, "ODBC connect", FSecrets);
}

// Runs only for a connection whose constructor finished, that is, a connected one.
TOdbcConnection::~TOdbcConnection() {
  SQLHANDLE dbc = FConnection->Get();
  if (!FAutoCommit) SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
  SQLDisconnect(dbc);
}

void* TOdbcConnection::NativeHandle() const { return FConnection->Get(); }

void TOdbcConnection::SetAutoCommit(bool on) {
  const auto value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  odbc::Check(SQLSetConnectAttr(FConnection->Get(), SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(value)), 0),
              SQL_HANDLE_DBC, FConnection->Get(), "ODBC auto-commit", FSecrets);
  FAutoCommit = on;
}

void TOdbcConnection::Commit() {
  odbc::Check(SQLEndTran(SQL_HANDLE_DBC, FConnection->Get(), SQL_COMMIT), SQL_HANDLE_DBC, FConnection->Get(),
              "ODBC commit", FSecrets);
}

void TOdbcConnection::Rollback() {
  odbc::Check(SQLEndTran(SQL_HANDLE_DBC, FConnection->Get(), SQL_ROLLBACK), SQL_HANDLE_DBC,
              FConnection->Get(), "ODBC rollback", FSecrets);
}

std::int64_t TOdbcConnection::ExecuteDirect(std::string_view sql1251) {
  TOdbcStatement statement(*this);
  statement.ExecuteDirect(sql1251);
  return statement.RowsAffected();
}

}  // namespace platform
