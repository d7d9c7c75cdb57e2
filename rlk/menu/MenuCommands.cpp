// The export writes a new database file that the operator may carry to another post; it is
// never built in place, since the chosen name may be an older export or, by mistake, the open
// journal itself.
#include "rlk/menu/MenuCommands.h"

#include <sqlite3.h>

#include "core/Clock.h"
#include "core/Exception.h"
#include "core/Logger.h"
#include "core/Options.h"
#include "core/SystemTools.h"
#include "core/shell/DateSelectForm.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "journal/calc/Calculator.h"
#include "journal/record/WorkContext.h"
#include "journal/reports/IReporter.h"
#include "platform/FileIO.h"
#include "platform/Files.h"
#include "platform/Text1251.h"
#include "platform/UiDocuments.h"
#include "platform/UiPrompt.h"

namespace menu {

namespace {

constexpr const char* AppTitle = "Комплекс РЛК";
constexpr const char* ExportAlias = "dst";
// 64u << 20 is 67,108,864 bytes: the read limit passed to ReadFileUpTo for a certificate image.
constexpr std::size_t MaxCertificateBytes = 64u << 20;
constexpr const char* HelpFile = "Help/Руководство пользователя.pdf";

constexpr int RightJournalExtras = 2;   // the journal's periods beyond the shift and the last hour

// Every time bound for journal.time_stamp uses this format, so text comparison in SQL follows time
// order: 2024-01-31 23:59:59 sorts after 2024-01-01 00:00:00.
std::string DbTime(TDateTime t) { return FormatDateTime("YYYY-MM-DD HH:NN:SS", t); }

// Undoes what a failed export left on the main connection; errors here add nothing useful.
void ReleaseExportTarget(CppSQLite3DB& db) {
  // sqlite3_get_autocommit returns zero while a transaction is open on the handle. The rollback
  // must come first, because SQLite refuses to detach a database inside a transaction.
  if (db.IsOpen() && !sqlite3_get_autocommit(db.Handle())) {
    try {
      db.Execute("ROLLBACK");
    } catch (const std::exception&) {
    }
  }
  // The detach is tried even when no transaction was open, since the failure may have come after
  // ATTACH. When the alias was never attached, the error is swallowed.
  try {
    db.DetachFile(ExportAlias);
  } catch (const std::exception&) {
  }
}

}  // namespace

void ExportDictionaries(CppSQLite3DB& db, const std::string& liveFile, const std::string& target) {
  // The check comes before the part file is deleted and before the rename, because a target equal
  // to the open journal would otherwise be replaced by the export.
  if (platform::IsSameFile(target, liveFile))
    throw Exception("Нельзя экспортировать справочники в открытую базу данных: " + target);
  const std::string part = target + ".part";
  // Removes a part file left behind by an interrupted run, so the schema is created in a new file
  // rather than on top of old content.
  platform::DeleteFile(part);
  try {
    {
      // The schema is built through a connection of its own. The braces close that connection
      // before db attaches the same file, so only the main connection holds the file during the
      // copy.
      CppSQLite3DB out;
      out.OpenFile(part);
      out.BeginTransaction();
      out.RunProcedure("SCHEMA_CREATE");
      out.CommitTransaction();
    }
    db.AttachFile(part, ExportAlias);
    db.Execute("BEGIN");
    // The copy runs inside one transaction on the main connection. Either every dictionary reaches
    // dst, or on a throw the rollback in ReleaseExportTarget leaves none.
    db.RunProcedure("export_dict");
    db.Execute("COMMIT");
    // Detaching on success releases the part file so that it can be renamed over target.
    db.DetachFile(ExportAlias);
  } catch (...) {
    // Any exception, not only std::exception, undoes the attach and removes the partial file
    // before it is rethrown to the caller.
    ReleaseExportTarget(db);
    platform::DeleteFile(part);
    throw;
  }
  // Only a complete, detached file is renamed. If the rename fails, the part is removed and the
  // failure is thrown.
  if (!platform::RenameFile(part, target)) {
    platform::DeleteFile(part);
    throw Exception("Не удаётся записать файл " + target);
  }
}

void ExportCommand(CppSQLite3DB& db, const std::string& liveFile) {
  platform::TFileDialogRequest request;
  request.Kind = platform::TFileDialogKind::Save;
  const std::string desktop = GetDesktopFolder();
  // Without a desktop folder the dialog proposes the bare name. The system gives the folder
  // without a final '/', so one is added: "/home/u/Desktop" gives "/home/u/Desktop/database.db3".
  request.Folder = desktop.empty() ? std::string("database.db3") : desktop + "/database.db3";
  request.Filter = "*.db3 (*.db3)";
  request.DefaultSuffix = "db3";
  const auto target = platform::ChooseFile(request);
  // A cancelled dialog gives no value, and nothing is written or shown.
  if (!target) return;
  try {
    ExportDictionaries(db, liveFile, *target);
  } catch (const std::exception& e) {
    const std::string text = std::string("Сбой экспорта справочников\r\n") + e.what();
    Logger.Error("%s", text.c_str());
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, AppTitle, text});
    return;
  }
  platform::Information(AppTitle, "Экспорт выполнен.");
}

bool ToggleCompactDatabase(bool checked) {
  // checked is the item's state before the click, so the new state is its negation. false gives
  // true and shows the message; true gives false with no message.
  const bool state = !checked;
  // Without an ini file nothing is stored, but the new state is still returned for the item.
  if (IniFile) IniFile->WriteBool("Config", "CompactDatabaseOnStartup", state);
  if (state) platform::Information(AppTitle, "База данных будет упакована при следующем запуске программы.");
  return state;
}

void CopyScalesCertificate(const std::string& exeDir, TDateTime today) {
  platform::TFileDialogRequest request;
  request.Kind = platform::TFileDialogKind::Open;
  request.Filter = "Изображения JPEG (*.jpg *.jpeg)";
  const auto source = platform::ChooseFile(request);
  if (!source) return;
  const std::string folder = exeDir + "Docs/ScalesCertificate/";
  // The folder is created only after a file was chosen, so a cancelled dialog leaves no Docs
  // folder.
  platform::CreateDirectories(folder);
  std::string error;
  const auto data = platform::ReadFileUpTo(*source, MaxCertificateBytes, error);
  // When the file cannot be read, nothing is copied and the error text is not shown.
  if (!data) return;
  platform::ReplaceFileContents(folder + "current.jpg", *data, error);
  // The same bytes go to both names. current.jpg is replaced each time, and the day 2024-03-05
  // gives sc_2024_03_05.jpg.
  platform::ReplaceFileContents(folder + "sc_" + FormatDateTime("YYYY_MM_DD", today) + ".jpg", *data, error);
}

void MakePeriodReport(CppSQLite3DB& db, IReporter& reporter, int index, TDateTime begin, TDateTime end) {
  // A user without the journal's extra rights sees in the journal only the current shift and the
  // last hour; the period of a report is bound to the same records.
  const TWorkContext& context = WorkContext();
  const bool bounded = !context.HasRight(RightJournalExtras);
  // The previous selection is cleared first; otherwise records of an earlier report would stay in
  // tmp_selected.
  db.Execute("DELETE FROM tmp_selected");
  TDBCursor select(&db);
  select.Prepare(std::string("INSERT INTO tmp_selected (id) SELECT id FROM journal WHERE (time_stamp >= :begin) AND "
                             "(time_stamp <= :end)") +
                 (bounded ? " AND (session_id = :session_id OR time_stamp >= :hour_ago)" : ""));
  select.BindText("begin", DbTime(begin));
  select.BindText("end", DbTime(end));
  if (bounded) {
    select.BindInt("session_id", context.SessionId());
    // TDateTime counts days, so 1.0/24 is one hour: at 18:51 the bound is 17:51.
    select.BindText("hour_ago", DbTime(context.Time().Now() - 1.0 / 24));
  }
  select.Exec();
  // Clear comes after the selection and before the parameters, so no variable of an earlier report
  // reaches this one.
  reporter.Clear();
  // The header's form is fixed: templates and readers of the reports rely on it.
  std::string condition = "за период с " + DbTime(begin) + " по " + DbTime(end);
  if (bounded) condition += ", только записи текущей смены и последнего часа";
  reporter.AddParam("УСЛОВИЯ_ОТБОРА", Report::TValue(condition));
  reporter.AddParam("ТМВ", Report::TValue(Options.TMVName));
  TReportData data;
  TReportResult result;
  reporter.MakeReport(index, data, result);
}

void ReportMenuCommand(CppSQLite3DB& db, IReporter& reporter, int index) {
  // A template that cannot be read is said before the interval is asked for, not after it.
  if (const std::string problem = reporter.ReportTemplateProblem(index); !problem.empty()) {
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Формирование отчёта", problem, nullptr});
    return;
  }
  TDateSelectForm dialog(nullptr, 2);
  if (dialog.exec() != QDialog::Accepted) return;
  MakePeriodReport(db, reporter, index, dialog.BeginTime, dialog.EndTime);
}

void CalcInfoCommand(IReporter& reporter, const ICalculator& calculator, const std::string& versionText) {
  // Removes the parameters of any earlier report before this sheet's six are added.
  reporter.Clear();
  reporter.AddParam("Version", Report::TValue(versionText));
  reporter.AddParam("ScriptSigned", Report::TValue(calculator.ScriptSigned));
  reporter.AddParam("ScriptDate", Report::TValue(calculator.ScriptDate));
  reporter.AddParam("ScriptMD5", Report::TValue(calculator.ScriptMD5));
  reporter.AddParam("ScriptName", Report::TValue(calculator.ScriptName));
  reporter.AddParam("ScriptDescription", Report::TValue(calculator.ScriptDescription));
  TReportData data;
  // A built-in template named by URL, made through Make rather than by a menu index.
  data.TemplateUrl = "res://CALC_INFO";
  TReportResult result;
  reporter.Make(data, result);
}

void OpenHelpCommand(const std::string& exeDir) {
  // The desktop's answer may come after the viewer was started (or failed to start).
  platform::OpenDocument(exeDir + HelpFile, [](platform::TOpenDocumentResult result, const std::string& detail) {
    if (result == platform::TOpenDocumentResult::Opened) return;
    const std::string text =
        result == platform::TOpenDocumentResult::NoProgram
            ? "Не удалось загрузить файл справки.\nВероятно в системе не установлена программа\nдля просмотра файлов "
              "в формате PDF.\nОдна из подобных программ может быть найдена\nна диске с дистрибутивом ПО 'ТМВ'."
            : "Не удалось загрузить файл справки.\nПри загрузке произошёл сбой.";
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, AppTitle, text});
    // The result is logged as its number. The desktop's own text, converted from UTF-8, follows
    // when there is one.
    Logger.Error("Open help error: %d", static_cast<int>(result));
    if (!detail.empty()) Logger.Error("Open help: %s", platform::Utf8ToCp1251(detail).c_str());
  });
}

}  // namespace menu
