// Loaded into a sending post in a test: a packet's XML file is published into the folder named by
// SLOW_PUBLISH_INTO only once its name shows there (taken by someone else), or after 30 s. A
// member who takes each name as it shows then always comes before the post's mover, however
// busy the machine.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

void WaitWhileFree(const char* to) {
  const char* folder = std::getenv("SLOW_PUBLISH_INTO");
  const std::string_view path(to);
  if (folder == nullptr || !path.starts_with(folder) || !path.ends_with(".xml") ||
      path.find('/', std::strlen(folder)) != std::string_view::npos)
    return;
  struct stat st;
  for (int i = 0; i < 3000 && ::lstat(to, &st) != 0; ++i) ::usleep(10000);
}

}  // namespace

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  using Call = int (*)(int, const char*, int, const char*, unsigned);
  static const auto next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "renameat2"));
  WaitWhileFree(to);
  return next(fromDir, from, toDir, to, flags);
}

extern "C" int link(const char* from, const char* to) {
  using Call = int (*)(const char*, const char*);
  static const auto next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "link"));
  WaitWhileFree(to);
  return next(from, to);
}
