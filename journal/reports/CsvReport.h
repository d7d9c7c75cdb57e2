// A report template whose output format is CSV: one line of cells per data row, each cell a
// variable resolved through the request.
#pragma once

#include "journal/reports/IReporter.h"

#include <string>
#include <vector>

struct TCsvColumn {
  std::string Header;
  std::string Variable;
  bool operator==(const TCsvColumn&) const = default;
};

// "header=variable" lines, both sides trimmed; a line without "=" is a variable without a
// header; an empty line is a column too.
std::vector<TCsvColumn> ParseCsvColumns(const std::string& columns);

// The desktop folder's file prefix + now as "yyyymmdd_hhnnss" + ".csv", proposed by the save dialogs.
std::string ProposedCsvFile(const std::string& prefix);

// Asks for the file, writes the header line and one line per row through the shared CSV writer,
// and sets Ok. Cancelling or a file that cannot be created leaves the result as it was (logged,
// no message). A failed write or close raises with the system's reason, as do errors of the row
// callbacks; the file then stays as far as it was written.
void MakeCsvReport(TReportData& data, TReportResult& result, const std::string& columns);
