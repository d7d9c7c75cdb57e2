// The fixture of the statistics tests: a copy of the shipped database in a temporary folder,
// journal rows with or without a measurement written straight into it, and the sqlite3 tool
// reading the same file as the oracle.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/tests/TestSupport.h"
#include "platform/tests/RunCommand.h"

struct TStatRow {
  std::string Stamp = "2026-12-05 10:00:00";
  std::optional<std::string> VehicleType = "T2";
  std::optional<double> Compensation;
  bool Measured = true;  // a measurement row is joined
  std::optional<double> TotalWeight = 20000;
  std::optional<double> Speed = 40;
  std::optional<std::string> AxleWeights = "[8000,12000]";
};

class TStatisticsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    FFile = FFolder.File("database.db3");
    std::filesystem::copy_file(RLK_POST_DIR "/database.init.db3", FFile);
    FDb.OpenFile(FFile, false);
  }

  int AddRow(const TStatRow& r) {
    TDBCursor c(&FDb);
    int measurementId = 0;
    if (r.Measured) {
      c.Prepare("INSERT INTO measurement (time_stamp, type, total_weight, speed, axle_weight) VALUES (:t, 1, :w, :s, :a)");
      c.BindText("t", r.Stamp);
      if (r.TotalWeight) c.BindFloat("w", *r.TotalWeight); else c.BindNull("w");
      if (r.Speed) c.BindFloat("s", *r.Speed); else c.BindNull("s");
      if (r.AxleWeights) c.BindText("a", *r.AxleWeights); else c.BindNull("a");
      c.Exec();
      measurementId = c.LastInsertId();
    }
    c.Prepare("INSERT INTO journal (time_stamp, vtype, type, compensation, measurement_id) VALUES (:t, :v, 2, :c, :m)");
    c.BindText("t", r.Stamp);
    if (r.VehicleType) c.BindText("v", *r.VehicleType); else c.BindNull("v");
    if (r.Compensation) c.BindFloat("c", *r.Compensation); else c.BindNull("c");
    c.BindIdOrNull("m", measurementId, measurementId == 0);
    c.Exec();
    return c.LastInsertId();
  }

  // The sqlite3 tool's rows "bin|count" of a query, as counts per bin.
  std::vector<int> OracleBins(const std::string& query, int binCount) {
    std::vector<int> bins(std::size_t(binCount), 0);
    std::istringstream lines(RunSqlite(query));
    std::string line;
    while (std::getline(lines, line)) {
      const std::size_t bar = line.find('|');
      if (bar == std::string::npos) continue;
      const int bin = std::stoi(line.substr(0, bar));
      if (bin >= 0 && bin < binCount) bins[std::size_t(bin)] = std::stoi(line.substr(bar + 1));
    }
    return bins;
  }

  std::string RunSqlite(const std::string& query) {
    const std::string sqlFile = FFolder.File("oracle.sql");
    if (FILE* f = std::fopen(sqlFile.c_str(), "wb")) {
      std::fwrite(query.data(), 1, query.size(), f);
      std::fclose(f);
    }
    return Shell("sqlite3 '" + FFile + "' < '" + sqlFile + "'");
  }

  // Standard output of a command line made by the test itself.
  static std::string Shell(const std::string& command) { return RunCommand(command); }

  TTempFolder FFolder;
  std::string FFile;
  CppSQLite3DB FDb;
};
