// The fixture of the dictionary entity tests: a copy of the shipped database (made by the
// schema script) as the default connection, with helpers to read it back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/tests/TestSupport.h"

class TEntityFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string file = FFolder.File("database.db3");
    std::filesystem::copy_file(RLK_POST_DIR "/database.init.db3", file);
    FDb.OpenFile(file);
    FOldDefault = TDBCursor::DefaultDatabase;
    TDBCursor::DefaultDatabase = &FDb;
  }
  void TearDown() override { TDBCursor::DefaultDatabase = FOldDefault; }

  int Scalar(const std::string& sql) { return FDb.ExecuteScalar(sql); }
  std::string Text(const std::string& sql) {
    TDBCursor c(&FDb);
    c.Prepare(sql);
    return c.Select() ? c.Query().TextColumn(0, "<null>") : "<none>";
  }
  int Insert(const std::string& sql) {
    FDb.Execute(sql);
    return static_cast<int>(FDb.InsertedRowId());
  }
  // The rows of a list query, one text per row of the named column.
  template <class TEntity>
  std::vector<std::string> Listed(const char* column) {
    TEntity entity;
    TDBCursor c;
    entity.OpenList(c);
    std::vector<std::string> out;
    for (; !c.Eof(); c.Next()) out.push_back(c.FieldText(column));
    return out;
  }

  TTempFolder FFolder;
  CppSQLite3DB FDb;
  CppSQLite3DB* FOldDefault = nullptr;
};
