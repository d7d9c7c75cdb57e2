// The simulator's link to its pseudo-terminal (the path a pelosrv.ini names): a link an earlier
// run left there is replaced, anything else that stands there is somebody's and stays as it is.
#include "tools/scales_sim/ScalesSim.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

TEST(PtyLink, OnlyALinkIsReplacedAndOnlyTheLinkMadeIsRemoved) {
  struct Case {
    const char* What;
    std::function<void(const std::string&)> Put;   // what stands at the path before
    bool Linked;                                    // the pair's link took the path
  } cases[] = {
      {"nothing", [](const std::string&) {}, true},
      {"a link of an earlier run", [](const std::string& path) { fs::create_symlink("/dev/pts/no-such", path); }, true},
      {"a file", [](const std::string& path) { TTestFolder::Write(path, "someone's"); }, false},
      {"a folder", [](const std::string& path) { fs::create_directory(path); TTestFolder::Write(path + "/inside", "someone's"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const TTestFolder folder;
    const std::string path = folder / "scales";
    c.Put(path);
    {
      pelosim::TPtyPair pty;
      if (c.Linked) {
        pty.LinkAs(path);
        EXPECT_EQ(fs::read_symlink(path).string(), pty.SlaveName());
      } else {
        EXPECT_THROW(pty.LinkAs(path), std::runtime_error);
      }
    }
    struct stat st {};
    if (c.Linked) {
      EXPECT_NE(::lstat(path.c_str(), &st), 0) << "the pair's link is removed with it";
    } else {
      ASSERT_EQ(::lstat(path.c_str(), &st), 0) << "what stood there stays";
      EXPECT_FALSE(S_ISLNK(st.st_mode));
      EXPECT_EQ(TTestFolder::Read(S_ISDIR(st.st_mode) ? path + "/inside" : path), "someone's");
    }
  }
}
