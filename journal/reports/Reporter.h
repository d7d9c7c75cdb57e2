// The reporter: the report variables, the data source of the running report and the
// names a template asks for; the reports menus and the document templates.
#pragma once

#include "database/CppSQLite3Query.h"
#include "journal/reports/IReporter.h"
#include "journal/reports/ReportTemplateProperties.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CppSQLite3DB;
class TFreeReportForm;

class TReporter : public IReporter {
 public:
  struct TParam {
    std::string Name;  // upper case
    Report::TValue Value;
  };
  // Fills the variables of one journal record for the rows of a report over selected records
  // (the journal record's own report variables); it starts with Clear. Id 0 gives an empty record.
  using TJournalVariablesLoader = std::function<void(IReporter& reporter, int journalId)>;

  // database: where template SQL runs (not owned; MainDatabase in the program).
  explicit TReporter(CppSQLite3DB& database);
  ~TReporter() override;

  void Clear() override;
  void AddParam(const std::string& name, const Report::TValue& value) override;
  void SetParam(const std::string& name, const Report::TValue& value) override;
  bool GetParam(const std::string& name, Report::TValue& value) override;
  void DeleteParam(const std::string& name) override;
  void Make(TReportData& data, TReportResult& result) override;
  void MakeDocument(int code, TReportData& data, TReportResult& result) override;
  void MakeReport(int index, TReportData& data, TReportResult& result) override;
  void FillReportsMenu(QMenu* menu, TReportMenuHandler onClick) override;
  void GetTemplateCaption(const std::string& url, std::string& caption) override;
  std::string ReportTemplateProblem(int index) override;

  void SetJournalVariablesLoader(TJournalVariablesLoader loader) { FJournalLoader = std::move(loader); }
  const std::vector<TParam>& Params() const { return FParams; }
  const std::vector<std::string>& ReportFiles() const { return FReportFiles; }
  TFreeReportForm* ReportForm() const { return FReportForm.get(); }

  // The folder of the report templates ("Reports" in the configuration folder) and the
  // templates in it: "*.frf" in any letter case, sorted by name without regard to case.
  static std::string ReportsFolder();
  static std::vector<std::string> ListTemplates(const std::string& folder);
  // The template file of a document code from its "DocTemplate.<code>" section; nullopt when
  // the section is missing.
  static std::optional<std::string> DocumentTemplateFile(int code);

 private:
  const TParam* FindParam(const std::string& upperName) const;
  bool GetColumn(const std::string& upperName, Report::TValue& value) const;
  Report::TValue ColumnValue(int index) const;
  void OpenDataSource(const TReportTemplateProperties& properties, TReportData& data);
  // Tells the operator that a report over the selected journal records has none to show.
  void SayNothingSelected();
  void InstallRowCallbacks(TReportData& data);
  void LoadJournalVariables();
  bool QueryEof() const { return !FQuery || FQuery->AtEnd(); }

  CppSQLite3DB& FDatabase;
  std::vector<TParam> FParams;
  std::optional<CppSQLite3Query> FQuery;  // the rows of the running Make's data source
  std::string FQuerySql;                   // its statement, run again when the rows start over
  bool FQueryMoved = false;                // the rows went past the first since the statement ran
  bool FDataSourceOpen = false;
  bool FJournalRows = false;
  std::unique_ptr<TFreeReportForm> FReportForm;
  std::vector<std::string> FReportFiles;
  TJournalVariablesLoader FJournalLoader;
};
