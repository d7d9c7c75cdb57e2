// Menu commands on real copies of the shipped database: the export read back with the sqlite3
// tool (and refused onto the open database), the compaction flag, the certificate copies and
// the period of a report, with dialogs and message boxes answered through the prompt service.
#include "rlk/menu/MenuCommands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/Logger.h"
#include "core/Options.h"
#include "rlk/menu/SessionReportsAdapter.h"
#include "rlk/menu/tests/RecordedReporter.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/StoredProcedures.h"
#include "database/entities/DESession.h"
#include "database/tests/TestSupport.h"
#include "core/Clock.h"
#include "database/CppSQLite3Query.h"
#include "journal/calc/Calculator.h"
#include "journal/record/WorkContext.h"
#include "platform/UiDocuments.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"

namespace {

// Each test works on a fresh copy of the initial database. An in-memory mem schema holds the
// tmp_selected that MakePeriodReport fills. Dialogs return FChosen, where no value means
// cancelled.
class MenuCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadStoredProcedures();
    FLive = FFolder.File("database.db3");
    std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", FLive);
    FDb.OpenFile(FLive);
    FDb.Execute("ATTACH DATABASE ':memory:' AS mem; CREATE TABLE mem.tmp_selected (id INTEGER);");
    FOldPrompt = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      // Caption and text are joined with '|', so one string checks both.
      FMessages.push_back(r.Caption + "|" + r.Text);
      return true;
    });
    FOldDialog = platform::SetFileDialogHandler([this](const platform::TFileDialogRequest& r) {
      FDialogs.push_back(r.Filter);
      FProposed.push_back(r.Folder);
      // FChosen is read at each call, so a test sets it before running the command.
      return FChosen;
    });
    Logger.SetFileName(FFolder.File("test"));
  }
  void TearDown() override {
    platform::SetPromptHandler(FOldPrompt);
    platform::SetFileDialogHandler(FOldDialog);
    Logger.SetFileName("");
  }
  // The first output line of the sqlite3 tool run on a file.
  std::string Sqlite(const std::string& file, const std::string& sql) {
    // Runs the separate sqlite3 tool with stderr merged in. The whole output is returned, so an
    // error message appears as the compared text. The tool runs in another process and so sees
    // only what is committed to the file.
    const std::string command = "sqlite3 '" + file + "' \"" + sql + "\" 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (pipe) pclose(pipe);
    return out;
  }
  void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode keeps bytes such as zeros and line ends unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  TTempFolder FFolder;
  std::string FLive;
  CppSQLite3DB FDb;
  platform::TPromptHandler FOldPrompt;
  platform::TFileDialogHandler FOldDialog;
  std::vector<std::string> FMessages;
  std::vector<std::string> FDialogs;
  std::vector<std::string> FProposed;  // the dialogs' starting folder or file
  std::optional<std::string> FChosen;
};

TEST_F(MenuCommandsTest, ExportReplacesTheChosenFileWithTheUnhiddenDictionaries) {
  // Rows with hidden = 1 ('скрыт', 'старая', the scales with sn 76) must not reach the export,
  // while both brands, which have no hidden value here, must.
  FDb.Execute(
      "INSERT INTO brand (name) VALUES ('КАМАЗ'), ('МАЗ');"
      "INSERT INTO contractor (hidden, person, name) VALUES (0, 1, 'ООО Груз'), (1, 1, 'скрыт');"
      "INSERT INTO vehicle_model (vtype, axle_count, name, brand, class_id, hidden) VALUES"
      " ('T21', 3, '65115', 'КАМАЗ', 101, 0), ('S11', 2, 'старая', 'МАЗ', 102, 1);"
      "INSERT INTO route (km, name, hidden) VALUES (12, 'М-4', 0), (5, 'скрыт', 1);"
      "INSERT INTO scales (name, sn, calibr_date, hidden) VALUES ('ВА', '77', '2024-05-01', 0), ('ВА', '76', NULL, 1);");
  const std::string target = FFolder.File("export.db3");
  // A target that exists and is not a database must be replaced, not opened.
  WriteFile(target, "an older export that is not even a database");
  FChosen = target;
  menu::ExportCommand(FDb, FLive);
  ASSERT_EQ(FMessages, std::vector<std::string>{"Комплекс РЛК|Экспорт выполнен."});
  EXPECT_EQ(FDialogs, std::vector<std::string>{"*.db3 (*.db3)"});
  EXPECT_EQ(Sqlite(target,
                   "SELECT (SELECT n FROM version) || ' ' || (SELECT group_concat(name) FROM brand) || ' ' || "
                   "(SELECT group_concat(name) FROM contractor) || ' ' || (SELECT group_concat(name) FROM vehicle_model)"
                   " || ' ' || (SELECT group_concat(name) FROM route) || ' ' || (SELECT group_concat(sn) FROM scales)"),
            "3303 КАМАЗ,МАЗ ООО Груз 65115 М-4 77\n");
  // The export's journal is created empty.
  EXPECT_EQ(Sqlite(target, "SELECT count(*) FROM journal"), "0\n");
  EXPECT_FALSE(std::filesystem::exists(target + ".part"));
  // Attaching under dst again succeeds only if the export detached the alias.
  EXPECT_NO_THROW(FDb.AttachFile(target, "dst")) << "dst was detached";
}

// The proposed file lies in the desktop folder, which the system gives without a final '/'.
TEST_F(MenuCommandsTest, ExportProposesDatabaseFileInTheDesktopFolder) {
  const std::string desktop = FFolder.File("Рабочий стол");
  std::filesystem::create_directory(FFolder.Path() / "config");
  // The desktop folder comes from the XDG user-dirs file, written in UTF-8 from the 1251 name.
  WriteFile(FFolder.Path() / "config/user-dirs.dirs",
            "XDG_DESKTOP_DIR=\"" + platform::Cp1251ToUtf8(desktop) + "\"\n");
  setenv("XDG_CONFIG_HOME", (FFolder.Path() / "config").c_str(), 1);
  // The dialog is cancelled, so only the proposed name is checked.
  FChosen.reset();
  menu::ExportCommand(FDb, FLive);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(FProposed, std::vector<std::string>{desktop + "/database.db3"});
}

// The dialog's default name is that of the open journal: choosing it must not destroy it. A
// target that cannot be written fails cleanly too; the main connection stays usable.
TEST_F(MenuCommandsTest, ExportRefusesTheOpenDatabaseAndAFailureLeavesNothingBehind) {
  FDb.Execute("INSERT INTO journal (time_stamp) VALUES ('2024-01-01 10:00:00')");
  // Two targets: the live file itself, and a path in a folder that doesn't exist, where the part
  // file cannot be created.
  for (const std::string& target : {FLive, FFolder.File("no such folder/database.db3")}) {
    SCOPED_TRACE(target);
    FMessages.clear();
    FChosen = target;
    menu::ExportCommand(FDb, FLive);
    ASSERT_EQ(FMessages.size(), 1u);
    // rfind from position 0 checks that the message starts with the caption and the failure text.
    EXPECT_EQ(FMessages[0].rfind("Комплекс РЛК|Сбой экспорта справочников\r\n", 0), 0u) << FMessages[0];
    // Read by the separate tool: the live journal still has its record.
    EXPECT_EQ(Sqlite(FLive, "SELECT count(*) FROM journal"), "1\n");
    EXPECT_FALSE(std::filesystem::exists(target + ".part"));
    // A new BEGIN succeeds only when no transaction was left open.
    EXPECT_NO_THROW(FDb.Execute("BEGIN; COMMIT;")) << "no transaction left open";
  }
  EXPECT_NE(platform::Utf8ToCp1251(ReadFileBytes(FFolder.File("test.log"))).find("Сбой экспорта справочников"), std::string::npos);
  FChosen.reset();
  FMessages.clear();
  menu::ExportCommand(FDb, FLive);
  EXPECT_TRUE(FMessages.empty()) << "a cancelled dialog does nothing";
}

// The first call turns unchecked into checked, stores true and shows one message. The second call
// turns it back to false, stores false and shows nothing.
TEST_F(MenuCommandsTest, CompactionFlagCheckedTwiceEndsFalseWithOneMessage) {
  IniFile = std::make_unique<TIniFile>(FFolder.File("rlk.ini"));
  bool checked = menu::ToggleCompactDatabase(false);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(IniFile->ReadBool("Config", "CompactDatabaseOnStartup", false));
  checked = menu::ToggleCompactDatabase(checked);
  EXPECT_FALSE(checked);
  EXPECT_FALSE(IniFile->ReadBool("Config", "CompactDatabaseOnStartup", true));
  EXPECT_EQ(FMessages, std::vector<std::string>{
                           "Комплекс РЛК|База данных будет упакована при следующем запуске программы."});
  IniFile.reset();
}

TEST_F(MenuCommandsTest, CertificateIsCopiedAsCurrentAndAsTheDaysCopy) {
  const std::string exeDir = FFolder.Path().string() + "/";
  // The first call is cancelled and the second copies. EncodeDate(2024, 3, 5) names the day copy.
  FChosen.reset();
  menu::CopyScalesCertificate(exeDir, EncodeDate(2024, 3, 5));
  EXPECT_FALSE(std::filesystem::exists(exeDir + "Docs")) << "cancelled";
  // The explicit length keeps the bytes after the embedded zero, so the copies are compared byte
  // for byte.
  const std::string jpeg("\xFF\xD8\xFF\xE0 certificate \0 bytes\xFF\xD9", 24);
  WriteFile(FFolder.Path() / "scan.jpg", jpeg);
  FChosen = FFolder.File("scan.jpg");
  menu::CopyScalesCertificate(exeDir, EncodeDate(2024, 3, 5));
  EXPECT_EQ(ReadFileBytes(exeDir + "Docs/ScalesCertificate/current.jpg"), jpeg);
  EXPECT_EQ(ReadFileBytes(exeDir + "Docs/ScalesCertificate/sc_2024_03_05.jpg"), jpeg);
  EXPECT_EQ(FDialogs.back(), "Изображения JPEG (*.jpg *.jpeg)");
  EXPECT_TRUE(FMessages.empty());
}

TEST_F(MenuCommandsTest, ReportPeriodSelectsTheClosedIntervalAndSetsTheVariables) {
  FDb.Execute(
      "INSERT INTO journal (id, time_stamp) VALUES (1, '2023-12-31 23:59:59'), (2, '2024-01-01 00:00:00'),"
      " (3, '2024-01-15 12:00:00'), (4, '2024-01-31 23:59:59'), (5, '2024-02-01 00:00:00')");
  Options.TMVName = "ПВК-1";
  // With all three rights given, the period is not bounded.
  const bool administrator[] = {true, true, true};
  TWorkContext context;
  context.Rights = administrator;
  TWorkContextScope installed(context);
  TRecordedReporter reporter;
  // The end is 23:59:59 on 31 January. Of the five records, ids 2, 3 and 4 fall within the closed
  // interval (count 3, sum 9); ids 1 and 5 lie one second outside either end.
  menu::MakePeriodReport(FDb, reporter, 3, EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31) + EncodeTime(23, 59, 59, 0));
  // Another process can still read the live file after the report.
  EXPECT_EQ(Sqlite(FLive, "SELECT 1"), "1\n");
  EXPECT_EQ(FDb.ExecuteScalar("SELECT count(*) FROM tmp_selected"), 3);
  EXPECT_EQ(FDb.ExecuteScalar("SELECT sum(id) FROM tmp_selected"), 9);
  const std::vector<std::string> expected{
      "Clear", "УСЛОВИЯ_ОТБОРА=за период с 2024-01-01 00:00:00 по 2024-01-31 23:59:59", "ТМВ=ПВК-1", "MakeReport 3"};
  EXPECT_EQ(reporter.Calls, expected);
  Options.TMVName.clear();
}

// A user without the journal's extra rights (right 2) sees in the journal only the current shift
// and the last hour; a report of any period selects no more than that, and its header says so.
// The other rights change nothing of it.
TEST_F(MenuCommandsTest, AReportPeriodWithoutTheJournalsExtraRightIsBoundToTheShiftAndTheLastHour) {
  FDb.Execute(
      "INSERT INTO journal (id, session_id, time_stamp) VALUES (1, 7, '2026-12-08 09:00:00'),"
      " (2, 8, '2026-12-14 09:00:00'), (3, 9, '2026-12-14 17:45:00'), (4, 9, '2026-12-14 18:10:00'),"
      " (5, 8, '2026-12-14 18:30:00'), (6, 9, '2026-12-14 19:30:00')");
  // 1 and 2: other shifts, long ago; 3 and 4: this shift; 5: another shift within the hour;
  // 6: this shift, after the period.
  const std::string period = "УСЛОВИЯ_ОТБОРА=за период с 2026-12-07 08:00:00 по 2026-12-14 19:00:00";
  const std::string bound = ", только записи текущей смены и последнего часа";
  struct TCase {
    const char* What;
    bool Rights[3];
    std::vector<int> Selected;
    std::string Header;
  } cases[] = {
      {"no rights", {false, false, false}, {3, 4, 5}, period + bound},
      {"rights 0 and 1", {true, true, false}, {3, 4, 5}, period + bound},
      {"right 2 only", {false, false, true}, {1, 2, 3, 4, 5}, period},
      {"all three", {true, true, true}, {1, 2, 3, 4, 5}, period},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDESession shift;
    shift.Id = 9;
    shift.IsOpen = true;
    // Now is 18:51, so the last hour starts at 17:51. Record 5 (shift 8, 18:30) is within it.
    // Record 3 (shift 9, 17:45) is kept only because it belongs to the current shift. Record 6
    // lies after the period's end.
    TManualClock clock(EncodeDate(2026, 12, 14) + EncodeTime(18, 51, 0, 0));
    TWorkContext context;
    // Index 2 of the rights is the journal's extra right, and only it decides the bound.
    context.Rights = c.Rights;
    context.Session = &shift;
    context.Clock = &clock;
    TWorkContextScope installed(context);
    TRecordedReporter reporter;
    menu::MakePeriodReport(FDb, reporter, 0, EncodeDate(2026, 12, 7) + EncodeTime(8, 0, 0, 0),
                           EncodeDate(2026, 12, 14) + EncodeTime(19, 0, 0, 0));
    std::vector<int> selected;
    CppSQLite3Query q = FDb.ExecuteQuery("SELECT id FROM tmp_selected ORDER BY id");
    for (; !q.AtEnd(); q.MoveNext()) selected.push_back(q.IntColumn(0, 0));
    EXPECT_EQ(selected, c.Selected);
    ASSERT_GE(reporter.Calls.size(), 2u);
    // Calls[1] is the selection header, which follows Clear.
    EXPECT_EQ(reporter.Calls[1], c.Header);
  }
}

TEST_F(MenuCommandsTest, ShiftStatisticsReportsGoToTheReporter) {
  ConfigIni = std::make_unique<TIniFile>(FFolder.File("config.ini"));
  TRecordedReporter reporter;
  menu::TSessionReportsAdapter adapter(reporter);
  // The session's cursors use the default database, so it is pointed at the test's connection and
  // restored afterwards.
  CppSQLite3DB* oldDefault = TDBCursor::DefaultDatabase;
  TDBCursor::DefaultDatabase = &FDb;
  {
    TDESession session;
    session.Reports = &adapter;
    // The session is made and destroyed inside the braces, before the default database is
    // restored.
    session.CheckIntegrity();
    session.EventLogCmd.Execute();
  }
  TDBCursor::DefaultDatabase = oldDefault;
  ConfigIni.reset();
  ASSERT_EQ(reporter.Calls.size(), 4u);
  // The adapter passes the template URL to the reporter's Make; the fourth call is the event log
  // report.
  EXPECT_EQ(reporter.Calls[3], "Make res://LOG_REPORT");
}

TEST_F(MenuCommandsTest, CalculationMethodSheetCarriesTheScriptInUse) {
  TCalculator calculator;
  calculator.ScriptSigned = true;
  calculator.ScriptDate = "2015-03-18";
  calculator.ScriptMD5 = "0123456789abcdef0123456789abcdef";
  calculator.ScriptName = "федеральный";
  calculator.ScriptDescription = "Расчёт по постановлению";
  TRecordedReporter reporter;
  // A call recorded beforehand shows that the command appends its calls after it, with Clear as
  // its first.
  reporter.Calls.push_back("left over");
  menu::CalcInfoCommand(reporter, calculator, "4.2.17.0");
  const std::vector<std::string> expected{"left over",
                                          "Clear",
                                          "Version=4.2.17.0",
                                          "ScriptSigned=" + Report::TValue(true).ToText(),
                                          "ScriptDate=2015-03-18",
                                          "ScriptMD5=0123456789abcdef0123456789abcdef",
                                          "ScriptName=федеральный",
                                          "ScriptDescription=Расчёт по постановлению",
                                          "Make res://CALC_INFO"};
  EXPECT_EQ(reporter.Calls, expected);
}

// The manual is opened through the desktop; what the operator is told depends on why it failed.
TEST_F(MenuCommandsTest, HelpOpensTheManualOrTellsWhyNot) {
  const std::string noViewer =
      "Комплекс РЛК|Не удалось загрузить файл справки.\nВероятно в системе не установлена программа\nдля "
      "просмотра файлов в формате PDF.\nОдна из подобных программ может быть найдена\nна диске с дистрибутивом "
      "ПО 'ТМВ'.";
  const std::string failed = "Комплекс РЛК|Не удалось загрузить файл справки.\nПри загрузке произошёл сбой.";
  struct TCase {
    const char* What;
    bool ManualPresent;
    platform::TOpenDocumentResult Answer;
    std::vector<std::string> Messages;
    const char* Logged;  // nullptr: nothing logged
  };
  const TCase cases[] = {
      {"opened", true, platform::TOpenDocumentResult::Opened, {}, nullptr},
      {"no viewer", true, platform::TOpenDocumentResult::NoProgram, {noViewer}, "Open help error: 31"},
      {"viewer failed", true, platform::TOpenDocumentResult::Failed, {failed}, "Open help error: 0"},
      {"no manual", false, platform::TOpenDocumentResult::Opened, {failed}, "Open help error: 2"},
  };
  const std::string exeDir = FFolder.File("post") + "/";
  const std::string manual = exeDir + "Help/Руководство пользователя.pdf";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case starts from an empty post folder.
    std::filesystem::remove_all(platform::OsPath(exeDir));
    if (c.ManualPresent) {
      std::filesystem::create_directories(platform::OsPath(exeDir + "Help"));
      WriteFile(platform::OsPath(manual), "%PDF-1.4\n");
    }
    std::vector<std::string> opened;
    const platform::TDocumentOpener old =
        platform::SetDocumentOpener([&](const std::string& file, const platform::TOpenDocumentDone& done) {
          opened.push_back(file);
          done(c.Answer, c.Answer == platform::TOpenDocumentResult::Opened ? "" : "xdg-open: no method available");
        });
    FMessages.clear();
    // Each case gets its own log file, so one case's error cannot show up in another's check.
    Logger.SetFileName(FFolder.File(std::string("help-") + c.What));
    menu::OpenHelpCommand(exeDir);
    platform::SetDocumentOpener(old);
    EXPECT_EQ(FMessages, c.Messages);
    // When the manual is missing the opener is never called, yet the failure message is still
    // shown and logged.
    EXPECT_EQ(opened, c.ManualPresent ? std::vector<std::string>{manual} : std::vector<std::string>{});
    std::ifstream log(FFolder.File(std::string("help-") + c.What) + ".log");
    const std::string logged((std::istreambuf_iterator<char>(log)), {});
    if (c.Logged) EXPECT_NE(logged.find(c.Logged), std::string::npos) << logged;
    else EXPECT_EQ(logged.find("Open help error"), std::string::npos) << logged;
  }
}

}  // namespace
