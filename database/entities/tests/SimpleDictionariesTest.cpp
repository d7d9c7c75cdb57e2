// The six simple dictionaries and the actions on the shipped schema: round trips, the
// uniqueness and reference rules with their refusal texts, renumbering of codes, lists.
#include <functional>

#include "database/entities/dictionaries/DEActions.h"
#include "database/entities/dictionaries/DEAssistant.h"
#include "database/entities/dictionaries/DEBrand.h"
#include "database/entities/dictionaries/DECountry.h"
#include "database/entities/dictionaries/DELaw.h"
#include "database/entities/dictionaries/DELocation.h"
#include "database/entities/dictionaries/DERegion.h"
#include "database/entities/tests/EntityTestSupport.h"

namespace {

using SimpleDictionariesTest = TEntityFixture;

// One name-keyed dictionary: how to make it, its table, its refusal texts.
struct TNamedCase {
  // Used in the count queries that check how many rows a step added or removed.
  const char* table;
  // Builds a fresh entity of the case's type for each step, so no state carries over between
  // saves.
  std::function<std::unique_ptr<TDatabaseEntity>()> make;
  // Reaches the entity's Name parameter through the base class.
  std::function<TEditParamText&(TDatabaseEntity&)> name;
  // Expected LastError when a save is refused for a duplicate name.
  const char* clash;
  const char* usageInsert;  // makes a reference to record %d; null when none blocks a delete
  // Expected LastError when a delete is blocked by a reference.
  const char* inUse;
};

// Both lambdas are bound to the same T: name casts the base entity back to T, which holds only for
// entities that make built.
template <class T>
TNamedCase Named(const char* table, const char* clash, const char* usage, const char* inUse) {
  return {table, [] { return std::make_unique<T>(); },
          [](TDatabaseEntity& e) -> TEditParamText& { return static_cast<T&>(e).Name; }, clash, usage, inUse};
}

// Brand has no usage insert, so its delete takes the unguarded path; the other three are blocked
// by a reference.
std::vector<TNamedCase> NamedCases() {
  return {
      Named<TDEAssistant>("assistant", "Ф.И.О. сотрудника не уникально",
                          "INSERT INTO journal (assistant2_id) VALUES (%d)",
                          "На запись ссылаются\nодна или несколько записей журнала.\nПредварительно нужно удалить их."),
      Named<TDELocation>("location", "наименование не уникально", "INSERT INTO condition (location) VALUES (%d)",
                         "Запись используется."),
      Named<TDEBrand>("brand", "наименование не уникально", nullptr, ""),
      Named<TDEActions>("actions", "наименование не уникально", "INSERT INTO journal (actions_id) VALUES (%d)",
                        "На данную запись ссылаются\nодна или несколько других записей.\nПредварительно нужно удалить их."),
  };
}

// Formats into a 200-byte buffer, which snprintf truncates if exceeded; the statements used here
// are well under that.
std::string WithId(const char* format, int id) {
  char buf[200];
  std::snprintf(buf, sizeof buf, format, id);
  return buf;
}

TEST_F(SimpleDictionariesTest, NamedDictionariesRoundTripRefuseClashesAndGuardReferences) {
  for (const TNamedCase& c : NamedCases()) {
    SCOPED_TRACE(c.table);
    const std::string count = std::string("SELECT count(*) FROM ") + c.table;
    // Counts are taken relative to whatever rows the shipped schema already holds.
    const int before = Scalar(count);
    auto first = c.make();
    c.name(*first).SetValue("Иванов");
    ASSERT_TRUE(first->Save());
    EXPECT_FALSE(first->IsNull);
    auto loaded = c.make();
    ASSERT_TRUE(loaded->Load(first->Id));
    EXPECT_EQ(loaded->GetText(), "Иванов");
    // A failed load resets Id to 0 and marks the entity null.
    EXPECT_FALSE(loaded->Load(first->Id + 1000));
    EXPECT_EQ(loaded->Id, 0);
    EXPECT_TRUE(loaded->IsNull);

    struct Clash {
      const char* name;
      bool refused;
    } clashes[] = {{"Иванов", true}, {"иванов", false}, {"Иванов ", false}};
    for (const Clash& k : clashes) {
      auto second = c.make();
      c.name(*second).SetValue(k.name);
      EXPECT_EQ(!second->Save(), k.refused) << k.name;
      EXPECT_EQ(second->LastError, k.refused ? c.clash : "") << k.name;
    }
    EXPECT_EQ(Scalar(count), before + 3);
    auto renamed = c.make();
    ASSERT_TRUE(renamed->Load(first->Id));
    // A loaded record saved with its own name is no clash, and it keeps its Id.
    EXPECT_TRUE(renamed->Save()) << "its own name does not clash";
    EXPECT_EQ(renamed->Id, first->Id);

    // With a reference in place the delete is refused and the count stays at before + 3. Without
    // one, the first delete succeeds, the second finds nothing, and the count drops to before + 2.
    if (c.usageInsert) {
      FDb.Execute(WithId(c.usageInsert, first->Id));
      auto victim = c.make();
      EXPECT_FALSE(victim->Delete(first->Id));
      EXPECT_EQ(victim->LastError, c.inUse);
      EXPECT_EQ(Scalar(count), before + 3);
    } else {
      EXPECT_TRUE(c.make()->Delete(first->Id));
      EXPECT_FALSE(c.make()->Delete(first->Id)) << "nothing left to delete";
      EXPECT_EQ(Scalar(count), before + 2);
    }
  }
}

TEST_F(SimpleDictionariesTest, UnusedRecordsAreDeleted) {
  for (const TNamedCase& c : NamedCases()) {
    auto e = c.make();
    c.name(*e).SetValue("Пётр");
    ASSERT_TRUE(e->Save());
    EXPECT_TRUE(c.make()->Delete(e->Id)) << c.table;
    EXPECT_EQ(Scalar(std::string("SELECT count(*) FROM ") + c.table + " WHERE id = " + std::to_string(e->Id)), 0);
  }
}

TEST_F(SimpleDictionariesTest, BrandListenersHearClearAndLoad) {
  const int id = Insert("INSERT INTO brand (name) VALUES ('КАМАЗ')");
  TDEBrand brand;
  int heard = 0;
  // The listener fires once on Clear, once on a successful Load and once on a failed Load.
  brand.AddListener([&](TEditParam*) { ++heard; });
  brand.Clear();
  EXPECT_EQ(heard, 1);
  ASSERT_TRUE(brand.Load(id));
  EXPECT_EQ(heard, 2);
  EXPECT_FALSE(brand.Load(id + 1));
  EXPECT_EQ(heard, 3);
  EXPECT_TRUE(brand.IsNull);
}

TEST_F(SimpleDictionariesTest, RegionRenumbersItsContractorsAndRefusesTakenCodes) {
  TDERegion region;
  region.Name.SetValue("Москва");
  region.Code.SetValue(77);
  ASSERT_TRUE(region.Save());
  EXPECT_EQ(region.GetText(), "77 Москва");
  const int contractor = Insert("INSERT INTO contractor (name, region, hidden) VALUES ('ООО Ромашка', 77, 0)");

  // the refusal names the name and the code: both are unique
  struct Case {
    const char* name;
    int code;
    bool saved;
  } cases[] = {{"Москва", 77, false}, {"Москва", 97, false}, {"Тверь", 77, false}, {"Тверь", 97, true}};
  for (const Case& c : cases) {
    TDERegion other;
    other.Name.SetValue(c.name);
    other.Code.SetValue(c.code);
    EXPECT_EQ(other.Save(), c.saved) << c.name << c.code;
    EXPECT_EQ(other.LastError, c.saved ? "" : "наименование и код региона должны быть уникальны");
    // A saved region's Id equals its code, so Тверь gets 97; a refused one stays at 0.
    EXPECT_EQ(other.Id, c.saved ? c.code : 0) << c.name << c.code;
  }
  TDERegion renamed;
  ASSERT_TRUE(renamed.Load(97));
  renamed.Name.SetValue("Москва");
  EXPECT_FALSE(renamed.Save()) << "nor may an edit take another region's name";
  EXPECT_EQ(renamed.Id, 97);
  renamed.Name.SetValue("Тверская область");
  EXPECT_TRUE(renamed.Save()) << "its own code is no clash";

  // Changing the code from 77 to 99 moves the Id to 99, updates the contractor's region, and
  // leaves no row with code 77.
  TDERegion moved;
  ASSERT_TRUE(moved.Load(77));
  EXPECT_EQ(moved.Code.Value, 77);
  moved.Code.SetValue(99);
  ASSERT_TRUE(moved.Save());
  EXPECT_EQ(moved.Id, 99);
  EXPECT_EQ(moved.GetText(), "99 Москва");
  EXPECT_EQ(Scalar("SELECT region FROM contractor WHERE id = " + std::to_string(contractor)), 99);
  EXPECT_EQ(Scalar("SELECT count(*) FROM region WHERE code = 77"), 0);

  // The contractor now points at 99, which blocks that delete; 97 has no contractors and goes.
  EXPECT_FALSE(moved.Delete(99));
  EXPECT_EQ(moved.LastError,
            "К данному региону приписаны\nодна или несколько записей владельцев.\nПредварительно нужно удалить их.");
  EXPECT_TRUE(moved.Delete(97));
  EXPECT_EQ(Listed<TDERegion>("title"), std::vector<std::string>{"99 Москва"});
  TDERegion empty;
  // A region never loaded has empty text, and a failed load leaves it null.
  EXPECT_EQ(empty.GetText(), "");
  EXPECT_FALSE(empty.Load(5));
  EXPECT_TRUE(empty.IsNull);
}

TEST_F(SimpleDictionariesTest, CountryRefusesTakenNamesAndCodesAndRenumbers) {
  TDECountry russia;
  russia.Name.SetValue("Россия");
  russia.Code.SetValue(643);
  ASSERT_TRUE(russia.Save());
  const int contractor = Insert("INSERT INTO contractor (name, country, hidden) VALUES ('ИП Петров', 643, 0)");
  struct Case {
    const char* name;
    int code;
    bool saved;
  } cases[] = {{"Россия", 100, false}, {"Беларусь", 643, false}, {"Беларусь", 112, true}};
  for (const Case& c : cases) {
    TDECountry country;
    country.Name.SetValue(c.name);
    country.Code.SetValue(c.code);
    EXPECT_EQ(country.Save(), c.saved) << c.name << c.code;
    EXPECT_EQ(country.LastError, c.saved ? "" : "наименование и код страны должны быть уникальны");
  }
  // As with regions, the Id is the code, so Load takes 643. Renumbering to 644 updates the
  // contractor, whose reference then blocks the delete.
  TDECountry moved;
  ASSERT_TRUE(moved.Load(643));
  moved.Code.SetValue(644);
  ASSERT_TRUE(moved.Save());
  EXPECT_EQ(Scalar("SELECT country FROM contractor WHERE id = " + std::to_string(contractor)), 644);
  EXPECT_FALSE(moved.Delete(644));
  EXPECT_EQ(moved.LastError,
            "К данной стране приписаны\nодна или несколько записей владельцев.\nПредварительно нужно удалить их.");
  EXPECT_EQ(Listed<TDECountry>("name"), (std::vector<std::string>{"Беларусь", "Россия"}));
}

// A country whose row went meanwhile (another operator deleted it): the save is refused, the
// entity keeps its key and the contractors keep pointing to the old code.
TEST_F(SimpleDictionariesTest, ARefusedCountrySaveLeavesTheEntityAndTheContractorsAsTheyWere) {
  TDECountry russia;
  russia.Name.SetValue("Россия");
  russia.Code.SetValue(643);
  ASSERT_TRUE(russia.Save());
  const int contractor = Insert("INSERT INTO contractor (name, country, hidden) VALUES ('ИП Петров', 643, 0)");
  TDECountry edited;
  ASSERT_TRUE(edited.Load(643));
  // The row is removed behind the loaded entity (Insert runs any statement here), so the save has
  // nothing to update.
  Insert("DELETE FROM country WHERE code = 643");
  edited.Code.SetValue(700);
  EXPECT_FALSE(edited.Save());
  EXPECT_EQ(edited.Id, 643) << "the refused save leaves the key";
  EXPECT_FALSE(edited.IsNull);
  EXPECT_EQ(Scalar("SELECT country FROM contractor WHERE id = " + std::to_string(contractor)), 643)
      << "the renumbering went back with the refused save";
  EXPECT_EQ(Scalar("SELECT count(*) FROM country"), 0);
}

TEST_F(SimpleDictionariesTest, LawIsReadOnly) {
  // The default Part is a non-null 0.
  TDELaw law;
  EXPECT_FALSE(law.Part.IsNull);
  EXPECT_EQ(law.Part.Value, 0);
  // Uses a row shipped with the schema; the save and delete must both fail and leave the count
  // unchanged.
  const int id = Scalar("SELECT min(id) FROM law");
  ASSERT_TRUE(law.Load(id));
  EXPECT_EQ(law.GetText(), Text("SELECT name FROM law WHERE id = " + std::to_string(id)));
  const int before = Scalar("SELECT count(*) FROM law");
  EXPECT_FALSE(law.Save());
  EXPECT_FALSE(law.Delete(id));
  EXPECT_EQ(Scalar("SELECT count(*) FROM law"), before);
  EXPECT_FALSE(law.DictConfig.CanAdd || law.DictConfig.CanEdit || law.DictConfig.CanDelete);
}

TEST_F(SimpleDictionariesTest, BrowserSettings) {
  TDELocation location;
  // The expected title keeps its trailing space.
  EXPECT_EQ(location.DictConfig.BrowseTitle, "Пункты дислокации ");
  TDEAssistant assistant;
  EXPECT_EQ(assistant.DictConfig.KeyField, "ID");
  TDEActions actions;
  EXPECT_FALSE(actions.DictConfig.CanAdd || actions.DictConfig.CanEdit || actions.DictConfig.CanDelete);
  EXPECT_EQ(actions.EditConfig.PictureHeight, 80);
  // The shipped schema holds three actions, and the entity offers no add, edit or delete.
  EXPECT_EQ(Listed<TDEActions>("name").size(), 3u);
}

}  // namespace
