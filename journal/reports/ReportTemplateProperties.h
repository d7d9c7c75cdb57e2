// The properties a template carries inside itself as JSON (the text of its invisible memo
// "$TEMPLATE_PROPERTIES"): caption, data source, output format, SQL, CSV columns and macros.
#pragma once

#include <string>

struct TReportTemplateProperties {
  enum : int { SourceVariables = 1, SourceSql = 2, SourceJournal = 3 };
  enum : int { OutputReport = 1, OutputCsv = 2 };

  std::string Caption;     // shown in the reports menu and in template lists
  std::string Sql;         // the statement whose rows feed the report (DataSource 2)
  std::string CsvColumns;  // one "title=variable" line per CSV column
  std::string Macros;      // blocks, each starting with a line "//MACRO " + name
  int DataSource = SourceVariables;
  int OutputFormat = OutputReport;

  void Clear();
  // Lenient: a missing member or one of another type takes its default; a text that is not a
  // JSON object gives all defaults.
  void LoadJson(const std::string& text);
  // One compact line.
  std::string SaveJson() const;
  bool operator==(const TReportTemplateProperties&) const = default;
};

// The name of the memo object that holds a template's properties.
inline constexpr const char* TemplatePropertiesObject = "$TEMPLATE_PROPERTIES";
