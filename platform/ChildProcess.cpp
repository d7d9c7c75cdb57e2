/*
 * Starts a child program with posix_spawn, wiring one pipe to its standard input and one shared
 * pipe to its standard output and error, and then watches it until it exits. Start writes the
 * whole input into the pipe before spawning, so the child finds it already waiting. It also makes
 * the output end non-blocking so that ReadOutput and DrainOutput can wait with poll against a
 * deadline. Poll, WaitExit and Kill reap the child and cache its code in FExitCode, so waitpid is
 * not called again once the code is known.
 */
#include "platform/ChildProcess.h"

#include "platform/Text1251.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace platform {
namespace {

int OpenProcessFd(int pid) {
#ifdef SYS_pidfd_open
  // Returns -1 where the kernel lacks pidfd_open; WaitExit then falls back to short sleeps.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137; any
  // other status gives -1.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

TChildProcess::~TChildProcess() {
  CloseInput();
  CloseOutput();
  // Kill is skipped once an exit code is cached, since the child is already reaped.
  if (Started() && !FExitCode) Kill();
  CloseFd(FProcessFd);
}

bool TChildProcess::Start(const std::string& path, const std::vector<std::string>& arguments, const std::string& text) {
  // Rejects a relative or empty path, a second Start on the same object and input over InputLimit,
  // all with EINVAL.
  if (path.empty() || path[0] != '/' || Started() || text.size() > InputLimit) {
    errno = EINVAL;
    return false;
  }
  int input[2] = {-1, -1}, output[2] = {-1, -1};
  if (::pipe2(input, O_CLOEXEC) != 0) return false;
  // written while our read end is open and the pipe empty: neither SIGPIPE nor a wait
  if (!text.empty() && ::write(input[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    const int saved = errno;
    ::close(input[0]), ::close(input[1]);
    // A short write can leave errno at 0, so EIO stands in to keep the documented "false with
    // errno set".
    errno = saved ? saved : EIO;
    return false;
  }
  if (::pipe2(output, O_CLOEXEC) != 0) {
    const int saved = errno;
    ::close(input[0]), ::close(input[1]);
    errno = saved;
    return false;
  }
  const std::string osPath = Cp1251ToUtf8(path);
  std::vector<std::string> texts{osPath};
  for (const std::string& a : arguments) texts.push_back(Cp1251ToUtf8(a));
  std::vector<char*> argv;
  // argv points into texts, so texts must outlive the posix_spawn call below.
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);  // dup2 clears close-on-exec
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  // Standard output and error share one pipe, so ReadOutput sees both interleaved.
  posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, osPath.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  // The child's pipe ends were closed just above whether or not the spawn worked; keeping
  // output[1] open here would stop ReadOutput from ever seeing end of file.
  if (result != 0) {
    ::close(input[1]);
    ::close(output[0]);
    // posix_spawn returns its error number instead of setting errno.
    errno = result;
    return false;
  }
  FPid = pid;
  FExitCode.reset();
  FInputFd = input[1];
  // Right after this the output end is made non-blocking, so reads return EAGAIN instead of
  // waiting.
  FOutputFd = output[0];
  ::fcntl(FOutputFd, F_SETFL, ::fcntl(FOutputFd, F_GETFL) | O_NONBLOCK);
  FProcessFd = OpenProcessFd(pid);
  return true;
}

std::optional<int> TChildProcess::Poll() {
  // Once the code is cached waitpid is not called again; a child that was never started gives
  // nullopt.
  if (FExitCode || !Started()) return FExitCode;
  int status = 0;
  pid_t r;
  do r = ::waitpid(FPid, &status, WNOHANG);
  while (r == -1 && errno == EINTR);
  // A result of 0 means the child is still running, so FExitCode stays empty.
  if (r == FPid) FExitCode = ExitCodeOf(status);
  return FExitCode;
}

std::optional<int> TChildProcess::WaitExit(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!Poll()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (FProcessFd >= 0) {
      pollfd pfd{FProcessFd, POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(left.count()));
    } else {
      // Without a process descriptor it sleeps at most 10 ms per round; with 25 ms left it sleeps
      // 10.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(left.count(), 10)));
    }
  }
  return FExitCode;
}

void TChildProcess::Kill() {
  // Does nothing once the child has been reaped, because its pid may already belong to another
  // process.
  if (!Started() || Poll()) return;
  ::kill(FPid, SIGKILL);
  int status = 0;
  pid_t r;
  do r = ::waitpid(FPid, &status, 0);
  while (r == -1 && errno == EINTR);
  if (r == FPid) FExitCode = ExitCodeOf(status);
}

void TChildProcess::CloseInput() { CloseFd(FInputFd); }

void TChildProcess::DrainOutput() {
  if (FOutputFd < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(FOutputFd, buffer, sizeof buffer);
    // Data is discarded; end of file closes the pipe, and EAGAIN returns with the pipe still open.
    if (n > 0) continue;
    if (n == 0) CloseFd(FOutputFd);
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

TChildProcess::TOutputEnd TChildProcess::ReadOutput(std::string& out, size_t maxBytes, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  while (FOutputFd >= 0) {
    const ssize_t n = ::read(FOutputFd, buffer, sizeof buffer);
    if (n > 0) {
      // Checked before appending, so out never holds more than maxBytes: with 90 bytes held, a
      // limit of 100 and 20 new bytes, it returns TooLarge holding 90, and the pipe stays open.
      if (out.size() + size_t(n) > maxBytes) return TOutputEnd::TooLarge;
      out.append(buffer, size_t(n));
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    // Any read error other than EAGAIN is treated like end of file: the pipe is closed and Closed
    // is returned.
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A timeout leaves the pipe open, so a later call can keep reading.
    if (left.count() <= 0) return TOutputEnd::TimedOut;
    pollfd pfd{FOutputFd, POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(left.count()));
  }
  CloseFd(FOutputFd);
  return TOutputEnd::Closed;
}

void TChildProcess::CloseOutput() { CloseFd(FOutputFd); }

}  // namespace platform
