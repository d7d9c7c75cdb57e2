// Putting files into other folders over POSIX calls; see FileMove.h.
// A copy lands under its final name only through a rename, so a reader of the target folder never
// sees a short file under that name.
#include "platform/FileMove.h"

#include "platform/Text1251.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {

std::string ParentOf(const std::string& osPath) {
  const size_t slash = osPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : osPath.substr(0, slash);
}

bool RenameNoReplaceOs(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // renameat2 resolves both names from the current folder. RENAME_NOREPLACE makes it fail with
  // EEXIST instead of replacing the target. Any errno other than EINVAL or ENOSYS goes back to the
  // caller unchanged.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // No RENAME_NOREPLACE here (some network file systems): link refuses an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  // Once link has succeeded the target name already holds the file, so the result is true whatever
  // unlink returns.
  return true;
}

// Loops because write may take fewer bytes than asked. EINTR is retried, and any other failure or
// a zero result ends with false, leaving errno for the caller's message.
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
  // Nothing changes when the folder or the file cannot be examined.
  struct stat dir {}, file {};
  if (::stat(folder.c_str(), &dir) != 0 || ::fstat(fd, &file) != 0) return;
  // A uid of -1 leaves the owner as it is and changes only the group. A refusal is ignored, so the
  // file keeps the group it was created with.
  if (file.st_gid != dir.st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), dir.st_gid);  // refused unless we are a member
  // With a null buffer and size 0, getxattr only asks for the attribute's size. A negative result
  // (no default ACL, or no ACL support) means the umask alone shaped the mode, so fchmod sets
  // `mode` exactly: 0640 under a 077 umask that had made it 0600.
  if (::getxattr(folder.c_str(), "system.posix_acl_default", nullptr, 0) < 0) ::fchmod(fd, mode);
}

// Copies the bytes of `from` into a new file `to` (refused when `to` exists), made for the target
// folder with `mode`, and flushes it.
bool CopyNew(const std::string& from, const std::string& to, mode_t mode, std::string& error) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return error = "источник не открывается: " + ErrorText(errno), false;
  // With O_CREAT, O_EXCL fails when anything stands at `to`, a symbolic link included, so nothing
  // existing is overwritten or followed.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0) {
    error = "файл назначения не создаётся: " + ErrorText(errno);
    ::close(in);
    return false;
  }
  FitToFolder(out, ParentOf(to), mode);
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      error = "источник не читается: " + ErrorText(errno);
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, buffer, static_cast<size_t>(n))) {
      ok = false;
      error = "файл назначения не пишется: " + ErrorText(errno);
      break;
    }
  }
  // fsync runs only after a complete copy, so on success the bytes are on disk before the caller
  // renames the file into place.
  if (ok && ::fsync(out) != 0) {
    ok = false;
    error = "файл назначения не сбрасывается на диск: " + ErrorText(errno);
  }
  // close can report a late write error. It is recorded only when nothing failed before, so
  // `error` keeps the first reason.
  if (::close(out) != 0 && ok) {
    ok = false;
    error = "файл назначения не закрывается: " + ErrorText(errno);
  }
  ::close(in);
  // On any failure the partial copy is removed; `in` was only ever read.
  if (!ok) ::unlink(to.c_str());
  return ok;
}

// Reads up to `size` bytes; fewer only at the end of the file or on an error.
ssize_t ReadFull(int fd, char* data, size_t size) {
  // Keeps reading after short reads, so a pipe gives as much as a regular file. An error returns
  // -1 and discards the bytes already read.
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Compares from both current offsets in 64 KiB rounds. ReadFull fills each round except at the end
// of file, so different lengths show up as n != m. Two files of 100000 bytes give rounds of 65536,
// 34464 and then 0, which returns true.
bool SameContent(int a, int b) {
  std::vector<char> left(65536), right(65536);
  for (;;) {
    const ssize_t n = ReadFull(a, left.data(), left.size()), m = ReadFull(b, right.data(), right.size());
    if (n < 0 || n != m || std::memcmp(left.data(), right.data(), static_cast<size_t>(n)) != 0) return false;
    if (n == 0) return true;
  }
}

}  // namespace

bool HoldsSameBytes(std::string_view path1251, std::string_view source1251) {
  // O_NOFOLLOW refuses a link at `path`. O_NONBLOCK keeps open from waiting on a FIFO, and
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  const int existing = ::open(OsPath(path1251).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (existing < 0) return false;
  const int source = ::open(OsPath(source1251).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat a {}, b {};
  // The cheap checks (type, owner, size) come first, so contents are read only for two regular
  // files of equal size.
  const bool same = source >= 0 && ::fstat(existing, &a) == 0 && ::fstat(source, &b) == 0 && S_ISREG(a.st_mode) &&
                    S_ISREG(b.st_mode) && a.st_uid == ::geteuid() && a.st_size == b.st_size &&
                    SameContent(existing, source);
  if (source >= 0) ::close(source);
  ::close(existing);
  return same;
}

namespace {

// Any lookup error, a missing entry or an entry too long for the 4096-byte buffer gives nullopt.
// The name is converted from the OS form into 1251.
std::optional<std::string> LoginNameOf(unsigned uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name) return FromOsPath(found->pw_name);
  return std::nullopt;
}

}  // namespace

std::string UserNameOf(unsigned uid) {
  const std::optional<std::string> name = LoginNameOf(uid);
  return name ? *name + " (uid " + std::to_string(uid) + ")" : "uid " + std::to_string(uid);
}

std::string AccountNameOf(unsigned uid) { return LoginNameOf(uid).value_or("uid " + std::to_string(uid)); }

// Same lookup as LoginNameOf for a group: gid 100 named users gives "users (gid 100)".
std::string GroupNameOf(unsigned gid) {
  group entry{};
  group* found = nullptr;
  char buffer[4096];
  if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->gr_name)
    return FromOsPath(found->gr_name) + " (gid " + std::to_string(gid) + ")";
  return "gid " + std::to_string(gid);
}

bool HasGroup(unsigned gid) {
  if (::getegid() == gid) return true;
  // A count of 0 with a null list only asks how many groups there are; the second call fills them.
  // When the count fails, the list stays empty and only the effective group, checked first,
  // counts.
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
  const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
  // The search covers only the `got` entries the second call actually filled.
  return std::find(groups.begin(), groups.begin() + std::max(got, 0), gid) != groups.begin() + std::max(got, 0);
}

std::string DescribeEntry(std::string_view path1251) {
  struct stat st {};
  // lstat describes a link as itself. Any lstat failure, not only absence, gives the empty text.
  if (::lstat(OsPath(path1251).c_str(), &st) != 0) return "";
  const char* kind = S_ISREG(st.st_mode) ? "файл" : S_ISDIR(st.st_mode) ? "папка" : S_ISLNK(st.st_mode) ? "символьная ссылка" : "запись";
  return std::string(kind) + " пользователя " + UserNameOf(st.st_uid);
}

std::optional<unsigned> OwnerOf(std::string_view path1251) {
  struct stat st {};
  if (::lstat(OsPath(path1251).c_str(), &st) != 0) return std::nullopt;
  return st.st_uid;
}

// A missing entry gives nullopt, which never equals the effective uid, so the result is false.
bool IsOwnEntry(std::string_view path1251) { return OwnerOf(path1251) == std::optional<unsigned>(::geteuid()); }

namespace {

// The bytes of a regular file of this user (not followed through a link) of at most maxBytes.
std::optional<std::string> ReadOwnFile(const std::string& osPath, std::size_t maxBytes, std::string& error) {
  // The checks below use the open descriptor, so the file examined is the file read.
  const int fd = ::open(osPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return error = "не открывается: " + ErrorText(errno), std::nullopt;
  struct stat st {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) != 0) error = "не проверяется: " + ErrorText(errno);
  else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) error = "не файл этого пользователя";
  else if (static_cast<unsigned long long>(st.st_size) > maxBytes) error = "больше " + std::to_string(maxBytes) + " байт";
  else {
    // The buffer is sized from fstat. A file that shrank since then gives a short read and is
    // refused; one that grew yields only its first st_size bytes.
    bytes.emplace(static_cast<size_t>(st.st_size), '\0');
    if (ReadFull(fd, bytes->data(), bytes->size()) != static_cast<ssize_t>(bytes->size())) bytes.reset(), error = "не читается целиком";
  }
  ::close(fd);
  return bytes;
}

// Writes a private file (0600) whole under `to` + BackMark, then renames it to `to`.
bool WritePrivateByBack(const std::string& to, const std::string& bytes, std::string& error) {
  const std::string back = to + std::string(BackMark);
  // O_TRUNC reuses a back file a killed run left behind, and O_NOFOLLOW refuses a link at that
  // name.
  const int fd = ::open(back.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return error = "не создаётся: " + ErrorText(errno), false;
  ::fchmod(fd, 0600);
  // fsync comes before the rename, so the new name cannot reach the disk ahead of the bytes.
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  if (!ok) error = "не пишется: " + ErrorText(errno);
  if (::close(fd) != 0 && ok) ok = false, error = "не закрывается: " + ErrorText(errno);
  // rename replaces an existing `to` in one step, so `to` never holds a partial file.
  if (ok && ::rename(back.c_str(), to.c_str()) != 0) ok = false, error = "не переименовывается: " + ErrorText(errno);
  if (!ok) ::unlink(back.c_str());
  return ok;
}

}  // namespace

bool TakeBackOwnFile(std::string_view from1251, std::string_view to1251, std::size_t maxBytes, std::string& error) {
  const std::string from = OsPath(from1251);
  const std::optional<std::string> bytes = ReadOwnFile(from, maxBytes, error);
  // `from` is unlinked only after its bytes are under `to`. ENOENT counts as success because the
  // file is gone either way; any other unlink failure returns false with `to` already written.
  if (!bytes || !WritePrivateByBack(OsPath(to1251), *bytes, error)) return false;
  if (::unlink(from.c_str()) != 0 && errno != ENOENT) return error = "не удаляется: " + ErrorText(errno), false;
  return true;
}

bool CopyOwnFile(std::string_view from1251, std::string_view to1251, std::size_t maxBytes, std::string& error) {
  const std::optional<std::string> bytes = ReadOwnFile(OsPath(from1251), maxBytes, error);
  return bytes && WritePrivateByBack(OsPath(to1251), *bytes, error);
}

// stat follows links, so a link to a folder reports that folder's bits.
std::optional<bool> FolderPassesItsGroup(std::string_view dir1251) {
  struct stat st {};
  if (::stat(OsPath(dir1251).c_str(), &st) != 0) return std::nullopt;
  return (st.st_mode & S_ISGID) != 0;
}

std::optional<bool> FolderKeepsFilesToOwners(std::string_view dir1251) {
  struct stat st {};
  if (::stat(OsPath(dir1251).c_str(), &st) != 0) return std::nullopt;
  return (st.st_mode & S_ISVTX) != 0;
}

std::string ErrorText(int errorNumber) {
  char buffer[256];
  // The char*-returning form of strerror_r is used. Its result, pointing into `buffer` or to a
  // fixed text, is copied into the returned string before `buffer` goes away.
  return ::strerror_r(errorNumber, buffer, sizeof buffer);
}

bool RenameNoReplace(std::string_view from1251, std::string_view to1251) {
  return RenameNoReplaceOs(OsPath(from1251), OsPath(to1251));
}

bool CopyForFolderGroup(std::string_view from1251, std::string_view to1251, std::string& error) {
  // 0640 gives the owner read and write and the group read.
  return CopyNew(OsPath(from1251), OsPath(to1251), 0640, error);
}

}  // namespace platform
