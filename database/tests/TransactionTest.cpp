// The transaction guard on a real file under the failing file layer: nested guards commit with
// the outer one and roll back alone; a full disk or an I/O error at each write of a change
// leaves the connection out of any transaction, the file as it was and usable, and the guard
// knows when SQLite has already rolled the transaction back.
#include "database/Transaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "database/CppSQLite3DB.h"
#include "database/tests/FaultVfs.h"
#include "database/tests/TestSupport.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace {

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDb.OpenFile(FFolder.File("t.db3"), true, faultvfs::Name());
    FDb.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB)");
    FDb.Execute("INSERT INTO t (b) VALUES (randomblob(100))");
  }
  void TearDown() override { faultvfs::Clear(); }
  int Rows() { return FDb.ExecuteScalar("SELECT count(*) FROM t"); }
  // A change of `rows` rows of 4 KB under an outer and an inner guard, committed.
  void Change(int rows) {
    TTransaction outer(FDb);
    FDb.Execute("INSERT INTO t (b) VALUES (randomblob(4096))");
    {
      TTransaction inner(FDb);
      for (int i = 1; i < rows; ++i) FDb.Execute("INSERT INTO t (b) VALUES (randomblob(4096))");
      inner.Commit();
    }
    outer.Commit();
  }

  TTempFolder FFolder;
  CppSQLite3DB FDb;
};

TEST_F(TransactionTest, AnInnerGuardRollsBackAloneAndCommitsWithTheOuter) {
  {
    TTransaction outer(FDb);
    FDb.Execute("INSERT INTO t (b) VALUES (x'01')");
    {
      TTransaction inner(FDb);
      FDb.Execute("INSERT INTO t (b) VALUES (x'02')");
    }   // not committed: only its row goes
    {
      TTransaction inner(FDb);
      FDb.Execute("INSERT INTO t (b) VALUES (x'03')");
      inner.Commit();
      EXPECT_TRUE(InTransaction(FDb)) << "an inner commit ends nothing";
    }
    outer.Commit();
  }
  EXPECT_FALSE(InTransaction(FDb));
  EXPECT_EQ(FDb.ExecuteQuery("SELECT group_concat(hex(b)) FROM t WHERE id > 1").TextColumn(0), "01,03");
  {
    TTransaction outer(FDb);
    FDb.Execute("INSERT INTO t (b) VALUES (x'04')");
  }
  EXPECT_FALSE(InTransaction(FDb));
  EXPECT_EQ(Rows(), 3);
}

// Each write of the change fails in turn, the disk full from there on or the one write failing,
// with a cache small enough that pages reach the file before the commit and one that holds them.
TEST_F(TransactionTest, AFailureAtEachWriteOfAChangeLeavesNoTransactionTheFileAsItWasAndUsable) {
  struct Case {
    const char* Name;
    int Error;
    bool Once;
    int CachePages;
  } cases[] = {
      {"full disk, large cache", SQLITE_FULL, false, 2000},
      {"full disk, small cache", SQLITE_FULL, false, 10},
      {"one write error, large cache", SQLITE_IOERR_WRITE, true, 2000},
      {"one write error, small cache", SQLITE_IOERR_WRITE, true, 10},
      {"failing drive, small cache", SQLITE_IOERR_WRITE, false, 10},
  };
  constexpr int ChangeRows = 40;
  for (const Case& c : cases) {
    FDb.Execute("PRAGMA cache_size = " + std::to_string(c.CachePages));
    faultvfs::Clear();
    Change(ChangeRows);   // how many writes a whole change makes
    const int writes = faultvfs::Writes();
    ASSERT_GT(writes, 2) << c.Name;
    int failed = 0;
    for (int k = 1; k <= writes; ++k) {
      SCOPED_TRACE(std::string(c.Name) + ", write " + std::to_string(k) + " of " + std::to_string(writes));
      const int before = Rows();
      TLogCapture log;
      faultvfs::FailFrom(k, c.Error, c.Once);
      bool threw = false;
      try {
        Change(ChangeRows);
      } catch (const CppSQLite3Exception&) {
        threw = true;
      }
      EXPECT_TRUE(threw || faultvfs::Refused() == 0 || c.Once) << "a full disk let the change through";
      faultvfs::Clear();
      failed += threw;
      EXPECT_FALSE(InTransaction(FDb)) << "the connection is left inside a transaction";
      EXPECT_FALSE(log.Contains("no such savepoint")) << "rolled back what SQLite had already undone";
      EXPECT_EQ(Rows(), threw ? before : before + ChangeRows) << "a change is whole or absent";
      // the connection writes again once the disk does
      const int after = Rows();
      Change(1);
      EXPECT_EQ(Rows(), after + 1);
      EXPECT_EQ(FDb.ExecuteQuery("PRAGMA integrity_check").TextColumn(0), "ok");
    }
    EXPECT_GT(failed, 0) << c.Name << ": no write refused made the change fail";
  }
}

// The guard's own rollback fails at each of its writes in turn (an outer guard's, and an inner
// one's that the outer's follows): SQLite keeps the transaction open after such a failure, so the
// guard that began it ends it; no transaction stays open and another connection sees what the
// connection commits next.
TEST_F(TransactionTest, ARollbackWhoseOwnWriteFailsLeavesNoTransactionOpen) {
  struct Case {
    const char* Name;
    bool Inner;
    int Error;
    int CachePages;
  } cases[] = {
      {"outer guard, write error, large cache", false, SQLITE_IOERR_WRITE, 2000},
      {"outer guard, full disk, small cache", false, SQLITE_FULL, 10},
      {"inner guard, write error, large cache", true, SQLITE_IOERR_WRITE, 2000},
      {"inner guard, full disk, small cache", true, SQLITE_FULL, 10},
  };
  // A change of 40 rows (and 40 more under an inner guard) left by an exception: the guards roll
  // it back, the nth write of their rollback failing (0: none); the writes the rollback made.
  const auto leftChange = [this](bool inner, int error, int nth) {
    try {
      TTransaction outer(FDb);
      for (int i = 0; i < 40; ++i) FDb.Execute("INSERT INTO t (b) VALUES (randomblob(4096))");
      std::optional<TTransaction> nested;
      if (inner) nested.emplace(FDb);
      for (int i = 0; inner && i < 40; ++i) FDb.Execute("INSERT INTO t (b) VALUES (randomblob(4096))");
      faultvfs::Clear();
      if (nth > 0) faultvfs::FailFrom(nth, error, true);
      throw std::runtime_error("the change is left");
    } catch (const std::runtime_error&) {
    }
    const int writes = faultvfs::Writes() + faultvfs::Refused();
    faultvfs::Clear();
    return writes;
  };
  CppSQLite3DB other;
  other.OpenFile(FFolder.File("t.db3"), false);
  for (const Case& c : cases) {
    FDb.Execute("PRAGMA cache_size = " + std::to_string(c.CachePages));
    const int writes = leftChange(c.Inner, c.Error, 0);
    ASSERT_GT(writes, 0) << c.Name << ": the rollback writes nothing to fail";
    int failedRollbacks = 0;
    for (int k = 1; k <= writes; ++k) {
      SCOPED_TRACE(std::string(c.Name) + ", write " + std::to_string(k) + " of " + std::to_string(writes));
      const int before = Rows();
      TLogCapture log;
      leftChange(c.Inner, c.Error, k);
      failedRollbacks += log.Contains("не удался");
      EXPECT_FALSE(InTransaction(FDb)) << "the connection is left inside a transaction";
      EXPECT_EQ(Rows(), before) << "the change left by the exception stays";
      Change(1);
      EXPECT_EQ(other.ExecuteScalar("SELECT count(*) FROM t"), before + 1) << "the next commit is not seen by another connection";
    }
    EXPECT_GT(failedRollbacks, 0) << c.Name << ": no failed write made the rollback fail";
  }
}

}  // namespace

