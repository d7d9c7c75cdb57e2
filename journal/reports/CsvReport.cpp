// CSV report writer.
#include "journal/reports/CsvReport.h"

#include "core/DateTime.h"
#include "core/Logger.h"
#include "core/StringTools.h"
#include "platform/Files.h"
#include "platform/QtDesktop.h"
#include "platform/UiPrompt.h"

#include <cstdio>
#include <memory>

namespace {

struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string Cell(const std::string& text) {
  std::string cell = "\"";
  for (char c : text) {
    if (c == '"') cell += '"';
    cell += c;
  }
  return cell + "\";";
}

std::string ProposedFile() {
  const std::string desktop = platform::DesktopFolder();
  const std::string name = "report_" + FormatDateTime("yyyymmdd_hhnnss", Now()) + ".csv";
  return desktop.empty() ? name : desktop + "/" + name;
}

}  // namespace

std::vector<TCsvColumn> ParseCsvColumns(const std::string& columns) {
  std::vector<std::string> lines;
  std::string text;
  for (char c : columns)
    if (c != '\r') text += c;
  StringTools::Split(text, "\n", lines, true);
  std::vector<TCsvColumn> out;
  for (const std::string& line : lines) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
      out.push_back({"", std::string(StringTools::Trim(line))});
    else
      out.push_back({std::string(StringTools::Trim(line.substr(0, eq))), std::string(StringTools::Trim(line.substr(eq + 1)))});
  }
  return out;
}

void MakeCsvReport(TReportData& data, TReportResult& result, const std::string& columns) {
  const std::optional<std::string> fileName = platform::ChooseFile(
      {platform::TFileDialogKind::Save, "Укажите имя файла для сохранения отчёта", ProposedFile(),
       "Comma Separated Values (*.csv *.CSV)", "csv", nullptr});
  if (!fileName) return;
  const std::vector<TCsvColumn> cells = ParseCsvColumns(columns);
  std::unique_ptr<std::FILE, TFileCloser> file(platform::OpenStream(*fileName, "wb"));
  if (!file) {
    Logger.Warning("CSV report: cannot create %s +LE", fileName->c_str());
    return;
  }
  auto writeLine = [&](const std::string& line) { std::fwrite(line.data(), 1, line.size(), file.get()); };
  std::string line;
  for (const TCsvColumn& column : cells) line += Cell(column.Header);
  writeLine(line + "\r\n");
  if (data.OnFirst) data.OnFirst();
  while (data.OnEof && !data.OnEof()) {
    line.clear();
    for (const TCsvColumn& column : cells) {
      Report::TValue value;
      if (data.OnGetVariable) data.OnGetVariable(column.Variable, value);
      line += Cell(value.ToText());
    }
    writeLine(line + "\r\n");
    if (data.OnNext) data.OnNext();
  }
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
    Logger.Warning("CSV report: writing %s failed +LE", fileName->c_str());
    return;
  }
  result.Ok = true;
}
