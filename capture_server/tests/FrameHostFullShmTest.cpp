// FrameHost started by hand on a /dev/shm that any account (or a leak) has filled: it cannot open
// the video channel, and says why in its log and on standard error instead of ending as a second
// instance would, without a word.
#include "platform/Text1251.h"
#include "platform/tests/FullShm.h"
#include "platform/tests/OwnDevShm.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int NoNamespace = 97;   // the child's exit code when it could not get a /dev/shm of its own

// Runs FrameHost with `settings` added to the environment in a child whose /dev/shm is a small
// tmpfs filled to the last byte; its exit code, NoNamespace, or -1 when it was killed after 30 s.
int RunOnAFullDevShm(const std::string& program, const std::vector<std::string>& settings, const std::string& errors) {
  char* const argv[] = {const_cast<char*>("FrameHost"), nullptr};
  std::vector<std::string> environment = settings;
  for (char** e = environ; *e; ++e) environment.push_back(*e);   // the first of a name counts
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!TakeOwnDevShm("256k") || !FillShm()) ::_exit(NoNamespace);
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::dup2(fd, 2);
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  if (pid < 0) return -1;   // no child: nothing to wait for or to kill
  int status = 0;
  for (int i = 0; i < 3000; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

TEST(FrameHostFullShm, AFullDevShmIsSaidInTheLogAndTheStartEndsWithAnError) {
  TTestFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string post = folder / "post";
  fs::create_directories(post);
  fs::copy_file(FRAMEHOST_PATH, post + "/FrameHost");
  fs::copy_file(PROCBUS_PATH, post + "/" + fs::path(PROCBUS_PATH).filename().string());
  TTestFolder::Write(post + "/FrameHost.ini", "[Cameras]\r\nCount=1\r\nCamera1=TestSource 64x48 YUY2 50\r\n");
  const int code = RunOnAFullDevShm(post + "/FrameHost",
                                    {"TEMP=" + folder.Path().string(), "RLK_WM_NAMESPACE=fullshm" + std::to_string(::getpid()),
                                     "QT_QPA_PLATFORM=offscreen"},
                                    folder / "stderr.txt");
  if (code == NoNamespace) GTEST_SKIP() << "no /dev/shm of the test's own: the machine allows no mount namespace to this user";
  EXPECT_EQ(code, 1) << "a start that cannot serve is an error, not a second instance";
  const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(post + "/FrameHost.log"));
  const std::string said = "FrameHost cannot start: нет места в /dev/shm для объекта общей памяти /dev/shm/rlk-" +
                           std::to_string(::geteuid()) + "-";
  EXPECT_NE(log.find(said), std::string::npos) << log;
  EXPECT_NE(log.find("/PROCBUSMutex_03e8.u" + std::to_string(::geteuid()) + " размером 64 байт (posix_fallocate: "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("another FrameHost serves the channel"), std::string::npos) << log;
  EXPECT_NE(platform::Utf8ToCp1251(TTestFolder::Read(folder / "stderr.txt")).find(said), std::string::npos);
}

}  // namespace
