// PDF output checked with the system's own tools: pdftotext for the texts, their order and
// pages, pdftoppm for pixels (script colours, frame lines), zbarimg for the bar codes.
#include "report/output/PdfExport.h"

#include "platform/Text1251.h"
#include "report/output/PagePainter.h"
#include "report/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Report {
namespace {

// The tools print UTF-8, while the fixture's expected texts are written in 1251.
std::string Utf8(const std::string& text1251) { return platform::Cp1251ToUtf8(text1251); }

// Loose thresholds accept colours softened by antialiasing at cell edges.
bool IsRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90; }
bool IsWhite(QRgb c) { return qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235; }
bool IsDark(QRgb c) { return qRed(c) < 110 && qGreen(c) < 110 && qBlue(c) < 110; }

// A one-pixel line on a pixel edge is smoothed over two pixels: look at both.
bool LineAt(const QImage& image, double x, double y) {
  // Checks the 2×2 block ending at (x, y); any pixel darker than grey 170 counts as line.
  for (int dx = -1; dx <= 0; ++dx)
    for (int dy = -1; dy <= 0; ++dy)
      if (qGray(image.pixel(int(x) + dx, int(y) + dy)) < 170) return true;
  return false;
}

// Whether any pixel of the item's box (page pixels at 96 dpi) passes the test.
template <class TTest>
bool AnyPixel(const QImage& image, const TDrawItem& item, TTest test) {
  // Leaves out a one-pixel border on every side, so the frame lines of the box never count.
  for (int y = int(item.Y) + 1; y < int(item.Y + item.H) - 1; ++y)
    for (int x = int(item.X) + 1; x < int(item.X + item.W) - 1; ++x)
      if (test(image.pixel(x, y))) return true;
  return false;
}

class OutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    // Every test starts from a fresh PDF of three groups of 40 rows, written into its own
    // temporary folder.
    FRows = EventRows(3, 40);
    FReport = PrepareReport(FullTemplate(), FRows.Callbacks());
    FPdf = FDir.path().toStdString() + "/отчёт.pdf";  // a 1251 name, as the system's file names are
    WritePdf(FReport, FPdf, "Журнал событий");
    if (const char* keep = std::getenv("REPORT_TEST_OUTPUT"))  // a folder to look at the PDF afterwards
      QFile::copy(PdfPath(), QString(keep) + "/full_template.pdf");
  }
  QImage Raster(int page, int dpi) {
    const QString out = FDir.path() + "/page" + QString::number(page) + "_" + QString::number(dpi);
    // -singlefile makes pdftoppm write out + ".png" with no page number added; the page is counted
    // from 1.
    RunTool("pdftoppm", {"-r", QString::number(dpi), "-f", QString::number(page), "-l", QString::number(page),
                         "-singlefile", "-png", PdfPath(), out});
    // A missing or unreadable PNG gives a null image, which the callers assert against.
    return QImage(out + ".png");
  }

  // FPdf holds the name in 1251; OsPath turns it into the form the file system and the tools
  // expect.
  QString PdfPath() const { return QString::fromStdString(platform::OsPath(FPdf)); }

  QTemporaryDir FDir;
  TRowSource FRows;
  TPreparedReport FReport;
  std::string FPdf;
};

TEST_F(OutputTest, PdfTextsComeInOrderOnTheirPages) {
  // -layout keeps the texts in their positions on the page, and "-" sends the text to standard
  // output.
  const std::string text = RunTool("pdftotext", {"-layout", PdfPath(), "-"});
  std::vector<std::string> pages;
  // pdftotext ends every page with a form feed, so each chunk up to a form feed is one page and
  // any text after the last one is dropped.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\f', start);
    if (end == std::string::npos) break;
    pages.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const std::size_t m = FReport.Pages.size();
  ASSERT_EQ(pages.size(), m) << text.substr(0, 400);
  // Each text is searched from one past where the previous one was found, so the list must appear
  // in this order.
  auto expectOrder = [&](std::size_t page, std::vector<std::string> texts) {
    std::size_t at = 0;
    for (const std::string& t : texts) {
      std::size_t found = pages[page].find(Utf8(t), at);
      ASSERT_NE(found, std::string::npos) << "page " << page + 1 << ": '" << Utf8(t) << "' after " << at << "\n" << pages[page];
      at = found + 1;
    }
  };
  expectOrder(0, {"Журнал событий поста весового контроля", "Отбор: за март", "Весовой контроль", "событие",
                  "Смена № 1", "Взвешивание", "1 012.50", "Перегруз оси", "Страница 1 из " + std::to_string(m)});
  // A continued page repeats the column header and the running group's header.
  expectOrder(1, {"Весовой контроль", "событие", "Смена №", "Страница 2 из " + std::to_string(m)});
  std::size_t lastGroupPage = 0;
  for (std::size_t p = 0; p < m; ++p)
    if (FindItem(FReport, p, "GroupEnd", "Конец смены 3")) lastGroupPage = p;
  expectOrder(lastGroupPage, {"120", "Конец смены 3", "Конец списка"});
  expectOrder(m - 1, {"( ! ) - целостность данных записи", "RLK-120", "Жирный и за март",
                      "Страница " + std::to_string(m) + " из " + std::to_string(m)});
  // Only the first page carries the report title.
  for (std::size_t p = 1; p < m; ++p) EXPECT_EQ(pages[p].find(Utf8("Журнал событий поста")), std::string::npos);
  const std::string info = RunTool("pdfinfo", {PdfPath()});
  const std::size_t pagesAt = info.find("Pages:");
  ASSERT_NE(pagesAt, std::string::npos) << info;
  // The count follows "Pages:"; stoi skips the spaces in front of it.
  EXPECT_EQ(std::stoi(info.substr(pagesAt + 6)), int(m)) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
}

TEST_F(OutputTest, PdfPixelsShowScriptColoursAndFrames) {
  const TDrawItem* damaged = FindItem(FReport, 0, "DamageMemo", "!");  // row 10
  const TDrawItem* sound = FindItem(FReport, 0, "DamageMemo", "+");
  const TDrawItem* overload = FindItem(FReport, 0, "EventMemo", " Перегруз оси");
  const TDrawItem* normal = FindItem(FReport, 0, "EventMemo", " Взвешивание");
  const TDrawItem* caption = FindItem(FReport, 0, "Caption1", "");
  ASSERT_TRUE(damaged && sound && overload && normal && caption);
  // At 96 dpi one PDF pixel equals one page pixel, so item coordinates can be used unscaled.
  QImage fromPdf = Raster(1, 96);
  ASSERT_FALSE(fromPdf.isNull());
  // The same checks run on the page painted straight to an image, so PDF output and direct
  // painting must agree.
  QImage direct = RenderPageImage(FReport, 0, 96);
  for (const QImage* image : {&fromPdf, &direct}) {
    SCOPED_TRACE(image == &direct ? "direct" : "pdf");
    // Sampling 5 pixels inside the box avoids the frame line.
    EXPECT_TRUE(IsRed(image->pixel(int(damaged->X + 5), int(damaged->Y + 5))));
    EXPECT_TRUE(IsWhite(image->pixel(int(sound->X + 5), int(sound->Y + 5))));
    EXPECT_TRUE(LineAt(*image, sound->X, sound->Y + sound->H / 2)) << "left frame line";
    EXPECT_TRUE(LineAt(*image, sound->X + sound->W / 4, sound->Y)) << "top frame line";
    EXPECT_FALSE(LineAt(*image, sound->X + sound->W / 4, sound->Y + sound->H / 2)) << "inside the cell";
    // 192 is the red channel of silver.
    EXPECT_EQ(qRed(image->pixel(int(caption->X + 3), int(caption->Y + 3))), 192) << "silver column header";
    EXPECT_TRUE(AnyPixel(*image, *overload, IsRed)) << "red font set by the script";
    EXPECT_FALSE(AnyPixel(*image, *normal, IsRed));
    EXPECT_TRUE(AnyPixel(*image, *normal, IsDark));
  }
}

TEST_F(OutputTest, BarCodesOnTheSummaryPageDecode) {
  const int last = int(FReport.Pages.size());
  // 300 dpi gives the bar code reader enough detail; page coordinates are scaled by 300/96 from
  // here on.
  QImage page = Raster(last, 300);
  ASSERT_FALSE(page.isNull());
  const QString png = FDir.path() + "/summary.png";
  page.save(png);
  // --raw prints only each decoded value, each followed by a newline, which the searches below
  // rely on.
  std::string decoded = RunTool("zbarimg", {"-q", "--raw", png});
  EXPECT_NE(decoded.find("RLK-120\n"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("4601234567893\n"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find(Utf8("Смена 42")), std::string::npos) << decoded;
  const TDrawItem* rich = FindItem(FReport, std::size_t(last - 1), "Rich1", "");
  ASSERT_NE(rich, nullptr);
  int dark = 0;
  for (int y = int(rich->Y * 300 / 96); y < int((rich->Y + rich->H) * 300 / 96); ++y)
    for (int x = int(rich->X * 300 / 96); x < int((rich->X + rich->W) * 300 / 96); ++x) dark += IsDark(page.pixel(x, y));
  // More than 300 dark pixels at 300 dpi shows the rich text is drawn at its full size, not shrunk
  // to a speck.
  EXPECT_GT(dark, 300) << "rich text is painted at its size";
  // The photo came from the picture callback: its green shows inside its frame.
  const TDrawItem* photo = FindItem(FReport, std::size_t(last - 1), "Photo", "");
  ASSERT_NE(photo, nullptr);
  ASSERT_TRUE(photo->Image);
  // The photo's centre pixel, scaled to 300 dpi.
  QRgb c = page.pixel(int((photo->X + photo->W / 2) * 300 / 96), int((photo->Y + photo->H / 2) * 300 / 96));
  EXPECT_TRUE(qGreen(c) > 100 && qRed(c) < 50) << std::hex << c;
}

TEST_F(OutputTest, StreamedPdfMatchesTheKeptReport) {
  const std::string streamed = FDir.path().toStdString() + "/streamed.pdf";
  TRowSource rows = EventRows(3, 40);
  {
    TPdfStream stream(streamed, "");
    PrepareReport(FullTemplate(), rows.Callbacks(), [&](const TPreparedReport& tables, TPreparedPage&& page) {
      // Each page goes to the PDF as soon as it is prepared.
      stream.AddPage(tables, page);
    });
    stream.Finish();
    EXPECT_EQ(stream.PageCount(), int(FReport.Pages.size()));
  }
  // The same pdftotext output shows the streamed and the written PDF hold the same texts in the
  // same places.
  EXPECT_EQ(RunTool("pdftotext", {"-layout", QString::fromStdString(streamed), "-"}),
            RunTool("pdftotext", {"-layout", PdfPath(), "-"}));
  // A target in a folder that does not exist gives a runtime_error.
  EXPECT_THROW(WritePdf(FReport, "/nonexistent/dir/x.pdf"), std::runtime_error);
}

// The PDF is written beside its target and renamed over it only when complete: an unfinished
// stream or a failed rename leaves the old file as it was and no temporary file behind.
TEST_F(OutputTest, PdfReplacesItsTargetOnlyWhenComplete) {
  const std::filesystem::path folder = FDir.path().toStdString() + "/replace";
  // A folder under the target's name makes replacing that target fail.
  std::filesystem::create_directories(folder / "blocked.pdf");  // a folder in the way of a target
  const std::string target = (folder / "kept.pdf").string();
  std::ofstream(target, std::ios::binary) << "old";
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  auto read = [&] {
    std::ifstream in(target, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The listing after every step must stay just these two names, so no temporary file may be left
  // behind.
  const std::vector<std::string> before = {"blocked.pdf", "kept.pdf"};
  {
    TPdfStream stream(target, "");
    stream.AddPage(FReport, FReport.Pages[0]);
    EXPECT_EQ(read(), "old") << "nothing reaches the target before the end";
  }  // never finished
  EXPECT_EQ(read(), "old");
  EXPECT_EQ(names(), before);
  EXPECT_THROW(WritePdf(FReport, (folder / "blocked.pdf").string()), std::runtime_error);
  EXPECT_EQ(names(), before);
  // The failed write leaves nothing inside the folder that stood in the way.
  EXPECT_TRUE(std::filesystem::is_empty(folder / "blocked.pdf"));
  WritePdf(FReport, target);
  EXPECT_EQ(read().substr(0, 5), "%PDF-");
  // A completed write replaces kept.pdf in place and leaves no other file.
  EXPECT_EQ(names(), before);
  EXPECT_EQ(RunTool("pdftotext", {"-layout", QString::fromStdString(target), "-"}),
            RunTool("pdftotext", {"-layout", PdfPath(), "-"}));
}

}  // namespace
}  // namespace Report
