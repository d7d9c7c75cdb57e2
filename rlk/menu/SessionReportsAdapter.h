// The program's reporter as the report maker of the shift statistics page.
#pragma once

#include "database/entities/SessionReports.h"
#include "journal/reports/IReporter.h"

namespace menu {

class TSessionReportsAdapter : public ISessionReports {
 public:
  explicit TSessionReportsAdapter(IReporter& reporter) : FReporter(reporter) {}
  void Clear() override { FReporter.Clear(); }
  void AddParam(const std::string& name, const std::string& value) override {
    FReporter.AddParam(name, Report::TValue(value));
  }
  // A preview of one copy; the reporter shows and logs its own failures.
  void Make(const std::string& templateUrl) override {
    TReportData data;
    data.TemplateUrl = templateUrl;
    TReportResult result;
    FReporter.Make(data, result);
  }

 private:
  IReporter& FReporter;
};

}  // namespace menu
