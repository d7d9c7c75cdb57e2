// The outside-database export window.
// READY (both files present) -> EXPORTING [StartButtonClick] -> DONE ("Выполнено"; after an
// error the bar stays at the records that reached the target). Without both files the window
// stays at NOT CONFIGURED with Start disabled. CancelButton closes the window; a running export
// stops before the next record.
//
// The statement is prepared once and executed per record, on the sender's thread, while this
// thread reads the next records (ExportSender.h keeps the rules of batches and failures). When
// the driver has transactions and the statement does no transaction control of its own, the
// records are committed at every progress update (about once a second) and at the end. The
// records are read in read transactions of at most BatchRecords records, so SQLite takes its
// lock once per batch, not once per statement; each ends before its rows are handed over (the
// hand-over may wait for the sender) and before the window processes its messages, so no lock
// is held while the reading waits or the operator can act.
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
#include "database/DBCursor.h"
#include "database/Transaction.h"
#include "journal/exports/ExportSender.h"
#include "journal/exports/SelectedRecords.h"
#include "journal/reports/IReporter.h"
#include "journal/reportvars/ReportVariables.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/OdbcNamedSql.h"
#include "platform/OdbcUdl.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"

namespace {

constexpr std::uint32_t ProgressIntervalMs = 1000;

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
  const platform::TOdbcNamedSql named = platform::ParseNamedParameters(sql);
  TExportSender sender(*connectionString, LoginTimeoutSeconds, named.Sql, AllowsTransaction(sql));
  FTotal = SelectedRecordTotal("SELECT count(id) AS total FROM tmp_selected");
  const std::vector<int> ids = SelectedRecordIds();
  TJournalVariablesLoader loader(FReporter);
  TExportSender::TParamRows rows;
  try {
    ReadAndSend(sender, loader, named.Names, ids, rows);
    sender.Send(std::move(rows), true);
    sender.Finish();
  } catch (...) {
    // The records read before the failure are sound: they go to the target too.
    if (!sender.Failed()) {
      try {
        sender.Send(std::move(rows), true);
        sender.Finish();
      } catch (const std::exception& e) {
        Logger.Error("ADOExport: не удалось отправить записи, предшествующие ошибочной: %s", e.what());
      }
    }
    FExported = sender.Exported();
    throw;
  }
  FExported = sender.Exported();
}

// Reads the records' parameter rows into `rows`, handing them to the sender BatchRecords at a
// time and with a commit at every progress update; returns with the rows not yet handed over.
void TAdoExportForm::ReadAndSend(TExportSender& sender, TJournalVariablesLoader& loader,
                                 const std::vector<std::string>& names, const std::vector<int>& ids,
                                 TExportSender::TParamRows& rows) {
  CppSQLite3DB* db = TDBCursor::DefaultDatabase;
  std::optional<TTransaction> reading;
  for (std::size_t i = 0; i < ids.size() && !FCancelled; ++i) {
    if (!reading && db) reading.emplace(*db);
    rows.push_back(RecordParameters(loader, FReporter, names, ids[i]));
    const std::uint32_t now = platform::TickCountMs();
    const bool progress = i == 0 || now - FLastProgressMs > ProgressIntervalMs;
    if (!progress && rows.size() < BatchRecords) continue;
    if (reading) {
      reading->Commit();
      reading.reset();
    }
    sender.Send(std::move(rows), progress);
    rows.clear();
    if (progress) ShowProgress(i + 1);
  }
  if (reading) reading->Commit();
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

void TAdoExportForm::ShowProgress(std::size_t count) {
  FLastProgressMs = platform::TickCountMs();
  ProgressLabel->setText(platform::ToQString(std::to_string(count) + " / " + std::to_string(FTotal)));
  ProgressBar->setValue(Percent(count, FTotal));
  QApplication::processEvents();
}
