// The outside static-weighing database. States: closed -> open [SelectNewest, DeleteUpTo open it]
// -> closed [any failure, Close, destructor]. The outside table is read with its rows closed at
// once, so that no read lock of ours keeps the outside system from writing.
#include "journal/staticimport/DatabaseConnection.h"

#include <stdexcept>

#include "platform/OdbcNamedSql.h"
#include "platform/OdbcUdl.h"

namespace {

// The outside database's own "FIRST 1" row limit is not understood by most databases; the
// first row of the ordered selection is the same row.
constexpr const char* SelectNewestSql =
    "SELECT * FROM measurement WHERE axle_count = :axle_count ORDER BY time_stamp DESC";
constexpr const char* DeleteUpToSql = "DELETE FROM measurement WHERE time_stamp <= :time_stamp";

}  // namespace

TDatabaseConnection::TDatabaseConnection(std::string udlFileName1251) : FUdlFileName(std::move(udlFileName1251)) {}

void TDatabaseConnection::Open() {
  std::string error;
  const std::optional<std::string> connection = platform::ReadUdlConnectionString(FUdlFileName, error);
  if (!connection) throw std::runtime_error(error);
  FConnection = std::make_unique<platform::TOdbcConnection>(*connection, LoginTimeoutSeconds);
  FConnection->SetQueryTimeout(QueryTimeoutSeconds);
}

void TDatabaseConnection::Close() {
  FQuery.reset();
  FConnection.reset();
}

bool TDatabaseConnection::SelectNewest(int axleCount) {
  try {
    if (!FConnection) Open();
    FQuery = std::make_unique<platform::TOdbcStatement>(*FConnection, platform::ParseNamedParameters(SelectNewestSql).Sql);
    FQuery->BindInt64(1, axleCount);
    FQuery->Execute();
    const bool found = FQuery->Fetch();
    FQuery->CloseCursor();
    return found;
  } catch (...) {
    Close();
    throw;
  }
}

std::int64_t TDatabaseConnection::DeleteUpTo(const platform::TOdbcValue& timeStamp) {
  try {
    if (!FConnection) Open();
    platform::TOdbcStatement deletion(*FConnection, platform::ParseNamedParameters(DeleteUpToSql).Sql);
    deletion.Bind(1, timeStamp);
    deletion.Execute();
    return deletion.RowsAffected();
  } catch (...) {
    Close();
    throw;
  }
}
