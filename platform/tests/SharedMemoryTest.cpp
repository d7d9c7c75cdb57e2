#include "platform/NamedMutex.h"
#include "platform/tests/OwnDevShm.h"
#include "platform/SharedMemory.h"
#include "platform/tests/FullShm.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string UniqueName(const char* what) {
  return std::string("rlktest_") + what + "_" + std::to_string(::getpid());
}

// Runs `body` in a child process and returns its exit status.
template <typename F>
int InChild(F body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `body` in a child whose /dev/shm is a fresh tmpfs of 1 MB, in a mount namespace of its
// own (never seen outside it). Returns the child's exit status, -1 when it died of a signal,
// 77 when this machine does not let us build such a namespace.
template <typename F>
int InSmallShm(F body) {
  return InChild([&] { return TakeOwnDevShm("1m") ? body() : 77; });
}

// A full /dev/shm: the open says which call found no room, on which object, and what is free; a
// named mutex says the same. Nothing is left behind.
TEST(SharedMemory, AFullDevShmIsSaidWithTheCallTheObjectAndWhatIsFree) {
  const std::string name = UniqueName("nofit");
  const int status = InSmallShm([&] {
    if (platform::TSharedMemory::Folder().empty()) return 10;   // made while there is room, as it stays
    if (!FillShm()) return 11;
    std::string why;
    errno = 0;
    if (platform::TSharedMemory::Open(name, 64, nullptr, &why) || errno != ENOSPC) return 12;
    std::fprintf(stderr, "%s\n", why.c_str());
    const std::string said = "нет места в /dev/shm для объекта общей памяти " + platform::TSharedMemory::PathOf(name) +
                             " размером 64 байт (posix_fallocate: " + std::strerror(ENOSPC) + ", свободно 0 из 1048576 байт)";
    if (why != said) return 13;
    std::string mutexWhy;
    if (platform::TNamedMutex::Open(name, &mutexWhy) || mutexWhy != said) return 14;
    return std::filesystem::exists(platform::TSharedMemory::PathOf(name)) ? 15 : 0;
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace for a small /dev/shm: the machine allows none to this user";
  EXPECT_EQ(status, 0);
}

TEST(SharedMemory, AnObjectThatDoesNotFitIsRefusedNotMappedSparse) {
  const std::string name = UniqueName("full");
  const int status = InSmallShm([&] {
    constexpr std::size_t size = 4 << 20;
    auto memory = platform::TSharedMemory::Open(name, size);
    if (!memory) return errno == ENOSPC && !std::filesystem::exists(platform::TSharedMemory::PathOf(name)) ? 0 : 2;
    std::memset(memory->Data(), 1, size);  // a sparse object dies here of SIGBUS
    return 3;
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace for a small /dev/shm";
  EXPECT_EQ(status, 0) << "-1: killed by a signal while writing";
}

// The objects live in a folder of the user's own on /dev/shm, where no other account can make a
// name. Folders of the pattern that are not the user's alone (open to others, a link, another
// user's) are passed over and left as they are; processes that start at once settle on one folder;
// a folder that went away is made again.
TEST(SharedMemory, ObjectsLiveInAFolderOfTheUsersOwnThatNoDecoyReplaces) {
  const int status = InSmallShm([] {
    const std::string prefix = "/dev/shm/rlk-" + std::to_string(::geteuid()) + "-";
    // decoys that sort before any folder the program makes
    if (::mkdir((prefix + "0").c_str(), 0700) != 0 || ::chmod((prefix + "0").c_str(), 0777) != 0) return 10;
    char linked[] = "/tmp/rlk-shm-test-XXXXXX";
    if (!::mkdtemp(linked) || ::symlink(linked, (prefix + "1").c_str()) != 0) return 11;
    const bool root = ::geteuid() == 0;
    if (root && (::mkdir((prefix + "2").c_str(), 0700) != 0 || ::chown((prefix + "2").c_str(), 65534, 65534) != 0))
      return 12;
    // Eight processes start at once and each opens the same object: one folder, one object.
    constexpr int Starters = 8;
    const std::string shared = UniqueName("settled");
    int pipes[2];
    if (::pipe(pipes) != 0) return 13;
    for (int i = 0; i < Starters; ++i) {
      if (::fork() == 0) {
        auto memory = platform::TSharedMemory::Open(shared, 64);
        char line[256] = {};
        std::snprintf(line, sizeof line, "%-200s\n", memory ? platform::TSharedMemory::Folder().c_str() : "<none>");
        (void)!::write(pipes[1], line, std::strlen(line));
        ::sleep(1);   // holds the object while the others open it
        ::_exit(0);
      }
    }
    ::close(pipes[1]);
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipes[0], buffer, sizeof buffer)) > 0;) all.append(buffer, std::size_t(n));
    ::close(pipes[0]);
    while (::wait(nullptr) > 0) {}
    const std::string folder = platform::TSharedMemory::Folder();
    struct stat st {};
    if (folder.rfind(prefix, 0) != 0 || folder.size() != prefix.size() + 16) return 20;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 07777) != 0700) return 21;
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = all.find('\n', at)) != std::string::npos; ++at) ++lines;
    if (lines != Starters) return 22;
    std::string expected = folder;
    expected.resize(200, ' ');
    for (std::size_t at = 0; at < all.size(); at += 201)
      if (all.compare(at, 200, expected) != 0) return 23;   // each starter used this one folder
    if (platform::TSharedMemory::PathOf("x") != folder + "/x.u" + std::to_string(::geteuid())) return 24;
    // the decoys are as they were
    if (::lstat((prefix + "0").c_str(), &st) != 0 || (st.st_mode & 07777) != 0777) return 30;
    if (::lstat((prefix + "1").c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 31;
    if (root && (::lstat((prefix + "2").c_str(), &st) != 0 || st.st_uid != 65534)) return 32;
    // A folder that went away (removed by an administrator, say) is made again.
    if (std::filesystem::remove_all(folder) == 0) return 40;
    auto again = platform::TSharedMemory::Open(UniqueName("again"), 64);
    if (!again || platform::TSharedMemory::Folder() == folder || !std::filesystem::exists(platform::TSharedMemory::PathOf(UniqueName("again"))))
      return 41;
    ::rmdir(linked);
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace for a /dev/shm of the test's own";
  EXPECT_EQ(status, 0);
}

// Programs of one user whose runtime folders differ (XDG_RUNTIME_DIR set in one session and not in
// another, or set apart for another post): started at once on a /dev/shm without a folder of the
// user's, they still settle on one folder, so that a client finds its server's objects.
TEST(SharedMemory, ProgramsWithDifferentRuntimeFoldersSettleOnOneFolder) {
  const int status = InSmallShm([] {
    char base[] = "/tmp/rlk-runtime-test-XXXXXX";
    if (!::mkdtemp(base)) return 10;
    constexpr int Starters = 8, Rounds = 5;
    for (int round = 0; round < Rounds; ++round) {
      // every round on a /dev/shm without a folder of ours
      for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
        if (entry.path().filename().string().rfind("rlk-" + std::to_string(::geteuid()) + "-", 0) == 0)
          std::filesystem::remove_all(entry.path());
      int gate[2], results[2];
      if (::pipe(gate) != 0 || ::pipe(results) != 0) return 11;
      for (int i = 0; i < Starters; ++i) {
        const std::string runtime = std::string(base) + "/run-" + std::to_string(round) + "-" + std::to_string(i);
        if (::mkdir(runtime.c_str(), 0700) != 0) return 12;
        if (::fork() == 0) {
          ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
          ::close(gate[1]);
          char c;
          (void)!::read(gate[0], &c, 1);   // all go at once when the gate closes
          char line[256] = {};
          std::snprintf(line, sizeof line, "%-200s\n", platform::TSharedMemory::Folder().c_str());
          (void)!::write(results[1], line, std::strlen(line));
          ::_exit(0);
        }
      }
      ::close(gate[0]);
      ::close(gate[1]);
      ::close(results[1]);
      std::string all;
      char buffer[4096];
      for (ssize_t n; (n = ::read(results[0], buffer, sizeof buffer)) > 0;) all.append(buffer, std::size_t(n));
      ::close(results[0]);
      while (::wait(nullptr) > 0) {}
      if (all.size() != Starters * 201u || all.compare(0, 9, "/dev/shm/") != 0) return 13;
      for (std::size_t at = 201; at < all.size(); at += 201)
        if (all.compare(at, 201, all, 0, 201) != 0) {
          std::fprintf(stderr, "round %d: %s", round, all.c_str());
          return 20;
        }
    }
    std::filesystem::remove_all(base);
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace for a /dev/shm of the test's own: the machine allows none to this user";
  EXPECT_EQ(status, 0) << "20: two folders in one round";
}

TEST(SharedMemory, FirstOpenerCreatesLaterOnesShareAndTheLastRemovesIt) {
  const std::string name = UniqueName("share");
  auto first = platform::TSharedMemory::Open(name, 100);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->Created());
  std::memcpy(first->Data(), "hello", 6);
  {
    auto second = platform::TSharedMemory::Open(name, 100);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->Created());
    EXPECT_STREQ(static_cast<const char*>(second->Data()), "hello");
  }
  EXPECT_TRUE(std::filesystem::exists(platform::TSharedMemory::PathOf(name)));
  // Another process sees the same object and does not zero it.
  EXPECT_EQ(InChild([&] {
              auto other = platform::TSharedMemory::Open(name, 100);
              return other && !other->Created() && std::strcmp(static_cast<char*>(other->Data()), "hello") == 0 ? 0 : 1;
            }),
            0);
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(platform::TSharedMemory::PathOf(name)));
}

TEST(SharedMemory, ACrashedHoldersObjectIsMadeAfresh) {
  const std::string name = UniqueName("crash");
  EXPECT_EQ(InChild([&] {
              auto memory = platform::TSharedMemory::Open(name, 64);
              if (!memory) return 1;
              std::memset(memory->Data(), 0xA5, 64);
              ::_exit(0);  // no destructor: the name stays behind
            }),
            0);
  ASSERT_TRUE(std::filesystem::exists(platform::TSharedMemory::PathOf(name)));
  auto memory = platform::TSharedMemory::Open(name, 64);
  ASSERT_TRUE(memory);
  EXPECT_TRUE(memory->Created());
  const auto* bytes = static_cast<const unsigned char*>(memory->Data());
  EXPECT_EQ(std::count(bytes, bytes + 64, 0), 64);
}

TEST(SharedMemory, RefusedOpens) {
  const std::string name = UniqueName("refused");
  auto small = platform::TSharedMemory::Open(name, 16);
  ASSERT_TRUE(small);
  struct Case {
    std::string name;
    std::size_t size;
    int error;
  } cases[] = {
      {name, 4096, EMSGSIZE},   // larger than the object that is there
      {name + "x", 0, EINVAL},  // an empty object cannot be mapped
      {"a/b", 16, EINVAL},
      {"", 16, EINVAL},
  };
  for (const Case& c : cases) {
    errno = 0;
    std::string why;
    EXPECT_FALSE(platform::TSharedMemory::Open(c.name, c.size, nullptr, &why)) << c.name << " " << c.size;
    EXPECT_EQ(errno, c.error) << c.name << " " << c.size;
    EXPECT_NE(why, "") << c.name << " " << c.size;
  }
  std::string why;
  EXPECT_FALSE(platform::TSharedMemory::Open(name, 4096, nullptr, &why));
  EXPECT_EQ(why, "объект общей памяти " + platform::TSharedMemory::PathOf(name) +
                     " размером 16 байт меньше ожидаемых 4096: не используется");
  auto smaller = platform::TSharedMemory::Open(name, 8);
  ASSERT_TRUE(smaller);
  EXPECT_EQ(smaller->Size(), 8u);
}

TEST(SharedMemory, OnlyUnheldObjectsOfThePrefixAreRemoved) {
  const std::string prefix = UniqueName("sweep") + "_";
  auto leave = [&](const std::string& name, std::filesystem::perms mode) {
    const std::string path = platform::TSharedMemory::PathOf(name);
    std::ofstream(path) << std::string(32, 'x');
    std::filesystem::permissions(path, mode);
    return path;
  };
  const auto own = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  const std::string unheld = leave(prefix + "a", own);
  const std::string reachable = leave(prefix + "b", own | std::filesystem::perms::others_write);
  const std::string otherPrefix = leave(UniqueName("kept") + "_a", own);
  auto held = platform::TSharedMemory::Open(prefix + "c", 32);
  ASSERT_TRUE(held);

  platform::TSharedMemory::RemoveUnheld(prefix);
  EXPECT_FALSE(std::filesystem::exists(unheld));
  EXPECT_TRUE(std::filesystem::exists(reachable)) << "not an object of ours to trust";
  EXPECT_TRUE(std::filesystem::exists(otherPrefix));
  EXPECT_TRUE(std::filesystem::exists(platform::TSharedMemory::PathOf(prefix + "c")));
  std::filesystem::remove(reachable);
  std::filesystem::remove(otherPrefix);
}

TEST(SharedMemory, AnObjectOthersCanReachIsNotUsed) {
  const std::string name = UniqueName("mode");
  const std::string path = platform::TSharedMemory::PathOf(name);
  std::ofstream(path) << std::string(32, 'x');
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::others_write);
  errno = 0;
  std::string why;
  EXPECT_FALSE(platform::TSharedMemory::Open(name, 32, nullptr, &why));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(platform::TSharedMemory::RefusalOf(name),
            "объект общей памяти " + path + " с режимом 0702 открыт другим пользователям: не используется");
  EXPECT_EQ(why, platform::TSharedMemory::RefusalOf(name)) << "the open says it too";
  const auto refusals = platform::TSharedMemory::RefusedObjects(UniqueName("mode"));
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0], platform::TSharedMemory::RefusalOf(name));
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(32, 'x')) << "left as it was";
  std::filesystem::remove(path);
  EXPECT_EQ(platform::TSharedMemory::RefusalOf(name), "");
  EXPECT_TRUE(platform::TSharedMemory::RefusedObjects(UniqueName("mode")).empty());
}

// Another user's object under our name, even one we could write to, is never used and is named.
TEST(SharedMemory, AnotherUsersObjectUnderOurNameIsRefusedByName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make an object of another user";
  const std::string name = UniqueName("squatted");
  const std::string path = platform::TSharedMemory::PathOf(name);
  std::ofstream(path) << std::string(64, 'b');
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  errno = 0;
  EXPECT_FALSE(platform::TSharedMemory::Open(name, 64));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(platform::TSharedMemory::RefusalOf(name),
            "объект общей памяти " + path +
                " принадлежит пользователю с id 65534, а не этому (id 0): не используется, его первым создал другой пользователь");
  EXPECT_FALSE(platform::TNamedMutex::Open(name)) << "nor as a named mutex";
  std::filesystem::remove(path);
}

}  // namespace
