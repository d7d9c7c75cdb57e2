// Free space through statvfs.
#include "platform/DiskSpace.h"

#include <sys/statvfs.h>

#include "platform/Text1251.h"

namespace platform {

std::optional<std::uintmax_t> FreeSpace(std::string_view path) {
  struct statvfs fs {};
  if (::statvfs(OsPath(path).c_str(), &fs) != 0) return std::nullopt;
  // f_bavail counts the blocks free to unprivileged users in units of f_frsize, so the product is
  // in bytes.
  return static_cast<std::uintmax_t>(fs.f_bavail) * fs.f_frsize;
}

}  // namespace platform
