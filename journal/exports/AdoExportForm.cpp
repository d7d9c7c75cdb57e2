// The outside-database export window.
// READY (both files present) -> EXPORTING [StartButtonClick] -> DONE ("Выполнено"; after an
// error the bar stays at the records that reached the target). Without both files the window
// stays at NOT CONFIGURED with Start disabled. CancelButton closes the window; a running export
// stops before the next record.
//
// The statement is prepared once and executed per record. When the driver has transactions and
// the statement does no transaction control of its own, the records go in batches committed at
// every progress update (about once a second) and at the end, so the server does not commit
// once per row. The records of a batch that executed before an error are sent again after the
// rollback, so that, as with one commit per record, every record before the failed one stays
// in the target; Exported() counts the records that are there.
#include "journal/exports/AdoExportForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/DateTime.h"
#include "core/Logger.h"
#include "core/Options.h"
#include "core/StringTools.h"
#include "journal/exports/SelectedRecords.h"
#include "journal/reports/IReporter.h"
#include "journal/reportvars/ReportVariables.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/OdbcNamedSql.h"
#include "platform/OdbcStatement.h"
#include "platform/OdbcUdl.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"

namespace {

constexpr std::uint32_t ProgressIntervalMs = 1000;

platform::TOdbcTimestamp ToTimestamp(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  return {p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, static_cast<std::uint32_t>(p.Millisecond) * 1000000u};
}

void BindValue(platform::TOdbcStatement& statement, int position, const Report::TValue& v) {
  if (v.IsNull()) statement.BindNull(position);
  else if (v.IsBool()) statement.BindInt64(position, v.ToBool() ? 1 : 0);
  else if (v.IsInt()) statement.BindInt64(position, v.ToInt());
  else if (v.IsFloat()) statement.BindDouble(position, v.ToNumber());
  else if (v.IsDate()) statement.BindTimestamp(position, ToTimestamp(v.DateDays()));
  else statement.BindText(position, v.Text());
}

// Whole words of the text, upper-cased (ASCII letters only: keywords are ASCII).
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' || u >= 0x80) {
      word += (u >= 'a' && u <= 'z') ? static_cast<char>(u - 32) : c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  return words;
}

int Percent(std::size_t count, int total) { return total > 0 ? static_cast<int>(count * 100 / total) : 100; }

}  // namespace

struct TAdoExportForm::TRun {
  platform::TOdbcConnection& Connection;
  platform::TOdbcStatement& Statement;
  const std::vector<std::string>& Names;
  const std::vector<int>& Ids;
  bool Batched = false;
  std::size_t Committed = 0;  // Ids[0, Committed) are in the target
};

TAdoExportForm::TAdoExportForm(IReporter& reporter, QWidget* parent)
    : QDialog(parent),
      FReporter(reporter),
      FConnectionFile(Options.ConfigDir + "AdoExport.udl"),
      FStatementFile(Options.ConfigDir + "AdoExport.sql") {
  setObjectName("AdoExportForm");
  setWindowTitle(platform::ToQString("Экспорт записей во внешнюю БД"));
  resize(420, 130);
  auto* layout = new QVBoxLayout(this);
  ProgressLabel = new QLabel(this);
  ProgressBar = new QProgressBar(this);
  StartButton = new QPushButton(platform::ToQString("Старт"), this);
  CancelButton = new QPushButton(platform::ToQString("Закрыть"), this);
  ProgressLabel->setObjectName("ProgressLabel");
  ProgressBar->setObjectName("ProgressBar");
  StartButton->setObjectName("StartButton");
  CancelButton->setObjectName("CancelButton");
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  layout->addWidget(ProgressLabel);
  layout->addWidget(ProgressBar);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(StartButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  if (!platform::FileExists(FConnectionFile) || !platform::FileExists(FStatementFile)) {
    ProgressLabel->setText(platform::ToQString("Конфигурационные файлы экспорта не заданы"));
    StartButton->setEnabled(false);
  }
  connect(StartButton, &QPushButton::clicked, this, [this] { StartButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

bool TAdoExportForm::AllowsTransaction(const std::string& sql) {
  for (const std::string& word : Words(sql))
    for (const char* control : {"BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "TRANSACTION", "VACUUM", "CALL"})
      if (word == control) return false;
  return true;
}

void TAdoExportForm::StartButtonClick() {
  StartButton->setEnabled(false);
  CancelButton->setText(platform::ToQString("Отмена"));
  ProgressLabel->setText(platform::ToQString("Подготовка записей..."));
  FCancelled = false;  // before the messages: a Cancel pressed now must stop the export
  QApplication::processEvents();
  bool failed = false;
  try {
    ExportRecords();
  } catch (const std::exception& e) {
    failed = true;
    Logger.Error("ADOExport %s", e.what());
    Logger.Error("ADOExport: %d of %d records were exported before the error", FExported, FTotal);
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Комплекс РЛК", e.what(), this});
  }
  ProgressLabel->setText(platform::ToQString("Выполнено"));
  ProgressBar->setValue(!failed ? 100 : FTotal > 0 ? Percent(FExported, FTotal) : 0);
  CancelButton->setText(platform::ToQString("Закрыть"));
}

void TAdoExportForm::CancelButtonClick() {
  FCancelled = true;
  reject();
}

void TAdoExportForm::ExportRecords() {
  FExported = FTotal = 0;
  std::string error;
  const std::optional<std::string> connectionString = platform::ReadUdlConnectionString(FConnectionFile, error);
  if (!connectionString) throw std::runtime_error(error);
  const std::string sql = StringTools::LoadTextFile(FStatementFile);
  if (StringTools::Trim(sql).empty())
    throw std::runtime_error("Файл запроса экспорта \"" + FStatementFile + "\" пуст или не читается");
  platform::TOdbcConnection connection(*connectionString, LoginTimeoutSeconds);
  const platform::TOdbcNamedSql named = platform::ParseNamedParameters(sql);
  platform::TOdbcStatement statement(connection, named.Sql);
  FTotal = SelectedRecordTotal("SELECT count(id) AS total FROM tmp_selected");
  const std::vector<int> ids = SelectedRecordIds();
  TRun run{connection, statement, named.Names, ids};
  if (AllowsTransaction(sql)) {
    try {
      connection.SetAutoCommit(false);
      run.Batched = true;
    } catch (const std::exception& e) {
      Logger.Info("ADOExport: one commit per record, the driver has no transactions: %s", e.what());
    }
  }
  std::size_t i = 0;
  for (; i < ids.size() && !FCancelled; ++i) {
    try {
      ExecuteFor(run, ids[i]);
    } catch (const std::exception&) {
      if (run.Batched) ResendAfterRollback(run, i);
      throw;
    }
    if (!run.Batched) FExported = static_cast<int>(i + 1);
    const std::uint32_t now = platform::TickCountMs();
    if (i == 0 || now - FLastProgressMs > ProgressIntervalMs) {
      if (run.Batched) CommitBatch(run, i + 1);
      ShowProgress(i + 1);
    }
  }
  if (run.Batched) CommitBatch(run, i);
}

void TAdoExportForm::ExecuteFor(TRun& run, int id) {
  LoadJournalReportVariables(FReporter, id);
  for (std::size_t p = 0; p < run.Names.size(); ++p) {
    Report::TValue value;
    if (!FReporter.GetParam(run.Names[p], value)) value = Report::TValue();
    BindValue(run.Statement, static_cast<int>(p + 1), value);
  }
  run.Statement.Execute();
}

void TAdoExportForm::CommitBatch(TRun& run, std::size_t next) {
  run.Connection.Commit();
  run.Committed = next;
  FExported = static_cast<int>(next);
}

void TAdoExportForm::ResendAfterRollback(TRun& run, std::size_t failed) {
  try {
    run.Connection.Rollback();
    for (std::size_t j = run.Committed; j < failed; ++j) ExecuteFor(run, run.Ids[j]);
    CommitBatch(run, failed);
  } catch (const std::exception& e) {
    Logger.Error("ADOExport: the records before the failed one could not be sent again: %s", e.what());
  }
}

void TAdoExportForm::ShowProgress(std::size_t count) {
  FLastProgressMs = platform::TickCountMs();
  ProgressLabel->setText(platform::ToQString(std::to_string(count) + " / " + std::to_string(FTotal)));
  ProgressBar->setValue(Percent(count, FTotal));
  QApplication::processEvents();
}
