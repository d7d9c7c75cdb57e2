// The vehicle archive on the shipped schema: find-or-insert of the (model, number) pair,
// hidden pairs with a missing part, hide-or-delete by journal use, the kind and axle filters
// of the list, loading with the model, and the kind's titles.
#include "database/entities/DEVehicle.h"

#include "database/entities/tests/EntityTestSupport.h"

namespace {

// Fixture helpers that build model rows, save vehicles through the entity and read the list the
// entity opens.
class VehicleTest : public TEntityFixture {
 protected:
  // Inserts a visible model of that brand, named from the axle count, with the given class and
  // axle count, and returns its id.
  int InsertModel(int classId, int axleCount) {
    return Insert("INSERT INTO vehicle_model (brand, name, class_id, axle_count, vtype, hidden) VALUES ('МАЗ', 'м" +
                  std::to_string(axleCount) + "', " + std::to_string(classId) + ", " + std::to_string(axleCount) +
                  ", 'T11', 0)");
  }
  // Saves a vehicle of the number and model (0 = none); returns its id, or -1 when refused.
  int SaveVehicle(const std::string& number, int modelId) {
    // Besides the -1 refusal, -2 means the model id did not load. -3 means Save failed while the
    // entity still had a non-zero id or was not null.
    TDEVehicle vehicle;
    // Every vehicle saved through this helper is of the tractor kind, whatever class its model
    // has.
    vehicle.IsTractor.SetValue(true);
    if (modelId != 0 && !vehicle.Model.Load(modelId)) return -2;
    vehicle.RegNumber.SetValue(number);
    if (!vehicle.Save()) return vehicle.Id == 0 && vehicle.IsNull ? -1 : -3;
    return vehicle.Id;
  }
  // Registration numbers in the order OpenList gives them for the kind and the model's axle
  // filter.
  std::vector<std::string> Listed(bool tractor, int axleFilter) {
    TDEVehicle vehicle;
    vehicle.IsTractor.SetValue(tractor);
    vehicle.Model.AxleFilter = axleFilter;
    TDBCursor c;
    vehicle.OpenList(c);
    std::vector<std::string> out;
    for (; !c.Eof(); c.Next()) out.push_back(c.FieldText("reg_number"));
    return out;
  }
};

TEST_F(VehicleTest, SavingFindsTheListedPairOrInsertsOne) {
  const int model = InsertModel(101, 2);
  const int first = SaveVehicle("А123ВС77", model);
  ASSERT_GT(first, 0);
  // Saving the same number with the same model finds the existing visible row rather than
  // inserting a new one.
  EXPECT_EQ(SaveVehicle("А123ВС77", model), first);
  EXPECT_EQ(Text("SELECT hidden FROM vehicle WHERE id = " + std::to_string(first)), "0");
  struct Case {
    const char* name;
    const char* number;
    int model;
    int hidden;       // of the inserted row
  } cases[] = {
      {"other letter case", "а123вс77", model, 0},
      {"blank kept", "А123ВС77 ", model, 0},
      {"no model", "А123ВС77", 0, 1},
      {"no model again", "А123ВС77", 0, 1},
      {"no number", "", model, 1},
      {"no number again", "", model, 1},
  };
  // Each case inserts a new row. Matching is by exact bytes, so letter case and a trailing blank
  // make new pairs. A pair missing the model or the number is stored hidden and never reused, so
  // saving it again adds another row.
  for (const Case& c : cases) {
    const int rows = Scalar("SELECT count(*) FROM vehicle");
    const int id = SaveVehicle(c.number, c.model);
    ASSERT_GT(id, 0) << c.name;
    EXPECT_NE(id, first) << c.name;
    EXPECT_EQ(Scalar("SELECT count(*) FROM vehicle"), rows + 1) << c.name;
    EXPECT_EQ(Scalar("SELECT hidden FROM vehicle WHERE id = " + std::to_string(id)), c.hidden) << c.name;
  }
  // Ids follow the insert order, so first + 2 is the "blank kept" row, and its trailing blank is
  // stored as given.
  EXPECT_EQ(Text("SELECT reg_number FROM vehicle WHERE id = " + std::to_string(first + 2)), "А123ВС77 ");
  const int rows = Scalar("SELECT count(*) FROM vehicle");
  // With neither a model nor a number, Save is refused and no row is added.
  EXPECT_EQ(SaveVehicle("", 0), -1);
  EXPECT_EQ(Scalar("SELECT count(*) FROM vehicle"), rows);
  // Only the three visible rows are listed; hidden pairs are left out.
  EXPECT_EQ(Listed(true, 0), (std::vector<std::string>{"А123ВС77", "А123ВС77 ", "а123вс77"}));  // byte order
}

TEST_F(VehicleTest, LoadReadsTheNumberAndTheModelOfTheRow) {
  const int model = InsertModel(300, 3);
  const int id = Insert("INSERT INTO vehicle (model_id, reg_number, hidden) VALUES (" + std::to_string(model) +
                        ", 'АВ1234 50', 0)");
  // A hidden row with no model, used to check that Load leaves the model null.
  const int bare = Insert("INSERT INTO vehicle (model_id, reg_number, hidden) VALUES (NULL, 'ВС0001 77', 1)");
  TDEVehicle vehicle;
  vehicle.IsTractor.SetValue(false);
  ASSERT_TRUE(vehicle.Load(id));
  EXPECT_FALSE(vehicle.IsNull);
  EXPECT_EQ(vehicle.GetText(), "АВ1234 50");
  EXPECT_EQ(vehicle.DictConfig.SearchText, "АВ1234 50");
  EXPECT_EQ(vehicle.Model.Id, model);
  // The model comes with its axle data: three rows for the three-axle model.
  EXPECT_EQ(vehicle.Model.AxleRowCount(), 3);
  EXPECT_EQ(vehicle.Model.GetText(), "МАЗ м3");
  ASSERT_TRUE(vehicle.Load(bare));
  EXPECT_TRUE(vehicle.Model.IsNull);
  EXPECT_EQ(vehicle.Model.Id, 0);
  EXPECT_EQ(vehicle.Model.GetText(), "");
  // Loading an id that does not exist fails and leaves the entity null with empty text.
  EXPECT_FALSE(vehicle.Load(bare + 10));
  EXPECT_TRUE(vehicle.IsNull);
  EXPECT_EQ(vehicle.GetText(), "");
}

TEST_F(VehicleTest, DeleteHidesAVehicleTheJournalUsesAndRemovesOneNothingUses) {
  const int model = InsertModel(300, 2);
  const int trailer = SaveVehicle("ТР0001", model);
  const int unused = SaveVehicle("ТР0002", model);
  // A journal row naming the first vehicle as trailer makes Delete hide it instead of removing it.
  // The other vehicle, used nowhere, is removed, and a second Delete of it fails.
  Insert("INSERT INTO journal (trailer_id) VALUES (" + std::to_string(trailer) + ")");
  TDEVehicle vehicle;
  EXPECT_TRUE(vehicle.Delete(trailer));
  EXPECT_EQ(Scalar("SELECT hidden FROM vehicle WHERE id = " + std::to_string(trailer)), 1);
  EXPECT_TRUE(vehicle.Delete(unused));
  EXPECT_EQ(Scalar("SELECT count(*) FROM vehicle WHERE id = " + std::to_string(unused)), 0);
  EXPECT_FALSE(vehicle.Delete(unused));
  // Neither the hidden nor the removed vehicle appears in the list.
  EXPECT_TRUE(Listed(false, 0).empty());
}

TEST_F(VehicleTest, ListFollowsTheKindAndTheModelsAxleFilter) {
  // Class 101 models make the tractor-side vehicles and class 300 models the trailer-side ones;
  // each number names its axle count.
  for (int axles : {2, 3, 4, 5}) SaveVehicle("Т" + std::to_string(axles), InsertModel(101, axles));
  for (int axles : {1, 2, 3}) SaveVehicle("П" + std::to_string(axles), InsertModel(300, axles));
  struct Case {
    bool tractor;
    int filter;
    std::vector<std::string> numbers;
  } cases[] = {
      {true, 0, {"Т2", "Т3", "Т4", "Т5"}},
      {true, 4, {"Т2", "Т3", "Т4"}},
      {false, 2, {"П2"}},
      {false, 0, {"П1", "П2", "П3"}},
  };
  // Filter 0 lists every vehicle of the kind. A non-zero filter narrows the list by axle count, as
  // the expected numbers show for each side.
  for (const Case& c : cases) EXPECT_EQ(Listed(c.tractor, c.filter), c.numbers) << c.tractor << c.filter;
}

TEST_F(VehicleTest, KindSetsTheTitlesAndThatOfTheModel) {
  TDEVehicle fresh;
  // Before the kind is set, the titles are the generic ones.
  EXPECT_EQ(fresh.DictConfig.BrowseTitle, "Архив ТС");
  EXPECT_EQ(fresh.DictConfig.SelectTitle, "Выбор ТС");
  EXPECT_EQ(fresh.EditConfig.Title, "ТС");
  struct Case {
    bool tractor;
    const char* browse;
    const char* select;
    const char* title;
    size_t classes;
  } cases[] = {
      {true, "Архив тягачей / автомобилей", "Выбор тягача / автомобиля", "Тягач / автомобиль", 2},
      {false, "Архив прицепов / полуприцепов", "Выбор прицепа / полуприцепа", "Прицеп / полуприцеп", 3},
  };
  for (const Case& c : cases) {
    TDEVehicle vehicle;
    vehicle.IsTractor.SetValue(c.tractor);
    EXPECT_EQ(vehicle.DictConfig.BrowseTitle, c.browse);
    EXPECT_EQ(vehicle.DictConfig.SelectTitle, c.select);
    EXPECT_EQ(vehicle.EditConfig.Title, c.title);
    // Setting the kind also narrows the model's class choices: two for tractors, three for
    // trailers.
    EXPECT_EQ(vehicle.Model.Class.Items.size(), c.classes);
    EXPECT_EQ(vehicle.EditConfig.Rows, (TEditParamList_t{&vehicle.RegNumber, &vehicle.Model}));
    // Clear keeps the kind on the model, and New makes an entity of the same kind, so a record
    // created from a kind's list stays of that kind.
    vehicle.Clear();
    EXPECT_EQ(vehicle.Model.IsTractor.Value, c.tractor);
    auto made = vehicle.New();
    EXPECT_EQ(dynamic_cast<TDEVehicle&>(*made).IsTractor.Value, c.tractor);
  }
}

}  // namespace
