/*
 * Drives the route-choosing map view through its own widgets. Each test writes map files with the
 * fixture, opens the view offscreen and clicks nodes at their screen points. It then checks the
 * route lists, the km tree, the rendered picture and the prompts the fixture recorded. The helpers
 * find and click a node by name, read the route's node names, walk the km tree by row texts and
 * read a row's km. Maps are always written before the view is opened, so the view finds them in
 * the maps folder when it is made.
 */
#include "roadmap/windows/MapViewForm.h"

#include "MapWindowsFixture.h"
#include "platform/QtText.h"
#include "roadmap/MapColors.h"
#include "roadmap/windows/MapImages.h"
#include "roadmap/windows/MapPaintBox.h"
#include "roadmap/windows/RouteSelection.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

using namespace RoadMap;
using platform::FromQString;
using platform::ToQString;

// A road object that the tests expect to be listed as a bridge of 10 t and 20 m; a vehicle of 40 t
// total mass is stopped by it.
const RoadMap::TRoadObject Bridge10t{1, 10, 20};

class MapViewFormTest : public MapWindowsTest {
 protected:
  // The view, shown offscreen so its paint box has its size and the map is fitted to it.
  std::unique_ptr<TMapViewForm> OpenView() {
    auto view = std::make_unique<TMapViewForm>();
    view->resize(900, 600);
    view->show();
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return view;
  }
  // Clicks the first node of the current map with that name, at the point the view maps its
  // coordinates to; a name not on the map fails the test but lets it go on.
  void Click(TMapViewForm& view, const char* name) {
    for (const auto& node : view.CurrentMap->Nodes) {
      if (node->Name != name) continue;
      QTest::mouseClick(view.PaintBox, Qt::LeftButton, {}, view.ScreenPoint(node->X, node->Y));
      return;
    }
    ADD_FAILURE() << "no node " << name;
  }
  // Names in route order; a node reached twice appears twice, as in C, B, A, B.
  static std::vector<std::string> RouteNames(const TMapViewForm& view) {
    std::vector<std::string> names;
    for (const TNode* node : view.RouteNodes) names.push_back(node->Name);
    return names;
  }
  // Walks the km tree one level per text, from the top-level rows down through the children of the
  // row found, taking the first row whose column 0 matches; null as soon as a level has no such
  // row.
  static QTreeWidgetItem* KmRow(const TMapViewForm& view, const std::vector<std::string>& path) {
    QTreeWidgetItem* item = nullptr;
    for (const std::string& text : path) {
      QTreeWidgetItem* found = nullptr;
      const int count = item ? item->childCount() : view.KmTreeView->topLevelItemCount();
      for (int i = 0; i < count && !found; ++i) {
        QTreeWidgetItem* candidate = item ? item->child(i) : view.KmTreeView->topLevelItem(i);
        if (FromQString(candidate->text(0)) == text) found = candidate;
      }
      if (!found) return nullptr;
      item = found;
    }
    return item;
  }
  // The row's km sits under UserRole + 1; a missing row gives -1 so it is not mistaken for 0 km.
  static int KmOf(QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole + 1).toInt() : -1; }

  // A - B (12 km, federal, capital pavement, norm 1) and B - C (8 km, as given); D stands apart.
  void WriteAbc(int normBC, std::vector<RoadMap::TRoadObject> objectsBC = {}, int significanceBC = 1, int pavementBC = 1) {
    // Both ways keep seasonal norm 2, which the season tests rely on; D has no way, so it is never
    // reachable.
    WriteMap("abc.rlkmap", "Область", {{"A", 0, 0}, {"B", 100, 0}, {"C", 200, 50}, {"D", 300, 300}},
             {{0, 1, 12, 1, 1, 1, 2}, {1, 2, 8, significanceBC, pavementBC, normBC, 2, objectsBC}});
  }
};

// Route parts read as text, significance, pavement, norm and km, as the cases below show: a change
// in any of the last three on B - C splits the part at B.
TEST_F(MapViewFormTest, WaysOfOneKindMergeIntoOnePartAndAnotherNormStartsANewOne) {
  struct Case {
    const char* Name;
    int NormBC, SignificanceBC, PavementBC;
    std::vector<TRoutePart> Parts;
  } cases[] = {
      {"same kind", 1, 1, 1, {{"A - B - C", 1, 1, 1, 20}}},
      {"other norm", 2, 1, 1, {{"A - B", 1, 1, 1, 12}, {"B - C", 1, 1, 2, 8}}},
      {"other significance", 1, 2, 1, {{"A - B", 1, 1, 1, 12}, {"B - C", 2, 1, 1, 8}}},
      {"other pavement", 1, 1, 2, {{"A - B", 1, 1, 1, 12}, {"B - C", 1, 2, 1, 8}}},
  };
  // Each case rewrites abc.rlkmap and opens a fresh view, so no route carries over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteAbc(c.NormBC, {}, c.SignificanceBC, c.PavementBC);
    auto view = OpenView();
    Click(*view, "A");
    Click(*view, "B");
    Click(*view, "C");
    EXPECT_EQ(RouteNames(*view), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(view->RouteParts, c.Parts);
    // Worked numbers: the total is 12 + 8 = 20 in every case; the federal row keeps 20 only when B
    // - C is federal too, else only A - B's 12 counts.
    EXPECT_EQ(KmOf(KmRow(*view, {"Общая"})), 20);
    EXPECT_EQ(KmOf(KmRow(*view, {"Общая", "федеральные"})), c.SignificanceBC == 1 ? 20 : 12);
    // Norm 1 under federal holds B - C's 8 km only when that way is both federal and of norm 1.
    EXPECT_EQ(KmOf(KmRow(*view, {"Общая", "федеральные", "Норма 1"})), c.NormBC == 1 && c.SignificanceBC == 1 ? 20 : 12);
    // The row's colour is kept in UserRole as an unsigned TColor and compared through the same
    // conversion as the expected red.
    EXPECT_EQ(ToQColor(static_cast<TColor>(KmRow(*view, {"Общая", "федеральные"})->data(0, Qt::UserRole).toUInt())),
              ToQColor(clRed));
  }
}

// Rings round the nodes that may be clicked next (red when the way there is forbidden) and a
// flag on the route's last node.
TEST_F(MapViewFormTest, ThePictureMarksReachableNodesAndTheRouteEnd) {
  WriteAbc(1, {Bridge10t});
  auto view = OpenView();
  // Set before the clicks so that, once B is reached, the way on to C is judged for a 40 t
  // vehicle.
  view->VehicleParams.TotalMass = 40;
  Click(*view, "A");
  Click(*view, "B");
  // Dividing by Scale turns 60 screen pixels into map units.
  view->CurrentMap->CenterY -= 60 / view->CurrentMap->Scale;  // room above A for its flag
  const QImage& picture = view->PaintBox->Render();
  // Colour at an offset from a node's screen point; an unknown name gives an invalid QColor, which
  // fails the comparison.
  auto at = [&](const char* name, int dx, int dy) {
    for (const auto& node : view->CurrentMap->Nodes)
      if (node->Name == name) return picture.pixelColor(view->ScreenPoint(node->X, node->Y) + QPoint(dx, dy));
    return QColor();
  };
  // A is next to B, the route's end, so it gets a ring, 16 px left of its centre.
  EXPECT_EQ(at("A", -16, 0), ToQColor(clAqua));
  EXPECT_EQ(at("C", -16, 0), ToQColor(clRed));  // the 10 t bridge stops a 40 t vehicle
  // 18 px left is already past the ring, on the white ground.
  EXPECT_EQ(at("C", -18, 0), Qt::white);
  EXPECT_EQ(at("B", 4, -24), ToQColor(clRed));  // the flag of the last node
  EXPECT_EQ(at("A", 4, -24), ToQColor(clBlue)); // the flag of the first node
}

TEST_F(MapViewFormTest, SeasonModeTakesTheSeasonalNorms) {
  WriteAbc(1);
  auto view = OpenView();
  // Set before the clicks so the ways are judged by their seasonal norm, 2 for A - B.
  view->SeasonMode = true;
  Click(*view, "A");
  Click(*view, "B");
  ASSERT_EQ(view->RouteParts.size(), 1u);
  EXPECT_EQ(view->RouteParts[0].Roadnorm, 2);
  EXPECT_TRUE(KmRow(*view, {"Общая", "федеральные", "Норма 2"}));
}

TEST_F(MapViewFormTest, OnlyNodesJoinedToTheLastOneExtendTheRoute) {
  WriteAbc(1);
  auto view = OpenView();
  Click(*view, "C");  // any node starts a route
  Click(*view, "A");  // no way joins C and A
  Click(*view, "D");  // nor C and D
  EXPECT_EQ(RouteNames(*view), (std::vector<std::string>{"C"}));
  Click(*view, "B");
  Click(*view, "A");
  // Going back over a way already taken still extends the route: three steps give three ways, the
  // A - B way counting twice.
  Click(*view, "B");  // back along the way already taken
  EXPECT_EQ(RouteNames(*view), (std::vector<std::string>{"C", "B", "A", "B"}));
  EXPECT_EQ(view->RouteWays.size(), 3u);
  // No way here is forbidden, so no prompt is raised.
  EXPECT_TRUE(Prompts.empty());
}

TEST_F(MapViewFormTest, AForbiddenWayIsWarnedAboutKeptAndItsObjectMarked) {
  WriteAbc(1, {Bridge10t});
  auto view = OpenView();
  view->VehicleParams.TotalMass = 40;
  Click(*view, "A");
  Click(*view, "B");
  // C is the third node written; it is marked forbidden as soon as B becomes the route's end,
  // before anyone tries to reach it.
  EXPECT_TRUE(view->CurrentMap->Nodes[2]->Forbidden);
  EXPECT_TRUE(Prompts.empty());
  // The warning is raised once, yet the route still takes C.
  Click(*view, "C");
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0].Caption, "Нарушение правил дорожного движения");
  EXPECT_EQ(Prompts[0].Text,
            "Внимание!\nОграничения на данном участке дороги\nзапрещают движение выбранного транспортного средства.");
  EXPECT_EQ(Prompts[0].Kind, platform::TPromptKind::Warning);
  EXPECT_EQ(RouteNames(*view), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(view->RouteObjects, (std::vector<TRoadObject>{Bridge10t}));
  // Row 2 is B, after the typed row 0 and A; its children describe the way B - C that leaves it.
  QTreeWidgetItem* bItem = view->RouteTreeView->topLevelItem(2);
  ASSERT_EQ(bItem->childCount(), 4);  // km, significance, norm, the bridge
  EXPECT_EQ(FromQString(bItem->child(0)->text(0)), "8 км");
  EXPECT_EQ(FromQString(bItem->child(1)->text(0)), "федерального значения");
  EXPECT_EQ(FromQString(bItem->child(3)->text(0)), "мост (10 т/ 20 м)");
  EXPECT_EQ(bItem->child(3)->data(0, Qt::UserRole).toInt(), ImpassableImage);
  // The norm row carries no image, while the bridge row carries the impassable one.
  EXPECT_EQ(bItem->child(2)->data(0, Qt::UserRole).toInt(), 0);
}

TEST_F(MapViewFormTest, RouteTextJoinsTypedTextsAndTheNodesLeftInIt) {
  WriteAbc(1);
  auto view = OpenView();
  Click(*view, "A");
  Click(*view, "B");
  Click(*view, "C");
  // Typed text with surrounding spaces; the route text below has them trimmed.
  view->RouteTreeView->topLevelItem(0)->setText(0, ToQString(" Склад "));
  QTreeWidgetItem* bItem = view->RouteTreeView->topLevelItem(2);
  const QRect row = view->RouteTreeView->visualItemRect(bItem);
  // A click a few pixels in from the row's left edge marks B as left out of the route text, as the
  // row's image then shows.
  QTest::mouseClick(view->RouteTreeView->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 4, row.center().y()));
  EXPECT_EQ(bItem->data(0, Qt::UserRole).toInt(), LeftOutNodeImage);
  // Stepping back and forth keeps B left out.
  view->StepBack();
  Click(*view, "C");
  // The typed end row is left empty, so nothing is joined after C.
  QTest::mouseClick(view->OkBtn, Qt::LeftButton);
  EXPECT_EQ(view->result(), QDialog::Accepted);
  EXPECT_EQ(view->RouteText, "Склад - A - C");
}

TEST_F(MapViewFormTest, StepBackOnAOneNodeRouteEmptiesIt) {
  WriteAbc(1);
  auto view = OpenView();
  Click(*view, "A");
  TNode* a = view->CurrentNode;
  // The back button does what StepBack does.
  QTest::mouseClick(view->BackButton, Qt::LeftButton);
  EXPECT_TRUE(view->RouteNodes.empty());
  EXPECT_EQ(view->StartNode, nullptr);
  EXPECT_EQ(view->CurrentNode, nullptr);
  EXPECT_FALSE(a->Selected);
  // The two rows left are those for the typed texts.
  EXPECT_EQ(view->RouteTreeView->topLevelItemCount(), 2);
}

TEST_F(MapViewFormTest, NewRouteClearsTheRouteButKeepsTheTypedTexts) {
  WriteAbc(1);
  auto view = OpenView();
  view->RouteTreeView->topLevelItem(0)->setText(0, ToQString("Склад"));
  Click(*view, "A");
  Click(*view, "B");
  QTest::mouseClick(view->ResetRouteBtn, Qt::LeftButton);
  EXPECT_TRUE(view->RouteNodes.empty() && view->RouteWays.empty() && view->RouteParts.empty());
  // Every way on the map is unselected, not only those of the route.
  for (const auto& way : view->CurrentMap->Ways) EXPECT_FALSE(way->Selected);
  EXPECT_EQ(FromQString(view->RouteTreeView->topLevelItem(0)->text(0)), "Склад");
}

TEST_F(MapViewFormTest, WithoutMapsTheViewSaysSoAndGivesOnlyTheTypedTexts) {
  auto view = OpenView();
  // With no map files the maps menu is disabled, and the paint box is filled with silver.
  EXPECT_FALSE(view->MapsMI->isEnabled());
  const QImage& picture = view->PaintBox->Render();
  EXPECT_EQ(picture.pixelColor(2, 2), ToQColor(clSilver));
  view->RouteTreeView->topLevelItem(0)->setText(0, ToQString("Склад"));
  view->RouteTreeView->topLevelItem(1)->setText(0, ToQString("Рынок"));
  // OK joins the two typed texts alone; no parts or objects are given.
  QTest::mouseClick(view->OkBtn, Qt::LeftButton);
  EXPECT_EQ(view->RouteText, "Склад - Рынок");
  EXPECT_TRUE(view->RouteParts.empty());
  EXPECT_TRUE(view->RouteObjects.empty());
}

TEST_F(MapViewFormTest, MapsLoadInNameOrderAndTheStartMapIsShown) {
  WriteMap("b.rlkmap", "Вторая", {{"X", 0, 0}}, {});
  // The map with an empty name is listed as "<без имени>" and sorts first, by file name.
  WriteMap("a.rlkmap", "", {{"Y", 0, 0}}, {});
  // The upper-case extension is still picked up as a map file.
  WriteMap("c.RLKMAP", "Третья", {{"Z", 0, 0}}, {});
  std::filesystem::path(MapFile("broken.rlkmap"));
  {
    // A file that is not a valid map is left out, so three maps are listed, not four.
    std::FILE* broken = std::fopen(MapFile("broken.rlkmap").c_str(), "w");
    std::fputs("<map/>", broken);
    std::fclose(broken);
  }
  struct Case {
    const char* Start;
    const char* Shown;
  } cases[] = {{"", ""}, {"Третья", "Третья"}, {"Нет такой", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Start);
    // Written before the view opens, because the view reads it as it loads the maps.
    IniFile->WriteString("roadmap", "StartMapName", c.Start);
    auto view = OpenView();
    ASSERT_EQ(view->MapsMI->actions().size(), 3);
    EXPECT_EQ(FromQString(view->MapsMI->actions()[0]->text()), "<без имени>");
    EXPECT_EQ(FromQString(view->MapsMI->actions()[2]->text()), "Третья");
    EXPECT_EQ(view->CurrentMap->Name, c.Shown);
    EXPECT_EQ(FromQString(view->windowTitle()), std::string("Выбор маршрута (") + c.Shown + ")");
  }
}

TEST_F(MapViewFormTest, ARouteContinuesOnTheAdjacentMapUnderTheSameNodeName) {
  // X on each map names the other one as its jump; the two X nodes lie at different coordinates.
  WriteMap("m1.rlkmap", "M1", {{"A", 0, 0}, {"X", 100, 0, "M2"}}, {{0, 1, 5}});
  WriteMap("m2.rlkmap", "M2", {{"X", 500, 500, "M1"}, {"Y", 600, 500}}, {{0, 1, 7}});
  auto view = OpenView();
  ASSERT_EQ(view->CurrentMap->Name, "M1");
  Click(*view, "A");
  // A has no jump, so the jump item stays disabled until X is the route's end.
  EXPECT_FALSE(view->JumpMI->isEnabled());
  Click(*view, "X");
  ASSERT_TRUE(view->JumpMI->isEnabled());
  // The tooltip names the map the jump leads to.
  EXPECT_EQ(FromQString(view->JumpMI->toolTip()), "M2");
  view->JumpMI->trigger();
  ASSERT_EQ(view->CurrentMap->Name, "M2");
  // The view centres on M2's X at 500, whatever X's position on M1.
  EXPECT_EQ(view->CurrentMap->CenterX, 500);
  EXPECT_EQ(view->CurrentNode->Name, "X");
  Click(*view, "Y");
  EXPECT_EQ(RouteNames(*view), (std::vector<std::string>{"A", "X", "Y"}));
  // A - X is 5 km and X - Y is 7 km: 12 km in one part, since both ways are of the default kind
  // and the route crosses the maps as one.
  EXPECT_EQ(view->RouteParts, (std::vector<TRoutePart>{{"A - X - Y", 1, 1, 1, 12}}));
}

TEST_F(MapViewFormTest, SelectRouteOnMapFillsTheRouteOnlyWhenChosen) {
  WriteAbc(2);
  // With season on in the settings, A - B takes its seasonal norm 2 instead of its norm 1.
  IniFile->WriteBool("config", "season", true);
  TRoute route;
  route.Text = "old";
  // The timer fires inside SelectRouteOnMap's modal loop; it finds the shown view among the
  // top-level windows and either rejects it or clicks A and B and then OK.
  auto pick = [](bool choose) {
    QTimer::singleShot(0, [choose] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* view = qobject_cast<TMapViewForm*>(widget);
        if (!view || !view->isVisible()) continue;
        if (!choose) {
          view->reject();
          return;
        }
        for (const char* name : {"A", "B"}) {
          for (const auto& node : view->CurrentMap->Nodes)
            if (node->Name == name)
              QTest::mouseClick(view->PaintBox, Qt::LeftButton, {}, view->ScreenPoint(node->X, node->Y));
        }
        QTest::mouseClick(view->OkBtn, Qt::LeftButton);
      }
    });
  };
  pick(false);
  // A rejected view returns false and leaves the route as it was.
  EXPECT_FALSE(SelectRouteOnMap({}, route));
  EXPECT_EQ(route.Text, "old");
  pick(true);
  ASSERT_TRUE(SelectRouteOnMap({}, route));
  EXPECT_EQ(route.Text, "A - B");
  EXPECT_EQ(route.Parts, (std::vector<TRoutePart>{{"A - B", 1, 1, 2, 12}}));  // the seasonal norm
  EXPECT_TRUE(route.Objects.empty());

  // A selector set here takes the view's place; the vehicle's fourth field is its total mass,
  // which it writes back as the route text.
  SetRouteSelector([](const TVehicleParams& vehicle, TRoute& chosen) {
    chosen.Text = std::to_string(static_cast<int>(vehicle.TotalMass));
    return true;
  });
  EXPECT_TRUE(SelectRouteOnMap({0, 0, 0, 44, 0}, route));
  EXPECT_EQ(route.Text, "44");
  // Puts the view back for later tests.
  SetRouteSelector(nullptr);
}

}  // namespace
