// The log file: line layout, levels, threads, fallback names, run headers and "+LE".
#include "core/Logger.h"

#include "core/Exception.h"
#include "platform/Files.h"
#include "platform/Text1251.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::regex LineRe(R"(\d\d:\d\d:\d\d\.\d\d\d [0-9a-f]{3,}\\[0-9a-f]{3,}  (.*))");
const std::regex HeaderRe(R"(\r\n-===\( \d{4}\.\d\d\.\d\d \)=======================-\r\n\r\n)");

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) { out.push_back(text.substr(pos)); break; }
    out.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

// Messages of a file after its run header, checked line by line against the layout.
std::vector<std::string> Messages(const std::string& text) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(text, m, HeaderRe)) << text;
  EXPECT_EQ(m.position(0), 0);
  std::vector<std::string> out;
  for (const std::string& line : Lines(text.substr(m.length(0)))) {
    std::smatch lm;
    EXPECT_TRUE(std::regex_match(line, lm, LineRe)) << "bad line: " << line;
    out.push_back(lm[1]);
  }
  return out;
}

TEST(Logger, LineLayoutHeaderAndCrLf) {
  TTestFolder dir;
  TLogger log;
  log.SetFileName(dir / "rlk");
  log.Info("first %d %s", 42, "Кириллица");
  log.Error("two\nlines");
  log.Info("last");
  const std::string text = TTestFolder::Read(dir / "rlk.log");
  const auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 7u);  // "", rule, "", then the four lines of three messages
  EXPECT_EQ(lines[6].substr(lines[6].size() - 6), "  last");
  EXPECT_EQ(lines[4].substr(lines[4].size() - 5), "  two");
  EXPECT_EQ(lines[5], "lines");  // the message goes on unprefixed
  EXPECT_EQ(Messages(text.substr(0, text.find("two") + 5)),
            (std::vector<std::string>{reinterpret_cast<const char*>(u8"first 42 Кириллица"), "two"}));
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(text.find("\n\n"), std::string::npos) << "every line feed goes with a CR";
  // The pid and tid are ours, in lower-case hex.
  char ids[64];
  std::snprintf(ids, sizeof ids, " %03x\\", static_cast<int>(getpid()));
  EXPECT_NE(text.find(ids), std::string::npos);
  EXPECT_EQ(log.FileName(), dir / "rlk.log");
}

TEST(Logger, AMessageHoldingCrLfIsWrittenWithOneCr) {
  TTestFolder dir;
  TLogger log;
  log.SetFileName(dir / "rlk");
  log.Error("SQLite error\r\nnear \"x\"\r\n");
  const std::string text = TTestFolder::Read(dir / "rlk.log");
  EXPECT_NE(text.find("  SQLite error\r\nnear \"x\"\r\n\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\r\r"), std::string::npos) << text;
}

TEST(Logger, LevelThreshold) {
  struct Case { int threshold; std::set<std::string> written; } cases[] = {
      {0, {"T", "I", "W", "E", "C", "W1", "W9"}},
      {1, {"I", "W", "E", "C", "W1", "W9"}},
      {2, {"I", "W", "E", "C", "W9"}},
      {4, {"E", "C", "W9"}},
      {5, {"C", "W9"}},
      {6, {"W9"}},
  };
  for (const Case& c : cases) {
    TTestFolder dir;
    TLogger log;
    log.SetFileName(dir / "rlk");
    log.SetLevel(c.threshold);
    log.Trace("T");
    log.Info("I");
    log.Warning("W");
    log.Error("E");
    log.Critical("C");
    auto write = [&log](int level, const char* format, ...) {
      va_list args;
      va_start(args, format);
      log.Write(level, format, args);
      va_end(args);
    };
    write(1, "W%d", 1);
    write(9, "W%d", 9);
    const std::string text = TTestFolder::Read(dir / "rlk.log");
    std::set<std::string> got;
    if (!text.empty())
      for (const std::string& m : Messages(text)) got.insert(m);
    EXPECT_EQ(got, c.written) << "threshold " << c.threshold;
  }
}

TEST(Logger, ThreadsNeverInterleave) {
  TTestFolder dir;
  TLogger log;
  log.SetFileName(dir / "rlk");
  constexpr int Threads = 8, PerThread = 2000;
  std::vector<std::thread> pool;
  for (int t = 0; t < Threads; ++t)
    pool.emplace_back([&log, t] {
      for (int i = 0; i < PerThread; ++i) log.Info("thread %d line %d of a longer message text", t, i);
    });
  for (auto& th : pool) th.join();
  const std::vector<std::string> msgs = Messages(TTestFolder::Read(dir / "rlk.log"));
  ASSERT_EQ(msgs.size(), size_t(Threads * PerThread));
  std::vector<int> next(Threads, 0);
  for (const std::string& m : msgs) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(m.c_str(), "thread %d line %d", &t, &i), 2) << m;
    ASSERT_TRUE(t >= 0 && t < Threads);
    EXPECT_EQ(i, next[t]++) << "lines of one thread stay in order";
  }
}

TEST(Logger, FallsBackToNumberedFileWithHeader) {
  TTestFolder dir;
  std::filesystem::create_directory(dir / "rlk.log");  // cannot be opened as a file
  TLogger log;
  log.SetFileName(dir / "rlk");
  log.Warning("into the fallback");
  EXPECT_EQ(log.FileName(), dir / "rlk000.log");
  EXPECT_EQ(Messages(TTestFolder::Read(dir / "rlk000.log")),
            std::vector<std::string>{"into the fallback"});

  std::filesystem::create_directory(dir / "rlk000.log.d");
  TLogger second;  // 000 is taken by a folder too: 001
  std::filesystem::remove(dir / "rlk000.log");
  std::filesystem::create_directory(dir / "rlk000.log");
  second.SetFileName(dir / "rlk");
  second.Info("next");
  EXPECT_EQ(second.FileName(), dir / "rlk001.log");
}

// A line no file takes is not silent: it is on standard error at once, and in the file first once
// one opens.
TEST(Logger, NoFileSendsTheLineToStandardErrorAndTheFileOnceItOpens) {
  TTestFolder dir;
  TLogger log;
  log.SetFileName(dir / "missing/rlk");
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int err = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(err, 0);
  ::dup2(err, 2);
  ::close(err);
  log.Error("no file yet");
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_EQ(log.FileName(), "");
  const std::string said = TTestFolder::Read(dir / "stderr.txt");
  EXPECT_TRUE(std::regex_match(said.substr(0, said.size() - 2), LineRe)) << said;
  EXPECT_NE(said.find("  no file yet\r\n"), std::string::npos) << said;
  std::filesystem::create_directory(dir / "missing");
  log.Error("kept");
  EXPECT_EQ(Messages(TTestFolder::Read(dir / "missing/rlk.log")), (std::vector<std::string>{"no file yet", "kept"}));
}

// Lines no file takes are kept up to the backlog's room; the rest are counted in the file once it
// opens, so every line is in the file or in the count.
TEST(Logger, LinesPastTheBacklogAreCountedInTheFile) {
  TTestFolder dir;
  TLogger log;
  log.SetFileName(dir / "missing/rlk");
  const std::string pad(1000, 'p');
  constexpr int Lines = 300;   // 300 KB: past the backlog
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int err = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(err, 0);
  ::dup2(err, 2);
  ::close(err);
  for (int i = 0; i < Lines; ++i) log.Info("line %03d %s", i, pad.c_str());
  ::dup2(saved, 2);
  ::close(saved);
  std::filesystem::create_directory(dir / "missing");
  log.Info("open");
  const std::vector<std::string> messages = Messages(TTestFolder::Read(dir / "missing/rlk.log"));
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.back(), "open");
  const std::string counted = messages[messages.size() - 2];
  const std::string prefix = "Строк журнала не записано в файл: ";
  ASSERT_EQ(counted.rfind(platform::Cp1251ToUtf8(prefix), 0), 0u) << counted;
  const int lost = std::atoi(counted.c_str() + platform::Cp1251ToUtf8(prefix).size());
  const int kept = static_cast<int>(messages.size()) - 2;
  EXPECT_GT(lost, 0);
  EXPECT_EQ(kept + lost, Lines);
  EXPECT_EQ(messages.front(), "line 000 " + pad) << "the first lines kept, in order";
  EXPECT_LE(kept * (pad.size() + 30), TLogger::BacklogBytes);
}

TEST(Logger, NewBaseNameStartsNewHeader) {
  TTestFolder dir;
  TLogger log;
  log.SetFileName(dir / "a");
  log.Info("one");
  log.SetFileName(dir / "b");
  log.Info("two");
  log.SetFileName(dir / "a");
  log.Info("three");
  EXPECT_EQ(Messages(TTestFolder::Read(dir / "b.log")), std::vector<std::string>{"two"});
  const std::string a = TTestFolder::Read(dir / "a.log");
  // Two runs appended to a.log, each with its header.
  const size_t second = a.find("\r\n-===(", 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(Messages(a.substr(0, second)), std::vector<std::string>{"one"});
  EXPECT_EQ(Messages(a.substr(second)), std::vector<std::string>{"three"});
}

TEST(Logger, LastErrorText) {
  TTestFolder dir;
  TLogger log;
  log.SetFileName(dir / "rlk");
  log.Info("warm up");  // the file is open, so opening cannot change errno below
  errno = EIO;
  log.Error("read failed +LE on port %d", 3);
  errno = EACCES;
  log.Error("plain %s", "+LE");  // "+LE" only in an argument: no suffix
  const auto msgs = Messages(TTestFolder::Read(dir / "rlk.log"));
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[1], std::string("read failed +LE on port 3 { ") + std::strerror(EIO) + " }");
  EXPECT_EQ(msgs[2], "plain +LE");
}

TEST(Logger, LastErrorSurvivesOpeningTheFile) {
  TTestFolder dir;
  TLogger log;
  log.SetFileName(dir / "rlk");
  errno = ENOSPC;
  log.Error("first +LE");
  EXPECT_EQ(Messages(TTestFolder::Read(dir / "rlk.log")),
            std::vector<std::string>{std::string("first +LE { ") + std::strerror(ENOSPC) + " }"});
}

TEST(Logger, DefaultAndTooLongNamesUseProgramFile) {
  EXPECT_EQ(TLogger::DefaultBaseName(), platform::ProgramFilePath());  // no extension on Linux
  const std::string defaultLog = TLogger::DefaultBaseName() + ".log";
  std::filesystem::remove(defaultLog);
  {
    TLogger log;
    log.SetFileName(std::string(261, 'x'));
    log.Info("before start-up");
    EXPECT_EQ(log.FileName(), defaultLog);
  }
  EXPECT_EQ(Messages(TTestFolder::Read(defaultLog)), std::vector<std::string>{"before start-up"});
  std::filesystem::remove(defaultLog);

  TTestFolder dir;
  TLogger log;
  const std::string base = dir.Dir() + std::string(260 - dir.Dir().size(), 'n');
  log.SetFileName(base);  // exactly 260 characters: taken
  log.Info("x");
  EXPECT_EQ(log.FileName(), base + ".log");
}

// At exit the logger may be destroyed before a static object of another unit whose destructor
// still logs; such a line must land in the file, not in freed memory. Run in a child, where
// the object is destroyed by hand as the exit sequence would.
TEST(Logger, LinesAfterTheDestructorStillLand) {
  TTestFolder dir;
  const std::string base = dir / "a-base-name-longer-than-any-short-string/rlk";
  std::filesystem::create_directory(dir / "a-base-name-longer-than-any-short-string");
  const pid_t pid = fork();
  if (pid == 0) {
    alignas(TLogger) static unsigned char storage[sizeof(TLogger)];
    TLogger* log = new (storage) TLogger;
    log->SetFileName(base);
    log->Info("before");
    log->~TLogger();
    log->Info("after the destructor");
    for (int i = 0; i < 100; ++i) delete[] new char[40];  // freed memory would be reused here
    log->Info("later still");
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string text = TTestFolder::Read(base + ".log");
  EXPECT_NE(text.find("  before\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  after the destructor\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  later still\r\n"), std::string::npos) << text;
}

TEST(MacroThrowException, TextCarriesPlace) {
  try {
    MacroThrowException("core/StringTools.cpp", "StringTools::ParseToDateTime", 256)
        .Throw("Unknown date and time format '%s'", "X");
    FAIL() << "Throw returned";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "core/StringTools.cpp (256)\r\nStringTools::ParseToDateTime\r\n"
                 "Unknown date and time format 'X'");
  }
}

struct TSample {
  void Method() { RLK_THROW("value %d", 7); }
};

TEST(MacroThrowException, MacroNamesClassMethodAndRelativeFile) {
  try {
    TSample().Method();
    FAIL();
  } catch (const Exception& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("core/tests/LoggerTest.cpp (", 0), 0u) << text;
    EXPECT_NE(text.find(")\r\n{anonymous}::TSample::Method\r\nvalue 7"), std::string::npos) << text;
  }
}

TEST(MacroThrowException, ShortFunctionNames) {
  struct Case { const char* pretty; const char* name; } cases[] = {
      {"void TCore::Init()", "TCore::Init"},
      {"static std::string StringTools::Format(const char*, ...)", "StringTools::Format"},
      {"bool Load(int)", "Load"},
      {"std::map<int, std::string> TA::Get(std::pair<int, int>) const", "TA::Get"},
      {"const char* TB::Name() const", "TB::Name"},
      {"TLogger::TLogger()", "TLogger::TLogger"},
      {"{anonymous}::TA::operator bool()", "{anonymous}::TA::operator bool"},
      {"const char* TA::operator const char*() const", "TA::operator const char*"},
      {"N::g()::<lambda(int)>", "N::g"},
      {"static void N::B<T>::h() [with T = int]", "N::B<T>::h"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortFunctionName(c.pretty), c.name) << c.pretty;
}

}  // namespace
