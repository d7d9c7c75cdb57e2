#include "platform/FileIO.h"

#include "platform/Files.h"
#include "platform/Text1251.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string Reason(const char* what, std::string_view fileName1251, int err) {
  const char* text = strerrordesc_np(err);  // English whatever the locale
  return std::string(what) + " '" + std::string(fileName1251) + "': " + (text ? text : "unknown error");
}

class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  int Close() {
    int rc = 0;
    if (FFd >= 0) rc = ::close(FFd);
    FFd = -1;
    return rc;
  }

 private:
  int FFd;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The folder part of a name ('/' is the same byte in 1251 and UTF-8).
std::string FolderOf(const std::string& fileName) {
  auto slash = fileName.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return fileName.substr(0, slash);
}

// "<target>.tmp-<pid>-<n>", the temporary file of ReplaceFileContents.
constexpr std::string_view kTempMark = ".tmp-";

bool IsTempFileOf(std::string_view name, std::string_view target) {
  if (!name.starts_with(target)) return false;
  name.remove_prefix(target.size());
  if (!name.starts_with(kTempMark)) return false;
  name.remove_prefix(kTempMark.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

}  // namespace

std::optional<std::string> ReadFileUpTo(std::string_view fileName1251, std::size_t maxBytes,
                                         std::string& error) {
  // Non-blocking, so that a FIFO named here fails the regular-file check below instead of
  // waiting for a writer; on a regular file the flag changes nothing.
  TFd fd(::open(OsPath(fileName1251).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0) {
    error = Reason("cannot open", fileName1251, errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    error = Reason("cannot examine", fileName1251, errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file '" + std::string(fileName1251) + "'";
    return std::nullopt;
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    error = "file '" + std::string(fileName1251) + "' is larger than " + std::to_string(maxBytes) + " bytes";
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = Reason("cannot read", fileName1251, errno);
      return std::nullopt;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {  // grew while being read
      error = "file '" + std::string(fileName1251) + "' is larger than " + std::to_string(maxBytes) + " bytes";
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::string TemporaryFileBeside(std::string_view fileName1251) {
  static std::atomic<unsigned> counter{0};
  return std::string(fileName1251) + std::string(kTempMark) + std::to_string(::getpid()) + "-" +
         std::to_string(counter++);
}

bool CommitTemporaryFile(std::string_view temp1251, std::string_view fileName1251, std::string& error) {
  const std::string temp = OsPath(temp1251);
  auto fail = [&](const char* what, int err) {
    ::unlink(temp.c_str());
    error = Reason(what, fileName1251, err);
    return false;
  };
  TFd fd(::open(temp.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return fail("cannot open the temporary file of", errno);
  struct stat old {};
  if (::stat(OsPath(fileName1251).c_str(), &old) == 0 && ::fchmod(fd.Get(), old.st_mode & 07777) != 0)
    return fail("cannot set the permissions of", errno);
  if (::fsync(fd.Get()) != 0) return fail("cannot flush", errno);
  fd.Close();
  if (::rename(temp.c_str(), OsPath(fileName1251).c_str()) != 0) return fail("cannot replace", errno);
  SyncDirectory(FolderOf(std::string(fileName1251)));
  return true;
}

namespace {

// How a new target gets its permissions; an existing one keeps its own unless a mode is given.
enum class TNewFileMode { UserAlone, Umask };

bool Replace(std::string_view fileName1251, std::string_view data, std::string& error, std::optional<unsigned> mode,
             TNewFileMode newFile) {
  const std::string target = OsPath(fileName1251);
  const std::string temp = OsPath(TemporaryFileBeside(fileName1251));
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // A file of the user alone is never readable by others, not even before the chmod. A new
  // document is made as any program makes a file: the kernel applies the umask or the folder's
  // default ACL to 0666, and nothing changes that afterwards.
  const mode_t createMode = !mode && !exists && newFile == TNewFileMode::Umask ? 0666 : 0600;
  TFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
  if (fd.Get() < 0) {
    error = Reason("cannot create a temporary file for", fileName1251, errno);
    return false;
  }
  auto fail = [&](const char* what) {
    int err = errno;
    fd.Close();
    ::unlink(temp.c_str());
    error = Reason(what, fileName1251, err);
    return false;
  };
  if (mode ? ::fchmod(fd.Get(), *mode & 07777) != 0 : exists && ::fchmod(fd.Get(), old.st_mode & 07777) != 0)
    return fail("cannot set the permissions of");
  if (!WriteAll(fd.Get(), data)) return fail("cannot write");
  if (::fsync(fd.Get()) != 0) return fail("cannot flush");
  if (fd.Close() != 0) return fail("cannot close");
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("cannot replace");
  // Make the rename itself durable; a failure here leaves a complete file either way.
  SyncDirectory(FolderOf(std::string(fileName1251)));
  return true;
}

}  // namespace

bool ReplaceFileContents(std::string_view fileName1251, std::string_view data, std::string& error,
                         std::optional<unsigned> mode) {
  // a new file is the user's alone (the journal's photos, settings, the packets' cache)
  return Replace(fileName1251, data, error, mode, TNewFileMode::UserAlone);
}

bool SaveDocumentFile(std::string_view fileName1251, std::string_view data, std::string& error) {
  return Replace(fileName1251, data, error, std::nullopt, TNewFileMode::Umask);
}

void RemoveReplaceLeftovers(std::string_view fileName1251) {
  const std::string name(fileName1251);
  const std::string folder = FolderOf(name);
  const std::string_view target = std::string_view(name).substr(name.rfind('/') + 1);  // npos + 1 == 0
  for (const std::string& entry : FileNamesIn(folder))
    if (IsTempFileOf(entry, target)) DeleteFile(folder + (folder.back() == '/' ? "" : "/") + entry);
}

}  // namespace platform
