// The watch on an open folder: the names made or moved into it, in their order and a bounded
// number at a time; a queue that ran over is said, with whose entries made its last events; the
// watch stays with the folder held open when its path comes to lead to another folder.
#include "platform/FolderWatch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/OpenFolder.h"
#include "platform/Text1251.h"
#include "platform/tests/TestFolder.h"

namespace {

void Make(const std::string& path) { std::ofstream(path) << "x"; }

struct TWatched {
  explicit TWatched(const std::string& dir) {
    std::string error;
    Folder = platform::TOpenFolder::Open(dir, error);
    if (Folder) Watch = platform::TFolderWatch::Start(*Folder, error);
    EXPECT_TRUE(Watch) << error;
  }
  std::vector<std::string> All() {
    std::vector<std::string> names;
    while (Watch && !Watch->Next(1000, names, ".xml")) {
    }
    return names;
  }
  std::optional<platform::TOpenFolder> Folder;
  std::unique_ptr<platform::TFolderWatch> Watch;
};

int MaxQueuedEvents() {
  int events = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> events;
  return events;
}

}  // namespace

// Files made in, renamed in from a ".tmp" name and moved in from outside, a folder under a
// packet's name, other names (ignored) and a Cyrillic name (given as 1251): reported in order,
// each once; a call takes no more events than it is allowed and says whether more wait.
TEST(FolderWatch, NamesMadeOrMovedInAreReportedInOrderABoundedNumberAtATime) {
  TTestFolder test;
  const std::string dir = test / "in/", outside = test / "outside.xml";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  TWatched watched(dir);
  ASSERT_TRUE(watched.Watch);
  Make(dir + "a.xml");
  Make(dir + "b.tmp");
  ASSERT_EQ(::rename((dir + "b.tmp").c_str(), (dir + "b.xml").c_str()), 0);
  Make(outside);
  ASSERT_EQ(::rename(outside.c_str(), (dir + "c.xml").c_str()), 0);
  ASSERT_EQ(::mkdir((dir + "d.xml").c_str(), 0700), 0);
  Make(dir + "e_1.jpg");
  Make(dir + platform::OsPath("\xEF\xE0\xEA\xE5\xF2.xml"));  // "пакет" in 1251
  std::vector<std::string> names;
  EXPECT_FALSE(watched.Watch->Next(2, names, ".xml")) << "more events wait";
  EXPECT_EQ(names, (std::vector<std::string>{"a.xml"})) << "a.xml made, b.tmp made: two events";
  EXPECT_TRUE(watched.Watch->Next(100, names, ".xml"));
  EXPECT_EQ(names, (std::vector<std::string>{"a.xml", "b.xml", "c.xml", "d.xml", "\xEF\xE0\xEA\xE5\xF2.xml"}));
  EXPECT_FALSE(watched.Watch->TakeLost());
  names.clear();
  EXPECT_TRUE(watched.Watch->Next(100, names, ".xml"));
  EXPECT_TRUE(names.empty()) << "each name once";
}

// More names than the kernel queues: the watch says that names were lost (once), and names made
// after its queue was read are reported again.
TEST(FolderWatch, AQueueThatRanOverIsSaid) {
  const int queued = MaxQueuedEvents();
  ASSERT_GT(queued, 0);
  ASSERT_LE(queued, 1 << 20) << "fs.inotify.max_queued_events is too large for this test to run over";
  TTestFolder test;
  const std::string dir = test / "in/";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  TWatched watched(dir);
  ASSERT_TRUE(watched.Watch);
  for (int i = 0; i < queued + 100; ++i) {
    const int fd = ::open((dir + std::to_string(i) + ".xml").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  const std::vector<std::string> names = watched.All();
  EXPECT_LE(names.size(), static_cast<size_t>(queued));
  EXPECT_TRUE(watched.Watch->TakeLost());
  EXPECT_FALSE(watched.Watch->TakeLost()) << "said once";
  Make(dir + "after.xml");
  EXPECT_EQ(watched.All(), std::vector<std::string>{"after.xml"});
  EXPECT_FALSE(watched.Watch->TakeLost());
}

// A file renamed back and forth (names of any ending) runs the queue over: the watch tells whose
// entries made the last events it read before that, each looked up when its event was met (the
// name the file stands under then is its owner's, the other one gone), by which the receiver
// finds whose entries filled it; a later overflow, of another owner's file, tells its own.
TEST(FolderWatch, AQueueThatRanOverTellsWhoseEntriesFilledIt) {
  const int queued = MaxQueuedEvents();
  ASSERT_GT(queued, 0);
  ASSERT_LE(queued, 1 << 20) << "fs.inotify.max_queued_events is too large for this test to run over";
  TTestFolder test;
  const std::string dir = test / "in/";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  TWatched watched(dir);
  ASSERT_TRUE(watched.Watch);
  Make(dir + "early.xml");
  EXPECT_EQ(watched.All(), std::vector<std::string>{"early.xml"});
  const auto churn = [&](const std::string& a, const std::string& b, uid_t owner) {
    Make(platform::OsPath(dir + a));
    ASSERT_EQ(::chown(platform::OsPath(dir + a).c_str(), owner, owner), 0);
    const std::string from = platform::OsPath(dir + a), to = platform::OsPath(dir + b);
    for (int i = 0; i < queued + 100; ++i) ASSERT_EQ(::rename((i % 2 ? to : from).c_str(), (i % 2 ? from : to).c_str()), 0);
  };
  const std::size_t half = platform::TFolderWatch::RecentKept / 2;
  churn("a.tmp", "b.tmp", ::geteuid());
  EXPECT_TRUE(watched.All().empty());
  platform::TEventOwners owners;
  EXPECT_TRUE(watched.Watch->TakeLost(&owners));
  EXPECT_EQ(owners.ByOwner, (std::map<unsigned, std::size_t>{{::geteuid(), half}}));
  EXPECT_EQ(owners.Gone, half) << "the file stands under one of its two names";
  EXPECT_FALSE(watched.Watch->TakeLost(&owners));
  EXPECT_EQ(owners.Events(), 0u);
  churn("\xe0.tmp", "c.tmp", 4444);  // a 1251 name
  watched.All();
  EXPECT_TRUE(watched.Watch->TakeLost(&owners));
  EXPECT_EQ(owners.ByOwner, (std::map<unsigned, std::size_t>{{4444, half}})) << "this overflow's own events";
  EXPECT_EQ(owners.Gone, half);
}

// Each event's entry is looked up when the event is read: names made and removed before are
// gone, whoever stands under such a name afterwards; names that stood then keep their owner
// when they are removed later. Only the last RecentKept events count.
TEST(FolderWatch, EachEventsEntryIsLookedUpWhenItsEventIsRead) {
  TTestFolder test;
  const std::string dir = test / "in/";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  TWatched watched(dir);
  ASSERT_TRUE(watched.Watch);
  for (int i = 0; i < 10; ++i) {
    Make(dir + "kept" + std::to_string(i) + ".tmp");
    ASSERT_EQ(::chown((dir + "kept" + std::to_string(i) + ".tmp").c_str(), 4444, 4444), 0);
  }
  for (int i = 0; i < 20; ++i) {
    Make(dir + "gone" + std::to_string(i) + ".tmp");
    ASSERT_EQ(::unlink((dir + "gone" + std::to_string(i) + ".tmp").c_str()), 0);
  }
  Make(dir + "again.tmp");  // made, removed and made anew by another owner before the read: the new one's
  ASSERT_EQ(::unlink((dir + "again.tmp").c_str()), 0);
  Make(dir + "again.tmp");  // (the kernel makes one event of the two alike)
  ASSERT_EQ(::chown((dir + "again.tmp").c_str(), 4646, 4646), 0);
  watched.All();
  const std::map<unsigned, std::size_t> seen = {{4444, 10}, {4646, 1}};
  EXPECT_EQ(watched.Watch->RecentOwners().ByOwner, seen);
  EXPECT_EQ(watched.Watch->RecentOwners().Gone, 20u);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(::unlink((dir + "kept" + std::to_string(i) + ".tmp").c_str()), 0);
  EXPECT_EQ(watched.Watch->RecentOwners().ByOwner, seen) << "as they stood when their events were read";
  for (std::size_t i = 0; i < 3; ++i) {  // taken one at a time, the rest waiting: looked up as they are taken
    Make(dir + "one" + std::to_string(i) + ".tmp");
    ASSERT_EQ(::chown((dir + "one" + std::to_string(i) + ".tmp").c_str(), 4747, 4747), 0);
  }
  std::vector<std::string> names;
  EXPECT_FALSE(watched.Watch->Next(1, names, ".xml"));
  ASSERT_EQ(::unlink((dir + "one0.tmp").c_str()), 0);
  EXPECT_EQ(watched.Watch->RecentOwners().ByOwner.at(4747), 1u) << "one0.tmp stood when its event was taken";
  for (std::size_t i = 0; i < platform::TFolderWatch::RecentKept; ++i) Make(dir + "late" + std::to_string(i) + ".tmp");
  watched.All();
  EXPECT_EQ(watched.Watch->RecentOwners().ByOwner, (std::map<unsigned, std::size_t>{{::geteuid(), platform::TFolderWatch::RecentKept}}));
  EXPECT_EQ(watched.Watch->RecentOwners().Gone, 0u);
  EXPECT_FALSE(watched.Watch->TakeLost());
}

// Events read after the folder was moved aside and made anew under its path, with files of
// another owner under the same names: the entries are not looked up in the new folder (nothing
// of them is known), and the old folder holds nothing of the watch's, so it can be removed.
TEST(FolderWatch, EntriesAreLookedUpOnlyInTheWatchedFolder) {
  TTestFolder test;
  const std::string dir = test / "in", aside = test / "aside";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  TWatched watched(dir + "/");
  ASSERT_TRUE(watched.Watch);
  for (int i = 0; i < 4; ++i) Make(dir + "/" + std::to_string(i) + ".tmp");
  ASSERT_EQ(::rename(dir.c_str(), aside.c_str()), 0);
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  for (int i = 0; i < 4; ++i) {
    Make(dir + "/" + std::to_string(i) + ".tmp");
    ASSERT_EQ(::chown((dir + "/" + std::to_string(i) + ".tmp").c_str(), 4444, 4444), 0);
  }
  watched.All();
  EXPECT_TRUE(watched.Watch->RecentOwners().ByOwner.empty());
  EXPECT_EQ(watched.Watch->RecentOwners().Gone, 4u);
  watched.Folder.reset();
  for (int i = 0; i < 4; ++i) ASSERT_EQ(::unlink((aside + "/" + std::to_string(i) + ".tmp").c_str()), 0);
  ASSERT_EQ(::rmdir(aside.c_str()), 0);
  watched.All();
  EXPECT_TRUE(watched.Watch->Ended());
}

// The folder is moved aside and made anew under its path: the watch stays with the folder it
// holds (its device and inode), and ends once that folder is removed and let go.
TEST(FolderWatch, TheWatchStaysWithTheFolderHeldOpen) {
  TTestFolder test;
  const std::string dir = test / "in", aside = test / "aside";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  TWatched watched(dir + "/");
  ASSERT_TRUE(watched.Watch);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(watched.Watch->Device(), st.st_dev);
  EXPECT_EQ(watched.Watch->Inode(), st.st_ino);
  ASSERT_EQ(::rename(dir.c_str(), aside.c_str()), 0);
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  Make(dir + "/new.xml");
  Make(aside + "/old.xml");
  EXPECT_EQ(watched.All(), std::vector<std::string>{"old.xml"});
  EXPECT_FALSE(watched.Watch->Ended());
  watched.Folder.reset();  // the folder goes with its last holder
  ASSERT_EQ(::unlink((aside + "/old.xml").c_str()), 0);
  ASSERT_EQ(::rmdir(aside.c_str()), 0);
  watched.All();
  EXPECT_TRUE(watched.Watch->Ended());
  EXPECT_TRUE(watched.Watch->TakeLost());
}

// A folder on a network share is not watched (its other clients' changes reach no watch here);
// the reason says so.
TEST(FolderWatch, AFolderThatCannotBeWatchedSaysWhy) {
  TTestFolder test;
  std::string error;
  const std::optional<platform::TOpenFolder> folder = platform::TOpenFolder::Open(test.Dir(), error);
  ASSERT_TRUE(folder) << error;
  platform::TFolderWatch::FailNextStarts(1);
  std::string reason;
  EXPECT_FALSE(platform::TFolderWatch::Start(*folder, reason));
  EXPECT_NE(reason.find("папка на сетевой файловой системе (NFS)"), std::string::npos) << reason;
  EXPECT_TRUE(platform::TFolderWatch::Start(*folder, reason)) << reason;
}
