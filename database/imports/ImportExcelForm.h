// The window of the vehicle-model import from a spreadsheet: the chosen workbook, the button
// that runs the import, the count of rows processed and the import's report.
#pragma once

#include <QDialog>

#include <string>

#include "database/imports/ExcelImport.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TImportExcelForm : public QDialog {
 public:
  TImportExcelForm(CppSQLite3DB& db, QWidget* parent = nullptr);

  // Asks for the workbook (cancel ends it) and shows the window modally.
  bool Execute();
  // Runs the import of the chosen workbook and shows its report; the button stays disabled.
  void ImportBtnClick();

  QLabel* FileNameLbl;
  QPushButton* ImportBtn;
  QLabel* CountLbl;
  QPlainTextEdit* DetailsMemo;
  TExcelImport Import;
  std::string FileName;
};
