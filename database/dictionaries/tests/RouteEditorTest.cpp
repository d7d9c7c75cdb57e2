// The route in the record editor: a new route cannot be saved until a part with a length is
// there, Enter on the add and delete commands selects the rows the route names, an inactive
// stored norm blocks the save, and a saved edit of a used route appears as a new record.
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "core/Options.h"
#include "core/shell/WorkForm.h"
#include "database/dictionaries/DictionaryPages.h"
#include "database/dictionaries/EditForm.h"
#include "database/dictionaries/tests/DictionaryTestSupport.h"
#include "database/entities/RoadnormList.h"
#include "database/entities/dictionaries/DERoute.h"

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

}  // namespace
