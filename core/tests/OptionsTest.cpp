// Options and the ini files in a temporary program folder: defaults, recovery after an
// interrupted save, migration, and the crash safety of SaveIni with real crashes (forked
// children that die at each step or while writing) and a real write failure (file size limit).
#include "core/Options.h"

#include "core/Logger.h"
#include "platform/Files.h"
#include "platform/Text1251.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { Logger.SetFileName(FDir / "test"); }
  void TearDown() override {
    FreeOptions();
    Logger.SetFileName("");
  }
  // The log is UTF-8; its text compared as the system holds it, in 1251.
  std::string Log() { return platform::Utf8ToCp1251(TTestFolder::Read(FDir / "test.log")); }

  TTestFolder FDir;
};

TEST_F(OptionsTest, EmptyFolderGivesDefaultsAndFirstSaveWritesVersion) {
  ASSERT_TRUE(LoadOptions(FDir.Dir()));
  EXPECT_EQ(Options.ExeDir, FDir.Dir());
  EXPECT_EQ(Options.TempDir, FDir / "Temp/");
  EXPECT_EQ(Options.IniFile, FDir / "rlk.ini");
  EXPECT_EQ(Options.TempIniFile, FDir / "rlk-temp.ini");
  EXPECT_EQ(Options.ConfigDir, FDir / "Config/");
  EXPECT_EQ(Options.TMVName, "<Наименование ППВК>");
  EXPECT_EQ(Options.OplataRecv, "<Реквизиты для оплаты>");
  EXPECT_EQ(Options.MROT, 100);
  EXPECT_TRUE(Options.AlwaysShowIsTC);
  EXPECT_EQ(Options.PlatformWidth, 0);
  EXPECT_EQ(Options.VehicleDistance, 10000);
  EXPECT_EQ(Options.MonitoringSpeed, 2);
  EXPECT_EQ(Options.WeightUnits, 0);
  EXPECT_TRUE(Options.ShowTotalWeight);
  EXPECT_FALSE(Options.VoiceSide);
  ASSERT_TRUE(IniFile && ConfigIni);
  EXPECT_EQ(ConfigIni->FileName(), FDir / "Config/config.ini");
  EXPECT_FALSE(std::filesystem::exists(FDir / "rlk.ini"));  // memory only until SaveIni
  ASSERT_TRUE(SaveIni());
  EXPECT_EQ(TTestFolder::Read(FDir / "rlk.ini"), "[$schema]\r\nversion=4\r\n");
  EXPECT_FALSE(std::filesystem::exists(FDir / "rlk-temp.ini"));
}

TEST_F(OptionsTest, VehicleDistanceIsReadIntoTheTrackBarRange) {
  const struct {
    const char* Stored;
    int ExpectedMm;
  } cases[] = {{"3", 3000},      {"1", 1000},         {"50", 50000},       {"0", 1000},
               {"-7", 1000},     {"51", 50000},       {"2147484", 50000},  {"2147483647", 50000},
               {"-2147483648", 1000}};
  for (const auto& c : cases) {
    TTestFolder::Write(FDir / "rlk.ini",
                       std::string("[$schema]\r\nversion=4\r\n[param]\r\nVehicleDistance=") + c.Stored + "\r\n");
    ASSERT_TRUE(LoadOptions(FDir.Dir())) << c.Stored;
    EXPECT_EQ(Options.VehicleDistance, c.ExpectedMm) << c.Stored;
    FreeOptions();
  }
}

TEST_F(OptionsTest, ProgramFolderIsTheDefault) {
  ASSERT_TRUE(LoadOptions());
  const std::string program = platform::ProgramFilePath();
  EXPECT_EQ(Options.ExeDir, program.substr(0, program.rfind('/') + 1));
  EXPECT_EQ(Options.IniFile, Options.ExeDir + "rlk.ini");
}

TEST_F(OptionsTest, KeysGoToOptions) {
  TTestFolder::Write(FDir / "rlk.ini",
                     "[$schema]\r\nversion=4\r\n[Recv]\r\nTMVName=Пост 1\r\nMROT=250\r\n"
                     "[param]\r\nVehicleDistance=3\r\nPlatformWidth=750\r\nMonitoringSpeed=5\r\n"
                     "WeightUnits=1\r\n[CONFIG]\r\nVoiceSide=2\r\nShowTotalWeight=0\r\nAlwaysShowIsTC=0\r\n");
  std::filesystem::create_directory(FDir / "conf");
  TTestFolder::Write(FDir / "conf/config.ini", "[config]\r\ncaption=Тест\r\n");
  ASSERT_TRUE(LoadOptions(FDir.Dir()));
  EXPECT_EQ(Options.TMVName, "Пост 1");
  EXPECT_EQ(Options.MROT, 250);
  EXPECT_EQ(Options.VehicleDistance, 3000);
  EXPECT_EQ(Options.PlatformWidth, 750);
  EXPECT_EQ(Options.MonitoringSpeed, 5);
  EXPECT_EQ(Options.WeightUnits, 1);
  EXPECT_TRUE(Options.VoiceSide);
  EXPECT_FALSE(Options.ShowTotalWeight);
  EXPECT_FALSE(Options.AlwaysShowIsTC);
  FreeOptions();
  // A configuration folder given without its separator still names the folder.
  TTestFolder::Write(FDir / "rlk.ini", "[config]\r\npath=" + FDir / "conf" + "\r\n");
  ASSERT_TRUE(LoadOptions(FDir.Dir()));
  EXPECT_EQ(Options.ConfigDir, FDir / "conf/");
  EXPECT_EQ(ConfigIni->ReadString("config", "caption", ""), "Тест");
}

TEST_F(OptionsTest, RecoveryAfterInterruptedSave) {
  TTestFolder::Write(FDir / "rlk.ini", "[a]\r\nk=broken");
  TTestFolder::Write(FDir / "rlk-temp.ini", "[a]\r\nk=old\r\n");
  ASSERT_TRUE(LoadOptions(FDir.Dir()));
  EXPECT_EQ(IniFile->ReadString("a", "k", ""), "old");
  EXPECT_FALSE(std::filesystem::exists(FDir / "rlk-temp.ini"));
  EXPECT_EQ(TTestFolder::Read(FDir / "rlk.ini"), "[a]\r\nk=old\r\n");
}

TEST_F(OptionsTest, FailedRecoveryRefusesToStart) {
  std::filesystem::create_directories(FDir / "rlk.ini/blocker");  // cannot be replaced
  TTestFolder::Write(FDir / "rlk-temp.ini", "[a]\r\nk=old\r\n");
  EXPECT_FALSE(LoadOptions(FDir.Dir()));
  EXPECT_FALSE(IniFile);
  EXPECT_FALSE(ConfigIni);
  EXPECT_EQ(TTestFolder::Read(FDir / "rlk-temp.ini"), "[a]\r\nk=old\r\n");
  EXPECT_NE(Log().find("  Сбой записи rlk-temp.ini -> rlk.ini\r\n"), std::string::npos) << Log();
  // The shutdown after such a start neither saves nor touches the kept copy.
  EXPECT_FALSE(SaveIni());
  EXPECT_TRUE(std::filesystem::exists(FDir / "rlk-temp.ini"));
}

struct TMigrationCase {
  const char* name;
  const char* ini;
  const char* section;
  const char* key;
  const char* expected;  // nullptr: the key must not exist
};

TEST_F(OptionsTest, Migration) {
  const TMigrationCase cases[] = {
      {"shift user", "[shift]\r\nLastShiftOper=7\r\n", "Session", "LastUserID", "7"},
      {"old key stays", "[shift]\r\nLastShiftOper=7\r\n", "shift", "LastShiftOper", "7"},
      {"max break", "[shift]\r\nMaxShiftBreak=600\r\n", "Session", "MaxBreak", "600"},
      {"assistant", "[shift]\r\nLastAssistantID=3\r\n", "Session", "LastAssistantID", "3"},
      {"condition", "[shift]\r\nLastConditionID=4\r\n", "Session", "LastConditionID", "4"},
      {"ocr time", "[video]\r\nOCRTime=500\r\n", "Ocr", "OcrTime", "500"},
      {"ocr camera", "[video]\r\nOCRVCD=2\r\n", "Ocr", "Camera", "2"},
      {"ocr enabled", "[video]\r\nOCR=1\r\n", "Ocr", "Enabled", "1"},
      {"missing old key copies nothing", "", "Session", "LastUserID", nullptr},
      {"rossi off", "[RossiPotokOcrImport]\r\nEnabled=0\r\nCameraIndex=5\r\n", "Ocr", "Unit", nullptr},
      {"rossi unit", "[RossiPotokOcrImport]\r\nEnabled=1\r\nCameraIndex=5\r\n", "Ocr", "Unit", "1"},
      {"rossi enabled", "[video]\r\nOCR=0\r\n[RossiPotokOcrImport]\r\nEnabled=1\r\n", "Ocr", "Enabled", "1"},
      {"rossi camera wins", "[video]\r\nOCRVCD=2\r\n[RossiPotokOcrImport]\r\nEnabled=1\r\nCameraIndex=5\r\n",
       "Ocr", "Camera", "5"},
      {"rossi begin", "[RossiPotokOcrImport]\r\nEnabled=1\r\nBeginTimeShift=-300\r\n", "Ocr",
       "DynamicTimespanBegin", "-300"},
      {"rossi end", "[RossiPotokOcrImport]\r\nEnabled=1\r\nEndTimeShift=900\r\n", "Ocr",
       "DynamicTimespanEnd", "900"},
      {"voice", "[$schema]\r\nversion=2\r\n[config]\r\nSoundAxis=1\r\n", "config", "Voice", "1"},
      {"sound all", "[$schema]\r\nversion=2\r\n[config]\r\nSoundAxisAll=1\r\n", "config",
       "ViolationScore", "0"},
      {"sound all sets score", "[$schema]\r\nversion=2\r\n[config]\r\nSoundAxisAll=1\r\n", "Config",
       "VoiceViolationScore", "0"},
      {"score copied", "[$schema]\r\nversion=3\r\n[Config]\r\nVoiceViolationScore=80\r\n", "config",
       "ViolationScore", "80"},
      {"version 3 skips older steps", "[$schema]\r\nversion=3\r\n[shift]\r\nLastShiftOper=7\r\n",
       "Session", "LastUserID", nullptr},
      {"version 7: nothing copied", "[$schema]\r\nversion=7\r\n[shift]\r\nLastShiftOper=7\r\n",
       "Session", "LastUserID", nullptr},
      {"version 7 becomes 4", "[$schema]\r\nversion=7\r\n", "$schema", "version", "4"},
      {"version 4: untouched", "[$schema]\r\nversion=4\r\n[Config]\r\nVoiceViolationScore=80\r\n",
       "Config", "ViolationScore", nullptr},
      {"no version becomes 4", "", "$SCHEMA", "VERSION", "4"},
  };
  for (const TMigrationCase& c : cases) {
    TTestFolder::Write(FDir / "rlk.ini", c.ini);
    ASSERT_TRUE(LoadOptions(FDir.Dir())) << c.name;
    if (c.expected)
      EXPECT_EQ(IniFile->ReadString(c.section, c.key, "<none>"), c.expected) << c.name;
    else
      EXPECT_FALSE(IniFile->ValueExists(c.section, c.key)) << c.name;
    FreeOptions();
  }
}

// Runs body in a forked child and returns its wait status.
template <typename F>
int InChild(F body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

const std::string OldText = "[data]\r\nvalue=old\r\nend=1\r\n";

// The new content is large, so that a write cut short is visible.
void ChangeSettings() {
  IniFile->WriteString("data", "value", "new");
  for (int i = 0; i < 2000; ++i) IniFile->WriteInteger("bulk", "key" + std::to_string(i), i);
}

TEST_F(OptionsTest, SaveIniSurvivesACrashAtEveryStep) {
  constexpr int InsideWrite = 3;
  for (int crashStep = 0; crashStep <= InsideWrite; ++crashStep) {
    TTestFolder::Write(FDir / "rlk.ini", OldText);
    const std::string dir = FDir.Dir();
    const int status = InChild([&] {
      if (!LoadOptions(dir)) _exit(3);
      ChangeSettings();
      // A stale copy appearing before the save must not come back at the next start.
      TTestFolder::Write(dir + "rlk-temp.ini", "[data]\r\nvalue=stale\r\nend=1\r\n");
      static int stopAt;
      stopAt = crashStep;
      SaveIniStepHook = [](int step) { if (step == stopAt) _exit(9); };
      if (crashStep == InsideWrite) {  // dies inside the write: the size limit raises SIGXFSZ
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      SaveIni();
    });
    if (crashStep == 0) ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    else if (crashStep == InsideWrite) ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    else ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << crashStep;

    ASSERT_TRUE(LoadOptions(FDir.Dir())) << crashStep;
    const std::string value = IniFile->ReadString("data", "value", "");
    EXPECT_EQ(IniFile->ReadInteger("data", "end", 0), 1) << crashStep;
    // The save is done once the new file is renamed in place (step 2); before that the old stays.
    const bool saved = crashStep == 0 || crashStep == 2;
    EXPECT_EQ(value, saved ? "new" : "old") << crashStep;
    if (saved) {
      EXPECT_EQ(IniFile->ReadInteger("bulk", "key1999", -1), 1999) << crashStep;
    }
    EXPECT_FALSE(std::filesystem::exists(FDir / "rlk-temp.ini")) << crashStep;
    // The temporary file of the write that died is gone after the start.
    for (const auto& entry : std::filesystem::directory_iterator(FDir.Dir()))
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
          << crashStep << ": " << entry.path();
    FreeOptions();
  }
}

TEST_F(OptionsTest, StartRemovesOnlyLeftoverSaveFiles) {
  struct Case { const char* name; bool removed; } cases[] = {
      {"rlk.ini.tmp-123-0", true},
      {"rlk.ini.tmp-4194304-17", true},
      {"rlk.ini.tmp-123", false},
      {"rlk.ini.tmp-123-", false},
      {"rlk.ini.tmp--1", false},
      {"rlk.ini.tmp-12a-1", false},
      {"rlk.ini.tmp-1-2.bak", false},
      {"xrlk.ini.tmp-1-2", false},
      {"RLK.INI.tmp-1-2", false},
      {"config.ini.tmp-1-2", false},
      {"Temp/rlk.ini.tmp-1-2", false},  // only the program folder itself
  };
  std::filesystem::create_directory(FDir / "Temp");
  std::filesystem::create_directory(FDir / "rlk.ini.tmp-5-6");  // a folder is no leftover
  for (const Case& c : cases) TTestFolder::Write(FDir / c.name, "x");
  TTestFolder::Write(FDir / "rlk.ini", "[a]\r\nk=1\r\n");
  ASSERT_TRUE(LoadOptions(FDir.Dir()));
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(FDir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_directory(FDir / "rlk.ini.tmp-5-6"));
  EXPECT_EQ(IniFile->ReadInteger("a", "k", 0), 1);
}

TEST_F(OptionsTest, FailedWriteKeepsOldFileAndIsReported) {
  TTestFolder::Write(FDir / "rlk.ini", OldText);
  const std::string dir = FDir.Dir();
  const int status = InChild([&] {
    if (!LoadOptions(dir)) _exit(3);
    ChangeSettings();
    signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(SaveIni() ? 1 : 0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "SaveIni must report the failure";
  EXPECT_EQ(TTestFolder::Read(FDir / "rlk.ini"), OldText);
  EXPECT_FALSE(std::filesystem::exists(FDir / "rlk-temp.ini"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir.Dir()), {}), 2)
      << "only rlk.ini and the log: no temporary file is left";
  EXPECT_NE(Log().find("Сбой записи rlk.ini: "), std::string::npos) << Log();
  EXPECT_NE(Log().find("File too large"), std::string::npos) << Log();
}

}  // namespace
