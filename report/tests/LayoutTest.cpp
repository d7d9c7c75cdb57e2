// Band layout into pages: groups, page numbers, stretching, page breaks, scripts' colours.
#include "report/layout/ReportBuilder.h"

#include "platform/Text1251.h"
#include "report/tests/Fixtures.h"

#include <gtest/gtest.h>


namespace Report {
namespace {

// Texts of one page in printing order (top to bottom, then left to right), object names kept.
std::vector<std::pair<std::string, std::string>> PageTexts(const TPreparedReport& report, std::size_t page) {
  std::vector<const TDrawItem*> items;
  for (const TDrawItem& item : report.Pages.at(page).Items)
    if (item.Kind == TDrawKind::Text) items.push_back(&item);
  // Items whose Y values differ by at most half a pixel count as one line and are ordered by X;
  // stable_sort keeps the drawing order among items at the same spot.
  std::stable_sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->Y < b->Y - 0.5 || (std::abs(a->Y - b->Y) <= 0.5 && a->X < b->X); });
  std::vector<std::pair<std::string, std::string>> texts;
  // Pairs each text with its template object's name, so callers can pick out rows, headers and
  // footers by object.
  for (auto* item : items) texts.emplace_back(report.NameOf(*item), item->Text);
  return texts;
}

int CountNamed(const TPreparedReport& report, const std::string& name) {
  int n = 0;
  for (const TPreparedPage& page : report.Pages)
    for (const TDrawItem& item : page.Items) n += report.NameOf(item) == name;
  return n;
}

class LayoutTest : public ::testing::Test {
 protected:
  // EnsureApplication runs once for the whole suite rather than before each test.
  static void SetUpTestSuite() { EnsureApplication(); }
};

TEST_F(LayoutTest, PagesCarryTitleGroupsFootersAndPageNOfM) {
  // Three groups of 40 rows, 120 in all; row ids run on across groups, so ids 40 and 41 sit on
  // either side of the first group change.
  TRowSource rows = EventRows(3, 40);
  TPreparedReport report = PrepareReport(FullTemplate(), rows.Callbacks());
  const std::size_t m = report.Pages.size();
  ASSERT_GE(m, 4u);
  // The "из m" footer needs the total page count, so the rows are read in a second pass once it is
  // known; compare the single pass when the footer shows only the page number.
  EXPECT_EQ(rows.FirstCalls, 2);  // two passes for the page count
  for (std::size_t p = 0; p < m; ++p) {
    const std::string expected = "Страница " + std::to_string(p + 1) + " из " + std::to_string(m);
    const TDrawItem* footer = FindItem(report, p, "PageNumber", expected);
    ASSERT_NE(footer, nullptr) << "page " << p + 1;
    // 1123 is the A4 page height in pixels and 1123 - 38 - 24 is the page footer's top line, as
    // the keep-together test below uses it; the memo sits 2 pixels below that, at 1063.
    EXPECT_NEAR(footer->Y, 1123 - 38 - 24 + 2, 0.01);
    EXPECT_EQ(FindItem(report, p, "TitleMemo", "") != nullptr, p == 0) << "title only on page 1";
    EXPECT_NE(FindItem(report, p, "Caption2", "событие"), nullptr) << "column header on every page";
  }
  EXPECT_EQ(FindItem(report, 0, "Filter", "")->Text, "Отбор: за март");
  // Sequence of group headers, footers and rows over all pages.
  std::vector<std::string> sequence;
  // Only rows 40 and 41 are kept, so the sequence stays short but still shows what happens where
  // group 1 ends and group 2 begins.
  for (std::size_t p = 0; p < m; ++p)
    for (auto& [name, text] : PageTexts(report, p))
      if (name == "GroupMemo" || name == "GroupEnd" || (name == "IdMemo" && (text == "40" || text == "41")) ||
          name == "DataEndMemo" || name == "Legend")
        sequence.push_back(text);
  EXPECT_EQ(sequence.front(), "Смена № 1");
  auto it = std::find(sequence.begin(), sequence.end(), "40");
  ASSERT_NE(it, sequence.end());
  // Row 40 is the last row of group 1, so the next printed item must be group 1's footer, not a
  // footer showing the value of the group that follows.
  EXPECT_EQ(*(it + 1), "Конец смены 1") << "the footer shows its own group's value";
  EXPECT_EQ(*(it + 2), "Смена № 2");
  EXPECT_EQ(*(it + 3), "41");
  // The report ends with the last group footer, then the master data footer, then the summary
  // legend.
  EXPECT_EQ(sequence[sequence.size() - 3], "Конец смены 3");
  EXPECT_EQ(sequence[sequence.size() - 2], "Конец списка");
  EXPECT_EQ(sequence.back().substr(0, 5), "( ! )");
  // 3 × 40 rows give 120 row items in all, while there are exactly 3 group footers, one per group.
  EXPECT_EQ(CountNamed(report, "IdMemo"), 120);
  EXPECT_EQ(CountNamed(report, "GroupEnd"), 3);
  EXPECT_GT(CountNamed(report, "GroupMemo"), 3) << "headers repeat on continued pages";
  // A continued page starts with the running group's header right under the column header.
  auto second = PageTexts(report, 1);
  auto header = std::find_if(second.begin(), second.end(), [](auto& t) { return t.first == "GroupMemo"; });
  auto row = std::find_if(second.begin(), second.end(), [](auto& t) { return t.first == "IdMemo"; });
  ASSERT_NE(header, second.end());
  // Printing order from PageTexts, so a smaller index means higher on the page.
  EXPECT_LT(header - second.begin(), row - second.begin());
}

TEST_F(LayoutTest, ScriptsSetColoursPerRowAndLeaveTheTemplateAlone) {
  TRowSource rows = EventRows(1, 14);
  TTemplate t = FullTemplate();
  const TTemplate before = t;
  TPreparedReport report = PrepareReport(t, rows.Callbacks());
  // The scripts change the colours of the drawn items only; the template passed in must compare
  // equal to the copy taken before.
  EXPECT_TRUE(t == before);
  int red = 0, black = 0, redFill = 0, whiteFill = 0;
  for (const TDrawItem& item : report.Pages[0].Items) {
    // 0x0000FF is the colour value the test counts as red; any other font colour counts as black.
    if (report.NameOf(item) == "EventMemo") (item.Color == 0x0000FF ? red : black) += 1;
    if (report.NameOf(item) == "DamageMemo") {
      (item.Fill == 0x0000FF ? redFill : whiteFill) += 1;
      EXPECT_EQ(item.Text, item.Fill == 0x0000FF ? "!" : "+");
    }
  }
  EXPECT_EQ(red, 2);  // rows 7 and 14
  EXPECT_EQ(black, 12);
  EXPECT_EQ(redFill, 1);  // row 10
  EXPECT_EQ(whiteFill, 13);
  // The mass is printed with a space between thousands and two decimals.
  EXPECT_EQ(FindItem(report, 0, "MassMemo", "1 087.50") != nullptr, true);
  EXPECT_EQ(FindItem(report, 0, "$TEMPLATE_PROPERTIES", ""), nullptr) << "objects off the bands never print";
}

TEST_F(LayoutTest, GrowingMemosStretchTheirBandAndPushTheNextRow) {
  TRowSource rows = EventRows(1, 3);
  // Row 2's event name is 122 characters with spaces between its three words, so it wraps over
  // several lines.
  rows.Rows[1]["event_name"] = std::string(40, 'x') + " " + std::string(40, 'y') + " " + std::string(40, 'z');
  TPreparedReport report = PrepareReport(FullTemplate(), rows.Callbacks());
  const TDrawItem* row1 = FindItem(report, 0, "IdMemo", "1");
  const TDrawItem* row2 = FindItem(report, 0, "IdMemo", "2");
  const TDrawItem* row3 = FindItem(report, 0, "IdMemo", "3");
  // EventMemo's text starts with a space before the field value.
  const TDrawItem* tall = FindItem(report, 0, "EventMemo", " " + rows.Rows[1]["event_name"].ToText());
  ASSERT_TRUE(row1 && row2 && row3 && tall);
  // An ordinary row band is 20 pixels high.
  EXPECT_DOUBLE_EQ(row2->Y - row1->Y, 20);
  EXPECT_GT(tall->H, 40);
  // Row 3 starts exactly where the stretched memo ends, so the band grows to the memo's height and
  // pushes later rows down.
  EXPECT_DOUBLE_EQ(row3->Y - row2->Y, tall->H);
}

TEST_F(LayoutTest, NewPageAndKeepTogetherMoveGroupsToFreshPages) {
  TTemplate t = FullTemplate();
  for (TBand& band : t.Pages[0].Bands)
    if (band.Kind == TBandKind::GroupHeader) band.NewPage = true;
  TRowSource rows = EventRows(3, 5);
  TPreparedReport report = PrepareReport(t, rows.Callbacks());
  for (int s = 1; s <= 3; ++s) {
    const TDrawItem* header = FindItem(report, std::size_t(s - 1), "GroupMemo", "Смена № " + std::to_string(s));
    ASSERT_NE(header, nullptr) << s;
  }
  // Keep-together: a group header that would be the last line of a page moves on with its row.
  TTemplate k = FullTemplate();
  // Two groups of one row each.
  TRowSource one = EventRows(2, 1);
  TPreparedReport plain = PrepareReport(k, one.Callbacks());
  // Pad the title so the second header lands 30 pixels above the page footer's line.
  const double secondHeaderY = FindItem(plain, 0, "GroupMemo", "Смена № 2")->Y;
  const double limit = 1123 - 38 - 24;
  // Raises the title by the amount that moves the second header's band top, its Y minus 2, to
  // exactly 30 pixels above the footer line. The results below show 30 pixels hold the header
  // alone but not the header together with its row.
  k.Pages[0].Bands[0].Height += limit - (secondHeaderY - 2) - 30;
  TPreparedReport kept = PrepareReport(k, one.Callbacks());
  EXPECT_EQ(FindItem(kept, 0, "GroupMemo", "Смена № 2"), nullptr);
  EXPECT_NE(FindItem(kept, 1, "GroupMemo", "Смена № 2"), nullptr);
  // With keep-together off, the header stays at the foot of page 1 even though its row goes to the
  // next page.
  for (TBand& band : k.Pages[0].Bands) band.KeepTogether = false;
  TPreparedReport loose = PrepareReport(k, one.Callbacks());
  EXPECT_NE(FindItem(loose, 0, "GroupMemo", "Смена № 2"), nullptr);
}

TEST_F(LayoutTest, StreamingPagesToASinkKeepsNoneInMemory) {
  TRowSource rows = EventRows(2, 60);
  int pages = 0;
  std::size_t largest = 0;
  // With a sink, each finished page is moved out to the callback together with the report's shared
  // tables, such as fonts, instead of being kept.
  TPreparedReport report = PrepareReport(FullTemplate(), rows.Callbacks(), [&](const TPreparedReport& tables, TPreparedPage&& page) {
    ++pages;
    largest = std::max(largest, page.Items.size());
    EXPECT_FALSE(tables.Fonts.empty());
  });
  EXPECT_TRUE(report.Pages.empty());
  EXPECT_GE(pages, 3);
  // More than 100 items on one page shows whole pages reach the sink, not single bands.
  EXPECT_GT(largest, 100u);
}

TEST_F(LayoutTest, BrokenTemplatesNameTheObject) {
  struct TCase {
    const char* Memo;
    const char* Script;
    const char* What;
  } cases[] = {
      {"[1 +]", "", "IdMemo: text at 4: the expression ends too early"},
      {"[nofn(1)]", "", "IdMemo: text: unknown function NOFN"},
      {"[id]", "Nothing := 1", "IdMemo: script: cannot assign to Nothing"},
      {"[id]", "Top := 'high'", "IdMemo: script: cannot assign to Top"},
      {"[id]", "if then", "IdMemo: script at 7: 'then' expected"},
  };
  for (const TCase& c : cases) {
    // A fresh template for each case, so a broken memo or script from one case never reaches the
    // next.
    TTemplate t = FullTemplate();
    TReportObject* memo = t.FindObject("IdMemo");
    memo->Memo = c.Memo;
    memo->Script = c.Script;
    TRowSource rows = EventRows(1, 2);
    try {
      PrepareReport(t, rows.Callbacks());
      // Reached only if preparing did not throw.
      ADD_FAILURE() << c.Memo << c.Script;
    } catch (const TReportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.What), std::string::npos) << e.what();
    }
  }
  TTemplate looping = FullTemplate();
  // A and B each evaluate through the other, so evaluating [A] can never finish.
  looping.Values.push_back({"A", "[B] + 1"});
  looping.Values.push_back({"B", "[A] + 1"});
  looping.FindObject("IdMemo")->Memo = "[A]";
  TRowSource loopRows = EventRows(1, 1);
  try {
    PrepareReport(looping, loopRows.Callbacks());
    ADD_FAILURE() << "values that refer to each other";
  } catch (const TReportError& e) {
    EXPECT_NE(std::string(e.what()).find("refers to itself"), std::string::npos) << e.what();
  }
  TTemplate limited = FullTemplate();
  TRowSource rows = EventRows(3, 40);
  TPrepareLimits limits;
  // The same 120 rows fill at least 4 pages, as the first test asserts, so a limit of 2 pages must
  // stop preparation with an error.
  limits.MaxPages = 2;
  EXPECT_THROW(PrepareReport(limited, rows.Callbacks(), {}, limits), TReportError);
}

TEST_F(LayoutTest, OnePassWithoutPageCountAndLandscapePages) {
  TTemplate t = FullTemplate();
  // Without a page count in any memo, one pass over the rows is enough.
  t.FindObject("PageNumber")->Memo = "Страница [PAGE#]";
  t.Pages[0].Landscape = true;
  TRowSource rows = EventRows(2, 30);
  TPreparedReport report = PrepareReport(t, rows.Callbacks());
  EXPECT_EQ(rows.FirstCalls, 1);
  ASSERT_FALSE(report.Pages.empty());
  // Landscape swaps the A4 sides: 1123 × 794 pixels.
  EXPECT_EQ(report.Pages[0].Width, 1123);
  EXPECT_EQ(report.Pages[0].Height, 794);
  // The footer keeps the same offset from the bottom edge: 794 - 38 - 24 + 2 = 734.
  EXPECT_NEAR(FindItem(report, 0, "PageNumber", "Страница 1")->Y, 794 - 38 - 24 + 2, 0.01);
  // A second data band over the same rows has no groups of its own.
  TTemplate twice = FullTemplate();
  // Bands[4] is copied as the data band holding IdMemo.
  TBand second = twice.Pages[0].Bands[4];
  second.Name = "Data2";
  // Suffixing the object names lets NameOf tell the copy's items from the original's.
  for (TReportObject& o : second.Objects) o.Name += "2";
  // The copy goes straight after the original data band.
  twice.Pages[0].Bands.insert(twice.Pages[0].Bands.begin() + 5, second);
  TRowSource again = EventRows(2, 3);
  TPreparedReport both = PrepareReport(twice, again.Callbacks());
  int firstRows = 0, secondRows = 0;
  for (const TPreparedPage& page : both.Pages)
    for (const TDrawItem& item : page.Items) {
      firstRows += both.NameOf(item) == "IdMemo";
      secondRows += both.NameOf(item) == "IdMemo2";
    }
  // Two groups of three rows give 6 rows, and each data band prints every one of them.
  EXPECT_EQ(firstRows, 6);
  EXPECT_EQ(secondRows, 6);
  // No rows: title, page footer and summary still print; no group and no master footer.
  TRowSource none;
  TPreparedReport empty = PrepareReport(FullTemplate(), none.Callbacks());
  ASSERT_EQ(empty.Pages.size(), 1u);
  EXPECT_NE(FindItem(empty, 0, "Legend", ""), nullptr);
  EXPECT_EQ(FindItem(empty, 0, "GroupMemo", ""), nullptr);
  EXPECT_EQ(FindItem(empty, 0, "DataEndMemo", ""), nullptr);
  EXPECT_NE(FindItem(empty, 0, "PageNumber", "Страница 1 из 1"), nullptr);
}

TEST_F(LayoutTest, NamedValuesAndUserFunctionsReachTheCaller) {
  TTemplate t = FullTemplate();
  // A named value, a user function with two arguments, the line number and a caller variable,
  // joined with slashes; the expected texts show the named value giving 2 and 4 on the first two
  // rows.
  t.FindObject("IdMemo")->Memo = "[ДВАЖДЫ]/[CURRENCYSTR(СУММА, '%n')]/[LINE#]/[time]";
  TRowSource rows = EventRows(1, 2);
  rows.Globals["time"] = "12:00";  // the caller's variable, not the clock
  TReportCallbacks callbacks = rows.Callbacks();
  std::vector<std::string> seen;
  callbacks.UserFunction = [&](const std::string& name, const std::vector<std::string>& texts,
                               const std::vector<TValue>&, TValue& out) {
    // Returning false for any other name lets the report handle that function itself.
    if (name != "CURRENCYSTR") return false;
    // The texts are the arguments as written in the template, quotes included, not their values.
    seen.push_back(texts.at(0) + "|" + texts.at(1));
    out = "12";
    return true;
  };
  TPreparedReport report = PrepareReport(t, callbacks);
  EXPECT_NE(FindItem(report, 0, "IdMemo", "2/12/1/12:00"), nullptr);
  EXPECT_NE(FindItem(report, 0, "IdMemo", "4/12/2/12:00"), nullptr);
  ASSERT_FALSE(seen.empty());
  // The first call saw the raw argument texts "СУММА" and "'%n'".
  EXPECT_EQ(seen[0], "СУММА|'%n'");
}

}  // namespace
}  // namespace Report
