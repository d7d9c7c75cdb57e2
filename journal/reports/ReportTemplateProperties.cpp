// Properties JSON of a report template: read leniently, written compactly.
#include "journal/reports/ReportTemplateProperties.h"

#include "core/JsonHelper.h"
#include "core/JsonTools.h"

// Assigning a default-built value resets every field to its initializer: empty texts, DataSource 1
// (variables) and OutputFormat 1 (report).
void TReportTemplateProperties::Clear() { *this = TReportTemplateProperties(); }

void TReportTemplateProperties::LoadJson(const std::string& text) {
  // Clearing first means a text that does not parse, or is not an object, leaves defaults rather
  // than fields from an earlier load.
  Clear();
  Json::Value root;
  if (!StringToJson(text, root) || !root.isObject()) return;
  const TJsonHelper json(&root);
  Caption = json.GetString("Caption", "");
  Sql = json.GetString("Sql", "");
  CsvColumns = json.GetString("CsvColumns", "");
  Macros = json.GetString("Macros", "");
  DataSource = json.GetInt("DataSource", SourceVariables);
  OutputFormat = json.GetInt("OutputFormat", OutputReport);
}

std::string TReportTemplateProperties::SaveJson() const {
  Json::Value root(Json::objectValue);
  root["Caption"] = Caption;
  root["Sql"] = Sql;
  root["CsvColumns"] = CsvColumns;
  root["Macros"] = Macros;
  root["DataSource"] = DataSource;
  root["OutputFormat"] = OutputFormat;
  // The line ends that JsonToString leaves at the end are cut off, so the result is a single line.
  std::string text = JsonToString(root);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}
