#include "platform/InstanceLock.h"

#include "platform/Text1251.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

TInstanceLock::TInstanceLock(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) {
    FProblem = "the instance lock name \"" + name + "\" is not a file name";
    return;
  }
  std::string folder = UserRuntimeFolder(&FProblem);
  if (folder.empty()) return;
  std::string path = folder + "/" + OsPath(name) + ".lock";
  if (const char* ns = std::getenv("RLK_WM_NAMESPACE"); ns && *ns && !std::strchr(ns, '/'))
    path = folder + "/" + ns + "." + OsPath(name) + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    FProblem = "the instance lock " + path + " cannot be opened: " + std::strerror(errno);
    return;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) FProblem = "the instance lock " + path + " cannot be taken: " + std::strerror(errno);
    close(fd);
    return;
  }
  FFd = fd;
}

TInstanceLock::~TInstanceLock() {
  if (FFd >= 0) close(FFd);   // closing drops the lock; the file stays for the next holder
}

}  // namespace platform
