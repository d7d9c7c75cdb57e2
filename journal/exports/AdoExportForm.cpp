// The outside-database export window.
// READY (both files present) -> EXPORTING [StartButtonClick] -> DONE ("Выполнено"; after an
// error the bar stays at the records that reached the target). Without both files the window
// stays at NOT CONFIGURED with Start disabled. CancelButton closes the window; a running export
// stops before the next record.
//
// The statement is prepared once and executed per record. When the driver has transactions and
// the statement does no transaction control of its own, the records go in batches committed at
// every progress update (about once a second) and at the end, so the server does not commit
// once per row; a batch's parameter rows are kept until its commit and sent as parameter arrays
// (ArrayRows at a time) where the driver has them. After a failed row the batch is rolled back
// and the rows before the failed one are sent again and committed, so that, as with one commit
// per record, every record before the failed one stays in the target; Exported() counts the
// records that are there.
#include "journal/exports/AdoExportForm.h"

#include <algorithm>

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
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"

namespace {

constexpr std::uint32_t ProgressIntervalMs = 1000;
constexpr std::size_t ArrayRows = 1000;  // parameter sets sent in one execution

platform::TOdbcTimestamp ToTimestamp(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  return {p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, static_cast<std::uint32_t>(p.Millisecond) * 1000000u};
}

platform::TOdbcValue ToOdbcValue(const Report::TValue& v) {
  if (v.IsNull()) return std::monostate{};
  if (v.IsBool()) return std::int64_t{v.ToBool() ? 1 : 0};
  if (v.IsInt()) return static_cast<std::int64_t>(v.ToInt());
  if (v.IsFloat()) return v.ToNumber();
  if (v.IsDate()) return ToTimestamp(v.DateDays());
  return v.Text();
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

// The statement file's text in code page 1251. Installers on Linux save it in UTF-8; code page
// 1251 Cyrillic is never well-formed UTF-8, so such a file is told apart and converted, else its
// Cyrillic parameter names would match no variable and go out as NULL.
std::string StatementText1251(std::string text) {
  if (text.starts_with("\xEF\xBB\xBF")) return platform::Utf8ToCp1251(std::string_view(text).substr(3));
  const bool isAscii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return !isAscii && platform::IsUtf8(text) ? platform::Utf8ToCp1251(text) : text;
}

int Percent(std::size_t count, int total) { return total > 0 ? static_cast<int>(count * 100 / total) : 100; }

}  // namespace

struct TAdoExportForm::TRun {
  platform::TOdbcConnection& Connection;
  platform::TOdbcStatement& Statement;
  const std::vector<std::string>& Names;
  TJournalVariablesLoader Loader;
  bool Batched = false;
  platform::TOdbcStatement::TParamRows Rows;  // the batch since the last commit
  std::size_t Sent = 0;                       // Rows[0, Sent) were executed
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
    Logger.Error("ADOExport: до ошибки выгружено записей: %d из %d", FExported, FTotal);
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Комплекс РЛК", e.what(), this});
  }
  ProgressLabel->setText(platform::ToQString("Выполнено"));
  ProgressBar->setValue(!failed ? 100 : FTotal > 0 ? Percent(FExported, FTotal) : 0);
  CancelButton->setText(platform::ToQString("Закрыть"));
}

void TAdoExportForm::CancelButtonClick() { reject(); }

void TAdoExportForm::reject() {
  FCancelled = true;
  QDialog::reject();
}

void TAdoExportForm::ExportRecords() {
  FExported = FTotal = 0;
  std::string error;
  const std::optional<std::string> connectionString = platform::ReadUdlConnectionString(FConnectionFile, error);
  if (!connectionString) throw std::runtime_error(error);
  const std::string sql = StatementText1251(StringTools::LoadTextFile(FStatementFile));
  if (StringTools::Trim(sql).empty())
    throw std::runtime_error("Файл запроса экспорта \"" + FStatementFile + "\" пуст или не читается");
  platform::TOdbcConnection connection(*connectionString, LoginTimeoutSeconds);
  const platform::TOdbcNamedSql named = platform::ParseNamedParameters(sql);
  platform::TOdbcStatement statement(connection, named.Sql);
  FTotal = SelectedRecordTotal("SELECT count(id) AS total FROM tmp_selected");
  const std::vector<int> ids = SelectedRecordIds();
  TRun run{connection, statement, named.Names, TJournalVariablesLoader(FReporter)};
  if (AllowsTransaction(sql)) {
    try {
      connection.SetAutoCommit(false);
      run.Batched = true;
    } catch (const std::exception& e) {
      Logger.Info("ADOExport: драйвер не поддерживает транзакции, каждая запись сохраняется отдельно: %s", e.what());
    }
  }
  for (std::size_t i = 0; i < ids.size() && !FCancelled; ++i) {
    try {
      ExecuteFor(run, ids[i]);
    } catch (const platform::TOdbcArrayError&) {
      throw;  // the rows before the failed one are already kept
    } catch (const std::exception&) {
      if (run.Batched) KeepBatchBeforeFailure(run);  // a record that did not load: the rest are sound
      throw;
    }
    const std::uint32_t now = platform::TickCountMs();
    if (i == 0 || now - FLastProgressMs > ProgressIntervalMs) {
      if (run.Batched) CommitBatch(run);
      ShowProgress(i + 1);
    }
  }
  if (run.Batched) CommitBatch(run);
}

std::vector<platform::TOdbcValue> TAdoExportForm::RecordParameters(TJournalVariablesLoader& loader,
                                                                   IReporter& reporter,
                                                                   const std::vector<std::string>& names, int id) {
  loader.Load(id);
  std::vector<platform::TOdbcValue> row(names.size());
  for (std::size_t p = 0; p < names.size(); ++p) {
    Report::TValue value;
    if (reporter.GetParam(names[p], value)) row[p] = ToOdbcValue(value);
  }
  return row;
}

// Builds the record's parameter row; executes it at once without a batch, else adds it to the
// batch and sends the batch's unsent rows once there are ArrayRows of them.
void TAdoExportForm::ExecuteFor(TRun& run, int id) {
  run.Rows.push_back(RecordParameters(run.Loader, FReporter, run.Names, id));
  if (!run.Batched) {
    run.Statement.ExecuteArray(run.Rows, 0, 1);
    run.Rows.clear();
    ++FExported;
  } else if (run.Rows.size() - run.Sent >= ArrayRows) {
    SendBatch(run);
  }
}

// Executes the batch's unsent rows. After a failed row the transaction is rolled back, the rows
// before it are sent again and committed, and the error goes on.
void TAdoExportForm::SendBatch(TRun& run) {
  try {
    run.Statement.ExecuteArray(run.Rows, run.Sent, run.Rows.size() - run.Sent);
    run.Sent = run.Rows.size();
  } catch (const platform::TOdbcArrayError& e) {
    ResendAfterRollback(run, run.Sent + e.RowsExecuted());
    throw;
  }
}

void TAdoExportForm::CommitBatch(TRun& run) {
  SendBatch(run);
  run.Connection.Commit();
  FExported += static_cast<int>(run.Rows.size());
  run.Rows.clear();
  run.Sent = 0;
}

void TAdoExportForm::KeepBatchBeforeFailure(TRun& run) {
  try {
    CommitBatch(run);
  } catch (const std::exception& e) {
    Logger.Error("ADOExport: не удалось отправить записи, предшествующие ошибочной: %s", e.what());
  }
}

void TAdoExportForm::ResendAfterRollback(TRun& run, std::size_t kept) {
  try {
    run.Connection.Rollback();
    // A driver may not say how many rows of the array ran before the failed one (SQLite's
    // reports none): then the rows go again one at a time, up to the first that fails.
    std::size_t sent = kept;
    if (kept > 0) {
      run.Statement.ExecuteArray(run.Rows, 0, kept);
    } else {
      try {
        for (; sent < run.Rows.size(); ++sent) run.Statement.ExecuteArray(run.Rows, sent, 1);
      } catch (const platform::TOdbcError&) {
      }
    }
    run.Connection.Commit();
    FExported += static_cast<int>(sent);
  } catch (const std::exception& e) {
    Logger.Error("ADOExport: не удалось повторно отправить записи, предшествующие ошибочной: %s", e.what());
  }
  run.Rows.clear();
  run.Sent = 0;
}

void TAdoExportForm::ShowProgress(std::size_t count) {
  FLastProgressMs = platform::TickCountMs();
  ProgressLabel->setText(platform::ToQString(std::to_string(count) + " / " + std::to_string(FTotal)));
  ProgressBar->setValue(Percent(count, FTotal));
  QApplication::processEvents();
}
