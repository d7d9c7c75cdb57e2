// The report engine's dialogs (print, save as), each behind a replaceable handler in the
// manner of the prompt service, so tests answer them without a screen.
#pragma once

#include "report/layout/DisplayList.h"
#include "report/output/Exports.h"

#include <functional>
#include <optional>
#include <string>

class QPrinter;
class QWidget;

namespace Report {

// Shows the print dialog for a report of pageCount pages; true when the user chose to print
// (the printer then holds the choices: device or file, page range, copies).
using TPrintDialogHandler = std::function<bool(QPrinter& printer, int pageCount, QWidget* parent)>;
TPrintDialogHandler SetPrintDialogHandler(TPrintDialogHandler handler);  // empty: Qt's dialog; returns the previous

struct TSaveAnswer {
  std::string FileName;  // 1251
  TExportFormat Format = TExportFormat::Pdf;
};
// Asks where and in which format to save a report; nullopt when cancelled.
using TSaveDialogHandler = std::function<std::optional<TSaveAnswer>(const std::string& caption1251, QWidget* parent)>;
TSaveDialogHandler SetSaveDialogHandler(TSaveDialogHandler handler);

// Paints the pages onto the printer (its page range, 1-based, 0 meaning all; copies by the
// printer, or painted again when it cannot make them); onPage is called after each printed
// page. Returns the number of pages painted.
int PrintReport(const TPreparedReport& report, QPrinter& printer, const std::function<void(int)>& onPage = {});
// Asks through the print dialog handler, then prints; false when cancelled or nothing printed.
bool PrintWithDialog(const TPreparedReport& report, QWidget* parent, const std::function<void(int)>& onPage = {});
// Asks through the save dialog handler, then exports; false when cancelled. Throws
// std::runtime_error when the file cannot be written.
bool SaveWithDialog(const TPreparedReport& report, QWidget* parent);

}  // namespace Report
