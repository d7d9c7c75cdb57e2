#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <cerrno>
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
  return InChild([&] {
    if (::unshare(CLONE_NEWNS) != 0) {
      const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 77;
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
    }
    // Private first, so that the small tmpfs cannot propagate to the real /dev/shm.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=1m,mode=1777") != 0) return 77;
    return body();
  });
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
    EXPECT_FALSE(platform::TSharedMemory::Open(c.name, c.size)) << c.name << " " << c.size;
    EXPECT_EQ(errno, c.error) << c.name << " " << c.size;
  }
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
  EXPECT_FALSE(platform::TSharedMemory::Open(name, 32));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(platform::TSharedMemory::RefusalOf(name),
            "the shared memory object " + path + " has mode 0702, open to other users: refused");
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
            "the shared memory object " + path +
                " belongs to user id 65534, not to this user (id 0): refused, another user made it first");
  EXPECT_FALSE(platform::TNamedMutex::Open(name)) << "nor as a named mutex";
  std::filesystem::remove(path);
}

}  // namespace
