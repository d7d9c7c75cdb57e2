// The route in the record editor: a new route cannot be saved until a part with a length is
// there, Enter on the add and delete commands selects the rows the route names, an inactive
// stored norm blocks the save, and a saved edit of a used route appears as a new record.
#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/Options.h"
#include "core/shell/WorkForm.h"
#include "database/dictionaries/DictionaryPages.h"
#include "database/dictionaries/EditForm.h"
#include "database/dictionaries/tests/DictionaryTestSupport.h"
#include "database/entities/RoadnormList.h"
#include "database/entities/dictionaries/DERoute.h"
#include "platform/QtText.h"

namespace {

class RouteEditorTest : public TDictionaryFixture {
 protected:
  void SetUp() override {
    TDictionaryFixture::SetUp();
    FOldRoadnorms = Roadnorms;
    Roadnorms.Items = {{2, true, true, "Норма 2"}, {4, false, true, "Старая 4"}};
    FOpener = new TOpener;
    FWork->ShowEmbeddedForm(FOpener);
    FOpener->Waiting = true;
  }
  void TearDown() override {
    Roadnorms = FOldRoadnorms;
    TDictionaryFixture::TearDown();
  }
  TEditForm* Open() { return ShowEditForm(*FOpener, FRoute); }
  TEditParam* Selected(TEditForm* form) { return form->CurrentRow; }
  void Select(TEditForm* form, const TEditParam* row) {
    form->Grid->setFocus();
    for (size_t i = 0; i < form->Rows.size(); ++i)
      if (form->Rows[i] == row) form->Grid->setCurrentIndex(form->Grid->model()->index(static_cast<int>(i), 0));
  }
  void Type(TEditForm* form, const TEditParam* row, const char* text) {
    Select(form, row);
    TypeText(form->TextEdit, text);
    QTest::keyClick(form->TextEdit, Qt::Key_Return);
  }

  class TOpener : public TEmbeddedForm {
   public:
    void ChildClosed(int result) override { Results.push_back(result); }
    std::vector<int> Results;
  };
  TOpener* FOpener = nullptr;
  TDERoute FRoute;
  TRoadnormList FOldRoadnorms;
};

TEST_F(RouteEditorTest, NewRouteIsBuiltPartByPartWithTheFocusOnTheRowsTheRouteNames) {
  TEditForm* form = Open();
  EXPECT_FALSE(form->SaveBtn->isEnabled());
  Type(form, &FRoute.Name, "М-4");
  EXPECT_FALSE(form->SaveBtn->isEnabled()) << "no part yet";

  Select(form, &FRoute.AddPartCmd);
  QTest::keyClick(form->Grid, Qt::Key_Return);
  ASSERT_EQ(FRoute.Parts.size(), 1u);
  EXPECT_EQ(Selected(form), &FRoute.Parts[0]->Name);
  EXPECT_FALSE(form->SaveBtn->isEnabled()) << "the part has no length";
  Type(form, &FRoute.Parts[0]->Length, "120");
  EXPECT_TRUE(form->SaveBtn->isEnabled());

  Select(form, &FRoute.AddPartCmd);
  QTest::keyClick(form->Grid, Qt::Key_Return);
  Type(form, &FRoute.Parts[1]->Length, "30");
  Select(form, &FRoute.Parts[0]->DeleteCmd);
  QTest::keyClick(form->Grid, Qt::Key_Return);
  ASSERT_EQ(FRoute.Parts.size(), 1u);
  EXPECT_EQ(Selected(form), &FRoute.Parts[0]->DeleteCmd) << "the part now first";
  EXPECT_EQ(FRoute.Parts[0]->Caption, "участок 1");
  QTest::keyClick(form->Grid, Qt::Key_Return);
  EXPECT_EQ(Selected(form), &FRoute.AddPartCmd);
  EXPECT_FALSE(form->SaveBtn->isEnabled()) << "no part left";

  QTest::keyClick(form->Grid, Qt::Key_Return);
  Type(form, &FRoute.Parts[0]->Length, "50");
  QTest::keyClick(form->Grid, Qt::Key_S, Qt::ControlModifier);
  Deliver();
  EXPECT_EQ(FOpener->Results, std::vector<int>{1});
  EXPECT_EQ(Text("SELECT name || ' ' || km FROM route"), "М-4 50");
}

TEST_F(RouteEditorTest, StoredInactiveNormBlocksTheSaveUntilAnActiveOneIsChosen) {
  FDb.Execute("INSERT INTO route (id, name, km, parts, hidden) VALUES (7, 'Р', 5, '[{\"Km\":5,\"Roadnorm\":4}]', 0)");
  FDb.Execute("INSERT INTO journal (route_id) VALUES (7)");
  ASSERT_TRUE(FRoute.Load(7));
  TEditForm* form = Open();
  EXPECT_FALSE(form->SaveBtn->isEnabled());
  TEditParamList& norm = FRoute.Parts[0]->Roadnorm;
  EXPECT_EQ(norm.DisplayText, "Старая 4");
  norm.SetValue(2);
  form->UpdateState();
  EXPECT_TRUE(form->SaveBtn->isEnabled());
  QTest::keyClick(form->Grid, Qt::Key_S, Qt::ControlModifier);
  Deliver();
  EXPECT_EQ(Text("SELECT group_concat(id || ':' || hidden) FROM route"), "7:1,8:0");
  EXPECT_EQ(Text("SELECT route_id FROM journal"), "7");
}

// A new route in work areas of the sizes a 1366 x 768 screen and an 800 x 600 one leave the
// editor: a value longer than its cell («необходимо добавить по крайней мере один участок» on the
// add command, «капитального и облегченного типа» beside the list's marks) is cut short with "…"
// in the cell and told whole in the hint line below the picture and in the cell's tool tip; a
// value that fits is not repeated there. A caption too long for its column («тип дорожной
// одежды» at 800 x 600) goes on over a second line of its row instead, whole, told nowhere else.
TEST_F(RouteEditorTest, AValueLongerThanItsCellIsToldWholeInTheHintLine) {
  const struct {
    const char* what;
    QSize work;
    bool commandCut, pavementCut, pavementCaptionWraps;   // as the fonts of the tests measure them
  } sizes[] = {{"1366 x 768", {568, 326}, false, false, false}, {"800 x 600", {400, 326}, true, true, true}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.what);
    FWork->resize(size.work);
    TEditForm* form = Open();
    QApplication::processEvents();
    const int cell = form->Grid->horizontalHeader()->sectionSize(1);
    const auto hint = [form] { return platform::FromQString(form->ParamHintLbl->text()); };

    // the command's text in italics, in the cell's width less its margins
    ASSERT_EQ(FRoute.AddPartCmd.DisplayText, "необходимо добавить по крайней мере один участок");
    QFont italic = form->Grid->font();
    italic.setItalic(true);
    ASSERT_EQ(QFontMetrics(italic).horizontalAdvance(platform::ToQString(FRoute.AddPartCmd.DisplayText)) > cell - 8,
              size.commandCut);
    Select(form, &FRoute.AddPartCmd);
    EXPECT_EQ(hint(), size.commandCut ? "необходимо добавить по крайней мере один участок — [Enter] - выполнение команды"
                                      : "[Enter] - выполнение команды");
    QTest::keyClick(form->Grid, Qt::Key_Return);
    ASSERT_EQ(FRoute.Parts.size(), 1u);
    Select(form, &FRoute.AddPartCmd);
    EXPECT_EQ(hint(), "[Enter] - выполнение команды") << "no text once a part is there";

    // the list's value beside its arrows and marks (two items: 56 pixels): whole at 1366 x 768
    TEditParamList& pavement = FRoute.Parts[0]->Pavement;
    ASSERT_EQ(pavement.DisplayText, "капитального и облегченного типа");
    const int row = static_cast<int>(std::find(form->Rows.begin(), form->Rows.end(), &pavement) - form->Rows.begin());
    const bool cut = QFontMetrics(form->Grid->font()).horizontalAdvance(platform::ToQString(pavement.DisplayText)) >
                     cell - 7 - 56;
    ASSERT_EQ(cut, size.pavementCut);
    // the caption (at 800 x 600 on two lines of its row), the value, the help
    ASSERT_EQ(FRoute.Parts[0]->Pavement.Caption, "тип дорожной одежды");
    EXPECT_EQ(form->Grid->rowHeight(row) > 20, size.pavementCaptionWraps);
    const std::string caption;   // whole in its cell: not repeated in the hint
    const std::string help = "[влево], [вправо] - выбор из списка";
    const std::string told = size.pavementCut ? (caption.empty() ? "" : caption + ": ") + "капитального и облегченного типа — " + help
                                              : help;
    Select(form, &pavement);
    EXPECT_EQ(hint(), told);
    QTest::keyClick(form->Grid, Qt::Key_Right);   // a value that fits is not told again
    EXPECT_EQ(pavement.DisplayText, "переходного типа");
    EXPECT_EQ(hint(), caption.empty() ? help : caption + " — " + help);
    QTest::keyClick(form->Grid, Qt::Key_Left);
    EXPECT_EQ(hint(), told);

    // as drawn: cut with "…", and whole in the tool tip of its cell
    EXPECT_EQ(form->ValueLine(pavement, cell).Shown().endsWith(QChar(0x2026)), size.pavementCut);
    EXPECT_EQ(platform::FromQString(form->CellToolTip(form->Grid->model()->index(row, 1))),
              size.pavementCut ? pavement.DisplayText : std::string());
    EXPECT_EQ(platform::FromQString(form->CellToolTip(form->Grid->model()->index(row, 0))), caption);
    form->CancelBtnClick();
    Deliver();
    FRoute.Clear();
    FOpener->Waiting = true;
  }
}

// Run by hand on a real display (under-openbox.sh 1366x768 ... --gtest_also_run_disabled_tests):
// the route editor in the work areas of both screens, its pavement row chosen, saved as
// route-editor-568.png and route-editor-400.png into RLK_SCREENSHOT_DIR (default: the working
// folder).
TEST_F(RouteEditorTest, DISABLED_ScreenshotOfTheRouteEditor) {
  const char* dir = std::getenv("RLK_SCREENSHOT_DIR");
  for (const int width : {568, 400}) {
    FWork->resize(width, 326);
    FWork->move(40, 40);
    TEditForm* form = Open();
    Select(form, &FRoute.AddPartCmd);
    QTest::keyClick(form->Grid, Qt::Key_Return);
    ASSERT_EQ(FRoute.Parts.size(), 1u);
    Select(form, &FRoute.Parts[0]->Pavement);
    for (int i = 0; i < 50; ++i) QTest::qWait(20);
    const std::string file = std::string(dir ? dir : ".") + "/route-editor-" + std::to_string(width) + ".png";
    const QRect frame = FWork->frameGeometry().adjusted(-4, -4, 4, 4);   // with the window manager's frame
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                    .save(QString::fromStdString(file)));
    form->CancelBtnClick();
    Deliver();
    FRoute.Clear();
    FOpener->Waiting = true;
  }
}

}  // namespace
