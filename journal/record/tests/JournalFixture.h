// The fixture of the journal record tests: a temporary program folder with a copy of the
// shipped database (and the memory selection table), its own rlk.ini and config.ini, and the
// calculator stand-in; the sqlite3 tool reads the file back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "core/Options.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/entities/DECondition.h"
#include "database/entities/DESession.h"
#include "database/entities/RoadnormList.h"
#include "database/tests/TestSupport.h"
#include "journal/record/WorkContext.h"
#include "journal/record/tests/RecordFixture.h"

// Output of a command started without a shell's help for its arguments (they are fixed here).
inline std::string RunTool(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class TJournalFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    FFile = FFolder.File("database.db3");
    std::filesystem::copy_file(RLK_POST_DIR "/database.init.db3", FFile);
    FDb.OpenFile(FFile, false);
    FDb.Execute("ATTACH DATABASE ':memory:' AS mem; CREATE TABLE mem.tmp_selected (id INTEGER);");
    FOldDefault = TDBCursor::DefaultDatabase;
    TDBCursor::DefaultDatabase = &FDb;
    Options.IniFile = FFolder.File("rlk.ini");
    Options.TempIniFile = FFolder.File("rlk-temp.ini");
    IniFile = std::make_unique<TIniFile>(Options.IniFile);
    IniFile->WriteString("config", "CodeKey", "k3y");
    ConfigIni = std::make_unique<TIniFile>(FFolder.File("config.ini"));
    FCalculator.Result = FixedResult(5, false);
    FContext.Calculator = &FCalculator;
    FOldRoadnorms = Roadnorms.Items;
    Roadnorms.Items = {{1, true, true, "norm"}};  // the script computes road norm 1 only
    FDb.Execute("INSERT INTO user (id, name, role_id, hash) VALUES (2, 'Петров П.П.', 1, '')");
    ConfigIni->WriteString("Security", "EventLogHashPrefix", "test-prefix");
    FSession = std::make_unique<TDESession>();
    FSession->Open(2);
    FCondition.Id = 4;  // the post of the shift
    FCondition.IsNull = false;
    FContext.Session = FSession.get();
    FContext.Condition = &FCondition;
    FContextScope.emplace(FContext);
  }
  void TearDown() override {
    FContextScope.reset();
    FSession.reset();
    Roadnorms.Items = FOldRoadnorms;
    TDBCursor::DefaultDatabase = FOldDefault;
    IniFile.reset();
    ConfigIni.reset();
  }
  // The sqlite3 tool's answer to a query on the database file.
  std::string Sql(const std::string& query) {
    return RunTool("sqlite3 '" + FFolder.Path().string() + "/database.db3' \"" + query + "\"");
  }
  int Count(const std::string& table) { return FDb.ExecuteScalar("SELECT count(*) FROM " + table); }
  int InsertWeighed(int axles = 5, bool photos = true) {
    TDEJournal j;
    FillWeighed(j, axles, 46000.5, photos);
    FDb.Execute("BEGIN");
    j.InsertMeasured();
    FDb.Execute("COMMIT");
    return j.Id;
  }

  TTempFolder FFolder;
  std::string FFile;
  CppSQLite3DB FDb;
  CppSQLite3DB* FOldDefault = nullptr;
  TFixedCalculator FCalculator;
  std::unique_ptr<TDESession> FSession;  // the open work shift, id 1
  TDECondition FCondition;
  TWorkContext FContext;  // what the program would hand on; a case may add its reporter
  std::optional<TWorkContextScope> FContextScope;
  std::vector<TRoadnorm> FOldRoadnorms;
};
