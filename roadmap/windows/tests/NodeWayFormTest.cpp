/*
 * Checks the node and way editing panels against a map built in memory, with nodes A and B joined
 * by way W. Edits reach the model's fields while they are made, but the XML element, read back
 * through Attr, is written only when a panel is switched to another object or to null. Each
 * panel's OnChange counts into Changes. Choose sets a combo's index and emits activated as a
 * user's pick would, since setCurrentIndex alone does not emit it.
 */
#include "roadmap/windows/NodeForm.h"
#include "roadmap/windows/WayForm.h"

#include "MapWindowsFixture.h"
#include "platform/QtText.h"
#include "roadmap/RoadObjectForm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <tinyxml.h>

namespace {

using namespace RoadMap;
using platform::FromQString;
using platform::ToQString;

class NodeWayFormTest : public MapWindowsTest {
 protected:
  NodeWayFormTest() {
    A = FMap.AddNode(0, 0);
    B = FMap.AddNode(100, 0);
    W = FMap.AddWay(A, B);
    NodeForm.OnChange = [this] { ++Changes; };
    WayForm.OnChange = [this] { ++Changes; };
  }
  // Casts to the concrete node and way to reach their XML elements.
  static std::string Attr(TNode* node, const char* name) { return dynamic_cast<Node*>(node)->Element->Attribute(name); }
  static std::string Attr(TWay* way, const char* name) { return dynamic_cast<Way*>(way)->Element->Attribute(name); }
  static void Choose(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    emit list->activated(index);
  }
  std::vector<std::string> ObjectTexts() const {
    std::vector<std::string> texts;
    for (int i = 0; i < WayForm.RoadObjectListBox->count(); ++i)
      texts.push_back(FromQString(WayForm.RoadObjectListBox->item(i)->text()));
    return texts;
  }

  Map FMap;
  TNode* A;
  TNode* B;
  TWay* W;
  TNodeForm NodeForm;
  TWayForm WayForm;
  int Changes = 0;
};

// What the way's element holds after the length typed into the panel is written back.
TEST_F(NodeWayFormTest, WayLengthIsWrittenBackAsAWholeNumberAboveZero) {
  struct Case {
    const char* Typed;
    int WhileTyping;  // the way's Km before the write-back
    const char* Written;
  } cases[] = {
      {"", 0, "1"}, {"0", 0, "1"}, {"007", 7, "7"}, {"25", 25, "25"}, {"999999999999", 0, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    W->Km = 5;
    // Shows the way and puts its Km, 5, in the edit.
    WayForm.SetWay(W);
    EXPECT_EQ(WayForm.KmEdit->text(), "5");
    WayForm.KmEdit->setText(QString::fromLatin1(c.Typed));
    EXPECT_EQ(W->Km, c.WhileTyping);
    // Switching to null writes the way back and hides the panel.
    WayForm.SetWay(nullptr);
    EXPECT_EQ(Attr(W, "km"), c.Written);
    EXPECT_FALSE(WayForm.isVisibleTo(nullptr));
  }
}

TEST_F(NodeWayFormTest, KmEditTakesDigitsOnly) {
  WayForm.SetWay(W);
  WayForm.KmEdit->clear();
  // The edit's validator drops the letter and the comma; each digit that reaches it updates Km and
  // calls OnChange.
  QTest::keyClicks(WayForm.KmEdit, "1a2,3");
  EXPECT_EQ(WayForm.KmEdit->text(), "123");
  EXPECT_EQ(W->Km, 123);
  EXPECT_GT(Changes, 0);
}

TEST_F(NodeWayFormTest, ListsSetSignificancePavementAndNormsAndReachTheElement) {
  W->Norm = 3;  // not an active norm: no item shows it
  W->NormSeason = 2;
  WayForm.SetWay(W);
  // Norm 3 is inactive, so two items are listed and none is current.
  ASSERT_EQ(WayForm.NormCmbBox->count(), 2);  // the active norms only
  EXPECT_EQ(FromQString(WayForm.NormCmbBox->itemText(1)), "Норма 2");
  EXPECT_EQ(WayForm.NormCmbBox->currentIndex(), -1);
  // Seasonal norm 2 is the second of the active norms, index 1.
  EXPECT_EQ(WayForm.SeasonNormComboBox->currentIndex(), 1);
  Choose(WayForm.SignificanceCmbBox, 3);
  Choose(WayForm.PavementComboBox, 1);
  // The stored value is the index plus one: significance index 3 gives 4, pavement index 1 gives
  // 2.
  EXPECT_EQ(W->Significance, 4);
  EXPECT_EQ(W->Pavement, 2);
  EXPECT_EQ(W->Norm, 3);  // kept until another norm is chosen
  WayForm.SetWay(nullptr);
  EXPECT_EQ(Attr(W, "significance"), "4");
  EXPECT_EQ(Attr(W, "pavement"), "2");
  EXPECT_EQ(Attr(W, "norm"), "3");
  WayForm.SetWay(W);
  Choose(WayForm.NormCmbBox, 0);
  // No seasonal norm chosen stores 0.
  Choose(WayForm.SeasonNormComboBox, -1);
  EXPECT_EQ(W->Norm, 1);
  EXPECT_EQ(W->NormSeason, 0);
  WayForm.SetWay(nullptr);
  EXPECT_EQ(Attr(W, "norm"), "1");
  EXPECT_EQ(Attr(W, "norm_season"), "0");
}

TEST_F(NodeWayFormTest, ObjectsAreAddedThroughTheDialogAndDeletedByPosition) {
  W->Objects = {{1, 40, 12}, {6, 3.5, 0}, {8, 20, 0}};
  WayForm.SetWay(W);
  EXPECT_EQ(ObjectTexts(), (std::vector<std::string>{"мост (40 т/ 12 м)", "ограничение по высоте - 3.5 м",
                                                     "ограничение по длине - 20 м"}));
  // With no row current, the delete button changes nothing.
  QTest::mouseClick(WayForm.DelObjectBtn, Qt::LeftButton);  // nothing chosen: nothing happens
  EXPECT_EQ(W->Objects.size(), 3u);
  WayForm.RoadObjectListBox->setCurrentRow(1);
  QTest::mouseClick(WayForm.DelObjectBtn, Qt::LeftButton);
  EXPECT_EQ(W->Objects, (std::vector<TRoadObject>{{1, 40, 12}, {8, 20, 0}}));
  EXPECT_EQ(ObjectTexts(), (std::vector<std::string>{"мост (40 т/ 12 м)", "ограничение по длине - 20 м"}));

  // Adding opens a modal dialog, so it is filled from a timer that fires inside its loop; type
  // index 3 is stored as type 4.
  QTimer::singleShot(0, [this] {
    TRoadObjectForm* dialog = WayForm.RoadObjectForm;
    dialog->TypeCmbBox->setCurrentIndex(3);
    emit dialog->TypeCmbBox->activated(3);
    dialog->Param1Edit->setText("12.5");
    QTest::mouseClick(dialog->OkBtn, Qt::LeftButton);
  });
  QTest::mouseClick(WayForm.AddObjectBtn, Qt::LeftButton);
  EXPECT_EQ(W->Objects.back(), (TRoadObject{4, 12.5, 0}));
  EXPECT_EQ(ObjectTexts().back(), "ограничение по общей массе - 12.5 т");
  WayForm.SetWay(nullptr);
  const TiXmlElement* element = dynamic_cast<Way*>(W)->Element;
  int objects = 0;
  // Counts the object children written back: three after one deletion and one addition.
  for (const TiXmlElement* o = element->FirstChildElement("object"); o; o = o->NextSiblingElement("object")) ++objects;
  EXPECT_EQ(objects, 3);
}

TEST_F(NodeWayFormTest, NodeNameReachesTheNodeAtOnceAndEverythingTheElementOnWriteBack) {
  A->Name = "Старое";
  A->Type = 4;
  NodeForm.SetNode(A);
  // Type 4 shows as index 3.
  EXPECT_EQ(NodeForm.TypeCmbBox->currentIndex(), 3);
  EXPECT_EQ(FromQString(NodeForm.NodeNameEdit->text()), "Старое");
  Changes = 0;
  NodeForm.NodeNameEdit->setText(ToQString("Новое"));
  EXPECT_EQ(A->Name, "Новое");
  EXPECT_EQ(Changes, 1);
  // The jump is typed but not yet written.
  NodeForm.JumpCmbBox->setEditText(ToQString("Соседняя"));
  EXPECT_EQ(A->Jump, "");  // the jump waits for the write-back
  NodeForm.SetNode(B);
  EXPECT_EQ(A->Jump, "Соседняя");
  EXPECT_EQ(Attr(A, "name"), "Новое");
  EXPECT_EQ(Attr(A, "jump"), "Соседняя");
  EXPECT_EQ(Attr(A, "type"), "4");  // no type was chosen: it stays
  // Switching to B, which has no jump, clears the jump text.
  EXPECT_EQ(FromQString(NodeForm.JumpCmbBox->currentText()), "");
}

TEST_F(NodeWayFormTest, NodeTypeChoiceAndPosition) {
  struct Case {
    int Before, Chosen;
    const char* Written;
  } cases[] = {{3, 0, "1"}, {1, 4, "5"}, {5, -1, "5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Chosen);
    A->Type = c.Before;
    NodeForm.SetNode(A);
    if (c.Chosen >= 0) Choose(NodeForm.TypeCmbBox, c.Chosen);
    EXPECT_EQ(NodeForm.Changed(), c.Chosen >= 0);
    NodeForm.SetNode(nullptr);
    EXPECT_EQ(Attr(A, "type"), c.Written);
  }
  NodeForm.SetNode(A);
  // Moving the node also counts as a change; both coordinates are written with six decimals.
  NodeForm.SetPosition(12.5, -3);
  EXPECT_TRUE(NodeForm.Changed());
  NodeForm.SetNode(nullptr);
  EXPECT_EQ(Attr(A, "x"), "12.500000");
  EXPECT_EQ(Attr(A, "y"), "-3.000000");
}

TEST_F(NodeWayFormTest, JumpListOffersTheGivenNames) {
  NodeForm.SetJumpList({"Первая", "Вторая"});
  ASSERT_EQ(NodeForm.JumpCmbBox->count(), 2);
  EXPECT_EQ(FromQString(NodeForm.JumpCmbBox->itemText(1)), "Вторая");
}

}  // namespace
