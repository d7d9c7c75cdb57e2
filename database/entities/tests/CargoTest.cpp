// The cargo dictionary on the shipped schema: rows and settings, load/save round trip,
// versioned save and hide-on-delete of cargoes in use, the list and the link text.
#include "database/entities/dictionaries/DECargo.h"

#include "core/Options.h"
#include "database/entities/tests/EntityTestSupport.h"

namespace {

using CargoTest = TEntityFixture;

TEST_F(CargoTest, RoundTripKeepsEveryColumnAndNulls) {
  TDECargo cargo;
  EXPECT_TRUE(cargo.IsNull);
  // The cargo entity has five editor rows, and its dimensions group has three children.
  EXPECT_EQ(cargo.EditConfig.Rows.size(), 5u);
  EXPECT_EQ(cargo.Dimensions.Children.size(), 3u);
  cargo.Name.SetValue("Песок");
  cargo.Kind.SetValue(2);
  cargo.Category.SetValue(4);
  cargo.Weight.SetValue(12500);
  cargo.Length.SetValue(12000);
  ASSERT_TRUE(cargo.Save());
  EXPECT_FALSE(cargo.IsNull);
  const int id = cargo.Id;
  // Width was never set, so it is stored as SQL NULL, which Text shows as "<null>".
  EXPECT_EQ(Text("SELECT gabarit_width FROM cargo WHERE id = " + std::to_string(id)), "<null>");
  EXPECT_EQ(Scalar("SELECT hidden FROM cargo WHERE id = " + std::to_string(id)), 0);

  TDECargo back;
  ASSERT_TRUE(back.Load(id));
  EXPECT_EQ(back.Name.Value, "Песок");
  EXPECT_EQ(back.Kind.Value, 2);
  // Category 4 is shown as the Roman numeral "IV".
  EXPECT_EQ(back.Category.DisplayText, "IV");
  EXPECT_EQ(back.Weight.Value, 12500);
  EXPECT_EQ(back.Length.Value, 12000);
  EXPECT_TRUE(back.Width.IsNull);
  EXPECT_TRUE(back.Height.IsNull);
  // A failed load leaves the entity null but keeps the requested id.
  EXPECT_FALSE(back.Load(id + 100));
  EXPECT_TRUE(back.IsNull);
  EXPECT_EQ(back.Id, id + 100);
}

TEST_F(CargoTest, EditInUseHidesTheOldRowAndDeleteHidesOrRemoves) {
  const int used = Insert("INSERT INTO cargo (name, weight, hidden) VALUES ('Щебень', 1000, 0)");
  const int unused = Insert("INSERT INTO cargo (name, hidden) VALUES ('Гравий', 0)");
  Insert("INSERT INTO journal (cargo_id) VALUES (" + std::to_string(used) + ")");
  struct Case {
    int id;
    int expectedRows;      // cargo rows after the save
    bool sameId;
  } cases[] = {{unused, 2, true}, {used, 3, false}};
  for (const Case& c : cases) {
    TDECargo cargo;
    ASSERT_TRUE(cargo.Load(c.id));
    cargo.Weight.SetValue(2000);
    ASSERT_TRUE(cargo.Save());
    EXPECT_EQ(cargo.Id == c.id, c.sameId) << c.id;
    EXPECT_EQ(Scalar("SELECT count(*) FROM cargo"), c.expectedRows) << c.id;
    EXPECT_EQ(Scalar("SELECT weight FROM cargo WHERE id = " + std::to_string(cargo.Id)), 2000);
  }
  EXPECT_EQ(Scalar("SELECT hidden FROM cargo WHERE id = " + std::to_string(used)), 1);
  EXPECT_EQ(Scalar("SELECT weight FROM cargo WHERE id = " + std::to_string(used)), 1000) << "the journal keeps it";

  TDECargo cargo;
  // The highest id is the new version made in the used case. A journal row now links it, so Delete
  // hides it, while the unused cargo is removed outright. That leaves nothing visible in the list.
  const int fresh = Scalar("SELECT max(id) FROM cargo");
  Insert("INSERT INTO journal (cargo_id) VALUES (" + std::to_string(fresh) + ")");
  EXPECT_TRUE(cargo.Delete(fresh));
  EXPECT_EQ(Scalar("SELECT hidden FROM cargo WHERE id = " + std::to_string(fresh)), 1);
  EXPECT_TRUE(cargo.Delete(unused));
  EXPECT_EQ(Scalar("SELECT count(*) FROM cargo WHERE id = " + std::to_string(unused)), 0);
  EXPECT_TRUE(Listed<TDECargo>("name").empty());
}

TEST_F(CargoTest, ListShowsKindNamesAndStoredCategory) {
  Insert("INSERT INTO cargo (name, kind, category, hidden) VALUES ('Бетон', 2, 3, 0)");
  Insert("INSERT INTO cargo (name, kind, hidden) VALUES ('Асфальт', NULL, 0)");
  Insert("INSERT INTO cargo (name, hidden) VALUES ('Скрытый', 1)");
  // The list is sorted by name and leaves out hidden rows. Kind 2 shows as "неделимый", and a NULL
  // kind as "". The category shows its stored number, not a Roman numeral.
  EXPECT_EQ(Listed<TDECargo>("name"), (std::vector<std::string>{"Асфальт", "Бетон"}));
  EXPECT_EQ(Listed<TDECargo>("kind_str"), (std::vector<std::string>{"", "неделимый"}));
  EXPECT_EQ(Listed<TDECargo>("category"), (std::vector<std::string>{"", "3"}));
}

TEST_F(CargoTest, LinkTextAndSettings) {
  TDECargo cargo;
  cargo.Name.SetValue("Песок");
  EXPECT_EQ(cargo.GetText(), "Песок");
  cargo.Weight.SetValue(12500);
  // The weight is shown in tonnes: 12500 becomes "12.5 т".
  EXPECT_EQ(cargo.GetText(), "Песок, 12.5 т");
  cargo.SetSearchText("Глина");
  EXPECT_EQ(cargo.Name.Value, "Глина");
  EXPECT_EQ(cargo.DictConfig.BrowseTitle, "Справочник грузов");
  EXPECT_EQ(cargo.DictConfig.Columns.size(), 3u);
  EXPECT_EQ(cargo.DictConfig.Columns[1].Field, "kind_str");
  EXPECT_EQ(cargo.DictConfig.Columns[1].Width, 110);
  EXPECT_EQ(cargo.LinkMode, 0);
  // RemoveAll returns false for cargoes.
  EXPECT_FALSE(cargo.RemoveAll());
}

}  // namespace
