// The entity base on a copy of the shipped database: base operations, load, versioned save,
// hide on delete, reuse of an equal record, refusals, link mode and the base picture.
#include "database/entities/DatabaseEntity.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>

#include "core/Options.h"
#include "database/DBCursor.h"
#include "database/entities/tests/EntityTestSupport.h"

namespace {

// The exact refusal text that TSampleCargo::Save passes to Refuse when another visible cargo
// already has the name. The tests compare LastError with it character for character.
const char* const NotUnique = "наименование не уникально";
// The refusal text used by TSampleCargo::Delete when RefuseUsedDelete is set and a journal row
// refers to the record.
const char* const InUse = "На данную запись ссылаются\nодна или несколько других записей.\nПредварительно нужно удалить их.";
// Counts the journal rows that point at one cargo id. SaveVersioned, DeleteOrHide and CountById
// all receive this same query, so saving, deleting and the strict refusal agree on what "in use"
// means.
const char* const CargoUsage = "SELECT count(*) as cnt FROM journal WHERE cargo_id = :id";

// The smallest entity: only what every entity must supply.
class TBareEntity : public TDatabaseEntity {
 public:
  // Clears first so nothing from an earlier record survives. It then keeps the requested id and
  // reports not found: a null entity that still carries the id it was asked for.
  bool Load(int id) override { Clear(); Id = id; return false; }
  // Reports success without writing anything, so this entity never touches the database.
  bool Save() override { return true; }
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TBareEntity>(); }
};

// A cargo-like dictionary: unique listed names, versioned save, hide on delete; with
// RefuseUsedDelete it refuses to delete a record in use instead.
class TSampleCargo : public TDatabaseEntity {
 public:
  // Each row is registered in EditConfig.Rows by address. Name and Weight are members, so those
  // pointers live exactly as long as the entity.
  TSampleCargo() {
    Name.Caption = "наименование";
    Name.Required = true;
    EditConfig.Rows.push_back(&Name);
    Weight.Caption = "вес, кг";
    EditConfig.Rows.push_back(&Weight);
    DictConfig.BrowseTitle = "Справочник грузов";
    DictConfig.KeyField = "id";
    DictConfig.SearchField = "name";
    DictConfig.AddColumn("name", "наименование", 1, 1);
    EditConfig.Title = "Груз";
    // Reads the link mode from the "Cargo" section of the configuration. LinkModeFromConfiguration
    // shows that only the exact text "OutlineDictEdit" gives mode 1.
    ReadLinkMode("Cargo");
    // Called last, so a newly built cargo starts null with empty rows.
    Clear();
  }
  void Clear() override {
    // The base part is cleared before the rows. The load test shows this resets IsNull, Saved and
    // the values of the previous record.
    TDatabaseEntity::Clear();
    Name.Clear();
    Weight.Clear();
  }
  // Puts the browser's search text into the name, so saving a never-loaded cargo inserts a record
  // under that text.
  void SetSearchText(const std::string& text) override { Name.SetValue(text); }
  bool Load(int id) override { return LoadRecord(FTable, id); }
  // The uniqueness check looks only at visible rows and skips the record's own id. So a hidden old
  // version with the same name never blocks a save, and re-saving a record under its own name
  // passes. The check runs before any write, so a refusal leaves the table untouched.
  bool Save() override {
    TDBCursor c(GetDatabase());
    c.Prepare("SELECT count(*) AS cnt FROM cargo WHERE hidden = 0 AND name = :name AND id <> :id");
    c.BindParam("name", Name);
    c.BindId("id", Id);
    c.Select();
    if (c.FieldInt("cnt") > 0) return Refuse(NotUnique);
    // Judged by the tests: when the usage count is zero the row is updated in place and keeps its
    // id. Otherwise the old row is hidden and a copy is inserted, and the entity takes the copy's
    // id.
    SaveVersioned(FTable, CargoUsage);
    return true;
  }
  bool Delete(int id) override {
    // The strict usage check comes before DeleteOrHide, so a refused delete writes nothing and
    // returns false.
    if (RefuseUsedDelete && CountById(CargoUsage, id) > 0) return Refuse(InUse);
    // Removes a row that is not in use and hides one that is, as
    // DeleteHidesRecordsInUseAndRemovesOthers checks.
    return DeleteOrHide(FTable, CargoUsage, id);
  }
  void OpenList(TDBCursor& cursor) override {
    // Only visible rows, ordered by name. Hidden versions kept for the journal never reach the
    // browser.
    cursor.Prepare("SELECT id, name FROM cargo WHERE hidden = 0 ORDER BY name");
    cursor.Select();
  }
  std::string GetText() override { return Name.Value; }
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TSampleCargo>(); }

  TEditParamText Name;
  TEditParamNum Weight;
  bool RefuseUsedDelete = false;

 private:
  // Maps each column to its row. LoadRecord, SaveVersioned and DeleteOrHide read and write the
  // values through these pointers.
  TEntityTable FTable{"cargo", {{"name", &Name}, {"weight", &Weight}}};
};

// A driver-like dictionary: a save first reuses an equal stored record.
class TSampleDriver : public TDatabaseEntity {
 public:
  TSampleDriver() { Clear(); }
  void Clear() override {
    TDatabaseEntity::Clear();
    Name.Clear();
    License.Clear();
    Birthday.Clear();
  }
  bool Load(int id) override { return LoadRecord(FTable, id); }
  bool Save() override {
    // When ReuseEqualRecord finds an equal stored row, the entity takes that row and nothing is
    // written. Otherwise it saves versioned against the driver's journal usage. The reuse test
    // shows that a hidden equal row is listed again.
    if (!ReuseEqualRecord(FTable)) SaveVersioned(FTable, "SELECT count(*) AS cnt FROM journal WHERE driver_id = :id");
    return true;
  }
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TSampleDriver>(); }

  TEditParamText Name, License;
  TEditParamDate Birthday;

 private:
  TEntityTable FTable{"driver", {{"name", &Name}, {"license", &License}, {"birthday", &Birthday}}};
};

// Adds cargo helpers to the fixture. This Text reads column 0 without the fixture's "<null>"
// substitute.
class DatabaseEntityTest : public TEntityFixture {
 protected:
  std::string Text(const std::string& sql) {
    TDBCursor c(&FDb);
    c.Prepare(sql);
    return c.Select() ? c.Query().TextColumn(0) : "<none>";
  }
  // Goes through the entity's own Save, so test data passes the same uniqueness and versioning
  // path. EXPECT_TRUE lets the test go on after a failed save, and the function returns the new
  // id.
  int AddCargo(const std::string& name, int weight) {
    TSampleCargo cargo;
    cargo.Name.SetValue(name);
    cargo.Weight.SetValue(weight);
    EXPECT_TRUE(cargo.Save());
    return cargo.Id;
  }
  // One journal row makes the cargo count as in use for CargoUsage.
  void UseCargo(int id) { FDb.Execute("INSERT INTO journal (cargo_id) VALUES (" + std::to_string(id) + ")"); }
  // The cursor is built without a connection, so it works on the fixture's FDb, which SetUp makes
  // the default database.
  std::vector<std::string> Listed() {
    TSampleCargo cargo;
    TDBCursor c;
    cargo.OpenList(c);
    std::vector<std::string> names;
    for (; !c.Eof(); c.Next()) names.push_back(c.FieldText("name"));
    return names;
  }
};

// An entity that overrides only Load, Save and New. Delete and RemoveAll fail without setting
// LastError, OpenList leaves the cursor with no SQL, and search text does not make the entity
// non-null.
TEST_F(DatabaseEntityTest, BaseOperationsRefuseQuietly) {
  TBareEntity e;
  EXPECT_EQ(e.Type, 6);
  EXPECT_TRUE(e.Clearable);
  EXPECT_EQ(e.LinkMode, 0);
  EXPECT_TRUE(e.IsNull);
  EXPECT_EQ(e.Id, 0);
  EXPECT_FALSE(e.Delete(1));
  EXPECT_EQ(e.LastError, "");
  EXPECT_FALSE(e.RemoveAll());
  EXPECT_EQ(e.LastError, "");
  EXPECT_EQ(e.GetText(), "");
  TDBCursor c;
  e.OpenList(c);
  EXPECT_EQ(c.Sql(), "");  // the browser lists nothing
  e.SetSearchText("Песок");
  EXPECT_TRUE(e.IsNull);
}

// SetDatabase(nullptr) falls back to the default connection instead of leaving the entity without
// one.
TEST_F(DatabaseEntityTest, ConnectionIsTheDefaultUntilOneIsGiven) {
  TBareEntity e;
  EXPECT_EQ(e.GetDatabase(), &FDb);
  CppSQLite3DB other;
  e.SetDatabase(&other);
  EXPECT_EQ(e.GetDatabase(), &other);
  e.SetDatabase(nullptr);
  EXPECT_EQ(e.GetDatabase(), &FDb);
}

TEST_F(DatabaseEntityTest, DictConfigDefaults) {
  TBareEntity e;
  const TDictConfig& d = e.DictConfig;
  EXPECT_TRUE(d.Columns.empty());
  EXPECT_EQ(d.SearchHint, "поиск");
  EXPECT_TRUE(d.AddOnEnter);
  EXPECT_EQ(d.SearchMode, 1);
  EXPECT_FALSE(d.CanAdd || d.CanEdit || d.CanDelete || d.CanRemoveAll);
  EXPECT_EQ(d.KeyField, "");
  EXPECT_EQ(e.EditConfig.PictureHeight, 70);
  TSampleCargo cargo;
  ASSERT_EQ(cargo.DictConfig.Columns.size(), 1u);
  EXPECT_EQ(cargo.DictConfig.Columns[0].Field, "name");
  EXPECT_EQ(cargo.DictConfig.Columns[0].Fill, 1);
}

// Saved is set to 1 before the failing load, to show that loading a missing id resets it to 0.
TEST_F(DatabaseEntityTest, LoadOfAMissingIdLeavesTheEntityNullWithThatId) {
  const int id = AddCargo("Песок", 12500);
  TSampleCargo cargo;
  ASSERT_TRUE(cargo.Load(id));
  EXPECT_FALSE(cargo.IsNull);
  EXPECT_EQ(cargo.Name.Value, "Песок");
  EXPECT_EQ(cargo.Weight.Value, 12500);
  cargo.Saved = 1;
  EXPECT_FALSE(cargo.Load(id + 100));
  EXPECT_TRUE(cargo.IsNull);
  EXPECT_EQ(cargo.Id, id + 100);
  EXPECT_TRUE(cargo.Name.IsNull);  // the earlier record's values are gone
  EXPECT_EQ(cargo.Saved, 0);
}

// Weight is given 3 before the load, so a NULL column must clear the row rather than leave the old
// value.
TEST_F(DatabaseEntityTest, LoadClearsRowsWhoseColumnIsNull) {
  FDb.Execute("INSERT INTO cargo (id, hidden, name, weight) VALUES (7, 0, 'Щебень', NULL)");
  TSampleCargo cargo;
  cargo.Weight.SetValue(3);
  ASSERT_TRUE(cargo.Load(7));
  EXPECT_TRUE(cargo.Weight.IsNull);
  EXPECT_EQ(cargo.GetText(), "Щебень");
}

// The same edit on an unused and on a used record. Unused: one row, same id. Used: two rows, the
// old one hidden and still holding 1000 for the journal, the new one visible with 2000. In both
// cases the list shows one name.
TEST_F(DatabaseEntityTest, SaveKeepsRecordsInUseAndVersionsThem) {
  struct Case {
    const char* name;
    bool used;
    int rowsAfter;
    bool sameId;
  } cases[] = {
      {"unused record is updated in place", false, 1, true},
      {"used record is hidden and copied", true, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tables are emptied at the start of each case, so counts and ids start from the same
    // state.
    FDb.Execute("DELETE FROM cargo; DELETE FROM journal");
    const int id = AddCargo("Песок", 1000);
    if (c.used) UseCargo(id);
    TSampleCargo cargo;
    ASSERT_TRUE(cargo.Load(id));
    cargo.Weight.SetValue(2000);
    ASSERT_TRUE(cargo.Save());
    EXPECT_FALSE(cargo.IsNull);
    EXPECT_EQ(Scalar("SELECT count(*) FROM cargo"), c.rowsAfter);
    EXPECT_EQ(cargo.Id == id, c.sameId);
    EXPECT_EQ(Scalar("SELECT weight FROM cargo WHERE id = " + std::to_string(cargo.Id)), 2000);
    EXPECT_EQ(Scalar("SELECT hidden FROM cargo WHERE id = " + std::to_string(cargo.Id)), 0);
    if (c.used) {  // the journal still shows the values it was made with
      EXPECT_EQ(Scalar("SELECT c.weight FROM journal j JOIN cargo c ON c.id = j.cargo_id"), 1000);
      EXPECT_EQ(Scalar("SELECT hidden FROM cargo WHERE id = " + std::to_string(id)), 1);
    }
    EXPECT_EQ(Listed(), std::vector<std::string>{"Песок"});
  }
}

// A cargo that was never loaded is inserted and takes the newest id. Weight was never set, so it
// stays null and is stored as NULL.
TEST_F(DatabaseEntityTest, NewRecordIsInsertedListedAndTakesTheNewId) {
  TSampleCargo cargo;
  cargo.SetSearchText("Уголь");
  ASSERT_TRUE(cargo.Save());
  EXPECT_EQ(cargo.Id, Scalar("SELECT max(id) FROM cargo"));
  EXPECT_EQ(Scalar("SELECT hidden FROM cargo"), 0);
  EXPECT_TRUE(Scalar("SELECT weight IS NULL FROM cargo"));  // a null row stores NULL
}

// Gravel is in use and hidden, concrete is unused and removed, leaving one row. Load still finds
// the hidden row, so loading does not filter on hidden.
TEST_F(DatabaseEntityTest, DeleteHidesRecordsInUseAndRemovesOthers) {
  const int used = AddCargo("Гравий", 1);
  const int unused = AddCargo("Бетон", 2);
  UseCargo(used);
  TSampleCargo cargo;
  EXPECT_TRUE(cargo.Delete(used));
  EXPECT_TRUE(cargo.Delete(unused));
  EXPECT_EQ(Scalar("SELECT count(*) FROM cargo"), 1);
  EXPECT_EQ(Scalar("SELECT hidden FROM cargo WHERE id = " + std::to_string(used)), 1);
  EXPECT_TRUE(Listed().empty());
  EXPECT_TRUE(cargo.Load(used));  // the journal can still show it
}

// group_concat joins id, name, weight and hidden of every row. Equal snapshots before and after
// both refusals show that neither the refused rename of a used record nor the strict delete wrote
// anything.
TEST_F(DatabaseEntityTest, RefusalsSetTheirTextAndWriteNothing) {
  const int first = AddCargo("Песок", 1);
  const int second = AddCargo("Глина", 2);
  UseCargo(second);
  const std::string before = Text("SELECT group_concat(id || name || weight || hidden, '|') FROM cargo");

  TSampleCargo renamed;
  ASSERT_TRUE(renamed.Load(second));
  renamed.Name.SetValue("Песок");
  renamed.Weight.SetValue(5);
  EXPECT_FALSE(renamed.Save());
  EXPECT_EQ(renamed.LastError, NotUnique);
  EXPECT_EQ(renamed.Id, second);

  TSampleCargo strict;
  strict.RefuseUsedDelete = true;
  EXPECT_FALSE(strict.Delete(second));
  EXPECT_EQ(strict.LastError, InUse);
  EXPECT_EQ(Text("SELECT group_concat(id || name || weight || hidden, '|') FROM cargo"), before);
  EXPECT_TRUE(strict.Delete(first));  // not in use: deleted as usual
}

// Row 4 is a hidden Ivanov, row 5 is Petrov with a NULL license, and row 6 splits "А;Б" / "В".
// Case four splits the same letters as "А" / "Б;В": joined with ';' both would read "А;Б;В", so
// only a column-by-column comparison keeps them apart.
TEST_F(DatabaseEntityTest, SaveReusesAnEqualRecordListedOrHidden) {
  FDb.Execute(
      "INSERT INTO driver (id, hidden, name, license, birthday) VALUES (4, 1, 'Иванов', '77АА', '1980-05-03');"
      "INSERT INTO driver (id, hidden, name, license, birthday) VALUES (5, 0, 'Петров', NULL, '1970-01-01');"
      "INSERT INTO driver (id, hidden, name, license, birthday) VALUES (6, 0, 'А;Б', 'В', '1970-01-01');");
  struct Case {
    const char* name;
    const char* license;
    int year;  // 0: no birthday
    int expectedId;  // 0: a new record
  } cases[] = {
      {"Иванов", "77АА", 1980, 4},   // hidden: listed again
      {"Иванов", "77АА", 1981, 0},   // one column differs
      {"Петров", nullptr, 1970, 0},  // a NULL column never matches
      {"А", "Б;В", 1970, 0},         // separators cannot join columns
      {"Иванов", "77АА", 0, 0},      // a null row matches only an empty text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.year));
    const int before = Scalar("SELECT count(*) FROM driver");
    TSampleDriver d;
    d.Name.SetValue(c.name);
    if (c.license) d.License.SetValue(c.license);
    // Month and day follow the year. 1980 gives 1980-05-03, the birthday of row 4; 1981 gives
    // 1981-05-03, which differs only in the year; 1970 gives 1970-01-01, the birthday of rows 5
    // and 6.
    if (c.year) d.Birthday.SetValue(EncodeDate(c.year, c.year == 1980 || c.year == 1981 ? 5 : 1, c.year >= 1980 ? 3 : 1));
    ASSERT_TRUE(d.Save());
    EXPECT_FALSE(d.IsNull);
    if (c.expectedId) {
      EXPECT_EQ(d.Id, c.expectedId);
      EXPECT_EQ(Scalar("SELECT count(*) FROM driver"), before);
      EXPECT_EQ(Scalar("SELECT hidden FROM driver WHERE id = " + std::to_string(d.Id)), 0);
    } else {
      EXPECT_EQ(Scalar("SELECT count(*) FROM driver"), before + 1);
      EXPECT_GT(d.Id, 6);
    }
    // Removes inserted rows and hides row 4 again, so each case starts from the same three
    // drivers.
    FDb.Execute("DELETE FROM driver WHERE id > 6; UPDATE driver SET hidden = 1 WHERE id = 4");
  }
}

// GetParam with an entity loads the record whose id is in that column. BindParam with an entity
// binds its Id.
TEST_F(DatabaseEntityTest, LinkColumnLoadsTheEntity) {
  const int id = AddCargo("Песок", 12500);
  UseCargo(id);
  TSampleCargo link;
  TDBCursor c;
  c.Prepare("SELECT cargo_id FROM journal");
  ASSERT_TRUE(c.Select());
  c.GetParam("cargo_id", link);
  EXPECT_EQ(link.Id, id);
  EXPECT_EQ(link.Name.Value, "Песок");
  TDBCursor bind;
  bind.Prepare("SELECT :c AS v");
  bind.BindParam("c", link);
  bind.Select();
  EXPECT_EQ(bind.FieldInt("v"), id);  // a link row binds as its id
}

// The global ConfigIni is moved aside and restored at the end. Only the exact value gives mode 1;
// another letter case, another value, an empty text or a missing key give 0. The Driver section is
// never written, and with no configuration at all the mode is still 0.
TEST_F(DatabaseEntityTest, LinkModeFromConfiguration) {
  auto saved = std::move(ConfigIni);
  struct Case {
    const char* value;  // nullptr: key missing
    int mode;
  } cases[] = {{"OutlineDictEdit", 1}, {"outlinedictedit", 0}, {"DictEdit", 0}, {"", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(missing)");
    ConfigIni = std::make_unique<TIniFile>(FFolder.File("config.ini"));
    if (c.value) ConfigIni->WriteString("Cargo", "EditLinkType", c.value);
    EXPECT_EQ(TSampleCargo().LinkMode, c.mode);
    EXPECT_EQ(TDatabaseEntity::LinkModeFromConfig("Driver"), 0);
  }
  ConfigIni.reset();
  EXPECT_EQ(TSampleCargo().LinkMode, 0);
  ConfigIni = std::move(saved);
}

// The image is filled with red first, so any pixel Paint leaves alone stays red. Both corners must
// be 0xC0C0C0 and (5, 60) must be 239, 239, 232. More than 50 dark pixels must lie in the title
// area and none in the top 9 rows.
TEST_F(DatabaseEntityTest, BasePictureShowsTheTitle) {
  EnsureQtApp();
  TSampleCargo cargo;
  QImage image(300, 70, QImage::Format_RGB32);
  image.fill(Qt::red);
  {
    QPainter p(&image);
    cargo.Paint(p, image.rect());
  }
  EXPECT_EQ(image.pixelColor(0, 0), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(image.pixelColor(299, 69), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(image.pixelColor(5, 60), QColor(239, 239, 232));
  int dark = 0;
  for (int y = 10; y < 60; ++y)
    for (int x = 10; x < 200; ++x) dark += image.pixelColor(x, y).lightness() < 100;
  EXPECT_GT(dark, 50);
  int darkOutside = 0;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 300; ++x) darkOutside += image.pixelColor(x, y).lightness() < 100;
  EXPECT_EQ(darkOutside, 0);
}

// A title wider than the picture ("Изменение учётной записи по" of the users' editor in the work
// area beside the scales on a 1366 x 768 screen) is written smaller, or on two lines, and whole:
// ink to near the end of the picture's width shows no cut, and nothing runs past its margin.
TEST_F(DatabaseEntityTest, ALongTitleIsWrittenWholeInANarrowPicture) {
  // Three widths, each narrower than the last, at the same height. The checks: no ink in the right
  // or bottom 9 pixels, and over 30 dark pixels in the right half inside those margins, which
  // shows that the end of the title was drawn.
  EnsureQtApp();
  struct TCase {
    int Width, Height;
  } cases[] = {{568, 110}, {400, 110}, {280, 110}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Width);
    TSampleCargo entity;
    entity.EditConfig.Title = "Изменение учётной записи пользователя";
    QImage image(c.Width, c.Height, QImage::Format_RGB32);
    image.fill(Qt::red);
    {
      QPainter p(&image);
      entity.Paint(p, image.rect());
    }
    // Counts pixels with lightness below 100 in the half-open rectangle [x0, x1) by [y0, y1).
    auto dark = [&](int x0, int x1, int y0, int y1) {
      int n = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += image.pixelColor(x, y).lightness() < 100;
      return n;
    };
    EXPECT_EQ(dark(c.Width - 9, c.Width, 0, c.Height), 0) << "the title runs past the picture's margin";
    EXPECT_EQ(dark(0, c.Width, c.Height - 9, c.Height), 0) << "the title runs below the picture";
    // The last word is written: ink in the right part of the title's lines.
    EXPECT_GT(dark(c.Width / 2, c.Width - 9, 10, c.Height - 9), 30);
  }
}

}  // namespace
