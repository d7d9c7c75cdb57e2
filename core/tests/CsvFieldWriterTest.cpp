#include "core/CsvFieldWriter.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CsvFieldWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = MakeTestFolder("csvwriter");
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  std::filesystem::path FDir;
};

TEST(QuoteCsvField, QuotesDoubledEverythingElseKept) {
  struct Case {
    const char* Text;
    const char* Field;
  } cases[] = {
      {"", "\"\""},
      {"ООО \"Грузы\"", "\"ООО \"\"Грузы\"\"\""},
      {"a;b", "\"a;b\""},
      {"строка 1\r\nстрока 2", "\"строка 1\r\nстрока 2\""},
      {"\"", "\"\"\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteCsvField(c.Text), c.Field) << c.Text;
}

TEST_F(CsvFieldWriterTest, ReplaceEmptiesAppendExtends) {
  const std::string file = (FDir / "a.csv").string();
  {
    TCsvFieldWriter w(file, TCsvFieldWriter::TMode::Replace);
    w.Field("x\"y");
    w.Field("");
    w.EndLine();
    w.EndLine();
    w.Close();
  }
  EXPECT_EQ(ReadAll(file), "\"x\"\"y\";\"\";\r\n\r\n");
  {
    TCsvFieldWriter w(file, TCsvFieldWriter::TMode::Append);
    w.Field("2");
    w.EndLine();
  }  // closed by the destructor: what was written stays
  EXPECT_EQ(ReadAll(file), "\"x\"\"y\";\"\";\r\n\r\n\"2\";\r\n");
  TCsvFieldWriter w(file, TCsvFieldWriter::TMode::Replace);
  w.Close();
  EXPECT_EQ(ReadAll(file), "");
}

TEST_F(CsvFieldWriterTest, FailuresCarryTheSystemReason) {
  try {
    TCsvFieldWriter w((FDir / "no" / "such.csv").string(), TCsvFieldWriter::TMode::Append);
    ADD_FAILURE() << "opened a file in a missing folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no/such.csv\": No such file or directory"), std::string::npos) << e.what();
  }
  // A full disk shows when the buffered lines are flushed, at the latest on Close.
  TCsvFieldWriter full("/dev/full", TCsvFieldWriter::TMode::Append);
  try {
    for (int i = 0; i < 10000; ++i) {
      full.Field("0123456789");
      full.EndLine();
    }
    full.Close();
    ADD_FAILURE() << "a write to /dev/full succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
}

// The journal's CSV export and the CSV reports are documents the operator hands on: a new file is
// made by the umask, as every program makes one; a file replaced or appended to keeps its mode.
TEST_F(CsvFieldWriterTest, ANewFileFollowsTheUmaskAndAnOldOneKeepsItsMode) {
  const auto modeOf = [](const std::filesystem::path& p) {
    return std::filesystem::status(p).permissions() & std::filesystem::perms::all;
  };
  const mode_t old = ::umask(027);
  {
    TCsvFieldWriter made((FDir / "new.csv").string(), TCsvFieldWriter::TMode::Replace);
    made.Close();
  }
  std::ofstream(FDir / "old.csv") << "x";
  std::filesystem::permissions(FDir / "old.csv", std::filesystem::perms(0600));
  for (const auto mode : {TCsvFieldWriter::TMode::Replace, TCsvFieldWriter::TMode::Append}) {
    TCsvFieldWriter kept((FDir / "old.csv").string(), mode);
    kept.Close();
  }
  ::umask(old);
  EXPECT_EQ(modeOf(FDir / "new.csv"), std::filesystem::perms(0640));
  EXPECT_EQ(modeOf(FDir / "old.csv"), std::filesystem::perms(0600));
}

}  // namespace
