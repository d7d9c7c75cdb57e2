// Opening an archive on real database files through the program's main connection: the shift
// moves to the archive, and a damaged archive leaves the own database and its shift in place.
#include "rlk/menu/ArchiveCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/Logger.h"
#include "core/Options.h"
#include "database/DBCursor.h"
#include "database/MainDatabase.h"
#include "database/StoredProcedures.h"
#include "database/entities/DESession.h"
#include "database/tests/TestSupport.h"
#include "platform/Files.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"

namespace {

// Each test starts with two fresh copies of the shipped initial database: one is the live journal
// opened on MainDatabase, the other is the archive. An own shift with id 1 is open.
class ArchiveCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDatabase();
    FLive = FFolder.File("database.db3");
    FArchive = FFolder.File("archive.db3");
    for (const std::string& file : {FLive, FArchive})
      std::filesystem::copy_file(RLK_POST_DIR "/database.init.db3", file);
    ConfigIni = std::make_unique<TIniFile>(FFolder.File("config.ini"));
    Logger.SetFileName(FFolder.File("test"));
    OpenDatabase(FLive);
    Options.DatabaseFile = FLive;
    // Every prompt is answered with true and its text is recorded, so a test can count the
    // messages and read them.
    FOldPrompt = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      FMessages.push_back(r.Text);
      return true;
    });
    FSession = std::make_unique<TDESession>();
    FSession->SetDatabase(&MainDatabase);
    // The ASSERT in SetUp stops the test if the own shift cannot be opened, since every test
    // checks what happens to that shift.
    ASSERT_TRUE(FSession->Open(1));
    // the scales let go while the own shift is open: what they still store belongs to it
    FHooks.EnterArchiveMode = [this] { FSteps.push_back(FSession->IsOpen ? "archive mode, shift open" : "archive mode"); };
    FHooks.Switched = [this](int user) { FSteps.push_back("switched " + std::to_string(user)); };
  }
  void TearDown() override {
    // The session is destroyed before the database it uses is closed. The prompt handler and the
    // globals are restored for the next test.
    FSession.reset();
    MainDatabase.CloseFile();
    platform::SetPromptHandler(FOldPrompt);
    Logger.SetFileName("");
    ConfigIni.reset();
    Options.DatabaseFile.clear();
  }
  // Reads through a separate connection, so it sees what is on disk in that file, whatever
  // MainDatabase is attached to.
  int Scalar(const std::string& file, const std::string& sql) {
    CppSQLite3DB db;
    db.OpenFile(file, false);
    return db.ExecuteScalar(sql);
  }

  TTempFolder FFolder;
  std::string FLive, FArchive;
  std::unique_ptr<TDESession> FSession;
  menu::TArchiveHooks FHooks;
  std::vector<std::string> FSteps;
  std::vector<std::string> FMessages;
  platform::TPromptHandler FOldPrompt;
};

TEST_F(ArchiveCommandTest, TheShiftMovesToTheArchive) {
  ASSERT_TRUE(menu::OpenArchive(*FSession, FArchive, 1, FHooks));
  EXPECT_EQ(FSteps, (std::vector<std::string>{"archive mode, shift open", "switched 1"}));
  EXPECT_EQ(Options.DatabaseFile, FArchive);
  // end_cause 1 in the live file shows that the own shift was closed there.
  EXPECT_EQ(Scalar(FLive, "SELECT end_cause FROM session WHERE id = 1"), 1) << "the own shift was closed";
  EXPECT_EQ(Scalar(FArchive, "SELECT count(*) FROM session"), 1) << "a shift opened on the archive";
  EXPECT_TRUE(FSession->IsOpen);
  // A query on mem.tmp_selected that succeeds after the switch shows the in-memory schema was
  // attached again.
  EXPECT_EQ(MainDatabase.ExecuteScalar("SELECT count(*) FROM mem.tmp_selected"), 0) << "mem attached afresh";
  // A write through MainDatabase lands in the archive's journal, so the main connection now points
  // at the archive.
  MainDatabase.Execute("INSERT INTO journal (time_stamp) VALUES ('2020-01-01 00:00:00')");
  EXPECT_EQ(Scalar(FArchive, "SELECT count(*) FROM journal"), 1);
  EXPECT_TRUE(FMessages.empty());
}

// The shift's end and start are in both event logs and the program log.
TEST_F(ArchiveCommandTest, TheShiftChangesAreLogged) {
  ASSERT_TRUE(menu::OpenArchive(*FSession, FArchive, 1, FHooks));
  // Event 2 is counted in the live file for shift 1; event 1 is counted in the archive for the new
  // shift's id.
  EXPECT_EQ(Scalar(FLive, "SELECT count(*) FROM slog WHERE event_id = 2 AND session_id = 1"), 1)
      << "\"смена закрыта\" in the post's own event log";
  EXPECT_EQ(Scalar(FArchive, "SELECT count(*) FROM slog WHERE event_id = 1 AND session_id = " + std::to_string(FSession->Id)),
            1)
      << "\"смена открыта\" in the archive's";
  // The log is read as UTF-8 and converted, so it can be searched with the source's own strings.
  const std::string log = platform::Utf8ToCp1251(platform::ReadWholeFile(FFolder.File("test.log")).value_or(""));
  EXPECT_NE(log.find("Рабочая смена 1 закрыта"), std::string::npos) << log;
  EXPECT_NE(log.find("Рабочая смена " + std::to_string(FSession->Id) + " открыта"), std::string::npos) << log;
}

// The open journal by any of its names is no archive: a message, and nothing changes (no login,
// the shift open, the scales attached).
TEST_F(ArchiveCommandTest, TheLiveJournalIsRefusedByItsIdentityNotItsName) {
  // A symbolic link, a hard link whose name differs from archive.db3 only in case, a path through
  // "." and the plain name all point at the live file.
  std::filesystem::create_symlink(FLive, FFolder.Path() / "link.db3");
  std::filesystem::create_hard_link(FLive, FFolder.Path() / "Archive.db3");
  const std::string names[] = {FLive, (FFolder.Path() / "." / "database.db3").string(), FFolder.File("link.db3"),
                               FFolder.File("Archive.db3")};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    FMessages.clear();
    FSteps.clear();
    // The dialog returns the name under test, so OpenArchiveCommand and OpenArchive both meet the
    // same file, and each must refuse it.
    const auto oldDialog = platform::SetFileDialogHandler(
        [&name](const platform::TFileDialogRequest&) -> std::optional<std::string> { return name; });
    FHooks.Login = [this](const std::string&) {
      FSteps.push_back("login");
      return std::optional<int>(1);
    };
    EXPECT_FALSE(menu::OpenArchiveCommand(*FSession, "/post/", FHooks));
    EXPECT_FALSE(menu::OpenArchive(*FSession, name, 1, FHooks));
    platform::SetFileDialogHandler(oldDialog);
    EXPECT_TRUE(FSteps.empty()) << FSteps.front();
    // One message comes from each of the two calls.
    ASSERT_EQ(FMessages.size(), 2u);
    EXPECT_NE(FMessages[0].find("Архив не открыт."), std::string::npos) << FMessages[0];
    EXPECT_EQ(Options.DatabaseFile, FLive);
    EXPECT_TRUE(FSession->IsOpen);
    EXPECT_EQ(Scalar(FLive, "SELECT count(*) FROM session WHERE end_cause = 0"), 1);
  }
}

TEST_F(ArchiveCommandTest, ADamagedOrMissingArchiveKeepsTheOwnDatabaseAndShift) {
  { std::ofstream(FFolder.Path() / "damaged.db3", std::ios::binary) << std::string(4096, 'x'); }
  for (const std::string& file : {FFolder.File("damaged.db3"), FFolder.File("missing.db3")}) {
    SCOPED_TRACE(file);
    FMessages.clear();
    EXPECT_FALSE(menu::OpenArchive(*FSession, file, 1, FHooks));
    EXPECT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FSteps.empty());
    EXPECT_EQ(Options.DatabaseFile, FLive);
    EXPECT_TRUE(FSession->IsOpen);
    EXPECT_EQ(MainDatabase.ExecuteScalar("SELECT count(*) FROM session WHERE end_cause = 0"), 1);
    // The failed attempt must not create the missing file.
    EXPECT_FALSE(std::filesystem::exists(FFolder.Path() / "missing.db3"));
  }
}

// The login reads the archive's users: an archive with a view of its own is refused before it.
TEST_F(ArchiveCommandTest, AnArchiveWithPlantedObjectsIsRefusedBeforeTheLogin) {
  {
    CppSQLite3DB db;
    db.OpenFile(FArchive, false);
    // The users table is replaced by a view of the same name whose recursive CTE has no end. The
    // command must refuse the file by its schema, before Login could read from it.
    db.Execute("ALTER TABLE user RENAME TO user_data;"
               "CREATE VIEW user AS WITH RECURSIVE c(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM c) "
               "SELECT id, 'Admin' AS name, 0 AS role_id, '' AS hash FROM c;");
  }
  const auto oldDialog = platform::SetFileDialogHandler(
      [this](const platform::TFileDialogRequest&) -> std::optional<std::string> { return FArchive; });
  FHooks.Login = [this](const std::string&) {
    FSteps.push_back("login");
    return std::optional<int>(1);
  };
  EXPECT_FALSE(menu::OpenArchiveCommand(*FSession, "/post/", FHooks));
  platform::SetFileDialogHandler(oldDialog);
  EXPECT_TRUE(FSteps.empty());
  ASSERT_EQ(FMessages.size(), 1u);
  // The message names the file and the unknown view.
  EXPECT_EQ(FMessages[0], "Файл базы данных содержит триггеры или представления, которых нет в структуре базы "
                          "данных программы, и не может быть открыт:\n" + FArchive + "\nпредставление \"user\"\n");
  EXPECT_EQ(Options.DatabaseFile, FLive);
  EXPECT_TRUE(FSession->IsOpen);
}

TEST_F(ArchiveCommandTest, CancelledDialogOrLoginChangesNothing) {
  const auto oldDialog = platform::SetFileDialogHandler(
      [this](const platform::TFileDialogRequest& r) -> std::optional<std::string> {
        FSteps.push_back("dialog " + r.Folder);
        return FArchive;
      });
  // The login returns no user, which cancels after a file was chosen.
  FHooks.Login = [](const std::string&) { return std::optional<int>(); };
  EXPECT_FALSE(menu::OpenArchiveCommand(*FSession, "/post/", FHooks));
  platform::SetFileDialogHandler(oldDialog);
  // The dialog is offered the Archive folder under the program folder, and no step after the
  // cancelled login is recorded.
  EXPECT_EQ(FSteps, std::vector<std::string>{"dialog /post/Archive"});
  EXPECT_EQ(Options.DatabaseFile, FLive);
  EXPECT_TRUE(FSession->IsOpen);
}

}  // namespace
