// "Свойства шаблона": the dialog that edits a template's properties (caption, data source,
// output format, SQL, CSV columns, macros), opened from the designer.
#pragma once

#include "journal/reports/ReportTemplateProperties.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;

class TReportTemplatePropertiesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TReportTemplatePropertiesForm(QWidget* parent = nullptr);

  // Edits the properties JSON; true and the new compact JSON when saved, false and the text
  // unchanged when cancelled.
  static bool Execute(std::string& json, QWidget* parent = nullptr);

  void SetProperties(const TReportTemplateProperties& properties);
  TReportTemplateProperties Properties() const;
  // Shows the SQL page only for the SQL data source and the CSV page only for CSV output.
  void UpdatePages();
  void LoadMacrosToolButtonClick();
  void SaveMacrosToolButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* CaptionEdit;
  QComboBox* DataSourceComboBox;
  QComboBox* OutputFormatComboBox;
  QTabWidget* PageControl;
  QWidget* SqlPage;
  QWidget* CsvPage;
  QWidget* MacrosPage;
  QPlainTextEdit* SqlMemo;
  QPlainTextEdit* CsvMemo;
  QPlainTextEdit* MacrosMemo;
  QToolButton* LoadMacrosToolButton;
  QToolButton* SaveMacrosToolButton;
};
