// A connection to an outside database through the unixODBC driver manager. One thread owns a
// connection and the statements made on it (OdbcStatement.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/OdbcError.h"

namespace platform {

namespace odbc {
class THandle;
}

class TOdbcConnection {
 public:
  // Connects without prompting anyone. The connection string ("DSN=...;UID=...;PWD=..." or
  // "DRIVER=...;Database=...") goes to the driver manager byte for byte; it is never put into
  // an error text, and its password values are masked in the driver's diagnostics.
  // loginTimeoutSeconds 0 means the driver's own default. Throws TOdbcError.
  TOdbcConnection(const std::string& connectionString, int loginTimeoutSeconds);
  // Rolls back what was not committed and disconnects. Every statement made on the connection
  // must be gone by then.
  ~TOdbcConnection();
  TOdbcConnection(const TOdbcConnection&) = delete;
  TOdbcConnection& operator=(const TOdbcConnection&) = delete;

  // With auto-commit off (on after connecting), changes wait for Commit or Rollback.
  void SetAutoCommit(bool on);
  bool AutoCommit() const { return FAutoCommit; }
  void Commit();
  void Rollback();

  // Time-out of every statement made from now on; 0 waits without a limit. A driver that has
  // no time-outs ignores it.
  void SetQueryTimeout(int seconds) { FQueryTimeoutSeconds = seconds; }
  int QueryTimeout() const { return FQueryTimeoutSeconds; }

  // Runs a statement that returns no rows; the count of rows it changed, -1 when the driver
  // cannot tell. Throws TOdbcError.
  std::int64_t ExecuteDirect(std::string_view sql1251);

  // For the wrapper's statements: the raw connection handle and the texts to mask.
  void* NativeHandle() const;
  const std::vector<std::string>& Secrets() const { return FSecrets; }

 private:
  std::unique_ptr<odbc::THandle> FEnvironment;
  std::unique_ptr<odbc::THandle> FConnection;
  std::vector<std::string> FSecrets;
  bool FAutoCommit = true;
  int FQueryTimeoutSeconds = 0;
};

}  // namespace platform
