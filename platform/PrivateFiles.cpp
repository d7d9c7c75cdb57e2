#include "platform/PrivateFiles.h"

#include "platform/FileIO.h"
#include "platform/FileMove.h"
#include "platform/Text1251.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string TempFolder() {
  for (const char* name : {"TEMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "/tmp";
}

bool MakePrivateFolder(const std::string& utf8Path, std::string* why) {
  const auto fail = [why](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  if (::mkdir(utf8Path.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::string("не создаётся: ") + std::strerror(errno));
  struct stat st {};
  if (::lstat(utf8Path.c_str(), &st) != 0) return fail(std::string("не проверяется: ") + std::strerror(errno));
  if (S_ISLNK(st.st_mode)) return fail("символическая ссылка");
  if (!S_ISDIR(st.st_mode)) return fail("не папка");
  if (st.st_uid != ::geteuid())
    return fail("принадлежит пользователю с uid " + std::to_string(st.st_uid) + ", а не этому пользователю с uid " + std::to_string(::geteuid()));
  if ((st.st_mode & 022) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return fail(std::string("имеет права ") + mode + ", другие пользователи могут в ней писать");
  }
  return true;
}

bool TightenPrivateFolder(std::string_view path1251, std::string& error, TFolderAccess access) {
  // A trailing '/' would make the open follow a link in the last place, O_NOFOLLOW or not.
  while (path1251.size() > 1 && path1251.back() == '/') path1251.remove_suffix(1);
  const std::string path = OsPath(path1251);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return error = ErrorText(errno), false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int openErrno = errno;
    struct stat link {};
    const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);  // O_DIRECTORY makes it ENOTDIR
    return error = isLink ? "символическая ссылка, а не папка" : ErrorText(openErrno), false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) error = ErrorText(errno);
  else if (st.st_uid != ::geteuid()) error = "принадлежит пользователю с uid " + std::to_string(st.st_uid);
  else if (const mode_t mode = access == TFolderAccess::OwnerOnly ? 0700 : (st.st_mode & 0750) | 0700;
           (st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0)
    error = ErrorText(errno);
  else error.clear();
  ::close(fd);
  return error.empty();
}


bool ReplacePrivateFileContents(std::string_view fileName1251, std::string_view data, std::string& error) {
  return ReplaceFileContents(fileName1251, data, error, 0600);
}

void TakeAwayOthersAccess(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 007) != 0)
    ::fchmod(fd, st.st_mode & 07770);
}

void KeepToOwner(const std::string& utf8Path) {
  int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
    ::fchmod(fd, st.st_mode & 07700);
  ::close(fd);
}

bool PrepareOwnDataFile(const std::string& utf8Path, bool createMissing) {
  int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0) {
    TakeAwayOthersAccess(fd);
    ::close(fd);
    return true;
  }
  if (errno != ENOENT || !createMissing) return errno != ENOENT;
  fd = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EEXIST;   // made meanwhile by another opener
  ::fchmod(fd, 0600);   // a umask can only take bits away; this keeps the mode exact
  ::close(fd);
  return true;
}

bool AppendToPrivateFile(const std::string& utf8Path, std::string_view bytes) {
  int fd = ::open(utf8Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  if (ok) {
    ssize_t n;
    do {
      n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    ok = n == static_cast<ssize_t>(bytes.size());
  }
  ::close(fd);
  return ok;
}

std::FILE* OpenPrivateAppendStream(std::string_view fileName1251) {
  const int fd = ::open(OsPath(fileName1251).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0)) {
    ::close(fd);
    errno = EPERM;
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, "a");
  if (!stream) ::close(fd);
  return stream;
}

}  // namespace platform
