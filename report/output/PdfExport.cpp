// QPdfWriter at 72 dots per inch, the PDF's own unit (fewer digits to write than at printer
// resolutions); each page's size is set before the page starts.
#include "report/output/PdfExport.h"

#include "platform/FileIO.h"
#include "platform/Files.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "report/output/PagePainter.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <stdexcept>
#include <utility>

namespace Report {
namespace {

// At 72 dots per inch one device unit is one PDF point.
constexpr int PdfDpi = 72;

QPageSize PageSizeOf(const TPreparedPage& page) {
  // Pixels to points: 794 px gives 595.5 pt. ExactMatch keeps this size instead of snapping to a
  // near standard size.
  return QPageSize(QSizeF(page.Width * 72.0 / 96.0, page.Height * 72.0 / 96.0), QPageSize::Point, QString(),
                   QPageSize::ExactMatch);
}

}  // namespace

// FTemp is declared before FWriter, so it is already set when the writer opens it.
TPdfStream::TPdfStream(const std::string& fileName1251, const std::string& title1251)
    : FFileName(fileName1251),
      FTemp(platform::TemporaryFileBeside(fileName1251)),
      FWriter(std::make_unique<QPdfWriter>(QString::fromStdString(platform::OsPath(FTemp)))) {
  FWriter->setResolution(PdfDpi);
  FWriter->setTitle(platform::ToQString(title1251));
  FWriter->setCreator("rlk report engine");
  FWriter->setPageMargins(QMarginsF(0, 0, 0, 0));
}

TPdfStream::~TPdfStream() {
  // The painter is ended before the writer closes. The temporary file is deleted unless Finish has
  // handed it on and emptied FTemp.
  if (FPainter && FPainter->isActive()) FPainter->end();
  FPainter.reset();
  FWriter.reset();  // closes the temporary file
  if (!FTemp.empty()) platform::DeleteFile(FTemp);
}

void TPdfStream::AddPage(const TPreparedReport& tables, const TPreparedPage& page) {
  if (!FWriter) throw std::runtime_error("the PDF file '" + FFileName + "' is already finished");
  // Set before begin or newPage, so the size applies to the page being started.
  FWriter->setPageSize(PageSizeOf(page));
  if (!FPainter) {
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(FWriter.get())) throw std::runtime_error("cannot write the PDF file");
    FPainter = std::move(painter);
  } else {
    FWriter->newPage();
  }
  // Reset for every page, then scaled by 0.75, page pixels to points.
  FPainter->resetTransform();
  FPainter->scale(PdfDpi / 96.0, PdfDpi / 96.0);
  TPagePainter(tables).Paint(*FPainter, page);
  ++FPages;
}

void TPdfStream::Finish() {
  if (!FWriter) throw std::runtime_error("the PDF file '" + FFileName + "' is already finished");
  if (!FPainter) {  // a report without pages still makes a valid, empty document
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(FWriter.get())) throw std::runtime_error("cannot write the PDF file");
    FPainter = std::move(painter);
  }
  const bool ended = FPainter->end();
  FPainter.reset();
  FWriter.reset();  // closes the temporary file
  if (!ended) throw std::runtime_error("cannot write the PDF file '" + FFileName + "'");
  std::string error;
  // FTemp is emptied before the commit, so the destructor leaves the file that CommitTemporaryFile
  // was given.
  const std::string temp = std::exchange(FTemp, std::string());
  if (!platform::CommitTemporaryFile(temp, FFileName, error)) throw std::runtime_error(error);
}

void WritePdf(const TPreparedReport& report, const std::string& fileName1251, const std::string& title1251) {
  TPdfStream stream(fileName1251, title1251);
  // Needs all pages of the report at once; a long report can send its pages to a TPdfStream
  // instead.
  for (const TPreparedPage& page : report.Pages) stream.AddPage(report, page);
  stream.Finish();
}

}  // namespace Report
