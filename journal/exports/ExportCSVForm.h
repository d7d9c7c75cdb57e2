// The CSV export window: the journal records listed in tmp_selected written into a CSV file,
// one line per record and one column per chosen report variable; the chosen columns are kept
// in "export_csv.txt" of the configuration folder for the next export.
#pragma once

#include <QDialog>

#include <cstddef>
#include <string>
#include <vector>

class IReporter;
class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

class TExportCSVForm : public QDialog {
 public:
  // Reads the chosen columns ("export_csv.txt", missing: none) and the available variables
  // ("variables.txt" of the program folder; throws std::runtime_error when it cannot be read).
  TExportCSVForm(IReporter& reporter, std::string fileName1251, QWidget* parent = nullptr);

  // Asks for the target file and shows the window modally; true when an export finished.
  static bool Execute(IReporter& reporter, QWidget* parent = nullptr);

  // Appends the header line, the numbers line and one line per selected record to the file;
  // returns the count of records written. Throws on a file or database error; the lines written
  // before stay in the file.
  std::size_t ExportRecords();

  void AddButtonClick();
  void RemoveButtonClick();
  void UpButtonClick();
  void DownButtonClick();
  void StartBtnClick();
  void CancelBtnClick();

  std::vector<std::string> Columns() const;

  QLabel* ProgressLbl;
  QListWidget* ColumnsListBox;
  QListWidget* VariablesListBox;
  QToolButton* AddButton;
  QToolButton* RemoveButton;
  QPushButton* UpButton;
  QPushButton* DownButton;
  QPushButton* StartBtn;
  QPushButton* CancelBtn;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape and the title bar's close stop a running export as CancelBtn does.
  void reject() override;

 private:
  void MoveCurrentColumn(int step);
  void SaveColumns(const std::vector<std::string>& columns) const;

  IReporter& FReporter;  // not owned: the core's reporter outlives the window
  std::string FFileName;
  bool FCancelled = false;
};
