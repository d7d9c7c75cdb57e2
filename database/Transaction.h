// A transaction guard over one connection: begun by the constructor, kept by Commit, rolled
// back by the destructor when Commit was not reached (an exception left the scope). Guards
// nest: each is a savepoint, so an inner guard inside an outer one commits with the outer.
#pragma once

#include <string>

class CppSQLite3DB;

// Whether a transaction is open on the connection; false also after SQLite rolled one back by
// itself (a full disk, an I/O error), which takes every savepoint with it.
bool InTransaction(const CppSQLite3DB& db);

class TTransaction {
 public:
  explicit TTransaction(CppSQLite3DB& db);
  ~TTransaction();
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  void Commit();

 private:
  CppSQLite3DB& FDb;  // not owned: outlives the guard
  std::string FName;
  bool FOutermost;    // this guard began the transaction
  bool FDone = false;
};
