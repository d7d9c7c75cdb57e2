// The core's start-up on a temporary program folder: the journal made from the initial
// database, the configuration gates, the road norms and the stored script, the rights.
#include "rlk/main/Core.h"

#include <gtest/gtest.h>

#include "core/Options.h"
#include "rlk/main/tests/MainTestSupport.h"
#include "database/DatabaseUpdate.h"
#include "journal/calc/Calculator.h"
#include "platform/Files.h"
#include "resources/CalcBaseResource.h"

#include <sys/stat.h>

namespace {

// Fixture for start-up tests. SetUp makes sure the one shared application exists before any core
// is built. FBuiltinLoads counts how many times a core loads the built-in script text through
// CountingServices. FPrompts catches every message box and question from every Init in the test.
class CoreStartup : public ::testing::Test {
 protected:
  void SetUp() override { EnsureMainApp(); }
  // Shared by every core built in one test and never reset, so a second start in the same test
  // keeps adding to the same count.
  int FBuiltinLoads = 0;
  // Its constructor installs the prompt handlers as the fixture is built, so a failing Init can
  // print the texts it showed through Texts().
  TPromptLog FPrompts;
};

}  // namespace

// A first start builds database.db3 from the initial database and stores the script. A second
// start on the same folder reuses the stored script row.
TEST_F(CoreStartup, MakesTheJournalFromTheInitialDatabaseAndStoresTheScriptOnce) {
  TProgramFolder folder;
  int scriptId = 0;
  {
    // The core lives only in this block, so it is destroyed before the folder's files and tables
    // are checked below.
    TCore core(CountingServices(FBuiltinLoads));
    ASSERT_TRUE(core.Init(folder.Dir())) << FPrompts.Texts();
    // On a first start the built-in script text is loaded exactly once.
    EXPECT_EQ(FBuiltinLoads, 1);
    EXPECT_TRUE(FPrompts.Boxes.empty()) << FPrompts.Texts();
    // Kept so it can be compared with the id that the second start finds.
    scriptId = core.Calculator->ScriptId;
    EXPECT_GT(scriptId, 0);
    // The script must have road norms, or the loop below would prove nothing.
    ASSERT_FALSE(core.Calculator->Roadnorms.empty());
    for (const TScriptRoadnorm& norm : core.Calculator->Roadnorms) {
      ASSERT_NE(core.Roadnorms.Find(norm.Code), nullptr) << norm.Code;
      EXPECT_TRUE(core.Roadnorms.InScript(norm.Code));
      EXPECT_TRUE(core.Roadnorms.IsActive(norm.Code));  // none chosen: every norm of the script
      EXPECT_EQ(core.Roadnorms.GetName(norm.Code), norm.Name);
    }
  }
  // No database.db3.new is left beside the journal once the core is gone.
  EXPECT_FALSE(platform::FileExists(folder.Dir() + "database.db3.new"));
  // The version table's highest row equals the program's current database version, so the journal
  // was brought up to date.
  EXPECT_EQ(folder.Query("SELECT MAX(n) FROM version"), std::to_string(CurrentDatabaseVersion));
  EXPECT_EQ(folder.Query("SELECT count(*) FROM script"), "1");
  // The next start finds the same script: no new row, the stored row's id.
  TCore again(CountingServices(FBuiltinLoads));
  ASSERT_TRUE(again.Init(folder.Dir()));
  EXPECT_EQ(again.Calculator->ScriptId, scriptId);
  EXPECT_EQ(folder.Query("SELECT count(*) FROM script"), "1");
  // The stored script has one script_method row for each road norm of the script.
  EXPECT_EQ(folder.Query("SELECT count(*) FROM script_method WHERE script_id = " + std::to_string(scriptId)),
            std::to_string(again.Calculator->Roadnorms.size()));
}

// The roadnorm table is brought into line with the script on each start. The [CalcMethods] section
// of rlk.ini decides which of the script's norms are active.
TEST_F(CoreStartup, RoadNormsFollowTheScriptAndTheChosenMethods) {
  TProgramFolder folder;
  int code = 0;
  std::string name;
  {
    TCore core(CountingServices(FBuiltinLoads));
    ASSERT_TRUE(core.Init(folder.Dir())) << FPrompts.Texts();
    // The script's first norm is renamed in the table below and is the only norm chosen in the
    // settings.
    code = core.Calculator->Roadnorms.front().Code;
    name = core.Calculator->Roadnorms.front().Name;
  }
  // A norm only the table knows, a renamed norm, and one norm chosen in the settings.
  {
    // Opened directly and closed at the end of the block, so the core below reads the changed
    // file.
    CppSQLite3DB db;
    db.OpenFile(folder.Dir() + "database.db3", false);
    db.Execute("INSERT INTO roadnorm (code, name) VALUES (9999, 'old norm')");
    db.Execute("UPDATE roadnorm SET name = 'renamed' WHERE code = " + std::to_string(code));
  }
  const std::string rowId = folder.Query("SELECT rowid FROM roadnorm WHERE code = " + std::to_string(code));
  // Both codes are switched on with "=1". Code 9999 is in the table but not in the script.
  folder.Write("rlk.ini", "[CalcMethods]\r\n" + std::to_string(code) + "=1\r\n9999=1\r\n");
  TCore core(CountingServices(FBuiltinLoads));
  ASSERT_TRUE(core.Init(folder.Dir())) << FPrompts.Texts();
  // The start puts the script's name back into the renamed row.
  EXPECT_EQ(folder.Query("SELECT name FROM roadnorm WHERE code = " + std::to_string(code)), name);
  // The row is updated in place: its rowid stays the same, so it is not deleted and inserted
  // again.
  EXPECT_EQ(folder.Query("SELECT rowid FROM roadnorm WHERE code = " + std::to_string(code)), rowId);
  // A norm the table knows but the script does not is never active, even when chosen, and it keeps
  // the table's name.
  EXPECT_FALSE(core.Roadnorms.InScript(9999));
  EXPECT_FALSE(core.Roadnorms.IsActive(9999));
  EXPECT_EQ(core.Roadnorms.GetName(9999), "old norm");
  // A code nobody knows gets a name built from the code itself.
  EXPECT_EQ(core.Roadnorms.GetName(12345), "(код 12345)");
  // Once any norm is chosen, only the chosen norms of the script are active, so here only the
  // first one is.
  for (const TScriptRoadnorm& norm : core.Calculator->Roadnorms)
    EXPECT_EQ(core.Roadnorms.IsActive(norm.Code), norm.Code == code) << norm.Code;
  // Starts with a leftover pair. After FillActive the vector holds only the one active norm, so
  // the leftover is not kept.
  std::vector<std::pair<std::string, int>> active{{"x", 1}};
  core.Roadnorms.FillActive(active);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].second, code);
}

// Each case has an interface_version, a min_rlk_version, whether the start goes on, and the
// message expected on refusal.
TEST_F(CoreStartup, ConfigurationGatesRefuseWithTheirMessages) {
  struct TCase {
    const char* Interface;
    const char* Minimum;
    bool Starts;
    const char* Message;
  };
  const TCase cases[] = {
      {"1", "", true, ""},
      {"1", "4.10.0.0", true, ""},  // compared as texts: "4.3.0.0" is the greater
      {"1", "9.0", false,
       "Для работы с установленной конфигурацией\nнеобходимо обновить программу\nдо версии 9.0 или выше."},
      {"", "", false, "Необходимо установить конфигурацию программы."},
      {"2", "", false, "Необходимо обновить конфигурацию программы."},
  };
  for (const TCase& c : cases) {
    // A log of its own for each case. While it lives it overrides the fixture's handlers, and its
    // destructor puts the fixture's handlers back.
    TPromptLog prompts;
    // An empty text leaves that key out of Config/config.ini.
    TProgramFolder folder(c.Interface, c.Minimum);
    TCore core(CountingServices(FBuiltinLoads));
    EXPECT_EQ(core.Init(folder.Dir()), c.Starts) << c.Interface << " " << c.Minimum;
    if (!c.Starts) {
      EXPECT_TRUE(prompts.Contains(c.Message)) << prompts.Texts();
      EXPECT_EQ(prompts.Boxes.front().Caption, "Комплекс РЛК");
      // A refused configuration stops the start before any journal file is made.
      EXPECT_FALSE(platform::FileExists(folder.Dir() + "database.db3"));
    }
  }
}

// A journal whose version table holds another version makes Init throw TDatabaseVersionError
// instead of returning false.
TEST_F(CoreStartup, DatabaseOfAnotherVersionIsRefusedWithThePartsMessages) {
  struct TCase {
    int Version;
    const char* Message;
  };
  for (const TCase c : {TCase{3000, "Некорректная версия БД"}, TCase{3400, "Версия ПО старше, чем версия БД"}}) {
    TProgramFolder folder;
    // Writes a database.db3 that holds only a version table with this one number.
    folder.MakeJournalOfVersion(c.Version);
    TCore core(CountingServices(FBuiltinLoads));
    try {
      core.Init(folder.Dir());
      // Reached only if Init returns without throwing.
      ADD_FAILURE() << "version " << c.Version << " was accepted";
    } catch (const TDatabaseVersionError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
}

// Without database.init.db3 the start fails after one message box that names the missing file.
TEST_F(CoreStartup, MissingInitialDatabaseStopsTheStartUpAndLeavesNoJournal) {
  TProgramFolder folder;
  platform::DeleteFile(folder.Dir() + "database.init.db3");
  TCore core(CountingServices(FBuiltinLoads));
  EXPECT_FALSE(core.Init(folder.Dir()));
  EXPECT_FALSE(platform::FileExists(folder.Dir() + "database.db3"));
  EXPECT_FALSE(platform::FileExists(folder.Dir() + "database.db3.new"));
  ASSERT_EQ(FPrompts.Boxes.size(), 1u) << FPrompts.Texts();
  EXPECT_NE(FPrompts.Boxes[0].Text.find("database.init.db3"), std::string::npos);
}

// The file starts like an SQLite file but is cut short. It must not be copied or renamed into the
// journal, and no .new file may stay behind.
TEST_F(CoreStartup, BrokenInitialDatabaseNeverBecomesTheJournal) {
  TProgramFolder folder;
  folder.Write("database.init.db3", "SQLite format 3 -- cut short");
  TCore core(CountingServices(FBuiltinLoads));
  EXPECT_FALSE(core.Init(folder.Dir()));
  EXPECT_FALSE(platform::FileExists(folder.Dir() + "database.db3"));
  EXPECT_FALSE(platform::FileExists(folder.Dir() + "database.db3.new"));
}

// CompactDatabaseOnStartup=1 in rlk.ini asks for a compaction. The flag must already read 0 in the
// file while the compaction service runs.
TEST_F(CoreStartup, CompactionFlagIsClearedOnDiskBeforeTheCompactionRuns) {
  TProgramFolder folder;
  folder.Write("rlk.ini", "[Config]\r\nCompactDatabaseOnStartup=1\r\n");
  TCoreServices services = CountingServices(FBuiltinLoads);
  std::string iniDuringCompaction;
  // Replaces the compaction service with one that reads rlk.ini at the moment it is called and
  // reports success.
  services.CompactDatabase = [&](const std::string&) {
    iniDuringCompaction = folder.Read("rlk.ini");
    return true;
  };
  TCore core(services);
  ASSERT_TRUE(core.Init(folder.Dir())) << FPrompts.Texts();
  EXPECT_NE(iniDuringCompaction.find("CompactDatabaseOnStartup=0"), std::string::npos) << iniDuringCompaction;
}

// Files in Temp are deleted on start, but subfolders such as Temp/keep stay.
TEST_F(CoreStartup, TempFolderIsEmptiedOfFiles) {
  TProgramFolder folder;
  platform::CreateDirectories(folder.Dir() + "Temp/keep");
  folder.Write("Temp/old.jpg", "x");
  TCore core(CountingServices(FBuiltinLoads));
  ASSERT_TRUE(core.Init(folder.Dir())) << FPrompts.Texts();
  EXPECT_FALSE(platform::FileExists(folder.Dir() + "Temp/old.jpg"));
  EXPECT_TRUE(platform::DirectoryExists(folder.Dir() + "Temp/keep"));
}

// The program's own folders are the user's alone whatever the umask: made 0700; one left by an
// earlier build (0755 under umask 022) loses the access of others, and the log folder keeps the
// group's reading that an administrator may have given it for the logs.
TEST_F(CoreStartup, LogAndTempFoldersAreTheUsersAlone) {
  struct Case {
    const char* Name;
    int Before;     // the folders' mode before the start; 0: missing
    int Log, Temp;  // after
  } cases[] = {{"a fresh post", 0, 0700, 0700}, {"an earlier build's", 0755, 0750, 0700}, {"own already", 0700, 0700, 0700}};
  // Sets the umask to 022 when built and keeps the old one, which its destructor restores.
  struct TUmask {
    mode_t Before = ::umask(022);
    ~TUmask() { ::umask(Before); }
  } umaskGuard{};   // restored however the test ends
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TProgramFolder folder;
    for (const char* name : {"Log", "Temp"}) {
      // With Before 0 the folders do not exist, so Init itself has to make them.
      if (c.Before == 0) continue;
      ASSERT_TRUE(platform::CreateDirectories(folder.Dir() + name));
      ::chmod((folder.Dir() + name).c_str(), c.Before);
    }
    TCore core(CountingServices(FBuiltinLoads));
    ASSERT_TRUE(core.Init(folder.Dir())) << FPrompts.Texts();
    struct stat log {}, temp {};
    ASSERT_EQ(::stat((folder.Dir() + "Log").c_str(), &log), 0);
    ASSERT_EQ(::stat((folder.Dir() + "Temp").c_str(), &temp), 0);
    // Masking with 07777 drops the file-type bits from st_mode and keeps the permission, setuid,
    // setgid and sticky bits.
    EXPECT_EQ(log.st_mode & 07777, static_cast<mode_t>(c.Log));
    EXPECT_EQ(temp.st_mode & 07777, static_cast<mode_t>(c.Temp));
  }
}

// Checks each role's twelve rights against a table. Role 5 gets none.
TEST(CoreRights, EachRoleGetsItsRights) {
  struct TCase {
    int Role;
    std::array<int, 12> Rights;
  };
  const TCase cases[] = {
      {0, {1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0}},
      {1, {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}},
      {2, {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0}},
      {5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    TRights rights;
    // Every right starts true, so the test also proves that SetRoleRights clears the rights a role
    // lacks.
    rights.fill(true);
    SetRoleRights(rights, c.Role);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(rights[i], c.Rights[i] != 0) << "role " << c.Role << " right " << i;
  }
}

// A Database/journal.dbf that is not a dBASE table makes the conversion fail. The start then warns
// and goes on with a new journal at the current version, leaving the old file where it was.
TEST_F(CoreStartup, FailedConversionOfTheOlderDatabaseFallsBackToACleanJournal) {
  TProgramFolder folder;
  platform::CreateDirectories(folder.Dir() + "Database");
  folder.Write("Database/journal.dbf", "not a dBASE table");
  TCore core(CountingServices(FBuiltinLoads));
  ASSERT_TRUE(core.Init(folder.Dir())) << FPrompts.Texts();
  EXPECT_TRUE(FPrompts.Contains("Произошёл сбой при преобразовании БД.\nБудет создана чистая база данных.\nДля "
                                "подключения базы прежней версии ПО\nобратитесь к разработчику."))
      << FPrompts.Texts();
  EXPECT_EQ(folder.Query("SELECT MAX(n) FROM version"), std::to_string(CurrentDatabaseVersion));
  EXPECT_TRUE(platform::FileExists(folder.Dir() + "Database/journal.dbf"));
}

TEST_F(CoreStartup, AnUnsignedCalcNutIsUsedWithTheWarning) {
  TProgramFolder folder;
  // The built-in script with one line added. The changed text is not signed, and it takes the
  // place of the built-in script.
  folder.Write("Config/calc.nut", std::string(CalcBaseResource()) + "\r\n// changed at the post\r\n");
  TCore core(CountingServices(FBuiltinLoads));
  ASSERT_TRUE(core.Init(folder.Dir())) << FPrompts.Texts();
  EXPECT_EQ(FBuiltinLoads, 1);  // first, then replaced by the post's script
  EXPECT_FALSE(core.Calculator->ScriptSigned);
  EXPECT_NE(core.Calculator->ScriptText.find("changed at the post"), std::string::npos);
  // The warning is the start's only message box.
  ASSERT_EQ(FPrompts.Boxes.size(), 1u) << FPrompts.Texts();
  EXPECT_EQ(FPrompts.Boxes[0].Text,
            "Внимание!\nИспользуется сторонний скрипт расчёта\nдопустимых нагрузок и размера нанесенного ущерба.\n"
            "Разработчик ПО \"Комплекс РЛК\"\nне может гарантировать правильность вычислений\nи работоспособность "
            "программы.\n");
  EXPECT_EQ(FPrompts.Boxes[0].Caption, "Комплекс РЛК");
}
