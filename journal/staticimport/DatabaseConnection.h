// The connection to the outside static-weighing database, shared by every static-import page:
// opened on first use from the data-link file "import_ado.udl" of the configuration folder,
// closed after a failure so that the next poll opens it anew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/OdbcConnection.h"
#include "platform/OdbcStatement.h"

class TDatabaseConnection {
 public:
  // A dead server must not hold the window thread longer than this per call.
  static constexpr int LoginTimeoutSeconds = 5;
  static constexpr int QueryTimeoutSeconds = 5;

  // The data-link file is read at each opening, so that a corrected file is used at once.
  explicit TDatabaseConnection(std::string udlFileName1251);

  // Opens the connection when it is closed, then reads the newest outside measurement with that
  // many axles. True when there is one: its values stay readable through Row(). Throws
  // platform::TOdbcError or std::runtime_error (a bad data-link file) after closing the
  // connection.
  bool SelectNewest(int axleCount);
  // The row of the last SelectNewest that found one (only then).
  const platform::TOdbcStatement& Row() const { return *FQuery; }
  // Deletes the outside measurements up to that time stamp (the taken row's), so that a row the
  // outside system writes meanwhile is kept. The count deleted, -1 when the driver cannot
  // tell. Throws as SelectNewest does, after closing the connection.
  std::int64_t DeleteUpTo(const platform::TOdbcValue& timeStamp);

  bool IsOpen() const { return FConnection != nullptr; }
  void Close();

 private:
  void Open();

  std::string FUdlFileName;
  std::unique_ptr<platform::TOdbcConnection> FConnection;
  std::unique_ptr<platform::TOdbcStatement> FQuery;   // declared after FConnection: freed before it
};
