// A recorder of the voice messages a post asks for, preloaded (LD_PRELOAD) into post A of the
// simulated post: every sound file the program opens through libsndfile is appended to the file
// named by RLK_VOICE_RECORD, one line each, tab-separated:
//   <monotonic ms> TAB <wall-clock ms since 1970> TAB <file path>
// and then opened by the real libsndfile, so the message still plays (on the "null" device there).
#include <sndfile.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using TSfOpen = SNDFILE* (*)(const char*, int, SF_INFO*);

long long ClockMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void Append(const char* path) {
  const char* record = std::getenv("RLK_VOICE_RECORD");
  if (!record || !*record || !path) return;
  const int fd = ::open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[4096];
  const int n = std::snprintf(line, sizeof line, "%lld\t%lld\t%s\n", ClockMs(CLOCK_MONOTONIC), ClockMs(CLOCK_REALTIME), path);
  if (n > 0 && n < static_cast<int>(sizeof line)) (void)!::write(fd, line, static_cast<size_t>(n));  // one append: whole lines
  ::close(fd);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) SNDFILE* sf_open(const char* path, int mode, SF_INFO* info) {
  static const auto real = reinterpret_cast<TSfOpen>(dlsym(RTLD_NEXT, "sf_open"));
  if (mode == SFM_READ) Append(path);
  return real ? real(path, mode, info) : nullptr;
}
