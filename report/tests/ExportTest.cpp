// Text, CSV, HTML and RTF exports of a prepared report.
#include "report/output/Exports.h"

#include "platform/FileIO.h"
#include "platform/Text1251.h"
#include "report/model/TemplateFile.h"
#include "report/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>

namespace Report {
namespace {

// Each test prepares the full template over 2 sessions of 30 rows. The first event name carries
// quotes and a semicolon for CSV and HTML escaping. The filter global carries markup, which the
// HTML export must escape.
class ExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  void SetUp() override {
    FRows = EventRows(2, 30);
    FRows.Rows[0]["event_name"] = "Он сказал \"стоп\"; всё";
    FRows.Globals["УСЛОВИЯ_ОТБОРА"] = "<script>alert(1)</script>";
    FReport = PrepareReport(FullTemplate(), FRows.Callbacks());
  }
  // Advancing by 1 counts overlapping occurrences too.
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  TRowSource FRows;
  TPreparedReport FReport;
};

TEST_F(ExportTest, TextKeepsLinesColumnsAndPages) {
  const std::string text = ExportText(FReport);
  // Each page ends with one form feed.
  EXPECT_EQ(Count(text, "\f"), FReport.Pages.size());
  EXPECT_NE(text.find("\r\n     1         Он сказал \"стоп\"; всё"), std::string::npos) << text.substr(0, 600);
  const std::size_t title = text.find("Журнал событий поста весового контроля");
  const std::size_t group = text.find("Смена № 1");
  const std::size_t footer = text.find("Страница 1 из ");
  EXPECT_TRUE(title < group && group < footer);
  EXPECT_NE(text.find("( ! ) - целостность данных записи\r\n          ! на красном фоне"), std::string::npos) << "memo lines stay lines";
}

TEST_F(ExportTest, CsvQuotesCellsAndDoublesInnerQuotes) {
  const std::string csv = ExportCsv(FReport);
  // Cells are separated by ';', each cell is quoted and inner quotes are doubled. The leading
  // space comes from the memo " [event_name]". 1000 + 1 * 12.5 = 1012.5 formatted with "#,##0.00"
  // is expected as "1 012.50".
  EXPECT_NE(csv.find("\r\n\"1\";\" Он сказал \"\"стоп\"\"; всё\";\"+\";\"1 012.50\"\r\n"), std::string::npos) << csv.substr(0, 500);
  EXPECT_NE(csv.find("\"№\";\"событие\";\"( ! )\";\"масса\"\r\n"), std::string::npos);
}

TEST_F(ExportTest, HtmlPlacesPagesAndEscapesData) {
  const std::string html = ExportHtml(FReport);
  EXPECT_EQ(Count(html, "<div class=\"page\""), FReport.Pages.size());
  EXPECT_NE(html.find(platform::Cp1251ToUtf8("Он сказал &quot;стоп&quot;; всё")), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos) << "data inside rich text never becomes markup";
  EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(html.find("data:image/png;base64,"), std::string::npos) << "the photo is embedded";
  // Damage rows are painted with clRed, 0x0000FF in the template, which the HTML shows as #ff0000.
  EXPECT_NE(html.find("background:#ff0000"), std::string::npos) << "the red damage mark";
}

TEST_F(ExportTest, RtfIsCodePage1251WithPageBreaks) {
  const std::string rtf = ExportRtf(FReport);
  // rfind with position 0 checks that the text starts with the header.
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1251", 0), 0u);
  // Breaks go only between pages, so there is one fewer than the page count.
  EXPECT_EQ(Count(rtf, "\\page\r\n"), FReport.Pages.size() - 1);
  EXPECT_NE(rtf.find("\\'d1\\'ec\\'e5\\'ed\\'e0 \\'b9 1"), std::string::npos) << "Смена № 1";
  EXPECT_EQ(Count(rtf, "{"), Count(rtf, "}"));
  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/report.rtf";
  ExportToFile(FReport, TExportFormat::Rtf, file);
  std::string error;
  // The file must equal the in-memory export; the read is capped at 16 MiB.
  EXPECT_EQ(platform::ReadFileUpTo(file, 1 << 24, error).value_or(""), rtf);
  EXPECT_THROW(ExportToFile(FReport, TExportFormat::Csv, "/nonexistent/dir/x.csv"), std::runtime_error);
}

// Gives the permission bits, or 07777 when stat fails, which no expected mode equals.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// A document the operator saves (each export format, the template the designer saves) is made as
// any desktop program makes a file, by the umask, so the colleague it is for can read it; a file
// that was there keeps its mode.
TEST_F(ExportTest, EverySavedDocumentFollowsTheUmaskAndAnExistingOneKeepsItsMode) {
  const TTemplate report = FullTemplate();
  const struct {
    const char* Name;
    std::function<void(const std::string&)> Save;
  } savers[] = {
      {"report.pdf", [&](const std::string& f) { ExportToFile(FReport, TExportFormat::Pdf, f); }},
      {"report.txt", [&](const std::string& f) { ExportToFile(FReport, TExportFormat::Text, f); }},
      {"report.csv", [&](const std::string& f) { ExportToFile(FReport, TExportFormat::Csv, f); }},
      {"report.html", [&](const std::string& f) { ExportToFile(FReport, TExportFormat::Html, f); }},
      {"report.rtf", [&](const std::string& f) { ExportToFile(FReport, TExportFormat::Rtf, f); }},
      {"template.frf", [&](const std::string& f) { SaveTemplateFile(report, f); }},
  };
  // A new file is expected to get 0666 & ~umask: 0644 under 022 and 0640 under 027. After chmod
  // 0600 a second save must keep 0600.
  for (const mode_t umask : {mode_t(022), mode_t(027)}) {
    for (const auto& saver : savers) {
      QTemporaryDir dir;
      const std::string file = dir.path().toStdString() + "/" + saver.Name;
      // The umask is restored right after each save so it applies only to the saver.
      const mode_t old = ::umask(umask);
      saver.Save(file);
      ::umask(old);
      EXPECT_EQ(ModeOf(file), 0666u & ~umask) << saver.Name << " under umask 0" << std::oct << umask;
      ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
      ::umask(umask);
      saver.Save(file);
      ::umask(old);
      EXPECT_EQ(ModeOf(file), 0600u) << saver.Name << ": the mode the file had";
    }
  }
}

}  // namespace
}  // namespace Report
