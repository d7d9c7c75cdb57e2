// The reporter.
//
// Make: IDLE -> [template properties read] -> DATA SOURCE OPEN (FQuery set, FDataSourceOpen;
// FJournalRows for the selected journal records) -> report window or CSV writer -> IDLE.
// Whatever happens inside, Make leaves no data source open, so GetParam sees only variables
// once it returns. Variables persist between calls until Clear. A report over the selected journal
// records with no record selected is said in words rather than shown as an empty page.
#include "journal/reports/Reporter.h"

#include "core/Exception.h"
#include "core/Logger.h"
#include "core/Options.h"
#include "core/StringTools.h"
#include "database/CppSQLite3DB.h"
#include "database/MainDatabase.h"
#include "journal/records/Photo.h"
#include "journal/reports/CsvReport.h"
#include "journal/reports/FreeReportForm.h"
#include "platform/Files.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"
#include "report/model/XmlTree.h"

#include <QAction>
#include <QMenu>

#include <sqlite3.h>

#include <algorithm>

namespace {

// Rows of the journal data source: the ids from tmp_selected in ascending order; column 0 is the
// id that LoadJournalVariables reads.
constexpr const char* JournalRowsSql = "SELECT id FROM tmp_selected ORDER BY id";

// Names of variables and columns are compared after cp1251 upper-casing, so lookups ignore letter
// case, Cyrillic included.
std::string Upper(const std::string& name) { return platform::UpperCase1251(name); }

// What the operator reads of a template that cannot be read: the file and the line, and what to do.
// The parser's own words (English, for the developers) go to the log.
std::string TemplateErrorText(const Report::TTemplateError& e) {
  Logger.Error("Шаблон отчёта %s не прочитан: %s", e.File.c_str(), e.what());
  // A line of 0 or less means the file as a whole could not be read, so only the file is named;
  // otherwise the line is quoted too.
  if (e.Line <= 0) return "Файл шаблона отчёта не читается:\n" + e.File;
  return "Шаблон отчёта повреждён и не может быть прочитан:\n" + e.File + "\nошибка в строке " +
         std::to_string(e.Line) +
         ".\n\nИсправьте шаблон в конструкторе отчётов или верните его файл из поставки; подробности в журнале "
         "программы.";
}

// A template's SQL may only read: one statement that returns rows and changes nothing.
void CheckReadOnlySql(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // Preparing compiles the statement without running it, so the check executes nothing; tail
  // points just past the first statement.
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    throw Exception(StringTools::Format("Ошибка в запросе шаблона: %s", message.c_str()));
  }
  // stmt is null for text holding only whitespace or comments, which is rejected; the column count
  // requirement also rejects read-only statements that return no rows.
  const bool readOnly = stmt && sqlite3_stmt_readonly(stmt) && sqlite3_column_count(stmt) > 0;
  sqlite3_finalize(stmt);
  const std::string_view rest(tail ? tail : "");
  // Only whitespace and semicolons may follow the first statement: "SELECT 1; ;" passes, "SELECT
  // 1; DELETE FROM t" is rejected, and so is a trailing "-- note".
  const bool single = rest.find_first_not_of(" \t\r\n;") == std::string_view::npos;
  if (!readOnly || !single) throw Exception("Запрос шаблона должен быть одним запросом на чтение данных (SELECT).");
}

}  // namespace

std::unique_ptr<IReporter> CreateReporter() { return std::make_unique<TReporter>(MainDatabase); }

TReporter::TReporter(CppSQLite3DB& database)
    : FDatabase(database), FReportForm(std::make_unique<TFreeReportForm>()) {}

TReporter::~TReporter() = default;

void TReporter::Clear() { FParams.clear(); }

void TReporter::AddParam(const std::string& name, const Report::TValue& value) {
  // Appends without checking for the name: FindParam returns the first match, so a later duplicate
  // is shadowed and SetParam updates only the first, while DeleteParam removes every copy.
  FParams.push_back({Upper(name), value});
}

void TReporter::SetParam(const std::string& name, const Report::TValue& value) {
  const std::string upper = Upper(name);
  for (TParam& p : FParams)
    if (p.Name == upper) return void(p.Value = value);
  FParams.push_back({upper, value});
}

const TReporter::TParam* TReporter::FindParam(const std::string& upperName) const {
  for (const TParam& p : FParams)
    if (p.Name == upperName) return &p;
  return nullptr;
}

bool TReporter::GetParam(const std::string& name, Report::TValue& value) {
  const std::string upper = Upper(name);
  // Variables win over data-source columns of the same name.
  if (const TParam* p = FindParam(upper)) return value = p->Value, true;
  return GetColumn(upper, value);
}

bool TReporter::GetColumn(const std::string& upperName, Report::TValue& value) const {
  // Both flags are cleared and the query reset when Make returns, so outside Make only variables
  // are found.
  if (!FDataSourceOpen || !FQuery) return false;
  for (int i = 0; i < FQuery->ColumnCount(); ++i)
    if (Upper(FQuery->ColumnName(i)) == upperName) return value = ColumnValue(i), true;
  return false;
}

Report::TValue TReporter::ColumnValue(int index) const {
  // Past the last row every column reads as an empty value.
  if (QueryEof()) return {};
  switch (FQuery->ColumnType(index)) {
    case TColumnType::Integer: return Report::TValue(std::int64_t(FQuery->Int64Column(index)));
    case TColumnType::Float: return Report::TValue(FQuery->FloatColumn(index));
    case TColumnType::Text: return Report::TValue(FQuery->TextColumn(index));
    // A blob reads as the text "BLOB"; its image data is reached only through OnGetPicture.
    case TColumnType::Blob: return Report::TValue("BLOB");
    case TColumnType::Null: return {};
  }
  return {};
}

void TReporter::DeleteParam(const std::string& name) {
  const std::string upper = Upper(name);
  std::erase_if(FParams, [&](const TParam& p) { return p.Name == upper; });
}

void TReporter::Make(TReportData& data, TReportResult& result) {
  FDataSourceOpen = FJournalRows = false;
  try {
    TReportTemplateProperties properties;
    // Properties are read before any data source opens; an unreadable template throws
    // TTemplateError and no query runs.
    FReportForm->GetTemplateProperties(data.TemplateUrl, properties);
    // In this mode the report form gets data with no row or variable callbacks installed by this
    // call.
    if (data.Mode == 2) {
      FReportForm->MakeReport(data, result);
    } else {
      OpenDataSource(properties, data);
      // The variable callback is installed even when no data source was opened; GetParam then
      // finds only variables.
      data.OnGetVariable = [this](const std::string& name, Report::TValue& value) { return GetParam(name, value); };
      // The empty-selection check comes first and applies only to journal rows; an SQL source with
      // no rows still makes an empty report, and an output format other than report or CSV
      // produces nothing.
      if (properties.OutputFormat == TReportTemplateProperties::OutputReport && FJournalRows && QueryEof())
        SayNothingSelected();
      else if (properties.OutputFormat == TReportTemplateProperties::OutputReport)
        FReportForm->MakeReport(data, result);
      else if (properties.OutputFormat == TReportTemplateProperties::OutputCsv)
        MakeCsvReport(data, result, properties.CsvColumns);
    }
  } catch (const Report::TTemplateError& e) {
    // Template errors get the operator text from TemplateErrorText; other exceptions are logged
    // and shown with their own message.
    result.Ok = false;
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Формирование отчёта",
                      TemplateErrorText(e), nullptr});
  } catch (const std::exception& e) {
    result.Ok = false;
    Logger.Error("Reporter::Make error: %s", e.what());
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Формирование отчёта",
                      std::string("Произошёл сбой при формировании отчёта.\r\n") + e.what(), nullptr});
  }
  // Reached after success and after either catch; resetting FQuery closes the rows.
  FDataSourceOpen = FJournalRows = false;
  FQuery.reset();
}

void TReporter::SayNothingSelected() {
  const TParam* condition = FindParam("УСЛОВИЯ_ОТБОРА");
  // The selection conditions variable is trimmed; when absent or blank the message has no second
  // line.
  const std::string where = condition ? std::string(StringTools::Trim(condition->Value.ToText())) : std::string();
  platform::Prompt({platform::TPromptKind::Information, platform::TPromptButtons::Ok, "Формирование отчёта",
                    // on a line of its own: a search's conditions bring their own parentheses
                    "Отчёт не составлен: не выбрано ни одной записи журнала." +
                        (where.empty() ? std::string() : "\nУсловия отбора: " + where + "."),
                    nullptr});
}

void TReporter::OpenDataSource(const TReportTemplateProperties& properties, TReportData& data) {
  if (properties.DataSource == TReportTemplateProperties::SourceSql) {
    // Throws before the statement runs; Make catches it and reports the failure.
    CheckReadOnlySql(FDatabase.Handle(), properties.Sql);
    // Kept so OnFirst can run the statement again from the first row.
    FQuerySql = properties.Sql;
    FQuery = FDatabase.ExecuteQuery(FQuerySql);
  } else if (properties.DataSource == TReportTemplateProperties::SourceJournal) {
    FQuerySql = JournalRowsSql;
    FQuery = FDatabase.ExecuteQuery(FQuerySql);
    FJournalRows = true;
  } else {
    // Any other data source leaves both flags false and installs no row callbacks, so the report
    // sees no rows from this reporter.
    return;
  }
  FDataSourceOpen = true;
  FQueryMoved = false;
  InstallRowCallbacks(data);
}

void TReporter::InstallRowCallbacks(TReportData& data) {
  // Each callback checks FDataSourceOpen, so a call after Make has finished sees zero columns and
  // leaves the value untouched.
  data.OnColumnCount = [this] { return FDataSourceOpen && FQuery ? FQuery->ColumnCount() : 0; };
  data.OnColumnValue = [this](int index, Report::TValue& value) {
    if (FDataSourceOpen && FQuery && index >= 0 && index < FQuery->ColumnCount()) value = ColumnValue(index);
  };
  data.OnGetPicture = [this](const std::string& name, QImage& picture) {
    if (!FDataSourceOpen || !FQuery || QueryEof()) return;
    const std::string upper = Upper(name);
    for (int i = 0; i < FQuery->ColumnCount(); ++i) {
      // Only a Blob column of that name serves; a matching column of another type is skipped and
      // the search goes on.
      if (Upper(FQuery->ColumnName(i)) != upper || FQuery->ColumnType(i) != TColumnType::Blob) continue;
      int size = 0;
      const unsigned char* blob = FQuery->BlobColumn(i, size);
      TPhoto photo;
      photo.LoadFromBlob(0, blob, size);
      // The picture is overwritten only when the blob loads into an image; otherwise it keeps what
      // the caller passed.
      if (const QImage* loaded = photo.GetBitmap(0); loaded && photo.IsLoaded(0)) picture = *loaded;
      return;
    }
  };
  data.OnFirst = [this] {
    // A report that counts its pages ("[TOTALPAGES]") goes through its rows twice: the second
    // run starts from the first row again rather than finding the rows used up.
    if (FQuery && FQueryMoved) {
      // A first pass reads to the end with OnNext, setting FQueryMoved; the second OnFirst then
      // runs FQuerySql again, while a pass that never moved keeps the query as it is.
      FQuery = FDatabase.ExecuteQuery(FQuerySql);
      FQueryMoved = false;
    }
    // For journal rows every change of the current row reloads that record's variables.
    if (FJournalRows) LoadJournalVariables();
  };
  data.OnNext = [this] {
    // At the end nothing moves and FQueryMoved is not set.
    if (!FQuery || FQuery->AtEnd()) return;
    FQueryMoved = true;
    FQuery->MoveNext();
    if (FJournalRows) LoadJournalVariables();
  };
  data.OnEof = [this] { return QueryEof(); };
}

void TReporter::LoadJournalVariables() {
  // Past the end the id is 0, an empty record; with no loader set, Clear drops every variable,
  // including those set before Make.
  const int id = QueryEof() ? 0 : FQuery->IntColumn(0, 0);
  if (FJournalLoader)
    FJournalLoader(*this, id);
  else
    Clear();
}

std::optional<std::string> TReporter::DocumentTemplateFile(int code) {
  const std::string section = "DocTemplate." + std::to_string(code);
  // ConfigIni may be absent; only a missing section gives nullopt, an empty "file" value does not.
  if (!ConfigIni || !ConfigIni->SectionExists(section)) return std::nullopt;
  std::string file = ConfigIni->ReadString(section, "file", "");
  // Backslashes become slashes, so "sub\x.frf" in the ini resolves under Docs/ as "sub/x.frf".
  std::replace(file.begin(), file.end(), '\\', '/');
  const std::string folder = Options.ConfigDir + "Docs/";
  // When the exact name is absent, the first folder entry equal to it without regard to case is
  // used; otherwise folder + file is returned even if no such file exists.
  if (!file.empty() && !platform::FileExists(folder + file))
    for (const std::string& name : platform::FileNamesIn(folder))
      if (platform::CompareNoCase1251(name, file) == 0) return folder + name;
  return folder + file;
}

void TReporter::MakeDocument(int code, TReportData& data, TReportResult& result) {
  const std::optional<std::string> file = DocumentTemplateFile(code);
  if (!file) {
    Logger.Warning("MakeReport : не задан шаблон документа с кодом %d)", code);
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Ошибка",
                      "Не задан шаблон документа.", nullptr});
    return;
  }
  data.TemplateUrl = "file://" + *file;
  Make(data, result);
}

void TReporter::MakeReport(int index, TReportData& data, TReportResult& result) {
  const bool known = index >= 0 && index < int(FReportFiles.size());
  // An unknown index gives a URL with an empty path, and Make reports the failure to read it.
  data.TemplateUrl = "file://" + (known ? FReportFiles[index] : std::string());
  Make(data, result);
}

std::string TReporter::ReportTemplateProblem(int index) {
  // An index out of range gives an empty text, which also means no problem.
  if (index < 0 || index >= int(FReportFiles.size())) return {};   // Make says what is missing
  try {
    TReportTemplateProperties properties;
    FReportForm->GetTemplateProperties("file://" + FReportFiles[index], properties);
  } catch (const Report::TTemplateError& e) {
    return TemplateErrorText(e);
  } catch (const std::exception& e) {
    Logger.Error("Шаблон отчёта %s не прочитан: %s", FReportFiles[index].c_str(), e.what());
    return "Шаблон отчёта не может быть прочитан:\n" + FReportFiles[index] + "\n" + e.what();
  }
  return {};
}

std::string TReporter::ReportsFolder() { return Options.ConfigDir + "Reports/"; }

std::vector<std::string> TReporter::ListTemplates(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : platform::FileNamesIn(folder))
    if (name.size() > 4 && platform::CompareNoCase1251(name.substr(name.size() - 4), ".frf") == 0)
      names.push_back(name);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = platform::CompareNoCase1251(a, b);
    // Names equal without regard to case are ordered by bytes, so "A.frf" always precedes "a.frf".
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

void TReporter::FillReportsMenu(QMenu* menu, TReportMenuHandler onClick) {
  const std::string folder = ReportsFolder();
  // FReportFiles is rebuilt with the menu, so an action's index is its position in FReportFiles;
  // MakeReport and ReportTemplateProblem rely on this.
  FReportFiles.clear();
  menu->clear();
  for (const std::string& name : ListTemplates(folder)) {
    const int index = int(FReportFiles.size());
    const std::string url = "file://" + folder + name;
    std::string caption = name;
    // The caption defaults to the file name and is replaced only by a non-empty Caption property.
    GetTemplateCaption(url, caption);
    QAction* item = menu->addAction(platform::ToQString(caption));
    item->setProperty("Tag", index);
    // The URL is converted from cp1251 to UTF-8 before becoming a QString.
    item->setData(QString::fromStdString(platform::Cp1251ToUtf8(url)));
    // url and index are captured by value; the menu is the connection's context, so the connection
    // ends with the menu.
    QObject::connect(item, &QAction::triggered, menu, [onClick, url, index] {
      if (onClick) onClick(url, index);
    });
    FReportFiles.push_back(folder + name);
  }
}

void TReporter::GetTemplateCaption(const std::string& url, std::string& caption) {
  try {
    TReportTemplateProperties properties;
    FReportForm->GetTemplateProperties(url, properties);
    if (!properties.Caption.empty()) caption = properties.Caption;
  } catch (const std::exception& e) {
    // A caption that cannot be read is only traced; the caller's caption stays as passed.
    Logger.Trace("Заголовок шаблона %s не прочитан: %s", url.c_str(), e.what());
  }
}
