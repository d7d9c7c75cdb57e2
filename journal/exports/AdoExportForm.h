// The export into an outside database: one statement of the post's own ("AdoExport.sql", with
// ":name" parameters that are report variables) run once per record listed in tmp_selected,
// over the ODBC connection that "AdoExport.udl" names; both files in the configuration folder.
#pragma once

#include <QDialog>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/OdbcValue.h"

class IReporter;
class TExportSender;
class TJournalVariablesLoader;
class QLabel;
class QProgressBar;
class QPushButton;

class TAdoExportForm : public QDialog {
 public:
  TAdoExportForm(IReporter& reporter, QWidget* parent = nullptr);

  // Runs the export; throws on the first connection, statement or database error. Exported()
  // then counts the records that are in the target.
  void ExportRecords();
  int Exported() const { return FExported; }
  // The statement's parameter values for record id, loaded through the loader (which fills
  // reporter): the report variables of those names, NULL where the record has none.
  static std::vector<platform::TOdbcValue> RecordParameters(TJournalVariablesLoader& loader, IReporter& reporter,
                                                            const std::vector<std::string>& names, int id);
  // True when the statement may run inside one transaction (no transaction control of its own).
  static bool AllowsTransaction(const std::string& sql1251);

  void StartButtonClick();
  void CancelButtonClick();

  QLabel* ProgressLabel;
  QProgressBar* ProgressBar;
  QPushButton* StartButton;
  QPushButton* CancelButton;

  static constexpr int LoginTimeoutSeconds = 15;
  // Records read in one read transaction and handed to the sender together.
  static constexpr std::size_t BatchRecords = 100;

 protected:
  // Escape and the title bar's close stop a running export as CancelButton does.
  void reject() override;

 private:
  void ReadAndSend(TExportSender& sender, TJournalVariablesLoader& loader, const std::vector<std::string>& names,
                   const std::vector<int>& ids, std::vector<std::vector<platform::TOdbcValue>>& rows);
  void ShowProgress(std::size_t count);

  IReporter& FReporter;  // not owned: the core's reporter outlives the window
  std::string FConnectionFile;
  std::string FStatementFile;
  bool FCancelled = false;
  int FExported = 0;
  int FTotal = 0;
  std::uint32_t FLastProgressMs = 0;
};
