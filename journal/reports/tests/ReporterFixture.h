// The reporter's test world: a temporary program folder with a configuration folder, a real
// journal database with the selection tables, answered prompts and file dialogs, and direct
// printing into PDF files.
#pragma once

#include <gtest/gtest.h>

#include "core/Options.h"
#include "database/CppSQLite3DB.h"
#include "database/tests/TestSupport.h"
#include "journal/reports/FreeReportForm.h"
#include "journal/reports/Reporter.h"
#include "journal/reports/ReportTemplateProperties.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"
#include "report/model/TemplateFile.h"
#include "report/ui/ReportDialogs.h"

#include <QPrinter>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// Gives each test its own temporary folder with a copy of the initial journal database, recorded
// prompts and file dialogs, and direct printing into out.pdf. TearDown puts back every handler and
// the options.
class TReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    // Options is global and ConfigDir is redirected into the temporary folder, so a copy is kept
    // for TearDown to restore.
    FSavedOptions = Options;
    Options.ConfigDir = FFolder.File("Config/");
    std::filesystem::create_directories(FFolder.Path() / "Config" / "Reports");
    std::filesystem::create_directories(FFolder.Path() / "Config" / "Docs");
    // The initial database is copied, so the tests may change it freely.
    std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", FFolder.Path() / "database.db3");
    FDb.OpenFile(FFolder.File("database.db3"), false);
    // A new connection attaches a new in-memory "mem", so the selection tables start empty in
    // every test.
    FDb.Execute("ATTACH DATABASE ':memory:' AS mem; CREATE TABLE mem.tmp_selected (id INTEGER);"
                "CREATE TABLE mem.tmp_slog_damage (id INTEGER); CREATE TABLE mem.tmp_session_damage (id INTEGER);");
    // Every prompt is recorded and answered with true.
    FOldPrompt = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      Prompts.push_back(r);
      return true;
    });
    // The dialog answer is FileAnswer. An empty value means the dialog was cancelled.
    FOldFileDialog = platform::SetFileDialogHandler([this](const platform::TFileDialogRequest& r) {
      FileDialogs.push_back(r);
      return FileAnswer;
    });
    // Direct printing writes every run to the same out.pdf, so PdfText always reads the latest
    // run.
    FOldPrinter = TFreeReportForm::SetDirectPrinterSetup([this](QPrinter& printer) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(PdfFile()));
    });
    // The reporter is created last, after all handlers are in place.
    FReporter = std::make_unique<TReporter>(FDb);
  }
  void TearDown() override {
    // The reporter is destroyed first, while the test handlers are still set. The handlers are
    // then restored, and the hooks that tests may have set are cleared to empty.
    FReporter.reset();
    TFreeReportForm::SetDirectPrinterSetup(std::move(FOldPrinter));
    TFreeReportForm::SetPreviewShownHook({});
    TFreeReportForm::SetDesignerShownHook({});
    Report::SetPrintDialogHandler({});
    platform::SetFileDialogHandler(std::move(FOldFileDialog));
    platform::SetPromptHandler(std::move(FOldPrompt));
    Options = FSavedOptions;
  }

  std::string PdfFile() const { return FFolder.File("out.pdf"); }
  std::string ConfigFile(const std::string& name) const { return Options.ConfigDir + name; }

  // A template file with one memo per text (on a report title band), a master data band of
  // rowTexts when given, and the properties object when given.
  std::string WriteTemplate(const std::string& path, const std::vector<std::string>& texts,
                            const std::optional<TReportTemplateProperties>& properties = {},
                            const std::vector<std::string>& rowTexts = {}) {
    Report::TTemplate t;
    Report::TPage& page = t.Pages.emplace_back();
    Report::TBand& title = page.Bands.emplace_back();
    title.Kind = Report::TBandKind::ReportTitle;
    // The title band is one 30-unit row taller than its texts, and each memo sits 30 units below
    // the previous one.
    title.Height = 30.0 * double(texts.size() + 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      Report::TReportObject& o = title.Objects.emplace_back();
      o.Name = "Memo" + std::to_string(i + 1);
      o.Top = 30.0 * double(i);
      o.Width = 700;
      o.Height = 24;
      o.Memo = texts[i];
    }
    if (!rowTexts.empty()) {
      Report::TBand& data = page.Bands.emplace_back();
      data.Kind = Report::TBandKind::MasterData;
      data.DataSet = "rows";
      // The data band, bound to the data set "rows", starts below the title. Its memos stand 120
      // units apart and are 118 units wide.
      data.Top = title.Height;
      for (std::size_t i = 0; i < rowTexts.size(); ++i) {
        Report::TReportObject& o = data.Objects.emplace_back();
        o.Name = "Row" + std::to_string(i + 1);
        o.Left = 120.0 * double(i);
        o.Width = 118;
        o.Height = 18;
        o.Memo = rowTexts[i];
      }
    }
    if (properties) {
      // The properties are stored as JSON in the memo named TemplatePropertiesObject.
      Report::TReportObject& o = t.CreateMemo(TemplatePropertiesObject);
      o.Memo = properties->SaveJson();
    }
    Report::SaveTemplateFile(t, path);
    return path;
  }

  static TReportTemplateProperties Props(int dataSource, int outputFormat, const std::string& sql = {},
                                         const std::string& csv = {}, const std::string& caption = {}) {
    TReportTemplateProperties p;
    p.DataSource = dataSource;
    p.OutputFormat = outputFormat;
    p.Sql = sql;
    p.CsvColumns = csv;
    p.Caption = caption;
    return p;
  }

  // With the default mode 1, the tests read the printed PDF through PdfText afterwards.
  TReportResult Run(const std::string& url, int mode = 1) {
    TReportData data;
    data.TemplateUrl = url;
    data.Mode = mode;
    TReportResult result;
    FReporter->Make(data, result);
    return result;
  }

  // The texts of the last PDF, through pdftotext, as 1251 text.
  std::string PdfText() const {
    QProcess p;
    p.start("pdftotext", {"-layout", QString::fromStdString(PdfFile()), "-"});
    p.waitForFinished(60000);
    // pdftotext writes UTF-8; the text is converted to 1251 to match the tests' literals.
    return platform::Utf8ToCp1251(p.readAllStandardOutput().toStdString());
  }

  std::string LastPromptText() const { return Prompts.empty() ? std::string() : Prompts.back().Text; }

  TTempFolder FFolder;
  CppSQLite3DB FDb;
  std::unique_ptr<TReporter> FReporter;
  std::vector<platform::TPromptRequest> Prompts;
  std::vector<platform::TFileDialogRequest> FileDialogs;
  // The file dialog returns this value; std::nullopt stands for a cancelled dialog.
  std::optional<std::string> FileAnswer;

 private:
  TRLKOptions FSavedOptions;
  platform::TPromptHandler FOldPrompt;
  platform::TFileDialogHandler FOldFileDialog;
  TFreeReportForm::TPrinterSetup FOldPrinter;
};
