// The options dialog on a temporary program folder: pages made only while selected, their
// settings written to the ini object when left and to "rlk.ini" when the dialog closes, the
// restart notice, the two pages of the shell and the road map page plugged in through the
// registry.
#include "core/shell/options/OptionsForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QLineEdit>
#include <QListWidget>

#include <cstdlib>
#include <filesystem>

#include "core/Options.h"
#include "core/shell/options/FilterOptionsForm.h"
#include "core/shell/options/GuiOptionsForm.h"
#include "core/shell/options/OptionsRegistry.h"
#include "core/shell/options/RadioGroup.h"
#include "rlk/main/tests/MainTestSupport.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"
#include "platform/tests/TestFolder.h"
#include "roadmap/windows/RoadmapOptionsForm.h"

namespace {

// Each recorded prompt's text is compared to this for exact equality, so a notice with other
// wording or another caption than "Внимание!" is not counted by RestartNotices.
const char* const RestartNotice = "Для вступления в силу новых настроек\nнеобходимо перезагрузить программу.";

// A page that counts how often it was made and can ask for a restart.
class TCountedPage : public QWidget {
 public:
  // The counter belongs to the test, so each factory call adds one, and a page made twice shows as
  // 2.
  explicit TCountedPage(int* made) { ++*made; }
};

// Each test gets a folder of its own: SetUp loads the options from it and records message boxes,
// and TearDown undoes both and restores the registry. Pages one test registers therefore never
// reach the next.
class OptionsFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMainApp();
    // The swap empties the registry for this test and keeps the earlier registrations; TearDown
    // swaps them back.
    FSavedWindows.swap(OptionsWindows);
    // The options must load before any test body touches IniFile or Options; a fatal failure here
    // keeps the body from running.
    ASSERT_TRUE(LoadOptions(FDir.Dir()));
    // Every box is recorded and answered true, so none waits for input. The previous handler is
    // kept for TearDown.
    FOldHandler = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      FPrompts.push_back(r);
      return true;
    });
  }
  void TearDown() override {
    // Teardown runs in the reverse order of SetUp: the handler first, then the options, then the
    // registry.
    platform::SetPromptHandler(FOldHandler);
    FreeOptions();
    OptionsWindows.swap(FSavedWindows);
  }

  // Selects the list row whose caption is given, as a click does.
  static void Select(TOptionsForm& form, const char* caption) {
    // Zero or several rows with the caption fail the test, so duplicate captions are caught too.
    const auto items = form.SectionsListBox->findItems(platform::ToQString(caption), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << caption;
    form.SectionsListBox->setCurrentItem(items[0]);
  }
  // Reads the file on disk, not IniFile, so a test can tell values written to the object from
  // values written to the file.
  std::string DiskIni() { return TTestFolder::Read(FDir / "rlk.ini"); }
  int RestartNotices() {
    int n = 0;
    // The bool adds as 0 or 1; a box must match both text and caption.
    for (const auto& p : FPrompts) n += p.Text == RestartNotice && p.Caption == "Внимание!";
    return n;
  }

  TTestFolder FDir;
  // Holds the registry's earlier contents between SetUp and TearDown.
  std::vector<TOptionsWindow> FSavedWindows;
  std::vector<platform::TPromptRequest> FPrompts;
  platform::TPromptHandler FOldHandler;
};

// The pages are registered out of alphabetical order; the list must still come back sorted by
// caption.
TEST_F(OptionsFormTest, ListIsSortedAndEmptyPanelShowsItsCaption) {
  RegisterOptionsWindow(GuiOptionsCaption, CreateGuiOptionsForm);
  RegisterOptionsWindow(FilterOptionsCaption, CreateFilterOptionsForm);
  RegisterOptionsWindow(RoadmapOptionsCaption, CreateRoadmapOptionsForm);
  TOptionsForm form;
  EXPECT_EQ(platform::FromQString(form.windowTitle()), "Системные настройки");
  ASSERT_EQ(form.SectionsListBox->count(), 3);
  const char* const sorted[] = {"Интерфейс пользователя", "Карта автодорог", "Фильтрация ТС"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(platform::FromQString(form.SectionsListBox->item(i)->text()), sorted[i]);
  // Nothing is chosen until a row is picked, so the panel shows only the hint label.
  EXPECT_EQ(form.CurrentIndex, -1);
  EXPECT_EQ(form.CurrentPage, nullptr);
  auto* hint = form.SectionPanel->findChild<QLabel*>();
  ASSERT_TRUE(hint);
  EXPECT_EQ(platform::FromQString(hint->text()), "Выберите раздел");
}

TEST_F(OptionsFormTest, PageIsMadeOnlyWhileSelectedAndNotRemadeByASecondClick) {
  int madeA = 0, madeB = 0;
  RegisterOptionsWindow("A", [&] { return new TCountedPage(&madeA); });
  RegisterOptionsWindow("B", [&] { return new TCountedPage(&madeB); });
  TOptionsForm form;
  // Constructing the form calls no factory.
  EXPECT_EQ(madeA + madeB, 0);
  Select(form, "A");
  // QPointer turns null once the page is deleted, which is how the test sees that leaving it
  // destroyed it.
  QPointer<QWidget> pageA = form.CurrentPage;
  ASSERT_TRUE(pageA);
  EXPECT_TRUE(form.SectionPanel->isAncestorOf(pageA));
  EXPECT_TRUE(pageA->isVisibleTo(&form));
  // Setting the current row again must not remake the page, so madeA stays 1.
  form.SectionsListBox->setCurrentRow(form.SectionsListBox->currentRow());  // the same item again
  EXPECT_EQ(madeA, 1);
  EXPECT_EQ(form.CurrentPage, pageA);
  Select(form, "B");
  EXPECT_FALSE(pageA) << "the page left was destroyed";
  EXPECT_EQ(madeB, 1);
  // Row 1 is B, since the list sorts A before B.
  EXPECT_EQ(form.CurrentIndex, 1);
}

// On Qt's own offscreen screen of 800 x 800, narrower than the large page below.
class OptionsFormOnASmallScreen : public OptionsFormTest {
 protected:
  void SetUp() override {
    // UseScreen gives false when the application already exists with another screen; the flag lets
    // the test skip instead of failing.
    FSmall = UseScreen({800, 800});
    // This must run after UseScreen, because the base SetUp calls EnsureMainApp, which makes the
    // application with the screen chosen.
    OptionsFormTest::SetUp();
  }
  bool FSmall = false;
};

// Shown, the dialog has no page until one is chosen, though the list takes the focus; for a page
// larger than the panel it grows no further than its screen, the page scrolling beyond that, and
// it keeps that size for the pages after it.
TEST_F(OptionsFormOnASmallScreen, ShownWithNoPageAndGrowingNoFurtherThanItsScreen) {
  if (!FSmall) GTEST_SKIP() << "needs a process of its own (run through ctest)";
  int made = 0;
  RegisterOptionsWindow("A", [&] { return new TCountedPage(&made); });
  RegisterOptionsWindow("Б", [] {
    auto* large = new QWidget;
    // The page is 900 wide on an 800-wide screen, so the dialog must stop at the screen and the
    // page must scroll.
    large->setMinimumSize(900, 800);
    return large;
  });
  TOptionsForm form;
  form.show();
  form.activateWindow();
  // Several passes let the show and activation events settle before the focus is set.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  form.SectionsListBox->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(form.CurrentIndex, -1);
  EXPECT_EQ(form.CurrentPage, nullptr);
  EXPECT_EQ(made, 0);
  auto* hint = form.SectionPanel->findChild<QLabel*>();
  ASSERT_TRUE(hint);
  EXPECT_TRUE(hint->isVisible());
  // A screenshot is saved only when the environment variable names a folder.
  if (const char* dir = std::getenv("RLK_SCREENSHOT_DIR")) form.grab().save(QString::fromUtf8(dir) + "/options.png");
  Select(form, "Б");
  QApplication::processEvents();
  ASSERT_TRUE(form.CurrentPage);
  const QRect available = form.screen()->availableGeometry();
  EXPECT_TRUE(available.contains(form.frameGeometry())) << "grown no further than its screen";
  // The 8-pixel slack allows for the window frame.
  EXPECT_GE(form.frameGeometry().width(), available.width() - 8) << "as wide as the screen lets it be";
  EXPECT_GE(form.CurrentPage->width(), 900) << "the page keeps its size and scrolls beyond that";
  EXPECT_FALSE(hint->isVisible());
  const QSize grown = form.size();
  Select(form, "A");
  QApplication::processEvents();
  // Going to a small page after the large one must not shrink the grown dialog.
  EXPECT_EQ(form.size(), grown) << "the pages after it find the dialog as it is";
  EXPECT_LE(form.CurrentPage->width(), form.SectionPanel->width()) << "a small page fills the panel";
  form.reject();
}

// A page a little larger than the panel ("Измерения" at the fonts of a Linux desktop needed
// scrolling both ways): the dialog grows for it, and it shows whole, without scroll bars.
TEST_F(OptionsFormTest, APageLargerThanThePanelIsShownWholeInAGrownDialog) {
  RegisterOptionsWindow("Измерения", [] {
    auto* page = new QWidget;
    page->setMinimumSize(470, 490);
    return page;
  });
  TOptionsForm form;
  form.show();
  QApplication::processEvents();
  const QSize size = form.size();
  Select(form, "Измерения");
  QApplication::processEvents();
  ASSERT_TRUE(form.CurrentPage);
  EXPECT_GT(form.height(), size.height());
  // The page's parent, the scroll area's content, must reach the page's minimum in both directions
  // for the scroll bars to stay hidden.
  EXPECT_GE(form.CurrentPage->parentWidget()->width(), 470);
  EXPECT_GE(form.CurrentPage->parentWidget()->height(), 490);
  // Only the panel's direct child scroll area counts, not one nested inside a page.
  const auto* area = form.SectionPanel->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(area);
  EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << "the page scrolls";
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << "the page scrolls sideways";
  form.reject();
}

TEST_F(OptionsFormTest, FactoryGivingNoPageLeavesThePanelEmpty) {
  // The cast gives the lambda the factory's QWidget* return type. A null page is accepted.
  RegisterOptionsWindow("пусто", [] { return static_cast<QWidget*>(nullptr); });
  TOptionsForm form;
  Select(form, "пусто");
  // The index still moves to the row while the page stays null.
  EXPECT_EQ(form.CurrentIndex, 0);
  EXPECT_EQ(form.CurrentPage, nullptr);
}

TEST_F(OptionsFormTest, LeavingAPageWritesTheIniObjectAndClosingWritesTheFile) {
  RegisterOptionsWindow(FilterOptionsCaption, CreateFilterOptionsForm);
  RegisterOptionsWindow(GuiOptionsCaption, CreateGuiOptionsForm);
  // The file as it was before any change, to show that nothing reaches the disk before the dialog
  // closes.
  const std::string before = DiskIni();
  {
    TOptionsForm form;
    Select(form, FilterOptionsCaption);
    auto* page = qobject_cast<TFilterOptionsForm*>(form.CurrentPage.data());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->MinTotalWeightEdit->text(), "0");
    // A non-numeric value is stored as text; reading it as an integer falls back to the default,
    // as checked below.
    page->MinTotalWeightEdit->setText("abc");
    page->MinAxleWeightEdit->setText("8000");
    // Leaving the filter page is what writes its edits into IniFile.
    Select(form, GuiOptionsCaption);
    EXPECT_EQ(IniFile->ReadString("param", "MinTotalWeight", "-"), "abc");
    EXPECT_EQ(IniFile->ReadInteger("param", "MinTotalWeight", 77), 77) << "a text that is no number reads as the default";
    EXPECT_EQ(IniFile->ReadString("param", "MinAxleWeight", "-"), "8000");
    EXPECT_EQ(DiskIni(), before) << "the file changes only when the dialog closes";
    // accept closes the dialog, and the end of the scope destroys it; the file is checked after
    // that.
    form.accept();
  }
  const std::string after = DiskIni();
  EXPECT_NE(after.find("MinTotalWeight=abc"), std::string::npos);
  // BlockPrinted comes from the GUI page, the one current at closing, so the current page writes
  // its keys on close as well.
  EXPECT_NE(after.find("BlockPrinted=1"), std::string::npos) << "the page shown at closing wrote its keys too";
  EXPECT_EQ(RestartNotices(), 0);
}

TEST_F(OptionsFormTest, GuiPageShowsDefaultsAndWritesEveryKeyAndTheOptionsCopy) {
  // IniFile says 1 while the Options copy says 0: the page must show the ini value, and after the
  // page is gone Options is expected to follow it.
  IniFile->WriteInteger("param", "WeightUnits", 1);
  Options.WeightUnits = 0;
  Options.ShowTotalWeight = true;
  {
    TGuiOptionsForm page;
    EXPECT_TRUE(page.BlockPrintedCheckBox->isChecked());
    EXPECT_TRUE(page.SingleAxleCheckBox->isChecked());
    EXPECT_TRUE(page.ShowTotalWeightCheckBox->isChecked());
    EXPECT_EQ(page.AutoSelectRadioGroup->ItemIndex(), 0);
    EXPECT_EQ(page.AutoSelectRadioGroup->Count(), 3);
    EXPECT_EQ(page.WeightUnitsRadioGroup->ItemIndex(), 1);
    EXPECT_TRUE(page.SeparateWidgetsCheckBox->isChecked());
    EXPECT_FALSE(page.AllCanManageWidgetsCheckBox->isChecked());
    page.AutoSelectRadioGroup->SetItemIndex(2);
    page.ShowTotalWeightCheckBox->setChecked(false);
    page.AllCanManageWidgetsCheckBox->setChecked(true);
    // None of these changes sets the page's Tag, which stays 0.
    EXPECT_EQ(page.property("Tag").toInt(), 0);
  }
  // Destroying the page wrote every key, those left at their defaults included.
  struct Row { const char* section; const char* key; const char* value; } rows[] = {
      {"config", "BlockPrinted", "1"}, {"param", "WeightUnits", "1"}, {"journal", "SingleAxle", "1"},
      {"journal", "AutoSelect", "2"}, {"GUI", "SeparateWidgets", "1"}, {"GUI", "AllCanManageWidgets", "1"},
      {"config", "ShowTotalWeight", "0"}};
  for (const Row& r : rows) EXPECT_EQ(IniFile->ReadString(r.section, r.key, "-"), r.value) << r.section << " " << r.key;
  // The page's writes also reach the global Options copy.
  EXPECT_EQ(Options.WeightUnits, 1);
  EXPECT_FALSE(Options.ShowTotalWeight);
}

TEST_F(OptionsFormTest, RoadMapPagePlugsInAndItsRestartRequestOutlivesSwitchingPages) {
  RegisterOptionsWindow(RoadmapOptionsCaption, CreateRoadmapOptionsForm);
  RegisterOptionsWindow(FilterOptionsCaption, CreateFilterOptionsForm);
  {
    TOptionsForm form;
    Select(form, RoadmapOptionsCaption);
    auto* page = qobject_cast<TRoadmapOptionsForm*>(form.CurrentPage.data());
    ASSERT_TRUE(page);
    // The test flips whichever state the check box had.
    page->EnabledCheckBox->setChecked(!page->EnabledCheckBox->isChecked());
    Select(form, FilterOptionsCaption);
    // The restart request stays with the form after the road map page that asked for it is
    // destroyed.
    EXPECT_TRUE(form.RestartNeeded);
    EXPECT_EQ(RestartNotices(), 0) << "the notice waits for the dialog to close";
    // Even a reject shows the notice and writes rlk.ini, as the lines after the scope check.
    form.reject();
  }
  EXPECT_EQ(RestartNotices(), 1);
  EXPECT_NE(DiskIni().find("MapSupport=1"), std::string::npos);
}

// The form is only destroyed, neither accepted nor rejected, yet its destructor still stores the
// current page in the file.
TEST_F(OptionsFormTest, DialogDestroyedWithoutClosingStillStoresItsPage) {
  RegisterOptionsWindow(FilterOptionsCaption, CreateFilterOptionsForm);
  {
    TOptionsForm form;
    Select(form, FilterOptionsCaption);
    // The cast goes unchecked because the filter page is the only one registered.
    qobject_cast<TFilterOptionsForm*>(form.CurrentPage.data())->MinAxleWeightEdit->setText("5000");
  }
  EXPECT_NE(DiskIni().find("MinAxleWeight=5000"), std::string::npos);
}

}  // namespace
