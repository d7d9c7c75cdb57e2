// Exports of prepared reports besides PDF: plain text, CSV, HTML and RTF, built from the
// display list (the texts in reading order: by line from the top, then from the left).
#pragma once

#include "report/layout/DisplayList.h"

#include <string>

namespace Report {

enum class TExportFormat { Pdf, Text, Csv, Html, Rtf };

// Code page 1251 text, CR LF line ends, a form feed after every page; texts keep their
// columns in steps of 7 pixels.
std::string ExportText(const TPreparedReport& report);
// Code page 1251, one line per printed line, cells in double quotes (inner quotes doubled),
// separated by ';', CR LF line ends.
std::string ExportCsv(const TPreparedReport& report);
// UTF-8 HTML: every page a block of absolutely placed texts, boxes, lines and pictures.
std::string ExportHtml(const TPreparedReport& report);
// RTF in code page 1251: every printed line a paragraph, cells separated by tabs, a page
// break after each page.
std::string ExportRtf(const TPreparedReport& report);

// Writes the report in the format to the file (1251 name); throws std::runtime_error on failure.
void ExportToFile(const TPreparedReport& report, TExportFormat format, const std::string& fileName1251);

}  // namespace Report
