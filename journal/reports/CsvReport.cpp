// CSV report writer. A template without a single named column is refused with a word before
// the file is asked for.
#include "journal/reports/CsvReport.h"

#include "core/CsvFieldWriter.h"
#include "core/DateTime.h"
#include "core/Logger.h"
#include "core/StringTools.h"
#include "platform/QtDesktop.h"
#include "platform/UiPrompt.h"

#include <optional>
#include <stdexcept>

// Proposes prefix + now as "yyyymmdd_hhnnss" + ".csv" inside the desktop folder; when no desktop
// folder is known, the bare name is proposed.
std::string ProposedCsvFile(const std::string& prefix) {
  const std::string desktop = platform::DesktopFolder();
  const std::string name = prefix + FormatDateTime("yyyymmdd_hhnnss", Now()) + ".csv";
  return desktop.empty() ? name : desktop + "/" + name;
}

std::vector<TCsvColumn> ParseCsvColumns(const std::string& columns) {
  std::vector<std::string> lines;
  std::string text;
  // Carriage returns are dropped so a template saved with CRLF lines gives the same columns as one
  // with LF.
  for (char c : columns)
    if (c != '\r') text += c;
  StringTools::Split(text, "\n", lines, true);
  std::vector<TCsvColumn> out;
  for (const std::string& line : lines) {
    // Only the first '=' splits, so "Weight=a=b" gives header "Weight" and variable "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
      out.push_back({"", std::string(StringTools::Trim(line))});
    else
      out.push_back({std::string(StringTools::Trim(line.substr(0, eq))), std::string(StringTools::Trim(line.substr(eq + 1)))});
  }
  return out;
}

namespace {

constexpr const char* NoColumnsText =
    "В свойствах шаблона не задан ни один столбец отчёта CSV.\n"
    "Задайте столбцы на странице «CSV» окна «Свойства шаблона» в конструкторе отчётов: по строке на столбец, "
    "заголовок=переменная.";

// Whether any column has a header or a variable: a file of bare separators tells nobody anything.
bool HasColumns(const std::vector<TCsvColumn>& cells) {
  for (const TCsvColumn& column : cells)
    if (!column.Header.empty() || !column.Variable.empty()) return true;
  return false;
}

}  // namespace

void MakeCsvReport(TReportData& data, TReportResult& result, const std::string& columns) {
  const std::vector<TCsvColumn> cells = ParseCsvColumns(columns);
  // Checked before the save dialog, so a template with no columns never asks for a file.
  if (!HasColumns(cells)) {
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Формирование отчёта",
                      NoColumnsText, nullptr});
    return;
  }
  const std::optional<std::string> fileName = platform::ChooseFile(
      {platform::TFileDialogKind::Save, "Укажите имя файла для сохранения отчёта", ProposedCsvFile("report_"),
       "Файлы CSV (*.csv *.CSV)", "csv", nullptr});
  if (!fileName) return;
  // Held in an optional so the writer can be built inside the try and used after it.
  std::optional<TCsvFieldWriter> file;
  try {
    file.emplace(*fileName, TCsvFieldWriter::TMode::Replace);
  } catch (const std::runtime_error& e) {
    Logger.Warning("Отчёт CSV: не удаётся создать %s", e.what());  // the report is simply not made
    return;
  }
  for (const TCsvColumn& column : cells) file->Field(column.Header);
  file->EndLine();
  // Rows run while OnEof exists and returns false; without OnEof only the header line is written.
  // A cell whose variable is unknown, or with no OnGetVariable, is written as a default value's
  // text.
  if (data.OnFirst) data.OnFirst();
  while (data.OnEof && !data.OnEof()) {
    for (const TCsvColumn& column : cells) {
      Report::TValue value;
      if (data.OnGetVariable) data.OnGetVariable(column.Variable, value);
      file->Field(value.ToText());
    }
    file->EndLine();
    if (data.OnNext) data.OnNext();
  }
  // Close comes before Ok, so a close that throws leaves the result unset.
  file->Close();
  result.Ok = true;
}
