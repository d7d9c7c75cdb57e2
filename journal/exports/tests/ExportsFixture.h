// The export tests' world: the report-variable fixture's database and records, the real
// reporter, a program folder with "variables.txt", scripted prompts, and tmp_selected filled
// as the journal window fills it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "journal/reports/Reporter.h"
#include "journal/reports/tests/PythonCsv.h"
#include "journal/reportvars/ReportVariables.h"
#include "journal/reportvars/tests/VariablesFixture.h"
#include "platform/UiPrompt.h"

class TExportsFixture : public TReportVariablesTest {
 protected:
  void SetUp() override {
    TReportVariablesTest::SetUp();
    Options.ExeDir = FFolder.File("");
    Options.ConfigDir = FFolder.File("Config/");
    std::filesystem::create_directories(FFolder.Path() / "Config");
    FReporter = std::make_unique<TReporter>(FDb);
    FOldPrompt = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      Prompts.push_back(r.Caption + "|" + r.Text);
      return true;
    });
  }
  void TearDown() override {
    platform::SetPromptHandler(std::move(FOldPrompt));
    FReporter.reset();
    TReportVariablesTest::TearDown();
  }

  void WriteProgramFile(const std::string& name1251, const std::string& text) {
    std::ofstream(platform::OsPath(FFolder.File(name1251)), std::ios::binary) << text;
  }
  void Select(const std::vector<int>& ids) {
    FDb.Execute("DELETE FROM tmp_selected");
    for (int id : ids) FDb.Execute("INSERT INTO tmp_selected (id) VALUES (" + std::to_string(id) + ")");
  }
  // Three records: a dynamic one with a freighter whose name holds quotes, a static one and a
  // dynamic one with the weighing fixture's own plate.
  std::vector<int> ThreeRecords() {
    return {Insert(3, 1, "automobile_id = 1, condition_id = 10, freighter_id = 1, compensation = 12.5"),
            Insert(2, 0, "automobile_id = 3, condition_id = 10, comments = 'а; б'"),
            Insert(2, 1, "compensation = 0")};
  }

  // `count` copies of record `original` under new ids, in one transaction.
  std::vector<int> CopiesOf(int original, int count) {
    FDb.Execute("BEGIN; CREATE TEMP TABLE proto AS SELECT * FROM journal WHERE id = " + std::to_string(original) +
                "; UPDATE proto SET id = NULL");
    std::vector<int> ids;
    for (int k = 0; k < count; ++k) {
      FDb.Execute("INSERT INTO journal SELECT * FROM proto");
      ids.push_back(static_cast<int>(FDb.InsertedRowId()));
    }
    FDb.Execute("DROP TABLE proto; COMMIT");
    return ids;
  }
  // `count` records a minute apart, except that record `repeat` has the time of record 10.
  std::vector<int> RecordsWithARepeatedTime(int count, int repeat) {
    const std::vector<int> ids = CopiesOf(TReportVariablesTest::Insert(2, 1, "automobile_id = 3"), count);
    FDb.Execute("BEGIN");
    for (int k = 0; k < count; ++k)
      FDb.Execute("UPDATE journal SET time_stamp = datetime('2025-12-09 00:00:00', '+" +
                  std::to_string(k == repeat ? 10 : k) + " minutes') WHERE id = " + std::to_string(ids[k]));
    FDb.Execute("COMMIT");
    return ids;
  }

  std::unique_ptr<TReporter> FReporter;
  std::vector<std::string> Prompts;
  platform::TPromptHandler FOldPrompt;
};
