// Savepoint-based transaction guard.
//
// After a full disk, an I/O error, a lack of memory or an interrupt SQLite may have rolled the
// whole transaction back by itself, savepoints and all: the connection is then out of any
// transaction, and the guard has nothing left to undo. A rollback that fails while the
// transaction is still open ends the whole transaction when this guard began it, so the
// connection never goes on inside a half-done one (what it wrote next would never commit).
#include "database/Transaction.h"

#include <sqlite3.h>

#include <atomic>

#include "database/CppSQLite3DB.h"
#include "database/DbSupport.h"

namespace {

std::atomic<unsigned> SavepointCounter{0};

}  // namespace

bool InTransaction(const CppSQLite3DB& db) { return db.Handle() && sqlite3_get_autocommit(db.Handle()) == 0; }

TTransaction::TTransaction(CppSQLite3DB& db)
    : FDb(db), FName("rlk_tx" + std::to_string(++SavepointCounter)), FOutermost(!InTransaction(db)) {
  FDb.Execute("SAVEPOINT " + FName);
}

TTransaction::~TTransaction() {
  if (FDone) return;
  if (!InTransaction(FDb)) {
    dbsupport::Log(dbsupport::TLogLevel::Info, "Транзакция %s уже отменена SQLite", FName.c_str());
    return;
  }
  try {
    FDb.Execute("ROLLBACK TO " + FName + "; RELEASE " + FName);
    return;
  } catch (const CppSQLite3Exception& e) {
    dbsupport::Log(dbsupport::TLogLevel::Warning, "Откат транзакции %s не удался: %s", FName.c_str(), e.what());
  }
  if (!FOutermost || !InTransaction(FDb)) return;
  try {
    FDb.Execute("ROLLBACK");
  } catch (const CppSQLite3Exception& e) {
    dbsupport::Log(dbsupport::TLogLevel::Error, "Отмена транзакции %s не удалась: %s", FName.c_str(), e.what());
  }
}

void TTransaction::Commit() {
  FDb.Execute("RELEASE " + FName);
  FDone = true;
}
