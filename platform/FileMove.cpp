// Cross-file-system moves over POSIX calls; see FileMove.h.
// A copy always lands under its final name only through a rename, so a reader of the target
// folder never sees a short file under that name; the source goes only after the copy and its
// folder entry are on the disk.
#include "platform/FileMove.h"

#include "platform/Files.h"
#include "platform/Text1251.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace platform {
namespace {

std::string ParentOf(const std::string& osPath) {
  const size_t slash = osPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : osPath.substr(0, slash);
}

bool SyncFolderOf(const std::string& osPath) {
  const int fd = ::open(ParentOf(osPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool RenameNoReplaceOs(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // No RENAME_NOREPLACE here (some network file systems): link refuses an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A new file made in `folder` with `mode`: the folder's group, and exactly that mode unless the
// folder's default ACL decided the access when the file was made.
void FitToFolder(int fd, const std::string& folder, mode_t mode) {
  struct stat dir {}, file {};
  if (::stat(folder.c_str(), &dir) != 0 || ::fstat(fd, &file) != 0) return;
  if (file.st_gid != dir.st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), dir.st_gid);  // refused unless we are a member
  if (::getxattr(folder.c_str(), "system.posix_acl_default", nullptr, 0) < 0) ::fchmod(fd, mode);
}

// Copies the bytes of `from` into a new file `to` (refused when `to` exists) and flushes it. The
// new file gets the source's mode, or with `folderMode` the target folder's group and that mode.
bool CopyNew(const std::string& from, const std::string& to, std::string& error,
             std::optional<mode_t> folderMode = std::nullopt) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return error = "cannot open source: " + ErrorText(errno), false;
  struct stat st {};
  ::fstat(in, &st);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, folderMode ? *folderMode : st.st_mode & 0777);
  if (out < 0) {
    error = "cannot create target: " + ErrorText(errno);
    ::close(in);
    return false;
  }
  if (folderMode) FitToFolder(out, ParentOf(to), *folderMode);
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      error = "cannot read source: " + ErrorText(errno);
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, buffer, static_cast<size_t>(n))) {
      ok = false;
      error = "cannot write target: " + ErrorText(errno);
      break;
    }
  }
  if (ok && ::fsync(out) != 0) {
    ok = false;
    error = "cannot flush target: " + ErrorText(errno);
  }
  if (::close(out) != 0 && ok) {
    ok = false;
    error = "cannot close target: " + ErrorText(errno);
  }
  ::close(in);
  if (!ok) ::unlink(to.c_str());
  return ok;
}

}  // namespace

std::string ErrorText(int errorNumber) {
  char buffer[256];
  return ::strerror_r(errorNumber, buffer, sizeof buffer);
}

bool RenameNoReplace(std::string_view from1251, std::string_view to1251) {
  return RenameNoReplaceOs(OsPath(from1251), OsPath(to1251));
}

bool MoveFileNoReplace(std::string_view from1251, std::string_view to1251, std::string& error) {
  const std::string from = OsPath(from1251), to = OsPath(to1251);
  if (RenameNoReplaceOs(from, to)) return true;
  if (errno != EXDEV) return error = ErrorText(errno), false;
  if (!CopyNew(from, to, error)) return false;
  if (!SyncFolderOf(to)) {
    error = "cannot flush the target folder: " + ErrorText(errno);
    ::unlink(to.c_str());
    return false;
  }
  if (::unlink(from.c_str()) != 0) {
    // Two copies must never leave here: the copy goes, the source is tried again later.
    error = "the source cannot be deleted: " + ErrorText(errno);
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

bool CopyForFolderGroup(std::string_view from1251, std::string_view to1251, std::string& error) {
  return CopyNew(OsPath(from1251), OsPath(to1251), error, 0640);
}

bool MoveFileReplacing(std::string_view from1251, std::string_view to1251, std::string& error) {
  const std::string from = OsPath(from1251), to = OsPath(to1251);
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return error = ErrorText(errno), false;
  const std::string temp = to + ".part";
  ::unlink(temp.c_str());
  if (!CopyNew(from, temp, error)) return false;
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    error = ErrorText(errno);
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolderOf(to);
  ::unlink(from.c_str());
  return true;
}

}  // namespace platform
