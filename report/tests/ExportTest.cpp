// Text, CSV, HTML and RTF exports of a prepared report.
#include "report/output/Exports.h"

#include "platform/FileIO.h"
#include "platform/Text1251.h"
#include "report/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace Report {
namespace {

class ExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  void SetUp() override {
    FRows = EventRows(2, 30);
    FRows.Rows[0]["event_name"] = "Он сказал \"стоп\"; всё";
    FRows.Globals["УСЛОВИЯ_ОТБОРА"] = "<script>alert(1)</script>";
    FReport = PrepareReport(FullTemplate(), FRows.Callbacks());
  }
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
  EXPECT_NE(html.find("background:#ff0000"), std::string::npos) << "the red damage mark";
}

TEST_F(ExportTest, RtfIsCodePage1251WithPageBreaks) {
  const std::string rtf = ExportRtf(FReport);
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1251", 0), 0u);
  EXPECT_EQ(Count(rtf, "\\page\r\n"), FReport.Pages.size() - 1);
  EXPECT_NE(rtf.find("\\'d1\\'ec\\'e5\\'ed\\'e0 \\'b9 1"), std::string::npos) << "Смена № 1";
  EXPECT_EQ(Count(rtf, "{"), Count(rtf, "}"));
  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/report.rtf";
  ExportToFile(FReport, TExportFormat::Rtf, file);
  std::string error;
  EXPECT_EQ(platform::ReadFileUpTo(file, 1 << 24, error).value_or(""), rtf);
  EXPECT_THROW(ExportToFile(FReport, TExportFormat::Csv, "/nonexistent/dir/x.csv"), std::runtime_error);
}

}  // namespace
}  // namespace Report
