// The ".frf" file: byte-stable round trips, and damaged or hostile files rejected with
// their line and what is wrong.
#include "report/model/TemplateFile.h"

#include "report/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace Report {
namespace {

// Two checks together: loaded == report tests the model, and saving the loaded copy again must
// give identical bytes, so saving is deterministic.
TEST(TemplateFileTest, EveryKindSurvivesSaveAndLoadByteForByte) {
  TTemplate report = FullTemplate();
  const std::string first = SaveTemplateText(report);
  TTemplate loaded = LoadTemplateText(first, "full.frf");
  EXPECT_TRUE(loaded == report);
  EXPECT_EQ(SaveTemplateText(loaded), first);
  // Every element kind is in the text, and CR LF inside a memo is kept as a reference.
  for (const char* element : {"<memo", "<picture", "<line", "<shape", "<checkbox", "<barcode", "<richtext", "<chart",
                              "kind=\"GroupFooter\"", "kind=\"PageFooter\"", "<variables>", "<value name="})
    EXPECT_NE(first.find(element), std::string::npos) << element;
  // A carriage return is written as &#13; before the literal LF. XML line-end normalization would
  // otherwise turn the memo's CR LF into a bare LF on load.
  EXPECT_NE(first.find("&#13;\n"), std::string::npos);
}

TEST(TemplateFileTest, FileRoundTripKeepsCyrillicBytesAndHandWrittenLineEnds) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/t.frf";
  // Written by hand on Linux: bare LF line ends, single quotes, a comment, CDATA.
  const std::string hand =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<!-- hand made -->\n<report version='1'>\n"
      " <page name='P'><band kind='MasterData' name='B' dataset='rows'>\n"
      "  <memo name='M' width='100' height='20'><text><![CDATA[\xc8\xec\xff <b>]]>\n[x]</text></memo>\n"
      " </band></page>\n</report>\n";
  TTemplate loaded = LoadTemplateText(hand, "hand.frf");
  // This is asserted before indexing Pages[0], so a load that yields no page cannot index out of
  // range.
  ASSERT_EQ(loaded.Pages.size(), 1u);
  // CDATA content is kept verbatim, "<b>" included. The hand-written LF comes back as CR LF, so
  // loading converts line ends to CR LF.
  EXPECT_EQ(loaded.Pages[0].Bands[0].Objects[0].Memo, "\xc8\xec\xff <b>\r\n[x]");
  SaveTemplateFile(loaded, path);
  TTemplate again = LoadTemplateFile(path);
  EXPECT_TRUE(again == loaded);
  // Comparing the saved text as well as the model catches differences that operator== does not
  // see.
  EXPECT_EQ(SaveTemplateText(again), SaveTemplateText(loaded));
}

TEST(TemplateFileTest, FindAndCreateObjects) {
  TTemplate report = FullTemplate();
  ASSERT_NE(report.FindObject("Barcode1"), nullptr);
  EXPECT_EQ(report.FindObject("Barcode1")->Kind, TObjectKind::BarCode);
  EXPECT_EQ(report.FindObject("nothing"), nullptr);
  TTemplate empty;
  // CreateMemo on an empty template adds a page first, and the memo it creates is not Visible. The
  // test then moves it to -1000, -1000, and the template still round-trips with its '$' name.
  TReportObject& memo = empty.CreateMemo("$TEMPLATE_PROPERTIES");
  memo.Left = memo.Top = -1000;
  EXPECT_EQ(empty.Pages.size(), 1u);
  EXPECT_FALSE(empty.FindObject("$TEMPLATE_PROPERTIES")->Visible);
  EXPECT_TRUE(LoadTemplateText(SaveTemplateText(empty), "e") == empty);
}

TEST(TemplateFileTest, DamagedAndHostileFilesNameTheLineAndTheFault) {
  const std::string head = "<?xml version=\"1.0\"?>\n<report version=\"1\">\n";
  struct TCase {
    const char* Label;
    std::string Text;
    int Line;
    const char* What;
  } cases[] = {
      {"empty", "", 1, "no root element"},
      {"zero byte", head + std::string("\0", 1), 1, "zero byte"},
      {"wrong root", "<map version='1'/>", 1, "not <report>"},
      {"no version", "<report/>", 1, "no version"},
      {"newer version", "<report\n version='2'/>", 2, "version 2 is not supported"},
      {"unclosed", head + "<page>\n", 4, "is not closed"},
      {"mismatched", head + "<page>\n</band>", 4, "</band> closes <page>"},
      {"unknown element", head + "<page>\n<table/></page></report>", 4, "unknown element <table>"},
      {"unknown attribute", head + "<page\n colour='red'/></report>", 4, "unknown attribute colour"},
      {"bad number", head + "<page width='wide'/></report>", 3, "bad value 'wide'"},
      {"huge number", head + "<page width='1e300'/></report>", 3, "bad value"},
      {"not a number", head + "<page width='nan'/></report>", 3, "bad value"},
      {"bad colour", head + "<page><memo name='m' color='red'/></page></report>", 3, "attribute color"},
      {"bad band kind", head + "<page><band kind='Footer'/></page></report>", 3, "unknown band kind"},
      {"doctype", "<!DOCTYPE x [<!ENTITY a 'aaaa'>]><report version='1'/>", 1, "DOCTYPE"},
      {"unknown entity", head + "<variables>&bomb;</variables></report>", 3, "unknown entity"},
      {"reference outside 1251", head + "<variables>&#x4E00;</variables></report>", 3, "no character"},
      {"duplicate attribute", head + "<page name='a' name='b'/></report>", 3, "appears twice"},
      {"unquoted", head + "<page name=a/></report>", 3, "quoted"},
      {"negative size", head + "<page><memo name='m' width='-5'/></page></report>", 3, "negative size"},
      {"text after root", head + "</report><report version='1'/>", 3, "after the root"},
      {"stray brackets", head + std::string(40, '<'), 3, "a name was expected"},
  };
  for (const TCase& c : cases) {
    try {
      LoadTemplateText(c.Text, "bad.frf");
      // ADD_FAILURE is non-fatal, so every case still runs after one wrongly loads.
      ADD_FAILURE() << c.Label << ": loaded";
    } catch (const TTemplateError& e) {
      // File is the name passed to LoadTemplateText, not a path read from disk.
      EXPECT_EQ(e.File, "bad.frf") << c.Label;
      EXPECT_EQ(e.Line, c.Line) << c.Label << ": " << e.what();
      EXPECT_NE(e.What.find(c.What), std::string::npos) << c.Label << ": " << e.what();
    }
  }
}

TEST(TemplateFileTest, NestingAndCountLimitsHoldFromBothSides) {
  // The depth counts <report> as level 1. nested(16) therefore has 15 nested pages, which is
  // within the limit, but the model refuses a page inside a page.
  auto nested = [](int depth) {
    std::string text = "<report version='1'>";
    for (int i = 1; i < depth; ++i) text += "<page>";
    for (int i = 1; i < depth; ++i) text += "</page>";
    return text + "</report>";
  };
  EXPECT_THROW(LoadTemplateText(nested(16), "n"), TTemplateError);  // the model refuses a page in a page
  try {
    LoadTemplateText(nested(100000), "n");
    ADD_FAILURE() << "deep file loaded";
  } catch (const TTemplateError& e) {
    // The expected message shows that at 100000 levels the depth limit decides the failure, not
    // the page-in-page rule.
    EXPECT_NE(e.What.find("nested deeper than 16"), std::string::npos) << e.what();
  }
  TTemplateLimits limits;
  limits.MaxObjects = 3;
  std::string three = "<report version='1'><page><memo name='a'/><memo name='b'/><memo name='c'/></page></report>";
  // The limit is inclusive: exactly MaxObjects objects load, and one more throws.
  EXPECT_NO_THROW(LoadTemplateText(three, "c", limits));
  std::string four = three;
  four.insert(four.find("</page>"), "<memo name='d'/>");
  EXPECT_THROW(LoadTemplateText(four, "c", limits), TTemplateError);
  // A missing file raises TTemplateError as well, not some other exception type.
  EXPECT_THROW(LoadTemplateFile("/nonexistent/dir/x.frf"), TTemplateError);
}

}  // namespace
}  // namespace Report
