// Print and save dialogs of the report engine, and printing through QPrinter.
#include "report/ui/ReportDialogs.h"

#include "platform/HeapTuning.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"
#include "report/output/PagePainter.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <mutex>

namespace Report {
namespace {

std::mutex HandlerLock;  // guards both handlers
TPrintDialogHandler PrintHandler;
TSaveDialogHandler SaveHandler;

bool ShowPrintDialog(QPrinter& printer, int pageCount, QWidget* parent) {
  QPrintDialog dialog(&printer, parent);
  dialog.setMinMax(1, std::max(1, pageCount));
  return dialog.exec() == QDialog::Accepted;
}

struct TFilter {
  const char* Text;
  const char* Suffix;
  TExportFormat Format;
};
constexpr TFilter Filters[] = {{"PDF (*.pdf)", ".pdf", TExportFormat::Pdf},
                               {"Текст (*.txt)", ".txt", TExportFormat::Text},
                               {"CSV (*.csv)", ".csv", TExportFormat::Csv},
                               {"HTML (*.html)", ".html", TExportFormat::Html},
                               {"RTF (*.rtf)", ".rtf", TExportFormat::Rtf}};

std::optional<TSaveAnswer> ShowSaveDialog(const std::string& caption, QWidget* parent) {
  // Through the program's file dialog: it starts in the documents folder or the last one used,
  // and a name typed without an extension takes the chosen filter's.
  std::string filters;
  for (const TFilter& f : Filters) filters += (filters.empty() ? "" : ";;") + std::string(f.Text);
  const std::optional<std::string> name =
      platform::ChooseFile({platform::TFileDialogKind::Save, caption, "", filters, "pdf", parent});
  if (!name) return std::nullopt;
  TSaveAnswer answer;
  answer.FileName = *name;
  const QString chosen = platform::ToQString(*name);
  bool known = false;
  for (const TFilter& f : Filters)
    if (chosen.endsWith(f.Suffix, Qt::CaseInsensitive)) answer.Format = f.Format, known = true;
  if (!known) answer.FileName += Filters[0].Suffix;
  return answer;
}

QPageLayout LayoutOf(const TPreparedPage& page) {
  const bool landscape = page.Width > page.Height;
  QSizeF points(page.Width * 72.0 / 96.0, page.Height * 72.0 / 96.0);
  if (landscape) points.transpose();
  return QPageLayout(QPageSize(points, QPageSize::Point, QString(), QPageSize::FuzzyMatch),
                     landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
}

}  // namespace

TPrintDialogHandler SetPrintDialogHandler(TPrintDialogHandler handler) {
  std::lock_guard lock(HandlerLock);
  std::swap(PrintHandler, handler);
  return handler;
}

TSaveDialogHandler SetSaveDialogHandler(TSaveDialogHandler handler) {
  std::lock_guard lock(HandlerLock);
  std::swap(SaveHandler, handler);
  return handler;
}

int PrintReport(const TPreparedReport& report, QPrinter& printer, const std::function<void(int)>& onPage) {
  if (report.Pages.empty()) return 0;
  const int count = int(report.Pages.size());
  const int from = printer.fromPage() > 0 ? std::min(printer.fromPage(), count) : 1;
  const int to = printer.toPage() > 0 ? std::min(printer.toPage(), count) : count;
  const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
  printer.setFullPage(true);  // page pixels are measured from the paper's corner
  printer.setPageLayout(LayoutOf(report.Pages[std::size_t(from - 1)]));
  const platform::TKeepHeapTop keepHeap;  // the print engine compresses each page as the PDF writer does
  QPainter painter;
  if (!painter.begin(&printer)) return 0;
  TPagePainter pagePainter(report);
  int printed = 0;
  for (int copy = 0; copy < copies; ++copy)
    for (int number = from; number <= to; ++number) {
      const TPreparedPage& page = report.Pages[std::size_t(number - 1)];
      if (printed) {
        printer.setPageLayout(LayoutOf(page));
        printer.newPage();
      }
      painter.resetTransform();
      painter.scale(printer.resolution() / 96.0, printer.resolution() / 96.0);
      pagePainter.Paint(painter, page);
      ++printed;
      if (onPage) onPage(number);
    }
  painter.end();
  return printed;
}

bool PrintWithDialog(const TPreparedReport& report, QWidget* parent, const std::function<void(int)>& onPage) {
  QPrinter printer(QPrinter::HighResolution);
  TPrintDialogHandler handler;
  {
    std::lock_guard lock(HandlerLock);
    handler = PrintHandler;
  }
  const int pages = int(report.Pages.size());
  if (!(handler ? handler(printer, pages, parent) : ShowPrintDialog(printer, pages, parent))) return false;
  return PrintReport(report, printer, onPage) > 0;
}

bool SaveWithDialog(const TPreparedReport& report, QWidget* parent) {
  TSaveDialogHandler handler;
  {
    std::lock_guard lock(HandlerLock);
    handler = SaveHandler;
  }
  const std::string caption = "Сохранить отчёт";
  std::optional<TSaveAnswer> answer = handler ? handler(caption, parent) : ShowSaveDialog(caption, parent);
  if (!answer) return false;
  ExportToFile(report, answer->Format, answer->FileName);
  return true;
}

}  // namespace Report
