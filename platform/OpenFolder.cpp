// A folder held open, over the *at() calls; see OpenFolder.h.
#include "platform/OpenFolder.h"

#include "platform/FileMove.h"
#include "platform/Text1251.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <utility>

namespace platform {
namespace {

// A name that stays inside the folder: no '/', not "." or "..".
bool IsPlainName(std::string_view name) {
  // Checked before each *at() call, so the call stays within the folder held by this descriptor.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Symbolic links, sockets, pipes and devices all count as Other.
TEntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return TEntryKind::RegularFile;
  if (S_ISDIR(mode)) return TEntryKind::Folder;
  return TEntryKind::Other;
}

// Reads at most maxBytes of an open regular file; one byte more tells a file that is too large.
std::optional<std::string> ReadUpTo(int fd, std::size_t maxBytes, std::string& error) {
  // The size is checked before each append, so bytes never exceed maxBytes. With maxBytes 100, a
  // file that grows to 101 bytes while being read fails. An interrupted read is retried.
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error = "не читается: " + ErrorText(errno), std::nullopt;
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(n) > maxBytes)
      return error = "больше " + std::to_string(maxBytes) + " байт", std::nullopt;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// Test hooks that ReadRegularFile consults after each successful open. FailNextReads sets them.
std::atomic<int> FailingReads{0}, FailingReadErrno{0};
std::string FailingReadEnding;  // set only while no read runs (tests)

// ELOOP is what O_NOFOLLOW gives when the name is a symbolic link.
TReadFailure FailureOfOpen(int errorNumber) {
  switch (errorNumber) {
    case ENOENT: return TReadFailure::Missing;
    case ELOOP: return TReadFailure::Link;
    case EACCES:
    case EPERM: return TReadFailure::NoPermission;
    default: return TReadFailure::Failed;
  }
}

}  // namespace

// O_DIRECTORY makes a path that is not a folder fail here. The error is just the system's text for
// errno.
std::optional<TOpenFolder> TOpenFolder::Open(std::string_view path1251, std::string& error) {
  const int fd = ::open(OsPath(path1251).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return error = ErrorText(errno), std::nullopt;
  return TOpenFolder(fd);
}

TOpenFolder::~TOpenFolder() {
  if (FFd >= 0) ::close(FFd);
}

// The source is left at -1, so its destructor closes nothing.
TOpenFolder::TOpenFolder(TOpenFolder&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}

TOpenFolder& TOpenFolder::operator=(TOpenFolder&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the other one is taken.
    if (FFd >= 0) ::close(FFd);
    FFd = std::exchange(other.FFd, -1);
  }
  return *this;
}

// An existing entry is accepted only if it is a real folder, not a link (O_NOFOLLOW), and it
// belongs to the effective user. Its mode is changed only when this call created it.
std::optional<TOpenFolder> TOpenFolder::OwnSubfolder(std::string_view name, std::string& error) const {
  if (!IsPlainName(name)) return error = "не простое имя", std::nullopt;
  const std::string osName = OsPath(name);
  const bool made = ::mkdirat(FFd, osName.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return error = "не создаётся: " + ErrorText(errno), std::nullopt;
  const int fd = ::openat(FFd, osName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    struct stat st {};
    const bool isLink = ::fstatat(FFd, osName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    return error = isLink ? "символическая ссылка, а не папка" : "не папка: " + ErrorText(errno), std::nullopt;
  }
  TOpenFolder folder(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return error = "не проверяется: " + ErrorText(errno), std::nullopt;
  if (st.st_uid != ::geteuid()) return error = "принадлежит пользователю с uid " + std::to_string(st.st_uid), std::nullopt;
  if (made) {
    // the umask took bits away, and the folder's group may be another than ours
    struct stat parent {};
    // The group counts as sharing when the parent grants its group any bits. For example, under a
    // parent 2770 of group g, a new folder gets group g and mode 2750; otherwise it gets 0700. A
    // failing chown is ignored.
    const bool groupShares = ::fstat(FFd, &parent) == 0 && (parent.st_mode & S_IRWXG) != 0;
    if (groupShares && st.st_gid != parent.st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), parent.st_gid);
    ::fchmod(fd, (groupShares ? 0750 : 0700) | (st.st_mode & S_ISGID));
  }
  return folder;
}

// Reads the whole folder in one page, with the limit at the size_t maximum.
std::vector<TFolderEntry> TOpenFolder::Entries() const {
  std::vector<TFolderEntry> entries;
  TFolderPages(*this).Next(std::numeric_limits<std::size_t>::max(), entries);
  return entries;
}

TFolderPages::TFolderPages(const TOpenFolder& folder) {
  // If either call fails, FDir stays null, and Next then reports the end at once with no entries.
  const int fd = ::openat(folder.FFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // a reading position of its own
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir && fd >= 0) ::close(fd);
  FDir = dir;
}

TFolderPages::~TFolderPages() {
  if (FDir) ::closedir(static_cast<DIR*>(FDir));
}

// Returns true when the folder is exhausted, and false when maxEntries entries were read and more
// may follow. Entries filtered out by the ending still count toward maxEntries and FRead; "." and
// ".." do not. An empty ending matches every name.
bool TFolderPages::Next(std::size_t maxEntries, std::vector<TFolderEntry>& out, std::string_view nameEnding) {
  DIR* dir = static_cast<DIR*>(FDir);
  if (!dir) return true;
  const std::string osEnding = OsPath(nameEnding);
  for (std::size_t read = 0; read < maxEntries;) {
    const dirent* e = ::readdir(dir);
    if (!e) return true;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    ++read;
    ++FRead;
    if (!name.ends_with(osEnding)) continue;
    TEntryKind kind = e->d_type == DT_REG ? TEntryKind::RegularFile : e->d_type == DT_DIR ? TEntryKind::Folder : TEntryKind::Other;
    struct stat st {};
    // Some file systems leave d_type unknown. The entry is then examined without following links;
    // if that fails, it stays Other.
    if (e->d_type == DT_UNKNOWN && ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) kind = KindOf(st.st_mode);
    out.push_back({FromOsPath(name), kind, static_cast<unsigned long long>(e->d_ino)});
  }
  return false;
}

// The count is set last, so a read that sees a positive count finds the errno and ending already
// in place.
void TOpenFolder::FailNextReads(int errorNumber, int count, std::string_view nameEnding) {
  FailingReadErrno = errorNumber;
  FailingReadEnding = nameEnding;
  FailingReads = count;
}

namespace {

// The mode keeps the permission, setuid, setgid and sticky bits. Times are nanoseconds since the
// epoch, so tv_sec 2 with tv_nsec 5 gives 2000000005.
TEntryStat StatOf(const struct stat& st) {
  return TEntryStat{KindOf(st.st_mode), st.st_uid, st.st_gid, st.st_mode & 07777, static_cast<unsigned long long>(st.st_dev),
                    static_cast<unsigned long long>(st.st_ino),
                    static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec,
                    static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

}  // namespace

// A symbolic link is described as itself, not as its target.
std::optional<TEntryStat> TOpenFolder::Examine(std::string_view name) const {
  struct stat st {};
  if (!IsPlainName(name) || ::fstatat(FFd, OsPath(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return StatOf(st);
}

std::optional<TEntryStat> TOpenFolder::ExamineSelf() const {
  struct stat st {};
  if (::fstat(FFd, &st) != 0) return std::nullopt;
  return StatOf(st);
}

// The failure starts as Failed and becomes None only when the bytes are read. O_NONBLOCK keeps a
// pipe or device from blocking the open, and O_NOFOLLOW turns a link into ELOOP.
std::optional<std::string> TOpenFolder::ReadRegularFile(std::string_view name, std::size_t maxBytes,
                                                        std::string& error, TReadFailure* failure, unsigned* owner) const {
  TReadFailure ignored;
  TReadFailure& why = failure ? *failure : ignored;
  why = TReadFailure::Failed;
  if (!IsPlainName(name)) return error = "не простое имя", std::nullopt;
  int fd = ::openat(FFd, OsPath(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // The open has already succeeded, so an injected failure looks exactly like an open that failed
  // with the chosen errno.
  if (fd >= 0 && FailingReads > 0 && name.ends_with(FailingReadEnding) && FailingReads-- > 0) {
    ::close(fd);
    fd = -1;
    errno = FailingReadErrno;
  }
  if (fd < 0) {
    const int openErrno = errno;
    why = FailureOfOpen(openErrno);
    // A socket gives ENXIO, and a pipe or device another user keeps to itself EACCES: what
    // stands there decides, not why it could not be opened.
    struct stat st {};
    if (why != TReadFailure::Missing && ::fstatat(FFd, OsPath(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      why = S_ISLNK(st.st_mode) ? TReadFailure::Link : TReadFailure::NotRegular;
    error = why == TReadFailure::Missing ? kMissingEntry
            : why == TReadFailure::Link  ? "символическая ссылка"
            : why == TReadFailure::NotRegular ? "не обычный файл"
                                              : "не открывается: " + ErrorText(openErrno);
    return std::nullopt;
  }
  // The opened descriptor is checked, not the name again, so what is read is what was examined. A
  // size over maxBytes fails before any read.
  struct stat st {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) != 0) error = "не проверяется: " + ErrorText(errno);
  else if (S_ISDIR(st.st_mode)) why = TReadFailure::Folder, error = kFolderEntry;
  else if (!S_ISREG(st.st_mode)) why = TReadFailure::NotRegular, error = "не обычный файл";
  else if (static_cast<unsigned long long>(st.st_size) > maxBytes)
    why = TReadFailure::TooLarge, error = "больше " + std::to_string(maxBytes) + " байт";
  else bytes = ReadUpTo(fd, maxBytes, error);
  if (bytes && owner) *owner = st.st_uid;
  ::close(fd);
  if (bytes) why = TReadFailure::None;
  else if (why == TReadFailure::Failed && error.starts_with("больше ")) why = TReadFailure::TooLarge;
  return bytes;
}

// True for any entry that exists, including a dangling link, which is not followed.
bool TOpenFolder::Holds(std::string_view name) const {
  struct stat st {};
  return IsPlainName(name) && ::fstatat(FFd, OsPath(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The entry keeps its name in the target folder. As with rename, an existing entry of that name
// there may be replaced.
bool TOpenFolder::MoveInto(std::string_view name, const TOpenFolder& target, std::string& error) const {
  if (!IsPlainName(name)) return error = "не простое имя", false;
  const std::string osName = OsPath(name);
  if (::renameat(FFd, osName.c_str(), target.FFd, osName.c_str()) == 0) return true;
  error = ErrorText(errno);
  return false;
}

// With flags 0, unlinkat removes only entries that are not folders. A name that is already gone
// counts as removed.
bool TOpenFolder::Remove(std::string_view name) const {
  return IsPlainName(name) && (::unlinkat(FFd, OsPath(name).c_str(), 0) == 0 || errno == ENOENT);
}

}  // namespace platform
