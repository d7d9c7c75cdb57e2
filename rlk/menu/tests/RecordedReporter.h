// A reporter for tests that records what it was asked, one text per call.
#pragma once

#include <string>
#include <vector>

#include "journal/reports/IReporter.h"

class TRecordedReporter : public IReporter {
 public:
  void Clear() override { Calls.push_back("Clear"); }
  void AddParam(const std::string& name, const Report::TValue& value) override {
    Calls.push_back(name + "=" + value.ToText());
  }
  void SetParam(const std::string&, const Report::TValue&) override {}
  bool GetParam(const std::string&, Report::TValue&) override { return false; }
  void DeleteParam(const std::string&) override {}
  void Make(TReportData& data, TReportResult&) override { Calls.push_back("Make " + data.TemplateUrl); }
  void MakeDocument(int, TReportData&, TReportResult&) override {}
  void MakeReport(int index, TReportData&, TReportResult&) override {
    Calls.push_back("MakeReport " + std::to_string(index));
  }
  void FillReportsMenu(QMenu*, TReportMenuHandler) override {}
  void GetTemplateCaption(const std::string&, std::string&) override {}
  std::vector<std::string> Calls;
};
