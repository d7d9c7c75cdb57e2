#include "scales_server/Debug.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

using namespace pelo;

namespace {

class TDebugTest : public ::testing::Test {
protected:
  std::filesystem::path FFolder = MakeTestFolder("dbg");
  std::string FBase;
  void SetUp() override {
    std::filesystem::create_directories(FFolder);
    FBase = (FFolder / "pelosrv").string();
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  std::string Read(const std::string& name) {
    std::ifstream in(FFolder / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Lines(const std::string& name) {
    std::vector<std::string> out;
    std::string text = Read(name);
    for (size_t i = 0, e; (e = text.find("\r\n", i)) != std::string::npos; i = e + 2) out.push_back(text.substr(i, e - i));
    return out;
  }
};

}  // namespace

TEST_F(TDebugTest, DayHeaderLinePrefixAndLevels) {
  struct Case {
    int Level;
    std::vector<std::string> Seen;
  } cases[] = {{0, {"m"}}, {2, {"m", "d"}}, {3, {"m", "d", "t"}}, {100, {"m", "d", "t"}}};
  for (auto& c : cases) {
    TDebug log;
    log.SetFileName(FBase + std::to_string(c.Level));
    log.SetLevel(c.Level);
    log.Message("%s", "m");
    log.Debug("%s", "d");
    log.Trace("%s", "t");
    auto lines = Lines("pelosrv" + std::to_string(c.Level) + ".log");
    ASSERT_EQ(lines.size(), 3 + c.Seen.size()) << c.Level;
    EXPECT_EQ(lines[0], "");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(-===\( \d{4}\.\d\d\.\d\d \)=======================-)"))) << lines[1];
    EXPECT_EQ(lines[2], "");
    for (size_t i = 0; i < c.Seen.size(); ++i) {
      std::regex line(R"(\d\d:\d\d:\d\d\.\d{3} [0-9a-f]{3,}\\[0-9a-f]{3,}  )" + c.Seen[i]);
      EXPECT_TRUE(std::regex_match(lines[3 + i], line)) << lines[3 + i];
    }
  }
}

TEST_F(TDebugTest, LastErrorMarkerAndExistingLineBreaks) {
  TDebug log;
  log.SetFileName(FBase);
  errno = ENOENT;
  log.Message("open failed +LE %d", 5);
  log.Message("a\r\nb\nc");
  auto lines = Lines("pelosrv.log");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_NE(lines[3].find("  open failed +LE 5 { No such file or directory }"), std::string::npos) << lines[3];
  EXPECT_EQ(lines[4].substr(lines[4].size() - 1), "a");
  EXPECT_EQ(lines[5], "b");
  EXPECT_EQ(lines[6], "c");
}

TEST_F(TDebugTest, TheFileIsUtf8) {
  TDebug log;
  log.SetFileName(FBase);
  log.Message("Весы %s", "готовы");
  auto lines = Lines("pelosrv.log");
  ASSERT_EQ(lines.size(), 4u);
  const std::string utf8 = reinterpret_cast<const char*>(u8"  Весы готовы");
  EXPECT_EQ(lines[3].substr(lines[3].size() - utf8.size()), utf8);
}

TEST_F(TDebugTest, ABlockedNameGoesToTheNumberedOneAndReopeningWritesANewHeader) {
  std::filesystem::create_directory(FFolder / "pelosrv.log");   // cannot be opened for appending
  TDebug log;
  log.SetFileName(FBase);
  log.Message("one");
  EXPECT_EQ(log.FileName(), FBase + "001.log");
  log.SetFileName(FBase);
  log.Message("two");
  auto lines = Lines("pelosrv001.log");
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1].substr(0, 6), "-===( ");
  EXPECT_EQ(lines[5].substr(0, 6), "-===( ");
  log.SetFileName(std::string(300, 'x'));   // too long: back to the program's own name
  EXPECT_EQ(log.FileName(), "");
}

TEST_F(TDebugTest, ThreadsNeverInterleaveALine) {
  TDebug log;
  log.SetFileName(FBase);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 500; ++i) log.Message("thread %d line %d %s", t, i, std::string(100, 'a' + t).c_str());
    });
  for (auto& t : threads) t.join();
  auto lines = Lines("pelosrv.log");
  ASSERT_EQ(lines.size(), 3u + 2000u);
  std::regex whole(R"(.{8}\.\d{3} \S+  thread (\d) line \d+ ([a-d])\2{99})");
  for (size_t i = 3; i < lines.size(); ++i) ASSERT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
}

TEST(ProgramNameTest, OnlyTheFileNamesExtensionIsCut) {
  std::string base = ProgramBaseName();
  EXPECT_EQ(base.substr(base.rfind('/') + 1), "pelo_core_tests");
  EXPECT_EQ(ProgramFolder() + "pelo_core_tests", base);
  struct Case {
    const char* Path;
    const char* Base;
  } cases[] = {
      {"/opt/rlk.v2/pelosrv", "/opt/rlk.v2/pelosrv"}, {"/opt/rlk.v2/pelosrv.exe", "/opt/rlk.v2/pelosrv"},
      {"/opt/post/pelosrv.x.y", "/opt/post/pelosrv.x"}, {"pelosrv.bin", "pelosrv"},
      {"pelosrv", "pelosrv"},                           {"/opt/post/.pelosrv", "/opt/post/.pelosrv"},
  };
  for (auto& c : cases) EXPECT_EQ(StripFileExtension(c.Path), c.Base) << c.Path;
}
