// The route entity on a real database: the stored JSON forms and their reading back, the
// editor tree's commands and focus rows, road norms out of use, the versioned save, the texts,
// and the journal's questions about road norms and restrictions.
#include "database/entities/dictionaries/DERoute.h"

#include <memory>

#include "core/Options.h"
#include "database/entities/RoadnormList.h"
#include "database/entities/tests/EntityTestSupport.h"

namespace {

// Each test gets its own ini file in the fixture folder and a fixed road-norm list of three norms.
// The tests below show norms 2 and 3 as active and 4 as inactive, and show 3 as active but not
// computed by the script.
class RouteTest : public TEntityFixture {
 protected:
  // The global ini file and road-norm list are moved aside and kept, so TearDown can put them
  // back. Without this, settings a test writes (DefaultMethod, MapSupport) and the replaced norm
  // list would carry over into later tests.
  void SetUp() override {
    TEntityFixture::SetUp();
    FOldIni = std::move(IniFile);
    IniFile = std::make_unique<TIniFile>(FFolder.File("rlk.ini"));
    FOldRoadnorms = Roadnorms;
    Roadnorms.Items = {{2, true, true, "Норма 2"}, {3, true, false, "Норма 3"}, {4, false, true, "Старая 4"}};
  }
  // Restores in reverse order and clears the static ChooseRoute hook. One test sets that hook to a
  // lambda capturing its locals, and it would dangle if left set.
  void TearDown() override {
    Roadnorms = FOldRoadnorms;
    IniFile = std::move(FOldIni);
    TDERoute::ChooseRoute = nullptr;
    TEntityFixture::TearDown();
  }
  // A route of the given parts (name, km, road norm) as the editor builds it.
  static void AddParts(TDERoute& route, std::initializer_list<std::tuple<const char*, double, int>> parts) {
    // Each AddPartCmd run appends one part, so the new part is Parts.back(). Fields are set
    // through SetValue so the route reacts (total, captions) as it does to an edit.
    for (const auto& [name, km, norm] : parts) {
      route.AddPartCmd.Execute();
      TDERoute::TPart& part = *route.Parts.back();
      part.Name.SetValue(name);
      part.Length.SetValue(km);
      part.Roadnorm.SetValue(norm);
    }
  }
  // Writes a row straight into the table, bypassing Save, so tests can load JSON the entity itself
  // would never write. A null parts or objects argument stores SQL NULL; km is 0 and the route is
  // visible. Returns the new row id.
  int InsertRoute(const char* name, const char* parts, const char* objects) {
    TDBCursor c(&FDb);
    c.Prepare("INSERT INTO route (name, km, parts, objects, hidden) VALUES (:name, 0, :parts, :objects, 0)");
    c.BindText("name", name);
    if (parts) c.BindText("parts", parts); else c.BindNull("parts");
    if (objects) c.BindText("objects", objects); else c.BindNull("objects");
    c.Exec();
    return c.LastInsertId();
  }

  std::unique_ptr<TIniFile> FOldIni;
  TRoadnormList FOldRoadnorms;
};

// Trace of the total: 120.5 + 30 = 150.5, which is what lands in km.
TEST_F(RouteTest, SavedRouteStoresCompactJsonAndLoadsBackTheSameRows) {
  TDERoute route;
  route.Name.SetValue("М-4");
  AddParts(route, {{"Москва - Тула", 120.5, 3}, {"", 30, 2}});
  route.Parts[1]->Significance.SetValue(4);
  route.Parts[1]->Pavement.SetValue(2);
  route.Objects = {{1, 40, 12.5}, {6, 0, 0}};
  ASSERT_TRUE(route.Save());

  // The keys come out in alphabetical order. The second part's empty name writes no Name key, and
  // the first part's unset Significance and Pavement are written as 1.
  EXPECT_EQ(Text("SELECT parts FROM route"),
            "[{\"Km\":120.5,\"Name\":\"Москва - Тула\",\"Pavement\":1,\"Roadnorm\":3,\"Significance\":1},"
            "{\"Km\":30,\"Pavement\":2,\"Roadnorm\":2,\"Significance\":4}]");
  // Params of 0 are left out, so object {6, 0, 0} stores only its Type.
  EXPECT_EQ(Text("SELECT objects FROM route"), "[{\"Param1\":40,\"Param2\":12.5,\"Type\":1},{\"Type\":6}]");
  EXPECT_EQ(Text("SELECT km FROM route"), "150.5");

  TDERoute loaded;
  ASSERT_TRUE(loaded.Load(route.Id));
  ASSERT_EQ(loaded.Parts.size(), 2u);
  EXPECT_EQ(loaded.Parts[0]->Name.Value, "Москва - Тула");
  EXPECT_EQ(loaded.Parts[0]->Length.Value, 120.5);
  EXPECT_EQ(loaded.Parts[0]->Roadnorm.Value, 3);
  // An absent Name key reads back as a null name. The caption numbers parts from 1, and the text
  // drops the name when it is empty.
  EXPECT_TRUE(loaded.Parts[1]->Name.IsNull);
  EXPECT_EQ(loaded.Parts[1]->Significance.DisplayText, "местная");
  EXPECT_EQ(loaded.Parts[1]->Pavement.DisplayText, "переходного типа");
  EXPECT_EQ(loaded.Parts[1]->Caption, "участок 2");
  EXPECT_EQ(loaded.Parts[1]->DisplayText, "30 км");
  EXPECT_EQ(loaded.TotalRow.DisplayText, "150.5");
  EXPECT_FALSE(loaded.TotalRow.Invalid);
  ASSERT_EQ(loaded.Objects.size(), 2u);
  EXPECT_EQ(loaded.Objects[1], (RoadMap::TRoadObject{6, 0, 0}));  // a Param1 of 0 comes back as 0
  ASSERT_EQ(loaded.ObjectsGroup.Children.size(), 2u);
  EXPECT_TRUE(loaded.ObjectsGroup.Visible);
  EXPECT_EQ(loaded.ObjectsGroup.Children[0]->Caption, "мост (40 т/ 12.5 м)");
  // The round trip is checked by serialising both routes and comparing the JSON.
  EXPECT_EQ(loaded.PartsToJson(), route.PartsToJson());
}

// With no objects the column is NULL (Text reports it as "<null>"), and the objects group is
// hidden.
TEST_F(RouteTest, RouteWithoutObjectsStoresNullAndShowsNoObjectGroup) {
  TDERoute route;
  route.Name.SetValue("Р-1");
  AddParts(route, {{"", 10, 2}});
  ASSERT_TRUE(route.Save());
  EXPECT_EQ(Text("SELECT objects FROM route"), "<null>");
  TDERoute loaded;
  ASSERT_TRUE(loaded.Load(route.Id));
  EXPECT_TRUE(loaded.Objects.empty());
  EXPECT_FALSE(loaded.ObjectsGroup.Visible);
}

TEST_F(RouteTest, StoredPartsReadWithTheirDefaults) {
  // The default norm is set to 3, so a missing Roadnorm key (giving 3) can be told apart from
  // falling back to the first active norm (2).
  IniFile->WriteInteger("Calc", "DefaultMethod", 3);
  struct TCase {
    const char* what;
    const char* parts;
    int norm;
    bool normInvalid;
    const char* firstItem;
    int significance;
    bool lengthNull;
    double length;
  } cases[] = {
      {"missing road norm keeps the default", R"([{"Km":5}])", 3, false, "Норма 2", 1, false, 5},
      {"inactive norm is shown on top and invalid", R"([{"Km":5,"Roadnorm":4}])", 4, true, "Старая 4", 1, false, 5},
      {"unknown norm gets the table's text", R"([{"Km":5,"Roadnorm":9}])", 9, true, "(код 9)", 1, false, 5},
      {"wrong types read as defaults", R"([{"Name":7,"Km":"x","Significance":"2","Pavement":[],"Roadnorm":"3"}])", 0,
       true, "(код 0)", 1, false, 0},
      {"missing length stays empty", R"([{"Significance":5}])", 3, false, "Норма 2", 5, true, 0},
  };
  // Each case inserts its own route, named after its description; SCOPED_TRACE tags any failure
  // with that description.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int id = InsertRoute(c.what, c.parts, nullptr);
    TDERoute route;
    ASSERT_TRUE(route.Load(id));
    ASSERT_EQ(route.Parts.size(), 1u);
    const TDERoute::TPart& part = *route.Parts[0];
    EXPECT_EQ(part.Roadnorm.Value, c.norm);
    EXPECT_EQ(part.Roadnorm.Invalid, c.normInvalid);
    // An inactive or unknown norm is put at the head of the items so it can still be shown; an
    // unknown code gets the "(код N)" text. In the wrong-types case the string "3" reads as 0 and
    // is shown the same way.
    EXPECT_EQ(part.Roadnorm.Items.front().Text, c.firstItem);
    EXPECT_EQ(part.Significance.Value, c.significance);
    // No case stores a usable Pavement, so it is the default 1 every time; the Km "x" case gives a
    // non-null length of 0.
    EXPECT_EQ(part.Pavement.Value, 1);
    EXPECT_TRUE(part.Name.Value.empty());
    EXPECT_EQ(part.Length.IsNull, c.lengthNull);
    EXPECT_EQ(part.Length.Value, c.length);
  }
}

TEST_F(RouteTest, NewPartTakesTheDefaultNormOrTheFirstActiveOne) {
  // Stored 3 is active and is used. Stored 4 (inactive) and -1 (unknown) both fall back to 2, the
  // first active norm.
  for (const auto& [stored, expected] : {std::pair{3, 3}, std::pair{4, 2}, std::pair{-1, 2}}) {
    IniFile->WriteInteger("Calc", "DefaultMethod", stored);
    TDERoute route;
    route.AddPartCmd.Execute();
    EXPECT_EQ(route.Parts[0]->Roadnorm.Value, expected) << stored;
    // A new part offers only the two active norms, so setting the inactive 4 leaves the value
    // null.
    ASSERT_EQ(route.Parts[0]->Roadnorm.Items.size(), 2u);  // only the active norms are offered
    route.Parts[0]->Roadnorm.SetValue(4);
    EXPECT_TRUE(route.Parts[0]->Roadnorm.IsNull);
  }
}

TEST_F(RouteTest, AddAndDeleteCommandsMoveTheFocusAndKeepTheTotal) {
  TDERoute route;
  EXPECT_EQ(route.AddPartCmd.DisplayText, "необходимо добавить по крайней мере один участок");
  EXPECT_TRUE(route.TotalRow.Invalid);
  AddParts(route, {{"А", 10, 2}, {"Б", 20, 2}, {"В", 5, 2}});
  // Each add moves the focus to the new part's Name row. RowsChanged reads 1 after three adds, so
  // it is set rather than counted.
  EXPECT_EQ(route.EditConfig.FocusRow, &route.Parts[2]->Name);
  EXPECT_EQ(route.EditConfig.RowsChanged, 1);
  EXPECT_EQ(route.AddPartCmd.DisplayText, "");
  EXPECT_EQ(route.TotalRow.DisplayText, "35");
  EXPECT_EQ(route.Parts[1]->DisplayText, "Б, 20 км");

  // Raw pointers are kept so the parts can still be checked after they move up or leave Parts.
  TDERoute::TPart* second = route.Parts[1].get();
  TDERoute::TPart* third = route.Parts[2].get();
  route.EditConfig.RowsChanged = 0;
  // Deleting part 2 of 3: the total of 10 + 20 + 5 = 35 becomes 15. The third part moves up, is
  // renamed "участок 2" and gets the focus on its DeleteCmd.
  second->DeleteCmd.Execute();
  EXPECT_EQ(route.EditConfig.RowsChanged, 1);
  EXPECT_EQ(route.EditConfig.FocusRow, &third->DeleteCmd);  // the part now at that position
  EXPECT_EQ(third->Caption, "участок 2");
  EXPECT_EQ(route.TotalRow.DisplayText, "15");
  EXPECT_EQ(second->Caption, "участок 2");  // the removed part still lives: its command ran
  ASSERT_EQ(route.PartsGroup.Children.size(), 2u);

  third->DeleteCmd.Execute();  // the last one: focus goes to the new last part
  EXPECT_EQ(route.EditConfig.FocusRow, &route.Parts[0]->DeleteCmd);
  route.Parts[0]->DeleteCmd.Execute();
  // With no parts left, the focus falls on AddPartCmd and the total row goes back to invalid and
  // empty.
  EXPECT_EQ(route.EditConfig.FocusRow, &route.AddPartCmd);
  EXPECT_EQ(route.AddPartCmd.DisplayText, "необходимо добавить по крайней мере один участок");
  EXPECT_TRUE(route.TotalRow.Invalid);
  EXPECT_EQ(route.TotalRow.DisplayText, "");
  EXPECT_TRUE(route.PartsGroup.Children.empty());
}

TEST_F(RouteTest, EditedLengthAndNameRenumberAtOnce) {
  TDERoute route;
  AddParts(route, {{"", 0, 2}});
  // A length of 0 leaves the total invalid and the part's text empty.
  EXPECT_TRUE(route.TotalRow.Invalid);
  EXPECT_EQ(route.Parts[0]->DisplayText, "");
  // SetText parses the string. The caption and total update at once, with no further call needed.
  route.Parts[0]->Length.SetText("12.25");
  EXPECT_EQ(route.Parts[0]->DisplayText, "12.25 км");
  route.Parts[0]->Name.SetValue("Обход");
  EXPECT_EQ(route.Parts[0]->DisplayText, "Обход, 12.25 км");
  EXPECT_FALSE(route.TotalRow.Invalid);
  EXPECT_EQ(route.TotalLength.Value, 12.25);
}

// A route referenced by the journal is not changed in place: Save writes a new row and hides the
// old one, which keeps its km of 100 and the journal's reference. Listed shows only the visible
// row.
TEST_F(RouteTest, UsedRouteIsHiddenOnSaveAndOnDelete) {
  TDERoute route;
  route.Name.SetValue("М-4");
  AddParts(route, {{"", 100, 2}});
  ASSERT_TRUE(route.Save());
  const int first = route.Id;
  Insert("INSERT INTO journal (route_id) VALUES (" + std::to_string(first) + ")");

  route.Parts[0]->Length.SetValue(120);
  ASSERT_TRUE(route.Save());
  EXPECT_NE(route.Id, first);
  EXPECT_EQ(Scalar("SELECT hidden FROM route WHERE id = " + std::to_string(first)), 1);
  EXPECT_EQ(Scalar("SELECT km FROM route WHERE id = " + std::to_string(first)), 100);
  EXPECT_EQ(Scalar("SELECT route_id FROM journal"), first);
  EXPECT_EQ(Listed<TDERoute>("km"), std::vector<std::string>{"120"});

  const int unused = route.Id;
  route.Parts[0]->Length.SetValue(130);
  ASSERT_TRUE(route.Save());  // not used: changed in place
  EXPECT_EQ(route.Id, unused);

  // Deleting the referenced route reports success but leaves its row; the unreferenced one is
  // removed.
  EXPECT_TRUE(route.Delete(first));
  EXPECT_EQ(Scalar("SELECT count(*) FROM route WHERE id = " + std::to_string(first)), 1);
  EXPECT_TRUE(route.Delete(unused));
  EXPECT_EQ(Scalar("SELECT count(*) FROM route WHERE id = " + std::to_string(unused)), 0);
}

// Name uniqueness is checked only against visible routes.
TEST_F(RouteTest, DuplicateVisibleNameIsRefused) {
  TDERoute first;
  first.Name.SetValue("М-4");
  AddParts(first, {{"", 1, 2}});
  ASSERT_TRUE(first.Save());
  TDERoute second;
  second.Name.SetValue("М-4");
  AddParts(second, {{"", 2, 2}});
  EXPECT_FALSE(second.Save());
  EXPECT_EQ(second.LastError, "наименование не уникально");
  EXPECT_EQ(Scalar("SELECT count(*) FROM route"), 1);
  FDb.Execute("UPDATE route SET hidden = 1");
  EXPECT_TRUE(second.Save());  // a hidden route does not count
}

TEST_F(RouteTest, TextShowsNameAndTotal) {
  struct TCase {
    const char* name;
    double km;
    const char* expected;
  } cases[] = {{"М-4", 120, "М-4, 120 км"}, {"", 120, "120 км"}, {"  М-4 ", 0.5, "М-4, 0.5 км"}, {"М-4", 0, "М-4"}};
  for (const TCase& c : cases) {
    TDERoute route;
    EXPECT_EQ(route.GetText(), "");
    route.Name.SetValue(c.name);
    AddParts(route, {{"", c.km, 2}});
    // GetText gives "" while the route is null, as the first check shows, so the flag is cleared
    // by hand.
    route.IsNull = false;
    EXPECT_EQ(route.GetText(), c.expected) << c.name;
  }
}

TEST_F(RouteTest, KnownRoadnormsAndRestrictions) {
  TDERoute route;
  // With no parts there is nothing unknown, so the answer is true.
  EXPECT_TRUE(route.HasKnownRoadnorms());  // no parts
  AddParts(route, {{"", 1, 2}});
  EXPECT_TRUE(route.HasKnownRoadnorms());
  AddParts(route, {{"", 1, 3}});  // active but not computed by the script
  EXPECT_FALSE(route.HasKnownRoadnorms());

  route.Objects = {{4, 40, 0}, {6, 4, 0}, {3, 0, 0}};
  route.CheckRestrictions();
  EXPECT_TRUE(route.Forbidden);  // the crossing without a height stops even a vehicle of 0 m
  route.Objects.pop_back();
  route.CheckRestrictions();
  EXPECT_FALSE(route.Forbidden);  // all vehicle parameters 0 pass every positive limit
  // A total mass of 40 against the remaining two objects is enough to forbid the route.
  route.VehicleParams.TotalMass = 40;
  route.CheckRestrictions();
  EXPECT_TRUE(route.Forbidden);
  // New() carries the vehicle parameters over to the fresh instance.
  EXPECT_EQ(static_cast<TDERoute&>(*route.New()).VehicleParams.TotalMass, 40);
}

TEST_F(RouteTest, MapCommandTakesTheChosenRouteOrChangesNothing) {
  IniFile->WriteBool("config", "MapSupport", true);
  TDERoute route;
  EXPECT_TRUE(route.MapCmd.Visible);
  route.VehicleParams.Height = 3.9;
  AddParts(route, {{"старый", 1, 2}});
  RoadMap::TVehicleParams seen;
  bool answer = false;
  // The hook receives the vehicle parameters and fills the route only when it returns true. A
  // false answer must leave the parts and RowsChanged untouched.
  TDERoute::ChooseRoute = [&](const RoadMap::TVehicleParams& v, RoadMap::TRoute& r) {
    seen = v;
    if (answer) r = {"  Склад - А - Б ", {{"Склад - А", 2, 1, 3, 12}, {"А - Б", 1, 2, 2, 8}}, {{2, 4.5, 0}}};
    return answer;
  };
  route.EditConfig.RowsChanged = 0;
  route.MapCmd.Execute();
  EXPECT_EQ(seen.Height, 3.9);
  EXPECT_EQ(route.Parts.size(), 1u);
  EXPECT_EQ(route.EditConfig.RowsChanged, 0);

  answer = true;
  route.MapCmd.Execute();
  // The chosen route replaces the name (trimmed), the parts and the objects. Each part's fields
  // map as name, significance, pavement, road norm, km, so the total is 12 + 8 = 20.
  EXPECT_EQ(route.Name.Value, "Склад - А - Б");
  ASSERT_EQ(route.Parts.size(), 2u);
  EXPECT_EQ(route.Parts[0]->Significance.Value, 2);
  EXPECT_EQ(route.Parts[0]->Roadnorm.Value, 3);
  EXPECT_EQ(route.Parts[1]->Pavement.Value, 2);
  EXPECT_EQ(route.Parts[1]->Caption, "участок 2");
  EXPECT_EQ(route.TotalRow.DisplayText, "20");
  EXPECT_EQ(route.ObjectsGroup.Children.size(), 1u);
  EXPECT_EQ(route.EditConfig.RowsChanged, 1);

  // Visibility is taken from MapSupport when the route is built, so a new route is made after the
  // flag changes.
  IniFile->WriteBool("config", "MapSupport", false);
  EXPECT_FALSE(TDERoute().MapCmd.Visible);
}

TEST_F(RouteTest, ClearAndFailedLoadLeaveAnEmptyRoute) {
  const int id = InsertRoute("Р", R"([{"Km":5,"Roadnorm":2}])", R"([{"Type":1,"Param1":10}])");
  TDERoute route;
  // The vehicle parameters are set before Load, and Load checks the restrictions, so Forbidden is
  // already true afterwards.
  route.VehicleParams.TotalMass = 20;  // the bridge of 10 t stops it
  ASSERT_TRUE(route.Load(id));
  ASSERT_TRUE(route.Forbidden);
  // A failed load clears everything, Forbidden included.
  EXPECT_FALSE(route.Load(id + 100));
  EXPECT_TRUE(route.IsNull);
  EXPECT_TRUE(route.Parts.empty());
  EXPECT_TRUE(route.Objects.empty());
  EXPECT_TRUE(route.Name.IsNull);
  EXPECT_TRUE(route.TotalRow.Invalid);
  EXPECT_FALSE(route.Forbidden);
}

}  // namespace
