// A savepoint around one write of a record: released by Commit, rolled back by the destructor
// otherwise. It nests inside a transaction the caller opened, or stands alone.
#pragma once

#include "database/CppSQLite3DB.h"

class TSavepoint {
 public:
  explicit TSavepoint(CppSQLite3DB& db) : FDb(db) { FDb.Execute("SAVEPOINT journal_write"); }
  TSavepoint(const TSavepoint&) = delete;
  TSavepoint& operator=(const TSavepoint&) = delete;
  ~TSavepoint() {
    if (FDone) return;
    try {
      FDb.Execute("ROLLBACK TO journal_write; RELEASE journal_write");
    } catch (...) {
      // The connection lost the transaction itself (SQLite rolls back on some errors).
    }
  }
  void Commit() {
    FDb.Execute("RELEASE journal_write");
    FDone = true;
  }

 private:
  CppSQLite3DB& FDb;
  bool FDone = false;
};
