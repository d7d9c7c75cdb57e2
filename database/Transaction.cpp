// Savepoint-based transaction guard.
#include "database/Transaction.h"

#include <atomic>

#include "database/CppSQLite3DB.h"
#include "database/DbSupport.h"

namespace {

std::atomic<unsigned> SavepointCounter{0};

}  // namespace

TTransaction::TTransaction(CppSQLite3DB& db)
    : FDb(db), FName("rlk_tx" + std::to_string(++SavepointCounter)) {
  FDb.Execute("SAVEPOINT " + FName);
}

TTransaction::~TTransaction() {
  if (FDone) return;
  try {
    FDb.Execute("ROLLBACK TO " + FName + "; RELEASE " + FName);
  } catch (const CppSQLite3Exception& e) {
    // The connection may already have rolled back by itself (a failed COMMIT, an I/O error).
    dbsupport::Log(dbsupport::TLogLevel::Warning, "Откат транзакции %s не удался: %s", FName.c_str(), e.what());
  }
}

void TTransaction::Commit() {
  FDb.Execute("RELEASE " + FName);
  FDone = true;
}
