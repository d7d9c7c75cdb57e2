// Test helpers: whether a process has ended, read from /proc while its threads may be exiting,
// and a signal to a process the test started that can reach no other.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/types.h>

// The state letter of one thread ('R', 'S', 'Z' ...), or 0 when the thread is gone or its status
// file cannot be read (a thread that exits while it is read gives ESRCH). Plain reads: a stream
// would throw from the middle of the read.
inline char ThreadStateOf(const std::string& statPath) {
  int fd = ::open(statPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[1024];
  std::string text;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::size_t close = text.rfind(')');   // the name in parentheses may hold anything
  if (close == std::string::npos || close + 2 >= text.size()) return 0;
  return text[close + 2];
}

// Gone, or down to a zombie nobody reaped yet: every thread has ended and so nothing of it is
// held any more. (The main thread turns zombie before the others have let go of the files.)
inline bool ProcessGone(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = ::opendir(tasks.c_str());
  if (!folder) return errno == ENOENT || errno == ESRCH;
  bool gone = true;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    char state = ThreadStateOf(tasks + "/" + entry->d_name + "/stat");
    if (state != 0 && state != 'Z' && state != 'X') {
      gone = false;
      break;
    }
  }
  ::closedir(folder);
  return gone;
}

// Sends `signal` to the process `pid` the test started, and only to it: a pid of 0 or below (a
// fork or spawn that failed, a number read from shared memory) would reach a process group or
// every process root may signal, so nothing is sent. exe: when given, the program the process
// must run, for a pid the test did not get from its own fork (it may be another's by now).
// Whether the signal was sent.
inline bool SignalStarted(long long pid, int signal, const std::string& exe = "") {
  if (pid <= 1 || pid > 0x7FFFFFFF) return false;
  if (!exe.empty()) {
    std::error_code ec;
    const std::filesystem::path running = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec || !std::filesystem::equivalent(running, exe, ec) || ec) return false;
  }
  return ::kill(static_cast<pid_t>(pid), signal) == 0;
}
