// Dictionary import from another journal database: real copies of the shipped database as the
// open one and as the source, the procedures of the schema script, the messages through the
// prompt service.
#include "database/imports/DatabaseImport.h"
#include "database/imports/ImportForm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include "core/Logger.h"
#include "database/CppSQLite3DB.h"
#include "database/StoredProcedures.h"
#include "database/tests/TestSupport.h"
#include "platform/UiPrompt.h"

namespace {

// Rows of every imported dictionary, NULL columns included.
const char* const Dictionaries =
    "INSERT INTO brand (name) VALUES ('КАМАЗ'), ('МАЗ');"
    "INSERT INTO vehicle_model (modify_date, vtype, axle_count, name, brand, class_id, axles, author, hidden) VALUES"
    " ('2025-01-01', 'T21', 3, '65115', 'КАМАЗ', 101, '[1,2,2]', 'Иванов', 0),"
    " (NULL, 'S11', 2, '5440', 'МАЗ', 102, NULL, NULL, 0);"
    "INSERT INTO scales (name, sn, calibr_date, calibr_certif, hidden) VALUES ('ВА-20П', '77', '2024-05-01', 'A1', 0);"
    "INSERT INTO route (km, name, parts, objects, hidden) VALUES (12, 'М-4', NULL, '[]', 0);"
    "INSERT INTO contractor (hidden, person, name, address) VALUES (0, 1, 'ООО Груз', NULL);";

// Each test gets its own temporary folder holding a copy of the shipped database, opened as FDb
// with an in-memory schema "mem" attached. Prompts are caught into FMessages instead of opening
// windows, and the log file is pointed into the folder.
class DatabaseImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadStoredProcedures();
    FMain = FFolder.File("database.db3");
    FSource = FFolder.File("other.db3");
    std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", FMain);
    FDb.OpenFile(FMain);
    // The import leaves its working tables in "mem"; MemTable() looks for them afterwards, so this
    // schema must be attached before any import runs.
    FDb.Execute("ATTACH DATABASE ':memory:' AS mem; CREATE TABLE mem.tmp_selected (id INTEGER);");
    // Each prompt is recorded as "caption|text" and answered true, so the tests can compare the
    // exact messages shown. The previous handler is kept for TearDown.
    FOldHandler = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      FMessages.push_back(r.Caption + "|" + r.Text);
      return true;
    });
    // The logger turns the name "test" into "test.log" in the folder, which is the file the
    // failed-import test reads.
    Logger.SetFileName(FFolder.File("test"));
  }
  void TearDown() override {
    // The handler set in SetUp captures this fixture, so the old one is put back before the
    // fixture is destroyed.
    platform::SetPromptHandler(FOldHandler);
    Logger.SetFileName("");
  }
  // The source: a copy of the shipped database with the given statements run on it.
  void MakeSource(const std::string& sql) {
    // Some tests call MakeSource more than once; without overwrite_existing the second copy_file
    // would throw because the file already exists.
    std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", FSource,
                               std::filesystem::copy_options::overwrite_existing);
    CppSQLite3DB source;
    source.OpenFile(FSource);
    source.Execute(sql);
  }
  // A default choice imports all five dictionaries, as the full report in the first test shows.
  // Details is the report with one line per chosen dictionary.
  std::string Import(const TDictionaryImportChoice& choice = {}) {
    TDatabaseImport import(FDb);
    import.Choice = choice;
    import.PrepareSource(FSource);
    import.Run();
    return import.Details;
  }
  int Count(const std::string& sql) { return FDb.ExecuteScalar(sql); }
  // Only fixed table names from the tests are spliced into this query.
  bool MemTable(const std::string& name) {
    return Count("SELECT count(*) FROM mem.sqlite_master WHERE name = '" + name + "'") > 0;
  }

  TTempFolder FFolder;
  std::string FMain, FSource;
  CppSQLite3DB FDb;
  platform::TPromptHandler FOldHandler;
  std::vector<std::string> FMessages;
};

TEST_F(DatabaseImportTest, CopyOfTheSameDatabaseAddsNothingAndTheChosenFileStaysAsItWas) {
  FDb.Execute(Dictionaries);
  // FDb is closed before the byte copy so that the source is taken from the file alone. Reopening
  // drops every attachment, so "mem" is attached again on the next lines.
  FDb.CloseFile();
  std::filesystem::copy_file(FMain, FSource);
  FDb.OpenFile(FMain);
  FDb.Execute("ATTACH DATABASE ':memory:' AS mem");
  const std::string before = ReadFileBytes(FSource);
  const std::string details = Import();
  EXPECT_EQ(details,
            "модели (обновлено: 0, добавлено: 0)\nмарки (обновлено: 0, добавлено: 0)\n"
            "весы (обновлено: 0, добавлено: 0)\nмаршруты (обновлено: 0, добавлено: 0)\n"
            "контрагенты (обновлено: 0, добавлено: 0)\n");
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0], "Комплекс РЛК|Импорт данных выполнен.\n" + details);
  // The import reads a private copy, so the chosen file must keep every byte.
  EXPECT_EQ(ReadFileBytes(FSource), before);
  EXPECT_FALSE(MemTable("import_result"));
  // Attaching under "ImportSource" succeeds only if the import detached that alias when it
  // finished.
  EXPECT_NO_THROW(FDb.AttachFile(FSource, "ImportSource")) << "the alias is free again";
}

// The source's own triggers and views would run inside the import: the private copy loses them
// before anything reads it. Here the brands are an endless view, so that dictionary fails.
TEST_F(DatabaseImportTest, ForeignTriggersAndViewsOfTheSourceAreDroppedFromTheCopy) {
  // "brand" becomes a recursive view with no end. Once the copy drops its views, the copy has no
  // brand table at all, so the brands import fails instead of reading forever.
  MakeSource(std::string(Dictionaries) +
             "CREATE TABLE planted_log (what TEXT);"
             "CREATE TRIGGER planted AFTER INSERT ON contractor BEGIN INSERT INTO planted_log VALUES (1); END;"
             "DROP TABLE brand;"
             "CREATE VIEW brand AS WITH RECURSIVE c(id, name) AS (SELECT 1, 'x' UNION ALL SELECT id + 1, 'x' FROM c) "
             "SELECT id, name FROM c;");
  const std::string before = ReadFileBytes(FSource);
  TDatabaseImport import(FDb);
  import.PrepareSource(FSource);
  {
    CppSQLite3DB copy;
    copy.OpenFile(import.SourceCopy(), false);
    EXPECT_EQ(copy.ExecuteScalar("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"), 0);
    EXPECT_EQ(copy.ExecuteScalar("SELECT count(*) FROM contractor"), 1) << "the data stays";
  }
  import.Choice.Brands = false;
  // With brands unticked the run succeeds, and the one contractor comes from the source; FDb had
  // no dictionary rows before.
  EXPECT_TRUE(import.Run());
  EXPECT_EQ(Count("SELECT count(*) FROM contractor"), 1);
  import.Choice = {};
  import.Choice.Models = import.Choice.Scales = import.Choice.Routes = import.Choice.Owners = false;
  // Only brands are ticked here, so the run fails on the missing table. The target gets no brand
  // row, and the failure message is the last one shown.
  EXPECT_FALSE(import.Run());
  EXPECT_EQ(FMessages.back(), "Комплекс РЛК|Возник сбой при импорте базы данных.\nОбратитесь к разработчику программы.");
  EXPECT_EQ(Count("SELECT count(*) FROM brand"), 0);
  EXPECT_EQ(ReadFileBytes(FSource), before);
}

TEST_F(DatabaseImportTest, NewRowsAreAddedHiddenOnesNeverAndOnlyTheTickedDictionaries) {
  FDb.Execute(Dictionaries);
  // The source differs from the target by one author, one hidden model, a brand, a second 'М-4'
  // route and a contractor with an address. The report then shows the models with one added and
  // none updated. The hidden model never arrives, so the added row is 65115 with the other author;
  // the old 65115 row is not updated.
  MakeSource(std::string(Dictionaries) +
             "UPDATE vehicle_model SET author = 'Петров' WHERE name = '65115';"
             "INSERT INTO vehicle_model (vtype, axle_count, name, brand, class_id, hidden)"
             " VALUES ('P11', 2, 'скрытая', 'МАЗ', 201, 1);"
             "INSERT INTO brand (name) VALUES ('Volvo');"
             "INSERT INTO route (km, name, parts, objects, hidden) VALUES (13, 'М-4', NULL, '[]', 0);"
             "INSERT INTO contractor (hidden, person, name, address) VALUES (0, 1, 'ООО Груз', 'Тула');");
  TDictionaryImportChoice choice;
  // With routes unticked the report has no "маршруты" line, and the 13 km route is not copied.
  choice.Routes = false;
  EXPECT_EQ(Import(choice),
            "модели (обновлено: 0, добавлено: 1)\nмарки (обновлено: 0, добавлено: 1)\n"
            "весы (обновлено: 0, добавлено: 0)\nконтрагенты (обновлено: 0, добавлено: 1)\n");
  EXPECT_EQ(Count("SELECT count(*) FROM vehicle_model WHERE name = '65115' AND author = 'Петров'"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM vehicle_model WHERE name = 'скрытая'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM brand"), 3);
  EXPECT_EQ(Count("SELECT count(*) FROM route"), 1) << "routes were not ticked";
  EXPECT_EQ(Count("SELECT count(*) FROM contractor WHERE address = 'Тула'"), 1);
}

// Scales with serial number 123: the newer calibration wins, the older one is hidden.
TEST_F(DatabaseImportTest, ScalesOfANewerCalibrationReplaceTheOlderOne) {
  // Each case gives the target's calibration date, the source's date, how many rows the import
  // adds, and the date of the one row left unhidden. For example, 2020 in the target and 2021 in
  // the source gives 2 rows, with only 2021 visible. Equal dates add nothing.
  struct Case {
    const char* target;
    const char* source;
    int added;
    const char* unhidden;
  } cases[] = {
      {"2020-01-10", "2021-01-10", 1, "2021-01-10"},
      {"2021-01-10", "2020-01-10", 0, "2021-01-10"},
      {"2021-01-10", "2021-01-10", 0, "2021-01-10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " <- " + c.source);
    // The target scales are rebuilt on each pass, since all cases share one fixture.
    FDb.Execute("DELETE FROM scales; INSERT INTO scales (name, sn, calibr_date, hidden) VALUES ('a', '123', '" +
                std::string(c.target) + "', 0)");
    MakeSource(std::string("INSERT INTO scales (name, sn, calibr_date, calibr_certif, hidden) VALUES ('b', '123', '") +
               c.source + "', 'C-7', 0)");
    // Only the first field is set, and the report holds only "весы", so that field is the scales.
    TDictionaryImportChoice choice{true, false, false, false, false};
    EXPECT_EQ(Import(choice), "весы (обновлено: 0, добавлено: " + std::to_string(c.added) + ")\n");
    EXPECT_EQ(Count("SELECT count(*) FROM scales"), 1 + c.added);
    EXPECT_EQ(Count("SELECT count(*) FROM scales WHERE hidden = 0"), 1);
    EXPECT_EQ(Count(std::string("SELECT count(*) FROM scales WHERE hidden = 0 AND calibr_date = '") + c.unhidden + "'"),
              1);
  }
}

// A source without a contractor table fails at the last procedure: the rows added before stay,
// the failure is logged and shown once, and the source and the memory tables are gone so the
// next import runs.
TEST_F(DatabaseImportTest, FailedImportKeepsEarlierRowsAndFreesTheSourceAndMemoryTables) {
  // Scania is imported before the contractor step fails, and that row stays.
  MakeSource("INSERT INTO brand (name) VALUES ('Scania'); DROP TABLE contractor;");
  const std::string details = Import();
  EXPECT_EQ(Count("SELECT count(*) FROM brand WHERE name = 'Scania'"), 1);
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0],
            "Комплекс РЛК|Возник сбой при импорте базы данных.\nОбратитесь к разработчику программы.");
  EXPECT_EQ(details.find("контрагенты"), std::string::npos);
  // Both memory tables must be gone, or they would remain in "mem" for the next import.
  for (const char* table : {"import_result", "contractor_selected"}) EXPECT_FALSE(MemTable(table)) << table;
  EXPECT_NO_THROW(FDb.AttachFile(FSource, "ImportSource"));
  // The alias is detached again so that the second import below can attach it.
  FDb.DetachFile("ImportSource");
  const std::string log = ReadFileBytes(FFolder.File("test.log"));
  EXPECT_NE(log.find("ImportData() error: "), std::string::npos) << log;

  // The second import runs on the same FDb after the failure. It must succeed, adding DAF, and
  // show exactly one message.
  MakeSource("INSERT INTO brand (name) VALUES ('DAF')");
  FMessages.clear();
  EXPECT_NE(Import().find("марки (обновлено: 0, добавлено: 1)"), std::string::npos);
  EXPECT_EQ(FMessages.size(), 1u);
}

TEST_F(DatabaseImportTest, TheCopyIsPrivateAndRemovedAfterTheImport) {
  MakeSource("");
  std::string copy;
  {
    TDatabaseImport import(FDb);
    import.PrepareSource(FSource);
    copy = import.SourceCopy();
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_NE(copy, FSource);
    // Masking with perms::all compares only the permission bits: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(FSource));
  }
  // The copy lives as long as the TDatabaseImport object; leaving the scope above removes it.
  EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST_F(DatabaseImportTest, UnreadableSourceIsRefusedBeforeAnythingIsAttached) {
  TDatabaseImport import(FDb);
  // Both a missing file and a file of plain text make PrepareSource throw.
  EXPECT_ANY_THROW(import.PrepareSource(FFolder.File("missing.db3")));
  { std::FILE* f = std::fopen((FFolder.Path() / "junk.db3").c_str(), "wb"); std::fputs("not a database", f); std::fclose(f); }
  EXPECT_ANY_THROW(import.PrepareSource(FFolder.File("junk.db3")));
}

// The window offscreen: the boxes left ticked choose the dictionaries, the button imports and
// closes the window; a source that cannot be read is reported before the window opens.
TEST_F(DatabaseImportTest, WindowImportsTheTickedDictionaries) {
  EnsureQtApp();
  MakeSource("INSERT INTO brand (name) VALUES ('Volvo'); INSERT INTO route (km, name, hidden) VALUES (1, 'A', 0);");
  // The file dialog answers with the source path, so the window opens on it without user input.
  const auto oldDialog = platform::SetFileDialogHandler(
      [this](const platform::TFileDialogRequest&) -> std::optional<std::string> { return FSource; });
  TImportForm form(FDb);
  form.RoutesCheckBox->setChecked(false);
  // A zero-delay timer runs only once Execute's event loop is running. The click then imports and
  // closes the window, which lets Execute return true.
  QTimer::singleShot(0, &form, [&form] { form.ImportBtn->click(); });
  EXPECT_TRUE(form.Execute());
  // The button stays disabled after one import.
  EXPECT_FALSE(form.ImportBtn->isEnabled());
  EXPECT_EQ(Count("SELECT count(*) FROM brand WHERE name = 'Volvo'"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM route"), 0);
  EXPECT_EQ(form.Import.Details.find("маршруты"), std::string::npos);

  // With a missing source, Execute returns false after exactly one message, and the window is
  // never shown.
  platform::SetFileDialogHandler(
      [this](const platform::TFileDialogRequest&) -> std::optional<std::string> { return FFolder.File("missing.db3"); });
  FMessages.clear();
  TImportForm second(FDb);
  EXPECT_FALSE(second.Execute());
  EXPECT_EQ(FMessages.size(), 1u);
  EXPECT_FALSE(second.isVisible());
  // The saved dialog handler is restored, so later tests get the normal dialog.
  platform::SetFileDialogHandler(oldDialog);
}

}  // namespace

// Run by hand under Xvfb (QT_QPA_PLATFORM=xcb, --gtest_also_run_disabled_tests) to look at the
// window: it saves what the screen shows to $RLK_SCREENSHOT, or import-window.png.
TEST_F(DatabaseImportTest, DISABLED_ScreenshotOfTheWindow) {
  EnsureQtApp();
  TImportForm form(FDb);
  form.show();
  // Twenty passes of the event loop let the window lay itself out and paint before it is grabbed.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  const char* path = std::getenv("RLK_SCREENSHOT");
  // The image goes to the path in RLK_SCREENSHOT when that variable is set, otherwise to
  // "import-window.png" in the working folder.
  ASSERT_TRUE(form.grab().save(path ? path : "import-window.png"));
}
