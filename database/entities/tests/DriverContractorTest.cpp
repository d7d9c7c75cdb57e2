// Drivers and contractors on the shipped schema: round trips, reuse of an equal driver
// (never through a ';' inside a field), versioned saves, hiding, contractor names and the
// details line.
#include "core/IniFile.h"
#include "core/Options.h"
#include "database/entities/dictionaries/DECargo.h"
#include "database/entities/dictionaries/DEContractor.h"
#include "database/entities/dictionaries/DEDriver.h"
#include "database/entities/tests/EntityTestSupport.h"

namespace {

using DriverTest = TEntityFixture;
using ContractorTest = TEntityFixture;

// One driver's column texts as stored. The birthday is ISO "YYYY-MM-DD", and an empty text leaves
// Birthday unset in Fill.
struct TDriverFields {
  const char* name;
  const char* license;
  const char* address;
  const char* passport;
  const char* birthday;  // "" = null
  const char* phone;
  const char* job;
};

void Fill(TDEDriver& d, const TDriverFields& f) {
  d.Name.SetValue(f.name);
  d.License.SetValue(f.license);
  d.Address.SetValue(f.address);
  d.Passport.SetValue(f.passport);
  // Needs the full 10-character ISO form: "1970-05-01" becomes "01.05.1970" through the offsets 8,
  // 5 and 0.
  if (*f.birthday) {  // typed as the operator types a date: day.month.year
    const std::string iso = f.birthday;
    d.Birthday.SetText(iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4));
  }
  d.Phone.SetValue(f.phone);
  d.Job.SetValue(f.job);
}

// Inserts directly with SQL, bypassing the entity's reuse and uniqueness checks. It returns the
// new row id, which the tests compare with the saved entity's Id.
int StoreDriver(CppSQLite3DB& db, const TDriverFields& f, int hidden) {
  TDBCursor c(&db);
  c.Prepare("INSERT INTO driver (hidden, name, license, address, passport, birthday, phone, job) "
            "VALUES (:hidden, :name, :license, :address, :passport, :birthday, :phone, :job)");
  c.BindInt("hidden", hidden);
  c.BindText("name", f.name);
  c.BindText("license", f.license);
  c.BindText("address", f.address);
  c.BindText("passport", f.passport);
  c.BindText("birthday", f.birthday);
  c.BindText("phone", f.phone);
  c.BindText("job", f.job);
  c.Exec();
  return c.LastInsertId();
}

const TDriverFields Ivanov{"Иванов", "77АА123", "Москва", "4500 1", "1970-05-01", "123", "водитель"};

// Only 4 editor rows exist, yet all seven fields round trip, so fields without a row are still
// saved and loaded. The birthday is stored as ISO text, and loading a missing id leaves empty
// text.
TEST_F(DriverTest, RoundTripKeepsTheFieldsWithoutEditorRows) {
  TDEDriver d;
  EXPECT_EQ(d.EditConfig.Rows.size(), 4u);
  Fill(d, Ivanov);
  ASSERT_TRUE(d.Save());
  TDEDriver back;
  ASSERT_TRUE(back.Load(d.Id));
  EXPECT_EQ(back.GetText(), "Иванов");
  EXPECT_EQ(back.Birthday.ToIsoText(), "1970-05-01");
  EXPECT_EQ(back.Phone.Value, "123");
  EXPECT_EQ(back.Job.Value, "водитель");
  EXPECT_EQ(Text("SELECT birthday FROM driver WHERE id = " + std::to_string(d.Id)), "1970-05-01");
  TDEDriver none;
  EXPECT_FALSE(none.Load(d.Id + 5));
  EXPECT_EQ(none.GetText(), "");
}

// Each case stores one driver, then saves a filled one. Reused means the same id, one row, and
// that row visible; otherwise two rows, of which 2 minus storedHidden are visible.
TEST_F(DriverTest, ReuseOnlyAFullyEqualRecord) {
  struct Case {
    const char* what;
    TDriverFields stored;
    int storedHidden;
    TDriverFields saved;
    bool reused;
  } cases[] = {
      {"equal listed record", Ivanov, 0, Ivanov, true},
      {"equal hidden record comes back", Ivanov, 1, Ivanov, true},
      {"another job", Ivanov, 0, {"Иванов", "77АА123", "Москва", "4500 1", "1970-05-01", "123", "экспедитор"}, false},
      {"a separator inside a field",
       {"A;B", "C", "x", "y", "1970-05-01", "1", "j"}, 0, {"A", "B;C", "x", "y", "1970-05-01", "1", "j"}, false},
      {"an empty phone is stored NULL and never matches",
       {"Петров", "1", "2", "3", "1970-05-01", "", "j"}, 0, {"Петров", "1", "2", "3", "1970-05-01", "", "j"}, false},
  };
  for (const Case& c : cases) {
    FDb.Execute("DELETE FROM driver");
    int stored = StoreDriver(FDb, c.stored, c.storedHidden);
    // StoreDriver binds texts, so the stored phone is set to NULL here. This makes the last case
    // compare an empty phone with a stored NULL.
    if (std::string(c.stored.phone).empty()) FDb.Execute("UPDATE driver SET phone = NULL");
    TDEDriver d;
    Fill(d, c.saved);
    ASSERT_TRUE(d.Save()) << c.what;
    EXPECT_EQ(d.Id == stored, c.reused) << c.what;
    EXPECT_EQ(Scalar("SELECT count(*) FROM driver"), c.reused ? 1 : 2) << c.what;
    EXPECT_EQ(Scalar("SELECT count(*) FROM driver WHERE hidden = 0"), c.reused ? 1 : 2 - c.storedHidden) << c.what;
  }
}

// The used driver's edit gets a new row and the old row is hidden with the old address. The free
// driver is updated in place. The new copy is then put to use and deleted, so it is hidden, while
// the free driver is removed outright.
TEST_F(DriverTest, EditsOfUsedDriversMakeNewRowsAndDeletesHide) {
  const int used = StoreDriver(FDb, Ivanov, 0);
  const int free = StoreDriver(FDb, {"Сидоров", "1", "2", "3", "1980-01-01", "4", "5"}, 0);
  Insert("INSERT INTO journal (driver_id) VALUES (" + std::to_string(used) + ")");
  for (int id : {used, free}) {
    TDEDriver d;
    ASSERT_TRUE(d.Load(id));
    d.Address.SetValue("Тверь");
    ASSERT_TRUE(d.Save());
    // Only the free driver keeps its id after the edit.
    EXPECT_EQ(d.Id == id, id == free);
  }
  EXPECT_EQ(Text("SELECT address FROM driver WHERE id = " + std::to_string(used)), "Москва");
  EXPECT_EQ(Scalar("SELECT hidden FROM driver WHERE id = " + std::to_string(used)), 1);
  TDEDriver d;
  const int fresh = Scalar("SELECT max(id) FROM driver");
  Insert("INSERT INTO journal (driver_id) VALUES (" + std::to_string(fresh) + ")");
  EXPECT_TRUE(d.Delete(fresh));
  EXPECT_EQ(Scalar("SELECT hidden FROM driver WHERE id = " + std::to_string(fresh)), 1);
  EXPECT_TRUE(d.Delete(free));
  EXPECT_EQ(Scalar("SELECT count(*) FROM driver WHERE id = " + std::to_string(free)), 0);
  // Every remaining row is hidden, so the list is empty.
  EXPECT_TRUE(Listed<TDEDriver>("name").empty());
}

// Each entity reads its own section, and the value must match in letter case.
TEST_F(DriverTest, DriverAndCargoReadTheirOwnLinkMode) {
  auto saved = std::move(ConfigIni);
  ConfigIni = std::make_unique<TIniFile>(FFolder.File("config.ini"));
  ConfigIni->WriteString("Driver", "EditLinkType", "OutlineDictEdit");
  ConfigIni->WriteString("Cargo", "EditLinkType", "outlinedictedit");
  EXPECT_EQ(TDEDriver().LinkMode, 1);
  EXPECT_EQ(TDECargo().LinkMode, 0) << "another letter case";
  ConfigIni->WriteString("Cargo", "EditLinkType", "OutlineDictEdit");
  EXPECT_EQ(TDECargo().LinkMode, 1);
  ConfigIni = std::move(saved);
}

// A new contractor starts with country 643 and no region. After the round trip the region text is
// code and name and the country text is the name alone. The details line joins name, country,
// region, "ИНН" with the number, and the comment with ", ".
TEST_F(ContractorTest, RoundTripWithCountryAndRegion) {
  Insert("INSERT INTO country (code, name) VALUES (643, 'Россия')");
  Insert("INSERT INTO region (code, name) VALUES (77, 'Москва')");
  TDEContractor c;
  EXPECT_EQ(c.Country.Id, 643) << "a new contractor starts in the default country";
  EXPECT_TRUE(c.Region.IsNull);
  c.Person.SetValue(1);
  c.Name.SetValue("ООО Ромашка");
  c.Inn.SetValue("7701");
  ASSERT_TRUE(c.Region.Load(77));
  c.Comment.SetValue("постоянный");
  ASSERT_TRUE(c.Save());
  TDEContractor back;
  ASSERT_TRUE(back.Load(c.Id));
  EXPECT_EQ(back.Person.Value, 1);
  EXPECT_EQ(back.Region.GetText(), "77 Москва");
  EXPECT_EQ(back.Country.GetText(), "Россия");
  EXPECT_EQ(back.Comment.Value, "постоянный");
  EXPECT_EQ(back.GetDetails(), "ООО Ромашка, Россия, Москва, ИНН 7701, постоянный");
  // With country and region NULL the load clears Country, and the row itself stays.
  FDb.Execute("UPDATE contractor SET country = NULL, region = NULL");
  ASSERT_TRUE(back.Load(c.Id));
  EXPECT_TRUE(back.Country.IsNull);
  EXPECT_EQ(Scalar("SELECT count(*) FROM contractor WHERE country IS NULL"), 1);
}

// Country is cleared and IsNull dropped by hand, so no country enters the details. Per the cases:
// with a name the number is prefixed "ИНН"; without a name it stands bare; and the phone, with
// "тел.", is joined only after a number.
TEST_F(ContractorTest, DetailsTable) {
  Insert("INSERT INTO region (code, name) VALUES (50, 'Московская область')");
  struct Case {
    const char* name;
    int region;
    const char* inn;
    const char* phone;
    const char* details;
  } cases[] = {
      {"Ромашка", 50, "123", "", "Ромашка, Московская область, ИНН 123"},
      {"", 0, "123", "", "123"},
      {"", 0, "", "555", "555"},
      {"", 0, "123", "555", "123, тел. 555"},
  };
  for (const Case& k : cases) {
    TDEContractor c;
    c.Country.Clear();
    c.IsNull = false;
    c.Name.SetValue(k.name);
    if (k.region) c.Region.Load(k.region);
    c.Inn.SetValue(k.inn);
    c.Phone.SetValue(k.phone);
    EXPECT_EQ(c.GetDetails(), k.details) << k.details;
  }
  // A fresh, null contractor gives empty details even though it starts in the default country.
  EXPECT_EQ(TDEContractor().GetDetails(), "");
}

// Names are unique only among visible contractors. Saving a duplicate is refused with this text,
// while editing a used contractor hides it and stores the edit as a new row.
TEST_F(ContractorTest, ListedNamesAreUniqueAndUsedOnesAreKept) {
  TDEContractor a;
  a.Name.SetValue("Ромашка");
  ASSERT_TRUE(a.Save());
  Insert("INSERT INTO journal (owner_id) VALUES (" + std::to_string(a.Id) + ")");
  TDEContractor b;
  b.Name.SetValue("Ромашка");
  EXPECT_FALSE(b.Save());
  EXPECT_EQ(b.LastError, "наименование / ФИО не уникально");

  TDEContractor edit;
  ASSERT_TRUE(edit.Load(a.Id));
  edit.Phone.SetValue("111");
  ASSERT_TRUE(edit.Save());
  EXPECT_NE(edit.Id, a.Id) << "in use: hidden and stored anew";
  EXPECT_EQ(Scalar("SELECT hidden FROM contractor WHERE id = " + std::to_string(a.Id)), 1);
  EXPECT_EQ(Listed<TDEContractor>("phone"), std::vector<std::string>{"111"});

  TDEContractor again;  // the hidden row with the same name does not block
  ASSERT_TRUE(again.Load(a.Id));
  // The edit's row has no journal rows, so deleting it removes it.
  EXPECT_TRUE(edit.Delete(edit.Id));
  EXPECT_EQ(Scalar("SELECT count(*) FROM contractor WHERE id = " + std::to_string(edit.Id)), 0);
  again.Phone.SetValue("222");
  // The hidden, used row saves again: the name check skips hidden rows, and the visible row with
  // the same name was just deleted.
  EXPECT_TRUE(again.Save());
  // a.Id is still referenced by the journal, so the delete leaves it hidden rather than removing
  // it.
  EXPECT_TRUE(again.Delete(a.Id));
  EXPECT_EQ(Scalar("SELECT hidden FROM contractor WHERE id = " + std::to_string(a.Id)), 1);
}

}  // namespace
