// The buffered journal layer against real files: a change large enough to spill pages into
// the database before its commit is committed, rolled back, or left by a killed process, with
// and without syncs; the file that remains is always the one SQLite alone would have left.
#include "database/BufferedJournalVfs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database/CppSQLite3DB.h"
#include "database/tests/TestSupport.h"

namespace {

constexpr int RowCount = 3000;  // 1 KB each: megabytes of journal, many buffers' worth

class BufferedJournalVfsTest : public ::testing::Test {
 protected:
  void MakeDatabase() {
    CppSQLite3DB db;
    db.OpenFile(FFile);
    db.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB); BEGIN;"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
               "INSERT INTO t SELECT i, randomblob(1024) FROM n; COMMIT");
    FBefore = Digest(db);
  }
  // Rows, bytes and a sum over the content, with the file's own check.
  static std::string Digest(CppSQLite3DB& db) {
    auto query = db.ExecuteQuery("SELECT (SELECT integrity_check FROM pragma_integrity_check) || ' ' || count(*) || ' ' "
                                 "|| total(length(b)) || ' ' || total(unicode(hex(substr(b, 500, 4))) * id) FROM t");
    return query.TextColumn(0);
  }
  // Opens through the layer and starts the change. A small cache sends pages to the database
  // file before the commit; a large one keeps them all, so the journal grows unsynced.
  void StartChange(CppSQLite3DB& db, const char* synchronous, int cachePages, const char* lockingMode) {
    db.OpenFile(FFile, false, BufferedJournalVfsName());
    db.Execute(std::string("PRAGMA locking_mode = ") + lockingMode + "; PRAGMA synchronous = " + synchronous +
               "; PRAGMA cache_size = " +
               std::to_string(cachePages) + "; BEGIN;"
               "DELETE FROM t WHERE id % 3 <> 0; UPDATE t SET b = randomblob(1000) WHERE id % 6 = 0;"
               "INSERT INTO t SELECT id + 10000, randomblob(2000) FROM t WHERE id < 1500");
  }

  TTempFolder FFolder;
  std::string FFile = FFolder.File("test.db3");
  std::string FBefore;
};

struct TCase {
  const char* Synchronous;
  int CachePages;
  enum { Commit, Rollback, Killed, KilledAfterCommit } End;
  // EXCLUSIVE keeps the journal open after the commit, its header zeroed: that write alone
  // marks the change as done.
  const char* LockingMode = "NORMAL";
};

TEST_F(BufferedJournalVfsTest, LargeChangeEndsAsWithoutTheLayer) {
  for (const TCase& c : {TCase{"FULL", 20, TCase::Commit}, TCase{"OFF", 20, TCase::Commit},
                         TCase{"FULL", 5000, TCase::Commit}, TCase{"FULL", 20, TCase::Rollback},
                         TCase{"OFF", 20, TCase::Rollback}, TCase{"FULL", 5000, TCase::Rollback},
                         TCase{"FULL", 20, TCase::Killed}, TCase{"NORMAL", 20, TCase::Killed},
                         TCase{"OFF", 20, TCase::Killed}, TCase{"FULL", 5000, TCase::Killed},
                         TCase{"OFF", 20, TCase::KilledAfterCommit, "EXCLUSIVE"},
                         TCase{"OFF", 5000, TCase::KilledAfterCommit, "EXCLUSIVE"}}) {
    SCOPED_TRACE(std::string(c.Synchronous) + " " + std::to_string(c.CachePages) + " " + std::to_string(c.End) + " " +
                 c.LockingMode);
    MakeDatabase();
    std::string expected = FBefore;
    if (c.End == TCase::Killed || c.End == TCase::KilledAfterCommit) {
      const std::string expectedFile = FFolder.File("expected");
      const pid_t pid = fork();
      if (pid == 0) {
        CppSQLite3DB db;
        StartChange(db, c.Synchronous, c.CachePages, c.LockingMode);
        if (c.End == TCase::KilledAfterCommit) {
          std::ofstream(expectedFile) << Digest(db);
          db.CommitTransaction();
        }
        raise(SIGKILL);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      if (c.End == TCase::KilledAfterCommit) {
        std::getline(std::ifstream(expectedFile), expected);
        ASSERT_NE(expected, FBefore);
      }
    } else {
      CppSQLite3DB db;
      StartChange(db, c.Synchronous, c.CachePages, c.LockingMode);
      if (c.End == TCase::Commit) {
        expected = Digest(db);
        db.CommitTransaction();
      } else {
        db.Execute("ROLLBACK");
      }
    }
    // Opened without the layer: a journal left behind is rolled back here.
    CppSQLite3DB check;
    check.OpenFile(FFile, false);
    EXPECT_EQ(Digest(check), expected);
    check.CloseFile();
    std::filesystem::remove(FFile);
    std::filesystem::remove(FFile + "-journal");  // an exclusive connection's journal stays behind
  }
}

// Bytes the layer still holds are seen by whoever asks the journal: a read and its size through
// the layer give what was written, as the default layer alone would, and a close writes them.
TEST_F(BufferedJournalVfsTest, AJournalReadOrMeasuredWhileItsBytesAreHeldGivesThem) {
  sqlite3_vfs* layer = sqlite3_vfs_find(BufferedJournalVfsName());
  ASSERT_NE(layer, nullptr);
  std::ofstream(FFolder.File("held.db3")).put('\0');   // a journal takes its mode from its database
  const std::string path = FFolder.File("held.db3-journal");
  std::vector<std::max_align_t> memory(layer->szOsFile / sizeof(std::max_align_t) + 1);
  auto* file = reinterpret_cast<sqlite3_file*>(memory.data());
  int outFlags = 0;
  ASSERT_EQ(layer->xOpen(layer, path.c_str(), file,
                         SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_CREATE | SQLITE_OPEN_READWRITE, &outFlags), SQLITE_OK);
  const std::string header(512, 'h'), page(1000, 'p');
  EXPECT_EQ(file->pMethods->xWrite(file, header.data(), 512, 0), SQLITE_OK);
  EXPECT_EQ(file->pMethods->xWrite(file, page.data(), 1000, 512), SQLITE_OK);   // held
  sqlite3_int64 size = 0;
  EXPECT_EQ(file->pMethods->xFileSize(file, &size), SQLITE_OK);
  EXPECT_EQ(size, 1512);
  EXPECT_EQ(file->pMethods->xWrite(file, page.data(), 1000, 1512), SQLITE_OK);   // held again
  std::string read(1000, '\0');
  EXPECT_EQ(file->pMethods->xRead(file, read.data(), 1000, 1512), SQLITE_OK);
  EXPECT_EQ(read, page);
  EXPECT_EQ(file->pMethods->xWrite(file, page.data(), 1000, 2512), SQLITE_OK);   // held at the close
  EXPECT_EQ(file->pMethods->xClose(file), SQLITE_OK);
  EXPECT_EQ(std::filesystem::file_size(path), 3512u);
}

}  // namespace
