/*
 * Drives the road map editor window the way an operator would and checks the map, the panels, the
 * saved files and the prompts that result. The fixture builds one editor per test with Scale 1, so
 * At turns map coordinates into paint box pixels through ScreenPoint, and ChooseMode, Click and
 * Drag send real mouse input. File menu actions run with the fixture's ChosenFiles supplying the
 * dialog's file and Answer the prompt's reply, while Prompts and FileDialogs record what was
 * asked. SaveAndReload then reads the written file back into a fresh Map.
 */
#include "roadmap/windows/MapEditForm.h"

#include "MapWindowsFixture.h"
#include "platform/QtText.h"
#include "roadmap/windows/MapPaintBox.h"
#include "roadmap/windows/NodeForm.h"
#include "roadmap/windows/WayForm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QImage>
#include <QLineEdit>
#include <QToolButton>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tinyxml.h>

namespace {

using namespace RoadMap;
using platform::FromQString;
using platform::ToQString;
using platform::TPromptAnswer;

// Reads the file byte for byte, so a later comparison shows whether a save touched it at all.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class MapEditFormTest : public MapWindowsTest {
 protected:
  MapEditFormTest() {
    Editor = std::make_unique<TMapEditForm>();
    Editor->resize(1000, 700);
    Editor->show();
    // The tests click into the window, so it is waited for until it is on screen.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Editor.get()));
    Editor->EditedMap->Scale = 1;  // a map point (x, y) is the paint box's middle + (x, y)
  }
  // The mode's enum value is the button's index, so ModeButtons must stay in TEditMode order.
  void ChooseMode(TEditMode mode) { QTest::mouseClick(Editor->ModeButtons[static_cast<std::size_t>(mode)], Qt::LeftButton); }
  // With Scale 1, At(100, 0) is the point 100 pixels right of the paint box's middle.
  QPoint At(double x, double y) const { return Editor->ScreenPoint(x, y); }
  void Click(double x, double y) { QTest::mouseClick(Editor->PaintBox, Qt::LeftButton, {}, At(x, y)); }
  // Press, one move and release, so the whole offset arrives in a single mouse move.
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(Editor->PaintBox, Qt::LeftButton, {}, from);
    QTest::mouseMove(Editor->PaintBox, to);
    QTest::mouseRelease(Editor->PaintBox, Qt::LeftButton, {}, to);
  }
  // The end node names of each way in map order; meaningful only after NameNodes.
  std::vector<std::pair<std::string, std::string>> Ways() const {
    std::vector<std::pair<std::string, std::string>> ways;
    for (const auto& way : Editor->EditedMap->Ways) ways.emplace_back(way->Node1->Name, way->Node2->Name);
    return ways;
  }
  // Names the nodes by their order of making: N1, N2, ... The node panel is emptied first, as
  // it would write its own name text back.
  void NameNodes() {
    Editor->SetCurrentNode(nullptr);
    int i = 0;
    for (auto& node : Editor->EditedMap->Nodes) {
      node->Name = "N" + std::to_string(++i);
      node->SaveToXml();
    }
  }
  // Saves through "Сохранить как..." into the maps folder and loads the file back.
  std::unique_ptr<Map> SaveAndReload(const std::string& file) {
    ChosenFiles = {MapFile(file)};
    Editor->SaveAsMI->trigger();
    auto map = std::make_unique<Map>();
    // EXPECT instead of ASSERT because gtest's ASSERT macros need a function returning void; a
    // failed load prints LastError.
    EXPECT_TRUE(map->Load(MapFile(file))) << map->LastError();
    return map;
  }

  std::unique_ptr<TMapEditForm> Editor;
};

TEST_F(MapEditFormTest, StartsWithANewMapInSelectMode) {
  EXPECT_EQ(Editor->Mode, TEditMode::Select);
  EXPECT_TRUE(Editor->ModeButtons[0]->isChecked());
  EXPECT_EQ(FromQString(Editor->windowTitle()), "Редактор карт автодорог");
  EXPECT_EQ(FromQString(Editor->ModeButtons[2]->toolTip()), "режим добавления пунктов и дорог");
  EXPECT_TRUE(Editor->EditedMap->Nodes.empty());
  EXPECT_FALSE(Editor->NodeForm->isVisible());
  EXPECT_FALSE(Editor->WayForm->isVisible());
}

TEST_F(MapEditFormTest, AddWayModeDrawsAChainThatEscEnds) {
  ChooseMode(TEditMode::AddWay);
  // Each click in add-way mode away from nodes adds a node and joins it to the current one: three
  // clicks, three nodes, two ways.
  Click(-200, 0);
  Click(0, 0);
  Click(200, 0);
  Click(200, 0);  // the current node again: nothing
  EXPECT_EQ(Editor->EditedMap->Nodes.size(), 3u);
  EXPECT_EQ(Editor->EditedMap->Ways.size(), 2u);
  QTest::keyClick(Editor.get(), Qt::Key_Escape);
  EXPECT_EQ(Editor->CurrentNode, nullptr);
  Click(-200, 0);  // starts a new chain at N1, with no way from N3
  Click(-200, 150);
  // Four nodes, not five: the click on N1 reused that node instead of adding one.
  ASSERT_EQ(Editor->EditedMap->Nodes.size(), 4u);
  NameNodes();
  EXPECT_EQ(Ways(), (decltype(Ways()){{"N1", "N2"}, {"N2", "N3"}, {"N1", "N4"}}));

  auto saved = SaveAndReload("chain.rlkmap");
  ASSERT_EQ(saved->Ways.size(), 3u);
  EXPECT_EQ(saved->Ways[2]->Node1->Name, "N1");
  EXPECT_EQ(saved->Ways[2]->Node2->Name, "N4");
  EXPECT_EQ(FromQString(Editor->windowTitle()), "Редактор карт автодорог - " + MapFile("chain.rlkmap"));
}

// The road part's lists show their chosen texts whole («капитального и облегченного типа»
// included) in editors as large as a 1366 x 768 screen and an 800 x 600 one hold.
TEST_F(MapEditFormTest, TheRoadPartsListsShowTheirChosenTextsWhole) {
  ChooseMode(TEditMode::AddWay);
  Click(-100, 0);
  Click(100, 0);
  ASSERT_EQ(Editor->EditedMap->Ways.size(), 1u);
  ChooseMode(TEditMode::Select);
  Editor->SetCurrentWay(Editor->EditedMap->Ways[0].get());
  for (const QSize size : {QSize(1366, 700), QSize(800, 540)}) {
    SCOPED_TRACE(size.width());
    Editor->resize(size);
    QApplication::processEvents();
    ASSERT_TRUE(Editor->WayForm->isVisible());
    for (QComboBox* list : Editor->WayForm->findChildren<QComboBox*>()) {
      if (!list->isVisible()) continue;   // the road object form's, while it is closed
      for (int i = 0; i < list->count(); ++i) {
        list->setCurrentIndex(i);
        // The style option is filled the way the combo box fills it for painting, so the edit
        // field rectangle is the width the current text really gets.
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.editable = list->isEditable();
        option.frame = list->hasFrame();
        option.currentText = list->currentText();
        const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
        // Each item is measured in turn as the current text; a field even one pixel narrower than
        // its advance fails and names the list and text.
        EXPECT_GE(field.width(), list->fontMetrics().horizontalAdvance(list->currentText()))
            << list->objectName().toStdString() << ": " << FromQString(list->currentText());
      }
    }
  }
}

TEST_F(MapEditFormTest, AddNodeModeAddsOnlyAwayFromNodes) {
  ChooseMode(TEditMode::AddNode);
  Click(0, 0);
  ASSERT_EQ(Editor->EditedMap->Nodes.size(), 1u);
  EXPECT_EQ(Editor->CurrentNode, Editor->EditedMap->Nodes[0].get());
  EXPECT_EQ(Editor->EditedMap->Nodes[0]->Type, 3);
  EXPECT_TRUE(Editor->NodeForm->isVisible());
  Click(6, 6);  // within 10 pixels of it
  EXPECT_EQ(Editor->EditedMap->Nodes.size(), 1u);
  // 12 pixels away is past the 10-pixel reach, so a second node is made, and no way joins it in
  // this mode.
  Click(12, 0);
  EXPECT_EQ(Editor->EditedMap->Nodes.size(), 2u);
  EXPECT_TRUE(Editor->EditedMap->Ways.empty());
}

TEST_F(MapEditFormTest, DeleteModeRemovesANodeWithItsWaysOrOneWay) {
  ChooseMode(TEditMode::AddWay);
  // Nodes N1 (-200, 0), N2 (0, 0), N3 (200, 0) and N4 (0, 150) are joined as a chain: N1-N2,
  // N2-N3, N3-N4.
  Click(-200, 0);
  Click(0, 0);
  Click(200, 0);
  Click(0, 150);
  NameNodes();
  // The way N2-N3 shown in the way panel, then deleted in delete mode.
  ChooseMode(TEditMode::Select);
  // (100, 0) is the middle of N2-N3 and away from every node, so the click picks the way.
  Click(100, 0);
  ASSERT_NE(Editor->CurrentWay, nullptr);
  EXPECT_TRUE(Editor->WayForm->isVisible());
  ChooseMode(TEditMode::Delete);
  EXPECT_NE(Editor->CurrentWay, nullptr);  // a mode change releases only the node
  // In delete mode a click on a way removes only that way; its end nodes stay, as the node count
  // below shows.
  Click(100, 0);
  EXPECT_EQ(Editor->CurrentWay, nullptr);
  EXPECT_FALSE(Editor->WayForm->isVisible());
  EXPECT_EQ(Ways(), (decltype(Ways()){{"N1", "N2"}, {"N3", "N4"}}));
  Click(300, 300);  // nothing there
  EXPECT_EQ(Editor->EditedMap->Nodes.size(), 4u);
  Click(200, 0);  // N3 with its way to N4
  EXPECT_EQ(Ways(), (decltype(Ways()){{"N1", "N2"}}));
  EXPECT_EQ(Editor->EditedMap->Nodes.size(), 3u);
  auto saved = SaveAndReload("deleted.rlkmap");
  EXPECT_EQ(saved->Nodes.size(), 3u);
  EXPECT_EQ(saved->Ways.size(), 1u);
}

TEST_F(MapEditFormTest, DraggingANodeMovesItsWaysAndReachesTheFile) {
  ChooseMode(TEditMode::AddWay);
  Click(0, 0);
  Click(100, 0);
  ChooseMode(TEditMode::Select);
  auto* way = dynamic_cast<Way*>(Editor->EditedMap->Ways[0].get());
  // Pressing on N2 at (100, 0) in select mode grabs it; the way's Length is checked before the
  // release.
  QTest::mousePress(Editor->PaintBox, Qt::LeftButton, {}, At(100, 0));
  QTest::mouseMove(Editor->PaintBox, At(100, 50));
  EXPECT_DOUBLE_EQ(way->Length, std::hypot(100, 50));  // while the mouse moves
  QTest::mouseRelease(Editor->PaintBox, Qt::LeftButton, {}, At(100, 50));
  auto saved = SaveAndReload("moved.rlkmap");
  EXPECT_EQ(saved->Nodes[1]->X, 100);
  EXPECT_EQ(saved->Nodes[1]->Y, 50);
}

TEST_F(MapEditFormTest, BackgroundMovesAndScalesWithTheMouse) {
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  // A 40 x 20 picture written to disk is loaded as the background through the menu item.
  ASSERT_TRUE(picture.save(QString::fromStdString(File("under.bmp")), "BMP"));
  ChosenFiles = {File("under.bmp")};
  Editor->LoadBackgroundMI->trigger();
  ASSERT_NE(Editor->EditedMap->GetBackground(), nullptr);
  EXPECT_EQ(Editor->EditedMap->BgWidth, 40);

  ChooseMode(TEditMode::MoveBackground);
  // Dragging from map point (0, 0) to (30, -10) at Scale 1 moves BgX and BgY by exactly that
  // offset.
  Drag(At(0, 0), At(30, -10));
  EXPECT_EQ(Editor->EditedMap->BgX, 30);
  EXPECT_EQ(Editor->EditedMap->BgY, -10);

  ChooseMode(TEditMode::ScaleBackground);
  const int half = Editor->PaintBox->height() / 2;
  // A vertical drag of half the paint box height scales by 1 + half / height: a 600-pixel box
  // gives 1.5, so 40 x 20 becomes 60 x 30. An odd height makes half slightly less, hence the 0.1
  // tolerance on the height.
  Drag(QPoint(50, 10), QPoint(50, 10 + half));
  EXPECT_NEAR(Editor->EditedMap->BgWidth, 40 * (1 + static_cast<double>(half) / Editor->PaintBox->height()), 1e-9);
  EXPECT_NEAR(Editor->EditedMap->BgHeight, 30, 0.1);
}

TEST_F(MapEditFormTest, ANewMapSavedWithANameHasTheRootVersionAndName) {
  Editor->MapNameEdit->setText(ToQString("Область"));
  auto saved = SaveAndReload("named.rlkmap");
  EXPECT_EQ(saved->Name, "Область");
  TiXmlDocument document;
  ASSERT_TRUE(document.LoadFile(MapFile("named.rlkmap").c_str()));
  const TiXmlElement* root = document.RootElement();
  EXPECT_STREQ(root->Value(), "map");
  EXPECT_STREQ(root->Attribute("version"), "1");
  EXPECT_EQ(root->FirstChildElement(), nullptr);
  ASSERT_FALSE(FileDialogs.empty());
  EXPECT_EQ(FileDialogs.back().Kind, platform::TFileDialogKind::Save);
  EXPECT_EQ(FileDialogs.back().Filter, "карты автодорог (*.rlkmap)");
}

TEST_F(MapEditFormTest, AFailedOpenReportsAndLeavesAnEmptyUnnamedMap) {
  ChooseMode(TEditMode::AddNode);
  Click(0, 0);
  auto kept = SaveAndReload("good.rlkmap");
  const std::string goodBefore = ReadText(MapFile("good.rlkmap"));
  // A map file with version 2, which the editor is expected to refuse.
  std::ofstream(MapFile("v2.rlkmap")) << "<map version=\"2\" name=\"Новая\"><nodes/></map>";
  ChosenFiles = {MapFile("v2.rlkmap")};
  Editor->OpenMI->trigger();
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0].Caption, "Карта автодорог");
  EXPECT_EQ(Prompts[0].Text, "Сбой при загрузке карты");
  // After the failure the editor forgets the earlier file name, so no later save can overwrite
  // good.rlkmap.
  EXPECT_TRUE(Editor->FileName.empty());
  EXPECT_TRUE(Editor->EditedMap->Nodes.empty());
  EXPECT_EQ(FromQString(Editor->windowTitle()), "Редактор карт автодорог");
  // "Сохранить" now asks for a name instead of writing over the file opened before.
  const std::size_t dialogs = FileDialogs.size();
  Editor->SaveMI->trigger();
  EXPECT_EQ(FileDialogs.size(), dialogs + 1);
  EXPECT_EQ(ReadText(MapFile("good.rlkmap")), goodBefore);
}

TEST_F(MapEditFormTest, OpenShowsTheMapWithItsName) {
  WriteMap("a.rlkmap", "Область", {{"A", 0, 0}, {"B", 300, 200}}, {{0, 1}});
  ChosenFiles = {MapFile("a.rlkmap")};
  Editor->OpenMI->trigger();
  EXPECT_EQ(Editor->FileName, MapFile("a.rlkmap"));
  EXPECT_EQ(FromQString(Editor->MapNameEdit->text()), "Область");
  EXPECT_EQ(Editor->EditedMap->Ways.size(), 1u);
  EXPECT_EQ(Editor->EditedMap->CenterX, 150);  // fitted to the paint box
  EXPECT_TRUE(Prompts.empty());
}

// New and Open ask before edits would be lost: Yes saves, No discards, Cancel keeps the map.
TEST_F(MapEditFormTest, UnsavedEditsAreAskedAboutBeforeNewAndOpen) {
  WriteMap("other.rlkmap", "Другая", {{"X", 0, 0}}, {});
  // Each case says which menu item replaces the map, how the prompt is answered, whether the edit
  // reaches the file and whether the map is replaced.
  struct Case {
    const char* Name;
    bool ByOpen;
    TPromptAnswer Answer;
    bool Saved, Replaced;
  } cases[] = {
      {"new, yes", false, TPromptAnswer::Yes, true, true},
      {"new, no", false, TPromptAnswer::No, false, true},
      {"new, cancel", false, TPromptAnswer::Cancel, false, false},
      {"open, yes", true, TPromptAnswer::Yes, true, true},
      {"open, no", true, TPromptAnswer::No, false, true},
      {"open, cancel", true, TPromptAnswer::Cancel, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Editor->NewMap();
    Prompts.clear();
    // A file per case, named from the menu letter and the answer's number, so no case sees
    // another's save.
    const std::string file = MapFile(std::string("edited-") + (c.ByOpen ? "o" : "n") + std::to_string(int(c.Answer)) + ".rlkmap");
    ChosenFiles = {file};
    Editor->SaveAsMI->trigger();  // the map has a file, so "Сохранить" writes there
    ChooseMode(TEditMode::AddNode);
    Click(0, 0);
    Answer = c.Answer;
    ChosenFiles = {MapFile("other.rlkmap")};
    (c.ByOpen ? Editor->OpenMI : Editor->NewMI)->trigger();
    ASSERT_EQ(Prompts.size(), 1u);
    EXPECT_EQ(Prompts[0].Text, "Сохранить изменения карты?");
    EXPECT_EQ(Prompts[0].Caption, "Карта автодорог");
    EXPECT_EQ(Prompts[0].Buttons, platform::TPromptButtons::YesNoCancel);
    Map onDisk;
    ASSERT_TRUE(onDisk.Load(file));
    EXPECT_EQ(onDisk.Nodes.size(), c.Saved ? 1u : 0u);
    // Opening replaces the map with other.rlkmap's one node, New with an empty map; Cancel keeps
    // the edited node.
    EXPECT_EQ(Editor->EditedMap->Nodes.size(), c.Replaced ? (c.ByOpen ? 1u : 0u) : 1u);
    if (c.Replaced && c.ByOpen) {
      EXPECT_EQ(Editor->EditedMap->Name, "Другая");
    }
    if (!c.Replaced) {
      EXPECT_EQ(Editor->FileName, file);
    }
  }
}

// Closing hides the editor, and the program's end frees it with its map: unsaved work, a new
// map never saved included, is asked about when the window closes.
TEST_F(MapEditFormTest, ClosingWithUnsavedEditsAsksFirst) {
  struct Case {
    const char* Name;
    bool FromFile;         // the edited map was opened from kept.rlkmap, else a new map
    TPromptAnswer Answer;
    bool SaveChosen;       // the save dialog gives a file (for a new map)
    bool Closed;
    std::size_t NodesLeft;  // in the editor afterwards
    std::size_t NodesOnDisk;
  } cases[] = {
      {"new map, yes", false, TPromptAnswer::Yes, true, true, 1, 1},
      {"new map, yes, save dialog cancelled", false, TPromptAnswer::Yes, false, false, 1, 0},
      {"new map, no", false, TPromptAnswer::No, true, true, 0, 0},
      {"new map, cancel", false, TPromptAnswer::Cancel, true, false, 1, 0},
      {"opened map, yes", true, TPromptAnswer::Yes, false, true, 2, 2},
      {"opened map, no", true, TPromptAnswer::No, false, true, 1, 1},
      {"opened map, cancel", true, TPromptAnswer::Cancel, false, false, 2, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string newFile = MapFile("new" + std::to_string(++n) + ".rlkmap");
    // kept.rlkmap is written afresh for each case, so the disk always starts with its one node A.
    WriteMap("kept.rlkmap", "Своя", {{"A", -50, 0}}, {});
    Editor->show();
    // No answers any prompt that NewMap raises for edits left over from the previous case.
    Answer = TPromptAnswer::No;
    Editor->NewMap();
    if (c.FromFile) Editor->LoadMapFile(MapFile("kept.rlkmap"));
    // Scale is set back to 1 after any load so that At keeps its pixel mapping.
    Editor->EditedMap->Scale = 1;
    ChooseMode(TEditMode::AddNode);
    // The click at (0, 0) lies 50 pixels from A, so it adds a second node.
    Click(0, 0);
    Prompts.clear();
    Answer = c.Answer;
    ChosenFiles.clear();
    // An empty ChosenFiles means the save dialog gives no file, which the table expects to cancel
    // the close.
    if (c.SaveChosen) ChosenFiles = {newFile};
    Editor->close();
    ASSERT_EQ(Prompts.size(), 1u);
    EXPECT_EQ(Prompts[0].Text, "Сохранить изменения карты?");
    EXPECT_EQ(Prompts[0].Buttons, platform::TPromptButtons::YesNoCancel);
    EXPECT_EQ(Editor->isVisible(), !c.Closed);
    // The table expects No to leave the map as last saved: empty for a new map, the file's one
    // node for an opened one.
    EXPECT_EQ(Editor->EditedMap->Nodes.size(), c.NodesLeft);
    Map onDisk;
    const std::string file = c.FromFile ? MapFile("kept.rlkmap") : newFile;
    if (c.NodesOnDisk == 0) {
      EXPECT_FALSE(std::filesystem::exists(file));
    } else {
      ASSERT_TRUE(onDisk.Load(file));
      EXPECT_EQ(onDisk.Nodes.size(), c.NodesOnDisk);
    }
    EXPECT_EQ(Editor->Modified, !c.Closed);
  }
  Editor->NewMap();
  Prompts.clear();
  Editor->show();
  Editor->close();   // nothing left unsaved: nothing asked
  EXPECT_TRUE(Prompts.empty());
  EXPECT_FALSE(Editor->isVisible());
}

TEST_F(MapEditFormTest, NothingIsAskedWithoutEdits) {
  Editor->NewMI->trigger();
  ChooseMode(TEditMode::AddNode);
  Click(0, 0);
  ChosenFiles = {MapFile("saved.rlkmap")};
  Editor->SaveMI->trigger();  // no file yet: saves as
  EXPECT_EQ(Editor->FileName, MapFile("saved.rlkmap"));
  // After that save, New asks nothing, since the map no longer counts as edited.
  Editor->NewMI->trigger();
  EXPECT_TRUE(Prompts.empty());
}

TEST_F(MapEditFormTest, JumpListHoldsTheOtherNamedMapsOfTheFolder) {
  WriteMap("a.rlkmap", "Сосед", {}, {});
  WriteMap("b.rlkmap", "", {}, {});
  WriteMap("c.rlkmap", "Своя", {}, {});
  WriteMap("d.rlkmap", " Дальняя ", {}, {});
  ChosenFiles = {MapFile("c.rlkmap")};
  // c.rlkmap is the map opened; the jump list holds the others of its folder.
  Editor->OpenMI->trigger();
  QComboBox* jumps = Editor->NodeForm->JumpCmbBox;
  std::vector<std::string> names;
  for (int i = 0; i < jumps->count(); ++i) names.push_back(FromQString(jumps->itemText(i)));
  // b.rlkmap has an empty name and is left out, c.rlkmap is the open map itself, and d's name
  // arrives without its spaces; the expected order follows the file names.
  EXPECT_EQ(names, (std::vector<std::string>{"Сосед", "Дальняя"}));
}

TEST_F(MapEditFormTest, SeasonItemsSwitchTheNormsTheMapIsJudgedBy) {
  Editor->Season1MI->trigger();
  EXPECT_EQ(Editor->EditedMap->Season, 1);
  EXPECT_TRUE(Editor->Season1MI->isChecked());
  EXPECT_FALSE(Editor->Season0MI->isChecked());
  Editor->Season0MI->trigger();
  EXPECT_EQ(Editor->EditedMap->Season, 0);
}

TEST_F(MapEditFormTest, WheelAndZoomButtonsScaleTheMap) {
  const double scale = Editor->EditedMap->Scale;
  QWheelEvent up(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(Editor.get(), &up);
  // A wheel step of 120 up multiplies Scale by 0.9.
  EXPECT_DOUBLE_EQ(Editor->EditedMap->Scale, scale * 0.9);
  QTest::mouseClick(Editor->ViewControls->ZoomInToolBtn, Qt::LeftButton);
  // The zoom-in button multiplies by 10 / 9, so 0.9 × 10 / 9 brings Scale back to where it
  // started.
  EXPECT_DOUBLE_EQ(Editor->EditedMap->Scale, scale * 0.9 * (10.0 / 9.0));
  for (int i = 0; i < 300; ++i) QTest::mouseClick(Editor->ViewControls->ZoomInToolBtn, Qt::LeftButton);
  // After 300 clicks Scale is expected to sit exactly at MaxScale, not beyond it.
  EXPECT_EQ(Editor->EditedMap->Scale, MaxScale);
}

TEST_F(MapEditFormTest, TheRightButtonPansTheMapUntilReleased) {
  Editor->EditedMap->Scale = 2;
  const double x0 = Editor->EditedMap->CenterX, y0 = Editor->EditedMap->CenterY;
  QTest::mousePress(Editor->PaintBox, Qt::RightButton, {}, QPoint(100, 100));
  QTest::mouseMove(Editor->PaintBox, QPoint(150, 80));
  // At Scale 2 a move of (+50, -20) pixels shifts the centre by -50 / 2 = -25 in x and +20 / 2 =
  // +10 in y.
  EXPECT_DOUBLE_EQ(Editor->EditedMap->CenterX, x0 - 25);  // the map follows the mouse
  EXPECT_DOUBLE_EQ(Editor->EditedMap->CenterY, y0 + 10);
  QTest::mouseRelease(Editor->PaintBox, Qt::RightButton, {}, QPoint(150, 80));
  QTest::mouseMove(Editor->PaintBox, QPoint(300, 300));
  EXPECT_DOUBLE_EQ(Editor->EditedMap->CenterX, x0 - 25);
}

TEST_F(MapEditFormTest, ViewButtonsMakeTheColouringsExclusive) {
  // Turning on the norm colouring clears ShowSignificance, and the subordination button sets
  // ShowSignificance and clears ShowNorm.
  QTest::mouseClick(Editor->ViewControls->ShowNormToolBtn, Qt::LeftButton);
  EXPECT_TRUE(Editor->EditedMap->ShowNorm);
  EXPECT_FALSE(Editor->EditedMap->ShowSignificance);
  QTest::mouseClick(Editor->ViewControls->ShowKmToolBtn, Qt::LeftButton);
  EXPECT_FALSE(Editor->EditedMap->ShowKm);
  QTest::mouseClick(Editor->ViewControls->ShowSubordinationToolBtn, Qt::LeftButton);
  EXPECT_FALSE(Editor->EditedMap->ShowNorm);
  EXPECT_TRUE(Editor->EditedMap->ShowSignificance);
}

TEST_F(MapEditFormTest, ThePaintedMapShowsTheRubberBandInAddWayMode) {
  ChooseMode(TEditMode::AddWay);
  Click(-100, 0);
  // After the first click, moving the mouse to (100, 0) draws the line from the current node at
  // (-100, 0) to the mouse.
  QTest::mouseMove(Editor->PaintBox, At(100, 0));
  const QImage& picture = Editor->PaintBox->Render();
  int dark = 0;
  // Of the 100 pixels along y = 0 from x = 0 to 99, those with lightness under 64 count as dark.
  for (int x = 0; x < 100; ++x) dark += picture.pixelColor(At(x, 0)).lightness() < 64;
  EXPECT_GT(dark, 20);   // dotted: some pixels black
  EXPECT_LT(dark, 90);   // and some not
}

TEST_F(MapEditFormTest, ShowMapEditorKeepsOneEditorWhoseMapOutlivesClosing) {
  ShowMapEditor();
  auto editors = [] {
    std::vector<TMapEditForm*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* editor = qobject_cast<TMapEditForm*>(widget)) found.push_back(editor);
    return found;
  };
  const std::size_t before = editors().size();
  ShowMapEditor();
  EXPECT_EQ(editors().size(), before);
  TMapEditForm* shown = nullptr;
  for (TMapEditForm* editor : editors())
    if (editor != Editor.get()) shown = editor;
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  shown->EditedMap->AddNode(1, 2);
  // Closing only hides the window: the node added before it is still there after the next
  // ShowMapEditor.
  shown->close();
  EXPECT_FALSE(shown->isVisible());
  ShowMapEditor();
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(shown->EditedMap->Nodes.size(), 1u);
}

}  // namespace
