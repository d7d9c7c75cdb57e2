// The vehicle model dictionary on the shipped schema: the exact JSON columns, axle rows that
// only grow, type codes from joints, kinds, the two uniqueness rules, hide-on-save of models
// that vehicles use, the kind and axle filters of the list, damaged rows and the picture.
#include "database/entities/DEModel.h"

#include <QImage>
#include <climits>
#include <QPainter>

#include "core/DateTime.h"
#include "core/IniFile.h"
#include "core/Options.h"
#include "database/entities/tests/EntityTestSupport.h"

namespace {

// Fixes the post code and shift user so the author column is predictable. TearDown resets both
// sources to nullptr so that no later test sees them.
class ModelTest : public TEntityFixture {
 protected:
  void SetUp() override {
    TEntityFixture::SetUp();
    TDEModel::PostCodeSource = [] { return std::string("П-17"); };
    TDEModel::ShiftUserSource = [] { return std::string("Иванов"); };
  }
  void TearDown() override {
    TDEModel::PostCodeSource = nullptr;
    TDEModel::ShiftUserSource = nullptr;
    TEntityFixture::TearDown();
  }
  // A model of the kind filled through its rows as the editor fills them.
  static void Fill(TDEModel& m, const char* brand, const char* name, int classId, std::vector<int> spacings) {
    // Only the brand's name is set, so the brand is marked non-null by hand.
    m.Brand.Name.SetValue(brand);
    m.Brand.IsNull = false;
    m.Name.SetValue(name);
    m.Class.SetValue(classId);
    // There is one spacing per axle after the first: {3600, 1320} gives 3 axles, with the spacings
    // on Axles[1] and Axles[2]. The count is set before the loop so those axle rows exist when it
    // writes to them.
    m.AxleCount.SetValue(static_cast<double>(spacings.size() + 1));
    for (size_t i = 0; i < spacings.size(); ++i) m.Axles[i + 1]->Spacing.SetValue(spacings[i]);
  }
  // Bypasses the entity with a fixed brand, vtype 'T11' and visible rows. The name is spliced into
  // the SQL, so it must contain no quote.
  int InsertModel(const std::string& name, int classId, int axleCount) {
    return Insert("INSERT INTO vehicle_model (brand, name, class_id, axle_count, vtype, hidden) VALUES ('МАЗ', '" +
                  name + "', " + std::to_string(classId) + ", " + std::to_string(axleCount) + ", 'T11', 0)");
  }
  std::string Column(const char* column, int id) {
    return Text(std::string("SELECT ") + column + " FROM vehicle_model WHERE id = " + std::to_string(id));
  }
  // Kind and axle filter are set before OpenList, which builds the list query from them.
  std::vector<std::string> ListedNames(bool tractor, int axleFilter) {
    TDEModel model;
    model.IsTractor.SetValue(tractor);
    model.AxleFilter = axleFilter;
    TDBCursor c;
    model.OpenList(c);
    std::vector<std::string> out;
    for (; !c.Eof(); c.Next()) out.push_back(c.FieldText("name"));
    return out;
  }
};

// The JSON is compared as exact text. Each axle writes Wheel and only the members that differ from
// their defaults, in sorted order. 650.7 is stored as "650" and read back as 650. Tractor class
// 102 with three axles gives vtype "S111", the author combines the two sources, and modify_date is
// today.
TEST_F(ModelTest, SaveStoresTheExactJsonTextsAndLoadReadsEveryColumnBack) {
  TDEModel model;
  model.IsTractor.SetValue(true);
  Fill(model, "МАЗ", "5432", 102, {3600, 1320});
  model.Axles[1]->Wheels.SetValue(2);
  model.Axles[1]->AirSuspension.SetValue(true);
  model.Axles[2]->Unload.SetValue(true);
  model.Axles[2]->MaxLoad = 7500;
  model.SpecialLength.SetValue(650.7);
  model.CurbWeight.SetValue(8200);
  model.PrintName.SetValue("МАЗ-5432 «Север»");
  model.Container.SetValue(true);
  ASSERT_TRUE(model.Save()) << model.LastError;
  const int id = model.Id;
  EXPECT_EQ(Column("axles", id),
            R"([{"Wheel":1},{"AirSuspension":true,"Wheel":2},{"MaxLoad":7500,"Unload":true,"Wheel":1}])");
  EXPECT_EQ(Column("spacing", id), "[3600,1320]");
  EXPECT_EQ(Column("vtype", id), "S111");
  EXPECT_EQ(Column("special_length", id), "650");
  EXPECT_EQ(Column("author", id), "П-17 : Иванов");
  EXPECT_EQ(Column("modify_date", id), FormatDateTime("YYYY-MM-DD", Now()));
  EXPECT_EQ(Column("hidden", id), "0");
  EXPECT_EQ(Column("print_label", id), "МАЗ-5432 «Север»");

  TDEModel back;
  ASSERT_TRUE(back.Load(id));
  EXPECT_FALSE(back.IsNull);
  EXPECT_TRUE(back.IsTractor.Value);
  EXPECT_EQ(back.GetText(), "МАЗ 5432");
  EXPECT_EQ(back.Class.DisplayText, "седельный тягач");
  EXPECT_EQ(back.ClassId, 102);
  EXPECT_EQ(back.AxleRowCount(), 3);
  EXPECT_EQ(back.Axles[1]->Wheels.Value, 2);
  EXPECT_TRUE(back.Axles[1]->AirSuspension.Value);
  EXPECT_TRUE(back.Axles[2]->Unload.Value);
  EXPECT_EQ(back.Axles[2]->MaxLoad, 7500);
  EXPECT_EQ(back.Axles[1]->Spacing.Value, 3600);
  EXPECT_EQ(back.Axles[2]->Spacing.Value, 1320);
  EXPECT_EQ(back.SpecialLength.Value, 650);
  EXPECT_EQ(back.CurbWeight.Value, 8200);
  EXPECT_TRUE(back.Container.Value);
  EXPECT_FALSE(back.Before1995.Value);
  EXPECT_EQ(back.Author, "П-17 : Иванов");
  EXPECT_EQ(back.SpecialLength.Caption, "расстояние от ССУ до последней оси, мм");
  EXPECT_TRUE(back.HasAirSuspension());
  EXPECT_EQ(back.GetPrintName(), "МАЗ-5432 «Север»");

  ASSERT_TRUE(back.Save());  // unused: updated in place, the same texts again
  EXPECT_EQ(back.Id, id);
  EXPECT_EQ(Scalar("SELECT count(*) FROM vehicle_model"), 1);
  EXPECT_EQ(Column("axles", id),
            R"([{"Wheel":1},{"AirSuspension":true,"Wheel":2},{"MaxLoad":7500,"Unload":true,"Wheel":1}])");
}

// A fresh post has no code yet: the author is the user alone, not " : Admin".
TEST_F(ModelTest, AuthorNamesThePostWhenItHasACode) {
  // The post and user are joined with " : " when the post has a code. An empty code gives the user
  // alone, and an empty user still keeps "П-17 : ".
  const struct {
    const char* post;
    const char* user;
    const char* author;
  } cases[] = {{"П-17", "Иванов", "П-17 : Иванов"}, {"", "Admin", "Admin"}, {"П-17", "", "П-17 : "}};
  for (const auto& c : cases) {
    // The lambdas capture the case by reference. They are replaced on each loop and reset by
    // TearDown before the case array goes out of scope.
    TDEModel::PostCodeSource = [&c] { return std::string(c.post); };
    TDEModel::ShiftUserSource = [&c] { return std::string(c.user); };
    EXPECT_EQ(TDEModel::CurrentAuthor(), c.author) << c.post << "|" << c.user;
  }
}

// Lowering the count from 5 to 3 shrinks the editor groups: 3 wheel rows, 2 spacing rows, last
// joint "2 - 3". Save writes only 3 axles and 2 spacings, yet raising the count back to 5 brings
// back 1400, 1500 and the two wheels of axle 5.
TEST_F(ModelTest, LoweredAxleCountKeepsTheOuterAxlesForLaterAndSavesOnlyTheUsedOnes) {
  TDEModel model;
  model.IsTractor.SetValue(true);
  Fill(model, "КамАЗ", "6520", 101, {3000, 1300, 1400, 1500});
  model.Axles[4]->Wheels.SetValue(2);
  model.AxleCount.SetValue(3);
  EXPECT_EQ(model.WheelsGroup.Children.size(), 3u);
  EXPECT_EQ(model.SpacingGroup.Children.size(), 2u);
  EXPECT_EQ(model.JoinsGroup.Children.back()->Caption, "2 - 3");
  EXPECT_EQ(model.WheelsGroup.Children.back()->Caption, "ось 3");
  ASSERT_TRUE(model.Save());
  EXPECT_EQ(Column("axles", model.Id), R"([{"Wheel":1},{"Wheel":1},{"Wheel":1}])");
  EXPECT_EQ(Column("spacing", model.Id), "[3000,1300]");
  EXPECT_EQ(Column("vtype", model.Id), "T111");
  model.AxleCount.SetValue(5);
  EXPECT_EQ(model.Axles.size(), 5u);
  EXPECT_EQ(model.Axles[4]->Wheels.Value, 2);
  EXPECT_EQ(model.Axles[3]->Spacing.Value, 1400);
  EXPECT_EQ(model.Axles[4]->Spacing.Value, 1500);
  EXPECT_EQ(model.SpacingGroup.Children.back(), &model.Axles[4]->Spacing);
}

TEST_F(ModelTest, JoiningAxlesRebuildsTheTypeCodeAndLoadRestoresTheJoints) {
  TDEModel model;
  model.IsTractor.SetValue(true);
  Fill(model, "МАЗ", "6430", 102, {3600, 1400});
  // PictureChanged is reset so the next check shows that joining sets it.
  model.EditConfig.PictureChanged = 0;
  EXPECT_EQ(model.TypeCode, "S111");
  // Joining axle 3 to axle 2 turns "S111" into "S12" at once. Load rebuilds the same code from the
  // stored joints.
  model.Axles[2]->Joined.SetValue(true);
  EXPECT_EQ(model.TypeCode, "S12");
  EXPECT_EQ(model.EditConfig.PictureChanged, 1);
  ASSERT_TRUE(model.Save());
  EXPECT_EQ(Column("vtype", model.Id), "S12");
  TDEModel back;
  ASSERT_TRUE(back.Load(model.Id));
  EXPECT_FALSE(back.Axles[1]->Joined.Value);
  EXPECT_TRUE(back.Axles[2]->Joined.Value);
  EXPECT_EQ(back.TypeCode, "S12");
}

// A fresh model has no kind yet: no class items, the title "Модель", one axle and the default
// caption. Each kind then offers its own classes, least axle count and titles. New copies the kind
// and clears the axle count to that least count.
TEST_F(ModelTest, KindsOfferTheirClassesTitlesAndLeastAxleCount) {
  struct Case {
    bool tractor;
    std::vector<std::string> items;
    double min;
    const char* browse;
    const char* select;
    const char* title;
  } cases[] = {
      {true, {"автомобиль", "седельный тягач"}, 2, "Справочник моделей тягачей / автомобилей",
       "Выбор модели тягача / автомобиля", "Модель тягача / автомобиля"},
      {false, {"прицеп", "полуприцеп", "роспуск"}, 1, "Справочник моделей прицепов / полуприцепов",
       "Выбор модели прицепа / полуприцепа", "Модель прицепа / полуприцепа"},
  };
  TDEModel fresh;
  EXPECT_TRUE(fresh.IsNull);
  EXPECT_TRUE(fresh.Class.Items.empty());
  EXPECT_EQ(fresh.EditConfig.Title, "Модель");
  EXPECT_EQ(fresh.Axles.size(), 1u);
  EXPECT_EQ(fresh.SpecialLength.Caption, "расстояние до сцепного устройства, мм ");
  for (const Case& c : cases) {
    TDEModel model;
    model.IsTractor.SetValue(c.tractor);
    std::vector<std::string> items;
    for (const auto& item : model.Class.Items) items.push_back(item.Text);
    EXPECT_EQ(items, c.items) << c.tractor;
    EXPECT_EQ(model.AxleCount.Min, c.min) << c.tractor;
    EXPECT_EQ(model.DictConfig.BrowseTitle, c.browse);
    EXPECT_EQ(model.DictConfig.SelectTitle, c.select);
    EXPECT_EQ(model.EditConfig.Title, c.title);
    auto made = model.New();
    auto* copy = dynamic_cast<TDEModel*>(made.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->IsTractor.Value, c.tractor);
    EXPECT_EQ(copy->AxleCount.Value, c.min) << "cleared to the kind's least count";
  }
  // A class of the other kind is not kept when the kind changes.
  TDEModel model;
  model.IsTractor.SetValue(true);
  model.Class.SetValue(101);
  model.IsTractor.SetValue(false);
  EXPECT_TRUE(model.Class.IsNull);
  EXPECT_EQ(model.ClassId, 0);
  EXPECT_EQ(model.SpecialLength.Caption, "специальное расстояние, мм");
}

// Class 100 loads as class 101 "автомобиль" and makes the model a tractor even though the kind was
// set to trailer. Class 300 loads as a trailer whose type code is "H111", not the stored "T11", so
// the code is rebuilt on load. A missing id gives false and a null model.
TEST_F(ModelTest, OldClassAndOtherKindLoadAsTheirKind) {
  const int old = InsertModel("Старый", 100, 2);
  const int semitrailer = InsertModel("Полуприцеп", 300, 3);
  TDEModel model;
  model.IsTractor.SetValue(false);
  ASSERT_TRUE(model.Load(old));
  EXPECT_EQ(model.ClassId, 101);
  EXPECT_EQ(model.Class.DisplayText, "автомобиль");
  EXPECT_TRUE(model.IsTractor.Value);
  EXPECT_EQ(model.SpecialLength.Caption, "расстояние от последней оси до СУ, мм");
  ASSERT_TRUE(model.Load(semitrailer));
  EXPECT_FALSE(model.IsTractor.Value);
  EXPECT_EQ(model.Class.DisplayText, "полуприцеп");
  EXPECT_EQ(model.TypeCode, "H111");
  EXPECT_EQ(model.AxleCount.Min, 1);
  EXPECT_FALSE(model.Load(semitrailer + 100));
  EXPECT_TRUE(model.IsNull);
}

// Rows are capped at 9 and a negative count gives none. Members of the wrong type fall back to
// their defaults. Per the cases, broken JSON still yields 4000 from "[4000", 1e300 is clamped to
// INT_MAX, and longer arrays are cut to the count.
TEST_F(ModelTest, DamagedRowsAreBoundedAndReadWithDefaults) {
  struct Case {
    const char* name;
    const char* axleCount;
    const char* axles;
    const char* spacing;
    int rows;
    int wheels2;    // of the second axle, when there is one
    int spacing2;
  } cases[] = {
      {"huge count", "1000000", "NULL", "NULL", 9, 1, 0},
      {"negative count", "-3", "NULL", "NULL", 0, 0, 0},
      {"wrong member types", "2", R"('[{"Wheel":"2"},{"Wheel":2.5,"AirSuspension":1,"MaxLoad":"x"}]')", "'[\"a\"]'", 2,
       1, 0},
      {"not json", "2", "'[{\"Wheel\":3},{\"Wheel\":'", "'[4000'", 2, 1, 4000},
      {"huge spacing", "2", "NULL", "'[1e300]'", 2, 1, INT_MAX},
      {"longer arrays", "2", R"('[{"Wheel":2},{"Wheel":4},{"Wheel":3}]')", "'[1200,1300,1400]'", 2, 4, 1200},
  };
  for (const Case& c : cases) {
    const int id = Insert(std::string("INSERT INTO vehicle_model (name, class_id, axle_count, axles, spacing, hidden) "
                                      "VALUES ('x', 201, ") + c.axleCount + ", " + c.axles + ", " + c.spacing + ", 0)");
    TDEModel model;
    ASSERT_TRUE(model.Load(id)) << c.name;
    EXPECT_EQ(model.AxleRowCount(), c.rows) << c.name;
    EXPECT_LE(model.Axles.size(), 9u) << c.name;
    EXPECT_EQ(model.WheelsGroup.Children.size(), static_cast<size_t>(c.rows)) << c.name;
    if (c.rows >= 2) {
      EXPECT_EQ(model.Axles[1]->Wheels.Value, c.wheels2) << c.name;
      EXPECT_EQ(model.Axles[1]->Spacing.ValueOr(0), c.spacing2) << c.name;
      EXPECT_FALSE(model.Axles[1]->AirSuspension.Value) << c.name;
      EXPECT_EQ(model.Axles[1]->MaxLoad, 0) << c.name;
    }
    QImage image(300, 130, QImage::Format_RGB32);
    QPainter painter(&image);
    model.Paint(painter, image.rect());  // draws within its 9 axles without reading past them
  }
}

// The second model's row has no axles, spacing or print label. Loading it must reset wheels,
// joints and air suspension, let the print name fall back to the name, and give "T111". Clear then
// leaves axle count 2, the tractor kind's least.
TEST_F(ModelTest, LoadingAnotherModelLeavesNothingOfTheFirst) {
  TDEModel model;
  model.IsTractor.SetValue(true);
  Fill(model, "МАЗ", "Первая", 101, {3000, 1300});
  model.Axles[2]->Wheels.SetValue(2);
  model.Axles[2]->Joined.SetValue(true);
  model.Axles[1]->AirSuspension.SetValue(true);
  model.PrintName.SetValue("печать");
  ASSERT_TRUE(model.Save());
  const int bare = Insert("INSERT INTO vehicle_model (name, class_id, axle_count, vtype, hidden) "
                          "VALUES ('Вторая', 101, 3, 'T111', 0)");
  ASSERT_TRUE(model.Load(bare));
  EXPECT_EQ(model.Axles[2]->Wheels.Value, 1);
  EXPECT_FALSE(model.Axles[2]->Joined.Value);
  EXPECT_FALSE(model.HasAirSuspension());
  EXPECT_EQ(model.GetPrintName(), "Вторая");
  EXPECT_EQ(model.TypeCode, "T111");
  model.Clear();
  EXPECT_EQ(model.GetPrintName(), "");
  EXPECT_TRUE(model.Vin.IsNull);
  EXPECT_EQ(model.AxleCount.Value, 2);
}

// Two vehicles use the first version, so the edited spacing goes into a new row. The old row stays
// hidden with "[3600]" and the vehicles still point at it. Only the new version is listed.
TEST_F(ModelTest, SavingAModelThatVehiclesUseHidesItAndInsertsTheEdit) {
  TDEModel model;
  model.IsTractor.SetValue(true);
  Fill(model, "МАЗ", "5440", 102, {3600});
  ASSERT_TRUE(model.Save());
  const int used = model.Id;
  for (const char* number : {"А001АА", "В002ВВ"})
    Insert("INSERT INTO vehicle (model_id, reg_number, hidden) VALUES (" + std::to_string(used) + ", '" + number +
           "', 0)");
  model.Axles[1]->Spacing.SetValue(3700);
  ASSERT_TRUE(model.Save());
  EXPECT_NE(model.Id, used);
  EXPECT_EQ(Column("hidden", used), "1");
  EXPECT_EQ(Column("spacing", used), "[3600]");
  EXPECT_EQ(Column("spacing", model.Id), "[3700]");
  EXPECT_EQ(Column("hidden", model.Id), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM vehicle WHERE model_id = " + std::to_string(used)), 2);
  EXPECT_EQ(ListedNames(true, 0), (std::vector<std::string>{"5440"}));

  // Delete: hidden while used, removed when not.
  EXPECT_TRUE(model.Delete(used));
  EXPECT_EQ(Column("hidden", used), "1");
  EXPECT_TRUE(model.Delete(model.Id));
  EXPECT_EQ(Scalar("SELECT count(*) FROM vehicle_model"), 1);
  // The row is already gone, so a second delete reports failure.
  EXPECT_FALSE(model.Delete(model.Id));
}

// With NameOnlyUnique the name alone decides. Otherwise name, class and spacing are all compared
// among stored models. A one-axle model stores NULL spacing, which never compares equal, so "P1"
// saves again. Each saved row is deleted so every case sees the same two models.
TEST_F(ModelTest, UniquenessByNameOrByEveryComparedColumn) {
  TDEModel first;
  first.IsTractor.SetValue(false);
  Fill(first, "Шмитц", "S01", 300, {1310, 1310});
  ASSERT_TRUE(first.Save());
  TDEModel single;
  single.IsTractor.SetValue(false);
  Fill(single, "Шмитц", "P1", 201, {});
  ASSERT_TRUE(single.Save());
  EXPECT_EQ(Column("spacing", single.Id), "<null>");

  struct Case {
    const char* name;
    bool nameOnly;
    const char* modelName;
    int classId;
    std::vector<int> spacings;
    bool saved;
  } cases[] = {
      {"same name refused", true, "S01", 201, {1310}, false},
      {"other name", true, "S02", 300, {1310, 1310}, true},
      {"all equal refused", false, "S01", 300, {1310, 1310}, false},
      {"other spacing", false, "S01", 300, {1310, 1320}, true},
      {"other class", false, "S01", 201, {1310, 1310}, true},
      {"one axle: NULL spacing never equal", false, "P1", 201, {}, true},
  };
  for (const Case& c : cases) {
    const int before = Scalar("SELECT count(*) FROM vehicle_model");
    TDEModel model;
    model.IsTractor.SetValue(false);
    model.NameOnlyUnique = c.nameOnly;
    Fill(model, "Шмитц", c.modelName, c.classId, c.spacings);
    EXPECT_EQ(model.Save(), c.saved) << c.name;
    EXPECT_EQ(model.LastError, c.saved ? "" : "наименование не уникально") << c.name;
    EXPECT_EQ(Scalar("SELECT count(*) FROM vehicle_model"), before + (c.saved ? 1 : 0)) << c.name;
    if (c.saved) FDb.Execute("DELETE FROM vehicle_model WHERE id = " + std::to_string(model.Id));
  }
  // The model itself is no duplicate of its own row.
  first.Before1995.SetValue(true);
  EXPECT_TRUE(first.Save());
}

// Five tractors of class 101 with 2 to 6 axles, four trailers with class 201 for odd and 300 for
// even counts, and one hidden trailer. The cases fix which names each kind and filter lists; the
// hidden row never appears.
TEST_F(ModelTest, ListFiltersByKindAndAxleCountAndRemoveAllHidesOneKind) {
  for (int axles : {2, 3, 4, 5, 6}) InsertModel("тягач " + std::to_string(axles), 101, axles);
  for (int axles : {1, 2, 3, 4}) InsertModel("прицеп " + std::to_string(axles), axles % 2 ? 201 : 300, axles);
  Insert("INSERT INTO vehicle_model (name, class_id, axle_count, hidden) VALUES ('скрыт', 300, 3, 1)");
  struct Case {
    bool tractor;
    int filter;
    std::vector<std::string> names;
  } cases[] = {
      {true, 0, {"тягач 2", "тягач 3", "тягач 4", "тягач 5", "тягач 6"}},
      {true, 5, {"тягач 2", "тягач 3", "тягач 4", "тягач 5"}},
      {false, 3, {"прицеп 3"}},
      {false, 0, {"прицеп 1", "прицеп 2", "прицеп 3", "прицеп 4"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ListedNames(c.tractor, c.filter), c.names) << c.tractor << c.filter;

  TDEModel trailers;
  trailers.IsTractor.SetValue(false);
  TDBCursor c;
  trailers.OpenList(c);
  // searchf is brand and name, and spacing is listed as separate numbers joined by "; ".
  EXPECT_EQ(c.FieldText("class"), "прицеп");
  EXPECT_EQ(c.FieldText("searchf"), "МАЗ прицеп 1");
  Insert("INSERT INTO vehicle_model (name, brand, class_id, axle_count, spacing, hidden) "
         "VALUES ('П3', 'Альфа', 201, 3, '[3800,1350]', 0)");
  trailers.OpenList(c);
  EXPECT_EQ(c.FieldText("searchf"), "Альфа П3");
  EXPECT_EQ(c.FieldText("spacing"), "3800; 1350") << "the spacings apart, not as a number with a decimal comma";
  // RemoveAll hides only the trailer kind: the tractors stay listed, and the row count stays 11,
  // so no row is deleted.
  EXPECT_TRUE(trailers.RemoveAll());
  EXPECT_TRUE(ListedNames(false, 0).empty());
  EXPECT_EQ(ListedNames(true, 0).size(), 5u);
  EXPECT_EQ(Scalar("SELECT count(*) FROM vehicle_model"), 11);
}

// The print name and the name are trimmed, and a blank print name falls back to the name. The
// unload group is visible only when "Model/Edit/Unload" Visible is "1".
TEST_F(ModelTest, PrintNameTextsAndTheUnloadGroupSetting) {
  TDEModel model;
  model.Name.SetValue("  5432 ");
  model.PrintName.SetValue("   ");
  EXPECT_EQ(model.GetPrintName(), "5432");
  model.PrintName.SetValue(" МАЗ ");
  EXPECT_EQ(model.GetPrintName(), "МАЗ");
  EXPECT_EQ(model.GetText(), "5432");
  EXPECT_FALSE(model.UnloadGroup.Visible);

  auto saved = std::move(ConfigIni);
  ConfigIni = std::make_unique<TIniFile>(FFolder.File("config.ini"));
  ConfigIni->WriteString("Model/Edit/Unload", "Visible", "1");
  TDEModel shown;
  EXPECT_TRUE(shown.UnloadGroup.Visible);
  ConfigIni = std::move(saved);
}

// Counts pixels that differ from the background 239, 239, 232 and checks that the corner is
// background, which shows the white fill was covered. With a type code more than 100 pixels are
// drawn; with an empty code only the background is.
TEST_F(ModelTest, PictureIsTheFilledRectangleAloneWithoutATypeCode) {
  TDEModel model;
  model.IsTractor.SetValue(true);
  Fill(model, "МАЗ", "5432", 102, {3600});
  QImage image(400, 130, QImage::Format_RGB32);
  image.fill(Qt::white);
  auto painted = [&](const char* note) {
    int other = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != qRgb(239, 239, 232)) ++other;
    EXPECT_EQ(image.pixel(0, 0), qRgb(239, 239, 232)) << note;
    return other;
  };
  {
    QPainter painter(&image);
    model.Paint(painter, image.rect());
  }
  EXPECT_GT(painted("drawn"), 100);
  model.TypeCode.clear();
  {
    QPainter painter(&image);
    model.Paint(painter, image.rect());
  }
  EXPECT_EQ(painted("empty code"), 0);
}

}  // namespace
