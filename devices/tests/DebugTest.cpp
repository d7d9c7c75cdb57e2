// The host-log writer: line layout, the date banner, the last-error suffix, the fallback names and
// lines from several threads.
#include "devices/Debug.h"
#include "devices/tests/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%03x", value);
  return text;
}

TEST(DeviceDebug, WritesBannerThenStampedUtf8LinesWithCrLf) {
  TTempFolder folder;
  devices::TDebug log(folder.Path() + "/rlk");
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/rlk.log"));  // nothing until the first line
  log.Message("Ошибка %s", "Purge");
  log.Message("state %d", 3);
  std::string text = ReadFile(folder.Path() + "/rlk.log");
  std::string ids = Hex(static_cast<unsigned>(getpid())) + "\\\\" + Hex(static_cast<unsigned>(gettid()));
  std::regex layout("\r\n-===\\( \\d{4}\\.\\d{2}\\.\\d{2} \\)=======================-\r\n\r\n"
                    "\\d{2}:\\d{2}:\\d{2}\\.\\d{3} " + ids + "  \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0 Purge\r\n"
                    "\\d{2}:\\d{2}:\\d{2}\\.\\d{3} " + ids + "  state 3\r\n");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST(DeviceDebug, ALineBreakInAMessageIsOneCrLf) {
  TTempFolder folder;
  devices::TDebug log(folder.Path() + "/host");
  log.Message("a\r\nb\nc");
  std::string text = ReadFile(folder.Path() + "/host.log");
  EXPECT_NE(text.find("  a\r\nb\r\nc\r\n"), std::string::npos) << text;
}

TEST(DeviceDebug, LastErrorTextIsAppendedOnlyWhenAsked) {
  TTempFolder folder;
  devices::TDebug log(folder.Path() + "/host");
  errno = ENOENT;
  log.Message("open failed +LE");
  errno = ENOENT;
  log.Message("plain");
  std::string text = ReadFile(folder.Path() + "/host.log");
  EXPECT_NE(text.find("  open failed +LE { No such file or directory }\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  plain\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("plain {"), std::string::npos) << text;
}

TEST(DeviceDebug, TakesTheNextFreeNumberedNameWhenTheLogCannotBeOpened) {
  TTempFolder folder;
  std::filesystem::create_directory(folder.Path() + "/host.log");     // not a file
  std::filesystem::create_directory(folder.Path() + "/host001.log");  // nor this
  devices::TDebug log(folder.Path() + "/host");
  log.Message("moved");
  EXPECT_NE(ReadFile(folder.Path() + "/host002.log").find("  moved\r\n"), std::string::npos);
}

TEST(DeviceDebug, UnwritableFolderLosesTheLinesQuietly) {
  devices::TDebug log("/proc/rlk-no-such-folder/host");
  errno = EINTR;
  log.Message("lost");
  EXPECT_EQ(errno, EINTR);  // the caller's errno is left as it was
}

TEST(DeviceDebug, HostLogBaseIsTheProgramPathWithoutExtension) {
  std::string base = devices::TDebug::HostLogBase();
  EXPECT_EQ(std::filesystem::path(base).filename(), "devices_tests");
  EXPECT_TRUE(std::filesystem::exists(base));
}

// A host that keeps its log in the "Log" folder beside it (rlk) gets the devices' lines there,
// in its own log; a host without one gets a file beside itself.
TEST(DeviceDebug, HostLogBaseIsTheHostsOwnLogInItsLogFolder) {
  TTempFolder folder;
  const std::string dir = folder.Path() + "/";
  EXPECT_EQ(devices::TDebug::HostLogBase(dir + "rlk"), dir + "rlk");
  EXPECT_EQ(devices::TDebug::HostLogBase(dir + "host.bin"), dir + "host");
  std::filesystem::create_directory(dir + "Log");
  EXPECT_EQ(devices::TDebug::HostLogBase(dir + "rlk"), dir + "Log/rlk");
  EXPECT_EQ(devices::TDebug::HostLogBase(dir + "host.bin"), dir + "Log/host");

  devices::TDebug log(devices::TDebug::HostLogBase(dir + "rlk"));
  log.Message("traffic light");
  EXPECT_NE(ReadFile(dir + "Log/rlk.log").find("  traffic light\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir + "rlk.log"));
}

TEST(DeviceDebug, LinesOfSeveralThreadsStayWhole) {
  TTempFolder folder;
  devices::TDebug log(folder.Path() + "/host");
  constexpr int nThreads = 4, nLines = 200;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < nThreads; ++t)
      threads.emplace_back([&log, t] {
        for (int i = 0; i < nLines; ++i) log.Message("thread %d line %d of a longer message", t, i);
      });
  }
  std::string text = ReadFile(folder.Path() + "/host.log");
  std::regex line("\\d{2}:\\d{2}:\\d{2}\\.\\d{3} [0-9a-f]+\\\\[0-9a-f]+  thread \\d line \\d+ of a longer message");
  int nWhole = 0;
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (std::regex_match(l, line)) ++nWhole;
  }
  EXPECT_EQ(nWhole, nThreads * nLines);
}

}  // namespace
