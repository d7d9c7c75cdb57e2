// The shared log writer: line ends, the UTF-8 conversion, the date banner and the fallback names.
#include "platform/LogFile.h"

#include "platform/Process.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace {

std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string Prefix() {
  char text[64];
  std::snprintf(text, sizeof text, "01:02:03.004 %03x\\%03x  ", static_cast<unsigned>(platform::ProcessId()),
                static_cast<unsigned>(platform::ThreadId()));
  return text;
}

std::string Format(int errnoAtCall, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = platform::FormatLogMessage(errnoAtCall, format, args);
  va_end(args);
  return out;
}

TEST(LogFile, LineEndsAndTextOfALine) {
  const platform::TLocalTime now{2009, 6, 3, 1, 2, 3, 4};
  struct Case {
    const char* name;
    std::string message1251;
    std::string afterPrefix;
  } cases[] = {
      {"plain", "plain", "plain\r\n"},
      {"lone LF", "a\nb", "a\r\nb\r\n"},
      {"CR LF stays one", "a\r\nb", "a\r\nb\r\n"},
      {"CR LF at the end", "tail\r\n", "tail\r\n\r\n"},
      {"LF first", "\nx", "\r\nx\r\n"},
      {"1251 becomes UTF-8", "Ошибка №1", Utf8(u8"Ошибка №1\r\n")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::LogLine(now, c.message1251), Prefix() + c.afterPrefix) << c.name;
  }
  EXPECT_EQ(platform::LogLine(now, "Ошибка\n", false), Prefix() + "Ошибка\r\n\r\n") << "kept in 1251";
  EXPECT_EQ(platform::LogBanner(now), "\r\n-===( 2009.06.03 )=======================-\r\n\r\n");
}

TEST(LogFile, LastErrorMarker) {
  EXPECT_EQ(Format(ENOENT, "open %s +LE", "x"), "open x +LE { No such file or directory }");
  EXPECT_EQ(Format(ENOENT, "open %s", "x"), "open x");
}

TEST(LogFile, BannerAtOpeningAndFallbackNamesFromTheFirstNumber) {
  TTestFolder dir;
  std::filesystem::create_directory(dir / "a.log");  // cannot be opened for appending
  struct Case {
    int first;
    std::string expected;
  } cases[] = {{0, "a000.log"}, {1, "a001.log"}};
  for (const Case& c : cases) {
    platform::TLogFile file;
    EXPECT_EQ(file.Open(dir / "a", c.first, c.first + 5), dir / c.expected);
    EXPECT_TRUE(file.WriteLine(platform::TLocalTime{2009, 6, 3, 1, 2, 3, 4}, "x"));
    EXPECT_EQ(TTestFolder::Read(dir / c.expected),
              platform::LogBanner(platform::LocalTimeNow()) + Prefix() + "x\r\n");
  }
  std::filesystem::create_directory(dir / "b.log");
  std::filesystem::create_directory(dir / "b001.log");
  platform::TLogFile file;
  EXPECT_EQ(file.Open(dir / "b", 1, 1), "") << "no name of the range opens";
  EXPECT_FALSE(file.IsOpen());
}

// A log is the user's alone: a new one is 0600 under any umask; an old one readable by everybody
// loses that, and keeps the group access an administrator gave it.
TEST(LogFile, LogsAreNotReadableByOthers) {
  TTestFolder dir;
  const mode_t oldMask = ::umask(0);
  platform::TLogFile fresh;
  ASSERT_EQ(fresh.Open(dir / "new", 0, 0), dir / "new.log");
  TTestFolder::Write(dir / "old.log", "before\r\n");
  std::filesystem::permissions(dir / "old.log", std::filesystem::perms(0644));
  platform::TLogFile old;
  ASSERT_EQ(old.Open(dir / "old", 0, 0), dir / "old.log");
  ::umask(oldMask);
  EXPECT_EQ(std::filesystem::status(dir / "new.log").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0600));
  EXPECT_EQ(std::filesystem::status(dir / "old.log").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0640));
  EXPECT_EQ(TTestFolder::Read(dir / "old.log").rfind("before\r\n", 0), 0u) << "appended, not replaced";
}

}  // namespace
