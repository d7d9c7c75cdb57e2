#include "platform/FileIO.h"
#include "platform/PrivateFiles.h"

#include "platform/Text1251.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

class FileIOTest : public ::testing::Test {
 protected:
  int EntryCount() const {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder)) n += !entry.path().empty();
    return n;
  }
  TTestFolder FTemp;
  const std::filesystem::path FFolder = FTemp.Path();
};

TEST_F(FileIOTest, ReplacesContentsUnderA1251Name) {
  ASSERT_FALSE(FFolder.empty());
  // Narrow literals are 1251 bytes; u8 literals stay UTF-8, as names are on disk.
  const std::string name1251 = platform::FromOsPath(FFolder.string()) + "/карта.rlkmap";
  std::string error;
  ASSERT_TRUE(platform::ReplaceFileContents(name1251, "first", error)) << error;
  ASSERT_TRUE(platform::ReplaceFileContents(name1251, std::string("second\0x", 8), error)) << error;
  auto bytes = platform::ReadFileUpTo(name1251, 100, error);
  ASSERT_TRUE(bytes) << error;
  EXPECT_EQ(*bytes, std::string("second\0x", 8));
  EXPECT_TRUE(std::filesystem::exists(FFolder / u8"карта.rlkmap"));
  EXPECT_EQ(EntryCount(), 1);
}

TEST_F(FileIOTest, ReadRefusesWhatItCannotOrShouldNotRead) {
  const std::string file = (FFolder / "f").string();
  std::ofstream(file) << "0123456789";
  const struct {
    std::string name;
    std::size_t maxBytes;
    const char* error;
  } cases[] = {
      {file, 9, "is larger than 9 bytes"},
      {(FFolder / "absent").string(), 100, "cannot open"},
      {FFolder.string(), 100, "not a regular file"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(platform::ReadFileUpTo(c.name, c.maxBytes, error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::string error;
  EXPECT_EQ(platform::ReadFileUpTo(file, 10, error), "0123456789");
}

TEST_F(FileIOTest, FailedReplaceLeavesTheTargetAndNoTemporaryFile) {
  std::filesystem::create_directory(FFolder / "dir");
  std::string error;
  EXPECT_FALSE(platform::ReplaceFileContents((FFolder / "dir").string(), "x", error));
  EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(FFolder / "dir"));
  EXPECT_FALSE(platform::ReplaceFileContents((FFolder / "missing" / "f").string(), "x", error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  EXPECT_EQ(EntryCount(), 1);
}

TEST_F(FileIOTest, ReplaceKeepsPermissions) {
  const auto file = FFolder / "f";
  std::ofstream(file) << "old";
  std::filesystem::permissions(file, std::filesystem::perms(0604));
  std::string error;
  ASSERT_TRUE(platform::ReplaceFileContents(file.string(), "new", error)) << error;
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(0604));
}

// A file the writer makes (a photo, a report, an export) is the user's alone whatever the umask;
// one that was there keeps the mode it had.
TEST_F(FileIOTest, ANewFileIsTheUsersAloneUnderAnOpenUmask) {
  const mode_t old = ::umask(022);
  std::string error;
  const auto file = FFolder / "p2026.12.13_19.00.00.123_0.jpg";
  const bool made = platform::ReplaceFileContents(file.string(), "photo", error);
  ::umask(old);
  ASSERT_TRUE(made) << error;
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(0600));
}

// A document the operator saves is made by the umask, as every desktop program makes a file; one
// that was there keeps its mode. The same for a document a library wrote beside its target.
TEST_F(FileIOTest, ADocumentFollowsTheUmaskAndAnExistingOneKeepsItsMode) {
  const struct {
    const char* Name;
    mode_t Umask;
    int Before;  // -1: no file yet
    unsigned After;
  } cases[] = {{"open", 022, -1, 0644}, {"group", 027, -1, 0640}, {"private", 077, -1, 0600},
               {"kept", 022, 0600, 0600}, {"kept-shared", 077, 0664, 0664}};
  for (const auto& c : cases) {
    for (const bool throughLibrary : {false, true}) {
      const auto file = FFolder / (std::string(c.Name) + (throughLibrary ? ".pdf" : ".csv"));
      if (c.Before >= 0) {
        std::ofstream(file) << "old";
        std::filesystem::permissions(file, std::filesystem::perms(c.Before));
      }
      const mode_t old = ::umask(c.Umask);
      std::string error;
      bool saved = false;
      if (throughLibrary) {
        const std::string temp = platform::TemporaryFileBeside(file.string());
        std::ofstream(temp) << "%PDF";   // made as a library makes a file
        saved = platform::CommitTemporaryFile(temp, file.string(), error);
      } else {
        saved = platform::SaveDocumentFile(file.string(), "a;b\r\n", error);
      }
      ::umask(old);
      ASSERT_TRUE(saved) << error;
      EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(c.After))
          << file.filename();
    }
  }
  EXPECT_EQ(EntryCount(), 10) << "no temporary file left";
}

TEST_F(FileIOTest, PrivateReplaceLeavesTheFileToItsOwnerOnly) {
  const struct {
    const char* name;
    int before;  // -1: no file yet
  } cases[] = {{"new", -1}, {"shared", 0644}, {"open", 0666}, {"already", 0600}, {"locked", 0400}};
  for (const auto& c : cases) {
    const auto file = FFolder / c.name;
    if (c.before >= 0) {
      std::ofstream(file) << "old";
      std::filesystem::permissions(file, std::filesystem::perms(c.before));
    }
    std::string error;
    ASSERT_TRUE(platform::ReplacePrivateFileContents(file.string(), "url=rtsp://user:secret@cam/", error)) << error;
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(0600))
        << c.name;
    EXPECT_EQ(platform::ReadFileUpTo(file.string(), 100, error), "url=rtsp://user:secret@cam/") << c.name;
  }
  EXPECT_EQ(EntryCount(), 5) << "no temporary file left";
}

// Databases, logs and settings: made 0600 under any umask; others lose their access to an
// existing one, and the group access an administrator gave stays. Contents are never touched.
TEST_F(FileIOTest, DataFilesAreTheUsersAlone) {
  const struct {
    const char* Name;
    int Before;  // -1: no file yet
    bool Create;
    bool Result;
    int After;   // -1: still no file
  } cases[] = {{"new.db3", -1, true, true, 0600},   {"world.db3", 0666, true, true, 0660},
               {"shared.log", 0644, false, true, 0640}, {"group.log", 0640, false, true, 0640},
               {"own.ini", 0600, true, true, 0600},  {"missing.db3", -1, false, false, -1}};
  const mode_t oldMask = ::umask(0);
  for (const auto& c : cases) {
    const auto file = FFolder / c.Name;
    if (c.Before >= 0) {
      std::ofstream(file) << "kept";
      std::filesystem::permissions(file, std::filesystem::perms(c.Before));
    }
    EXPECT_EQ(platform::PrepareOwnDataFile(file.string(), c.Create), c.Result) << c.Name;
    if (c.After < 0) {
      EXPECT_FALSE(std::filesystem::exists(file)) << c.Name;
      continue;
    }
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(c.After))
        << c.Name;
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.Before >= 0 ? "kept" : "") << c.Name;
  }
  ::umask(oldMask);
}

// A replacement that died before its rename leaves "<target>.tmp-<pid>-<n>"; only those go.
TEST_F(FileIOTest, LeftoversOfDeadReplacementsAreRemovedAndNothingElse) {
  const struct {
    const char* name;
    bool removed;
  } cases[] = {
      {"t.ini.tmp-123-0", true},    {"t.ini.tmp-4194304-17", true}, {"t.ini.tmp-123", false},
      {"t.ini.tmp-123-", false},    {"t.ini.tmp--1", false},        {"t.ini.tmp-1-2.bak", false},
      {"xt.ini.tmp-1-2", false},    {"T.INI.tmp-1-2", false},       {"t.ini2.tmp-1-2", false},
      {"t.tmp-1-2", false},         {"t.ini", false},
  };
  for (const auto& c : cases) std::ofstream(FFolder / c.name) << "x";
  std::filesystem::create_directory(FFolder / "t.ini.tmp-5-6");  // a folder is no leftover
  platform::RemoveReplaceLeftovers(platform::FromOsPath((FFolder / "t.ini").string()));
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(FFolder / c.name), !c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_directory(FFolder / "t.ini.tmp-5-6"));
}

}  // namespace
