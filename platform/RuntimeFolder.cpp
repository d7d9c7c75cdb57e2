/*
 * Finds or makes a folder that only the effective user can use. XDG_RUNTIME_DIR is taken when it
 * is an absolute path to such a folder; otherwise /tmp/rlk-<euid> is made with mode 0700 or
 * reused. Each check uses lstat, so a symbolic link is refused, not followed. Failures come back
 * as text, and an empty string means success. UserName gives the login name, or the uid digits
 * when there is no usable name.
 */
#include "platform/RuntimeFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

std::string ModeText(mode_t mode) {
  char text[8];
  // The mask keeps the permission bits along with setuid, setgid and sticky, so a folder of mode
  // 040755 prints as "0755".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// "" when the path is a real folder of the user with no access for others; else the fault.
std::string CheckOwnPrivateFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return path + " is a symbolic link, not a folder";
  if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
  if (st.st_uid != geteuid())
    return path + " belongs to user id " + std::to_string(st.st_uid) + ", not to this user (id " +
           std::to_string(geteuid()) + "); another user made it first. Remove it or set XDG_RUNTIME_DIR";
  if ((st.st_mode & 077) != 0)
    return path + " has mode " + ModeText(st.st_mode) + ", open to other users; it must be 0700";
  return {};
}

}  // namespace

std::string MakeOwnPrivateFolder(const std::string& utf8Path) {
  // EEXIST falls through to the same checks, so this user's earlier folder is reused and another
  // user's is refused. The umask can only narrow 0700, so a fresh folder still passes.
  if (mkdir(utf8Path.c_str(), 0700) != 0 && errno != EEXIST) return utf8Path + ": " + std::strerror(errno);
  return CheckOwnPrivateFolder(utf8Path);
}

std::string UserRuntimeFolder(std::string* problem) {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR");
      xdg && xdg[0] == '/' && CheckOwnPrivateFolder(xdg).empty())
    return xdg;
  const std::string folder = "/tmp/rlk-" + std::to_string(geteuid());
  std::string fault = MakeOwnPrivateFolder(folder);
  if (fault.empty()) return folder;
  // Only the fault of the /tmp folder reaches *problem.
  if (problem) *problem = "the runtime folder " + fault;
  return {};
}

std::string UserName() {
  const uid_t uid = geteuid();
  passwd entry{};
  passwd* found = nullptr;
  // When the entry does not fit in 4096 bytes, getpwuid_r fails and the uid digits are used
  // instead.
  char buffer[4096];
  // An empty name, or a name containing '/', is rejected because the result goes into file names.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name &&
      found->pw_name[0] && !std::strchr(found->pw_name, '/'))
    return found->pw_name;
  return std::to_string(uid);
}

}  // namespace platform
