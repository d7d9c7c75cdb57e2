#include "platform/ProcessStart.h"

#include "platform/Text1251.h"

// A started program must outlive the caller and must not become the caller's zombie when it
// ends first, so it is spawned from a short-lived intermediate child (a double fork): the
// intermediate reports the program's pid through a pipe and exits at once, and we reap it.

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false, quoted = false;
  for (char c : commandLine) {
    if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) args.push_back(current);
      current.clear();
      inArg = false;
    } else {
      current += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(current);
  return args;
}

namespace {

// Runs in the intermediate child: spawn the program and report its pid (or -errno).
[[noreturn]] void SpawnAndReport(int reportFd, const char* path, char* const* argv) {
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);  // nothing of ours leaks into it
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path, nullptr, &attr, argv, environ);
  int report = rc == 0 ? static_cast<int>(pid) : -rc;
  ssize_t ignored = ::write(reportFd, &report, sizeof report);
  (void)ignored;
  ::_exit(0);
}

// The program's path in the folder and the argument array; false (errno EINVAL) for a folder
// that is not absolute or a name that is not bare.
bool PrepareSpawn(const std::string& folder, const std::vector<std::string>& args, std::string& path,
                  std::vector<char*>& argv) {
  if (folder.empty() || folder[0] != '/' || args.empty() || args[0].empty() || args[0].find('/') != std::string::npos ||
      args[0] == "." || args[0] == "..") {
    errno = EINVAL;
    return false;
  }
  path = OsPath(folder + "/" + args[0]);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return true;
}

}  // namespace

int StartDetachedProgram(const std::string& folder, const std::vector<std::string>& args) {
  std::string path;
  std::vector<char*> argv;
  if (!PrepareSpawn(folder, args, path, argv)) return -1;

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  pid_t intermediate = ::fork();
  if (intermediate < 0) {
    int savedErrno = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    errno = savedErrno;
    return -1;
  }
  if (intermediate == 0) {
    ::close(pipeFds[0]);
    SpawnAndReport(pipeFds[1], path.c_str(), argv.data());
  }
  ::close(pipeFds[1]);
  int report = -EIO;
  ssize_t n;
  do {
    n = ::read(pipeFds[0], &report, sizeof report);
  } while (n < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (n != sizeof report) report = -EIO;
  if (report < 0) {
    errno = -report;
    return -1;
  }
  return report;
}

int RunProgramAndWait(const std::string& folder, const std::vector<std::string>& args) {
  std::string path;
  std::vector<char*> argv;
  if (!PrepareSpawn(folder, args, path, argv)) return -1;
  pid_t pid = -1;
  if (const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0) {
    errno = rc;
    return -1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (!WIFEXITED(status)) {
    errno = EINTR;
    return -1;
  }
  return WEXITSTATUS(status);
}

}  // namespace platform
