// Files and folders over POSIX calls; see Files.h.
#include "platform/Files.h"

#include "platform/FileIO.h"
#include "platform/Text1251.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

namespace platform {
namespace {

// stat follows links, so FileExists, DirectoryExists, IsSameFile and FileSize judge a link's
// target.
bool StatPath(std::string_view path, struct stat& st) {
  return ::stat(OsPath(path).c_str(), &st) == 0;
}

}  // namespace

std::FILE* OpenStream(std::string_view fileName, const char* mode) {
  return std::fopen(OsPath(fileName).c_str(), mode);
}

bool FileExists(std::string_view fileName) {
  struct stat st;
  return StatPath(fileName, st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view dirName) {
  struct stat st;
  return StatPath(dirName, st) && S_ISDIR(st.st_mode);
}

bool PathExists(std::string_view path) {
  struct stat st;
  // lstat does not follow a link, so a dangling one still counts as existing.
  return ::lstat(OsPath(path).c_str(), &st) == 0;
}

bool DeleteFile(std::string_view fileName) {
  // errno is read only when unlink failed; ENOENT counts as success.
  return ::unlink(OsPath(fileName).c_str()) == 0 || errno == ENOENT;
}

bool RenameFile(std::string_view from, std::string_view to) {
  return ::rename(OsPath(from).c_str(), OsPath(to).c_str()) == 0;
}

bool CreateDirectories(std::string_view dirName) {
  std::string path = OsPath(dirName);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Each prefix that ends before a slash is made, and so is the whole path: "/a/b" tries "/a",
  // then "/a/b". Starting at position 1 skips the root. EEXIST is tolerated even for a file at
  // that name, so the final DirectoryExists gives the answer.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string prefix = path.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return DirectoryExists(dirName);
}

void DeleteFilesIn(std::string_view dirName) {
  const std::string dir = OsPath(dirName);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string full = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + e->d_name;
    struct stat st;
    // lstat makes links be removed themselves, not their targets. "." and ".." are folders and are
    // skipped. Failed unlinks are ignored.
    if (::lstat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(full.c_str());
  }
  ::closedir(d);
}

std::vector<std::string> FileNamesIn(std::string_view dirName) {
  std::vector<std::string> names;
  const std::string dir = OsPath(dirName);
  // An empty name stands for the current folder, and the entries are then examined under their
  // bare names.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string full = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + e->d_name;
    struct stat st;
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(FromOsPath(e->d_name));
  }
  ::closedir(d);
  return names;
}

std::optional<std::string> ReadWholeFile(std::string_view fileName) {
  std::string ignored;
  // No size limit, and the reason of a failure is dropped.
  return ReadFileUpTo(fileName, std::numeric_limits<std::size_t>::max(), ignored);
}

bool SyncDirectory(std::string_view dirName) {
  const std::string dir = OsPath(dirName.empty() ? std::string_view(".") : dirName);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::string ProgramFilePath() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so n bounds the text; a failure gives an empty string.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return FromOsPath(std::string_view(buf, static_cast<size_t>(n)));
}

bool IsSameFile(std::string_view a, std::string_view b) {
  struct stat sa, sb;
  return StatPath(a, sa) && StatPath(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<std::uintmax_t> FileSize(std::string_view fileName) {
  struct stat st;
  if (!StatPath(fileName, st) || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uintmax_t>(st.st_size);
}

}  // namespace platform
