// The window of the dictionary import from another journal database: the chosen file, one
// check box per dictionary and the button that runs the import.
#pragma once

#include <QDialog>

#include <string>

#include "database/imports/DatabaseImport.h"

class QCheckBox;
class QLabel;
class QPushButton;

class TImportForm : public QDialog {
 public:
  TImportForm(CppSQLite3DB& db, QWidget* parent = nullptr);

  // Asks for the source file, prepares its copy (an error is shown and ends it) and shows the
  // window modally. True when the import ran successfully.
  bool Execute();
  void ImportBtnClick();

  QLabel* SourceLabel;
  QCheckBox* ScalesCheckBox;
  QCheckBox* BrandCheckBox;
  QCheckBox* ModelsCheckBox;
  QCheckBox* OwnersCheckBox;
  QCheckBox* RoutesCheckBox;
  QPushButton* ImportBtn;
  QPushButton* CancelButton;
  TDatabaseImport Import;
};
