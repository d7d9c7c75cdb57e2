// The report window: loads a template from a file or from the program's built-in templates,
// reads its properties, prepares it over the request's variables, pictures and rows (with the
// macros expanded and CURRENCYSTR answered), and shows it in its preview, prints it directly
// or opens it in the designer with three tools of its own.
#pragma once

#include "journal/reports/IReporter.h"
#include "journal/reports/ReportTemplateProperties.h"
#include "report/layout/DisplayList.h"
#include "report/layout/ReportBuilder.h"
#include "report/model/ReportModel.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QPrinter;
class QToolButton;
class TFreeReportProgressForm;

namespace Report {
class TPreviewWidget;
class TReportDesignerForm;
}

class TFreeReportForm : public QDialog {
  Q_OBJECT

 public:
  explicit TFreeReportForm(QWidget* parent = nullptr);
  ~TFreeReportForm() override;

  // Loads the template and its properties; throws Exception (or TTemplateError) when the
  // address is empty, of another scheme, or the template cannot be read.
  void LoadTemplate(const std::string& url);
  void GetTemplateProperties(const std::string& url, TReportTemplateProperties& properties);
  // Produces the report by the request's mode; throws when loading or preparing fails.
  void MakeReport(TReportData& data, TReportResult& result);

  // The template's picture of a picture object, as the engine asks for it: "file://" + a path
  // loads a BMP, ICO or JPEG file; any other name goes to the request's picture callback.
  void LoadPicture(const std::string& name, QImage& picture);
  // CURRENCYSTR(variable, 'format'): the variable's sum in words, or an empty text.
  std::string CurrencyStr(const std::string& variableText, const std::string& formatText);

  // Printing without preview (mode 1) normally goes to the default printer; tests direct it.
  using TPrinterSetup = std::function<void(QPrinter& printer)>;
  static TPrinterSetup SetDirectPrinterSetup(TPrinterSetup setup);
  // Called once the preview is up (mode 0), before the window waits for the operator; tests
  // use it to work the window and close it.
  static std::function<void(TFreeReportForm&)> SetPreviewShownHook(std::function<void(TFreeReportForm&)> hook);
  static std::function<void(Report::TReportDesignerForm&)> SetDesignerShownHook(
      std::function<void(Report::TReportDesignerForm&)> hook);
  // The designer tools' replace dialog; returns false when cancelled.
  using TReplaceDialog = std::function<bool(std::string& find, std::string& replace, QWidget* parent)>;
  static TReplaceDialog SetReplaceDialog(TReplaceDialog dialog);

  const Report::TTemplate& Template() const { return FTemplate; }
  const TReportTemplateProperties& Properties() const { return FProperties; }
  Report::TPreviewWidget* Preview() const { return FPreview; }
  const Report::TPreparedReport* Prepared() const { return FPrepared.get(); }
  TFreeReportProgressForm* ProgressForm() const { return FProgress.get(); }

  // The zoom box: an item chosen, or a typed text applied.
  void ScaleComboBoxSelect(int index);
  void ScaleComboBoxApply();
  void PrintBtnClick();
  void EditBtnClick();
  void SaveBtnClick();

  // The designer tools, on a designer showing this window's template.
  void ReplaceTool(Report::TReportDesignerForm& designer);
  void LoadVariablesTool(Report::TReportDesignerForm& designer);
  void PropertiesTool(Report::TReportDesignerForm& designer);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  bool Prepare();
  Report::TReportCallbacks Callbacks();
  void Design();
  void ShowPreview();
  void PrintDirect();

  std::string FFileName;  // the loaded template's file (empty for a built-in one)
  Report::TTemplate FTemplate;
  TReportTemplateProperties FProperties;
  std::shared_ptr<Report::TPreparedReport> FPrepared;
  std::unique_ptr<TFreeReportProgressForm> FProgress;
  std::string FErrorText;
  bool FPrinting = false;
  TReportData* FRequest = nullptr;    // during MakeReport only
  TReportResult* FResult = nullptr;

  Report::TPreviewWidget* FPreview;
  QToolButton* PrintBtn;
  QToolButton* EditBtn;
  QToolButton* SaveBtn;
  QToolButton* ExitBtn;
  QLabel* ScaleLbl;
  QComboBox* ScaleComboBox;
};
