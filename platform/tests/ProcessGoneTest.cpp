// The tests' own signal to a process they started: a pid that names a group, every process, or
// a process that runs another program than the one the test started gets nothing.
#include "platform/tests/ProcessGone.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <thread>

namespace {

std::atomic<int> Urgent{0};
void OnUrgent(int) { ++Urgent; }

// A child that runs /bin/sleep until it is killed; -1 when none could be started.
pid_t StartSleeper() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sleep", "sleep", "600", nullptr);
    ::_exit(127);
  }
  return pid;
}

}  // namespace

// SIGURG is ignored unless handled, so a pid that reached the test's own group would only be
// counted here; -1 (every process) is not tried, as a failure would reach the whole machine.
TEST(SignalStarted, APidOfAGroupIsRefused) {
  struct sigaction action {}, old {};
  action.sa_handler = OnUrgent;
  ASSERT_EQ(::sigaction(SIGURG, &action, &old), 0);
  const long long ownGroup = static_cast<long long>(::getpgrp());
  const struct Case {
    const char* What;
    long long Pid;
  } cases[] = {{"0, the caller's group", 0}, {"the group's number read as unsigned", 0x100000000LL - ownGroup},
               {"past the largest pid", static_cast<long long>(INT_MAX) + 1}};
  for (const Case& c : cases) {
    Urgent = 0;
    EXPECT_FALSE(SignalStarted(c.Pid, SIGURG)) << c.What;
    EXPECT_EQ(Urgent.load(), 0) << c.What;
  }
  EXPECT_TRUE(SignalStarted(::getpid(), SIGURG)) << "a pid of a process is signalled";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Urgent.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Urgent.load(), 1);
  ::sigaction(SIGURG, &old, nullptr);
}

TEST(SignalStarted, AProcessOfAnotherProgramIsLeftAlone) {
  const pid_t sleeper = StartSleeper();
  ASSERT_GT(sleeper, 0);
  // the child runs sleep once its exec is through
  std::string running;
  for (int i = 0; i < 1000 && running.find("sleep") == std::string::npos; ++i) {
    std::error_code ec;
    running = std::filesystem::read_symlink("/proc/" + std::to_string(sleeper) + "/exe", ec).string();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(SignalStarted(sleeper, SIGKILL, "/bin/true")) << running;
  EXPECT_FALSE(ProcessGone(sleeper));
  const bool sent = SignalStarted(sleeper, SIGKILL, "/bin/sleep");
  EXPECT_TRUE(sent) << running;
  if (!sent) ::kill(sleeper, SIGKILL);   // the test's own child, ended whatever the checks found
  ::waitpid(sleeper, nullptr, 0);
}
