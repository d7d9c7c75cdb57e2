// Detection of the legacy version from the staging tables.
#include <gtest/gtest.h>

#include "core/Exception.h"
#include "database/legacy/DbfStructureUpdate.h"
#include "database/tests/TestSupport.h"

namespace {

// Each case opens a fresh in-memory database and runs its SQL. The empty first case makes no
// version table and expects 0. The others expect the largest value, with NULL skipped (3022 of
// 3019, 3022, 3020), a REAL column written in capitals read as 3041, and an empty table read as 0.
TEST(DbfStructureUpdateTest, VersionComesFromEitherColumnAndIsTheLargest) {
  struct TCase {
    const char* Sql;
    int Version;
  };
  const TCase cases[] = {
      {"", 0},
      {"CREATE TABLE version (database INTEGER); INSERT INTO version VALUES (3019), (NULL), (3022), (3020);", 3022},
      {"CREATE TABLE version (VERDB REAL); INSERT INTO version VALUES (3041.0);", 3041},
      {"CREATE TABLE version (verdb INTEGER);", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    CppSQLite3DB db;
    db.OpenFile(":memory:");
    if (*c.Sql) db.Execute(c.Sql);
    EXPECT_EQ(DetectDbfVersion(db), c.Version);
  }
}

// A version table with neither column is an error rather than version 0, and the whole structure
// update stops with the same exception.
TEST(DbfStructureUpdateTest, AVersionTableWithoutEitherColumnStopsTheConversion) {
  CppSQLite3DB db;
  db.OpenFile(":memory:");
  db.Execute("CREATE TABLE version (n INTEGER); INSERT INTO version VALUES (3300);");
  EXPECT_THROW(DetectDbfVersion(db), Exception);
  EXPECT_THROW(UpdateDbfStructure(db), Exception);
}

}  // namespace
