// Test helper: whether a process has ended, read from /proc while its threads may be exiting.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
