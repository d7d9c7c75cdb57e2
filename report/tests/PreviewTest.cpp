// The preview widget and the print and save dialogs, driven offscreen.
#include "report/ui/PreviewWidget.h"

#include "platform/FileIO.h"
#include "platform/Text1251.h"
#include "report/tests/Fixtures.h"
#include "report/ui/ReportDialogs.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPrinter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace Report {
namespace {

class PreviewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  void SetUp() override {
    TRowSource rows = EventRows(3, 40);
    FReport = std::make_shared<TPreparedReport>(PrepareReport(FullTemplate(), rows.Callbacks()));
    FPreview.resize(800, 600);
    FPreview.SetReport(FReport);
    FPreview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FPreview));
  }
  void TearDown() override {
    SetPrintDialogHandler({});
    SetSaveDialogHandler({});
  }
  std::shared_ptr<TPreparedReport> FReport;
  TPreviewWidget FPreview;
  QTemporaryDir FDir;
};

// Each expected value encodes the preview's layout: a 794 × 1123 px page with a 12 px gap on each
// side (24 in all) and a third 12 px gap between two pages (36). A requested 5% comes back as 10%,
// so the zoom has a lower bound of 10. For a 776 px wide viewport, PageWidth gives (776 − 24) /
// 794 × 100 ≈ 94.71.
TEST_F(PreviewTest, ZoomModesFollowTheViewport) {
  const double viewWidth = FPreview.viewport()->width(), viewHeight = FPreview.viewport()->height();
  struct TCase {
    TZoomMode Mode;
    double Percent;
    double Expected;
  } cases[] = {
      {TZoomMode::Percent, 200, 200},
      {TZoomMode::Percent, 100, 100},
      {TZoomMode::Percent, 50, 50},
      {TZoomMode::Percent, 5, 10},
      {TZoomMode::PageWidth, 0, (viewWidth - 24) / 794 * 100},
      {TZoomMode::WholePage, 0, std::min((viewWidth - 24) / 794, (viewHeight - 24) / 1123) * 100},
      {TZoomMode::TwoPages, 0, std::min((viewWidth - 36) / (2 * 794), (viewHeight - 24) / 1123) * 100},
  };
  // The cases run in order, so the last one, TwoPages, is still in effect for the screenshot and
  // the resize check below.
  for (const TCase& c : cases) {
    if (c.Mode == TZoomMode::Percent) FPreview.SetZoom(c.Percent);
    else FPreview.SetZoomMode(c.Mode);
    EXPECT_NEAR(FPreview.Zoom(), c.Expected, 0.01) << int(c.Mode) << " " << c.Percent;
  }
  // Two pages: the first two pages side by side, white, in the viewport's upper half.
  QImage shot = FPreview.viewport()->grab().toImage();
  if (const char* keep = std::getenv("REPORT_TEST_OUTPUT")) FPreview.grab().save(QString(keep) + "/preview_two_pages.png");
  // y is the top gap plus half the scaled page height. At a 50% zoom that is 12 + 1123 × 0.5 / 2 ≈
  // 292. The quarter and three-quarter columns then fall on the middle of the left page and of the
  // right page.
  const int y = int(12 + 1123 * FPreview.Zoom() / 100 / 2);
  EXPECT_EQ(shot.pixelColor(shot.width() / 4, y), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(shot.width() * 3 / 4, y), QColor(Qt::white));
  const double before = FPreview.Zoom();
  // The widget stays in TwoPages mode, so a larger viewport must produce a larger fitted zoom
  // without another SetZoomMode call.
  FPreview.resize(1000, 900);
  EXPECT_GT(FPreview.Zoom(), before) << "the fitting zoom follows a resize";
}

TEST_F(PreviewTest, PagesAreNavigatedByCallsAndKeys) {
  QSignalSpy changed(&FPreview, &TPreviewWidget::PageChanged);
  // Page indexes start at 0. Requiring a last index of at least 3 makes End a real move away from
  // page 2, and makes PageUp from the last page land somewhere other than page 0.
  const int last = FPreview.PageCount() - 1;
  ASSERT_GE(last, 3);
  FPreview.NextPage();
  EXPECT_EQ(FPreview.CurrentPage(), 1);
  QTest::keyClick(&FPreview, Qt::Key_PageDown);
  EXPECT_EQ(FPreview.CurrentPage(), 2);
  QTest::keyClick(&FPreview, Qt::Key_End);
  EXPECT_EQ(FPreview.CurrentPage(), last);
  // NextPage on the last page is a no-op and may not emit PageChanged. Only five real moves are
  // counted, hence the EXPECT_GE.
  FPreview.NextPage();
  EXPECT_EQ(FPreview.CurrentPage(), last) << "no page after the last";
  QTest::keyClick(&FPreview, Qt::Key_PageUp);
  EXPECT_EQ(FPreview.CurrentPage(), last - 1);
  QTest::keyClick(&FPreview, Qt::Key_Home);
  EXPECT_EQ(FPreview.CurrentPage(), 0);
  EXPECT_GE(changed.count(), 5);
  // Scrolling by hand moves the current page too.
  FPreview.SetZoom(100);
  // At 100%, 12 + 1123 + 12 = 1147 is the top of page index 1. Adding 0.6 of a page gives a scroll
  // value of about 1821, and the test expects index 2 at that position.
  FPreview.verticalScrollBar()->setValue(int(12 + 1123 + 12 + 1123 * 0.6));
  EXPECT_EQ(FPreview.CurrentPage(), 2);
}

TEST_F(PreviewTest, FindMarksEachMatchInTurn) {
  // Each successful Find moves to the next match and records it. Match returns the page index in
  // first, and the current page follows the match. A failed Find also clears the recorded match.
  ASSERT_TRUE(FPreview.Find("смена № 2"));  // without regard to case
  auto first = FPreview.Match();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, 0);
  ASSERT_TRUE(FPreview.Find("смена № 2"));
  auto second = FPreview.Match();
  EXPECT_EQ(second->first, 1) << "the header repeated on the continued page";
  EXPECT_EQ(FPreview.CurrentPage(), 1);
  EXPECT_FALSE(FPreview.Find("нет такого текста"));
  EXPECT_FALSE(FPreview.Match());
}

TEST_F(PreviewTest, ThePreviewPaintsWhatThePrinterGets) {
  FPreview.SetZoom(100);
  FPreview.SetCurrentPage(0);
  // FindItem looks up the draw item the prepared report holds on page 0. Its X and Y are page
  // pixels, which map 1:1 onto the screen at 100% zoom.
  const TDrawItem* damaged = FindItem(*FReport, 0, "DamageMemo", "!");
  ASSERT_NE(damaged, nullptr);
  QImage shot = FPreview.viewport()->grab().toImage();
  const int scroll = FPreview.verticalScrollBar()->value(), left = FPreview.horizontalScrollBar()->value();
  // The page is centred when the viewport is wider than 794 px, and otherwise sits at the 12 px
  // left gap.
  const double pageLeft = std::max(12.0, (FPreview.viewport()->width() - 794) / 2.0);
  // The sample point is 5 px inside the item's top-left corner. It is moved into viewport
  // coordinates by adding the page origin and subtracting both scroll offsets.
  QColor c = shot.pixelColor(int(pageLeft + damaged->X + 5 - left), int(12 + damaged->Y + 5 - scroll));
  EXPECT_EQ(c, QColor(255, 0, 0));
}

TEST_F(PreviewTest, PrintDialogChoicesReachThePrinter) {
  const QString pdf = FDir.path() + "/printed.pdf";
  // The handler answers in place of the dialog. It sets PDF output and pages 2 to 3 on the printer
  // and returns true, as an accepted dialog would. The recorded pages {2, 3} show that the numbers
  // are 1-based, just as setFromTo takes them.
  SetPrintDialogHandler([&](QPrinter& printer, int pageCount, QWidget*) {
    EXPECT_EQ(pageCount, FPreview.PageCount());
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setFromTo(2, 3);
    return true;
  });
  std::vector<int> printed;
  EXPECT_TRUE(PrintWithDialog(*FReport, &FPreview, [&](int page) { printed.push_back(page); }));
  EXPECT_EQ(printed, (std::vector<int>{2, 3}));
  // pdftotext writes UTF-8 to "-" (stdout). The page footer literals are converted from
  // Windows-1251 before the search, and page 1's footer must be absent.
  const std::string text = RunTool("pdftotext", {"-layout", pdf, "-"});
  EXPECT_NE(text.find(platform::Cp1251ToUtf8("Страница 2 из")), std::string::npos);
  EXPECT_NE(text.find(platform::Cp1251ToUtf8("Страница 3 из")), std::string::npos);
  EXPECT_EQ(text.find(platform::Cp1251ToUtf8("Страница 1 из")), std::string::npos);
  const std::string info = RunTool("pdfinfo", {pdf});
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;

  // Two copies on a device that cannot make copies itself: the pages are painted twice.
  SetPrintDialogHandler([&](QPrinter& printer, int, QWidget*) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setFromTo(2, 3);
    printer.setCopyCount(2);
    return true;
  });
  printed.clear();
  EXPECT_TRUE(PrintWithDialog(*FReport, &FPreview, [&](int page) { printed.push_back(page); }));
  // The order 2, 3, 2, 3 shows that each copy repeats the whole range, rather than printing each
  // page twice in a row.
  EXPECT_EQ(printed, (std::vector<int>{2, 3, 2, 3}));

  // The file is removed first, so the final exists check proves that a refused dialog writes
  // nothing.
  QFile::remove(pdf);
  SetPrintDialogHandler([](QPrinter&, int, QWidget*) { return false; });
  printed.clear();
  EXPECT_FALSE(PrintWithDialog(*FReport, &FPreview, [&](int page) { printed.push_back(page); }));
  EXPECT_TRUE(printed.empty());
  EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(PreviewTest, SaveDialogExportsInTheChosenFormat) {
  const std::string file = FDir.path().toStdString() + "/отчёт.csv";
  // The handler returns the chosen path and format. An empty optional, as in the second handler,
  // means the user cancelled, and SaveWithDialog then returns false.
  SetSaveDialogHandler([&](const std::string&, QWidget*) { return std::optional<TSaveAnswer>({file, TExportFormat::Csv}); });
  ASSERT_TRUE(SaveWithDialog(*FReport, &FPreview));
  std::string error;
  // The read is capped at 1 << 24 bytes (16 MiB). value_or("?") makes a failed read compare
  // unequal, and error is printed with the failure.
  EXPECT_EQ(platform::ReadFileUpTo(file, 1 << 24, error).value_or("?"), ExportCsv(*FReport)) << error;
  SetSaveDialogHandler([](const std::string&, QWidget*) { return std::optional<TSaveAnswer>(); });
  EXPECT_FALSE(SaveWithDialog(*FReport, &FPreview));
}

}  // namespace
}  // namespace Report
