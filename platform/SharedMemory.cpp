#include "platform/SharedMemory.h"

// Lifetime of an object, kept by an OFD lock on byte 0 of the shm file:
//   nobody holds it -> opener takes the write lock, zero-fills and initialises [Open]
//   -> downgrades to a read lock; later openers wait for a read lock [Open]
//   -> each holder drops its lock on close; the one that can upgrade to a write lock is the
//      last and unlinks the name [~TSharedMemory].
// An opener that locks an object unlinked meanwhile (st_nlink 0) retries on a fresh one.
// A crashed holder's lock goes with its file description, so leftovers are re-created.

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool LockByte0(int fd, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The refusal text of an object file's owner and mode; "" when they are this user's alone.
std::string RefusalText(const std::string& path, const struct stat& st) {
  if (st.st_uid != ::geteuid())
    return "the shared memory object " + path + " belongs to user id " + std::to_string(st.st_uid) +
           ", not to this user (id " + std::to_string(::geteuid()) + "): refused, another user made it first";
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "the shared memory object " + path + " has mode " + mode + ", open to other users: refused";
  }
  return {};
}

void CloseKeepErrno(int fd) {
  int savedErrno = errno;  // close() may overwrite the error the caller reports
  ::close(fd);
  errno = savedErrno;
}

}  // namespace

std::string TSharedMemory::ObjectName(const std::string& name) {
  return name + ".u" + std::to_string(::geteuid());
}

std::string TSharedMemory::PathOf(const std::string& name) {
  return "/dev/shm/" + ObjectName(name);
}

TSharedMemory::TSharedMemory(int fd, void* data, std::size_t size, bool created, std::string objectName)
    : FFd(fd), FData(data), FSize(size), FCreated(created), FObjectName(std::move(objectName)) {}

std::unique_ptr<TSharedMemory> TSharedMemory::Open(const std::string& name, std::size_t size,
                                                   void (*init)(void*, std::size_t)) {
  if (size == 0 || name.empty() || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string objectName = "/" + ObjectName(name);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int fd = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0) { CloseKeepErrno(fd); return nullptr; }
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
      ::close(fd);
      errno = EACCES;  // someone else's object under our name: never trust its content
      return nullptr;
    }
    bool created = LockByte0(fd, F_WRLCK, false);
    if (!created) {
      if (errno != EAGAIN && errno != EACCES) { CloseKeepErrno(fd); return nullptr; }
      if (!LockByte0(fd, F_RDLCK, true)) { CloseKeepErrno(fd); return nullptr; }
    }
    if (::fstat(fd, &st) != 0) { CloseKeepErrno(fd); return nullptr; }
    if (st.st_nlink == 0) {  // the last holder unlinked it while we were opening
      ::close(fd);
      continue;
    }
    if (created) {
      // Truncating to 0 first also zeroes whatever a crashed holder left behind. The pages
      // are reserved at once: a sparse object on a full /dev/shm would kill the first
      // process that writes into it with SIGBUS, where here it is a plain ENOSPC.
      int reserveError = 0;
      if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0 ||
          (reserveError = ::posix_fallocate(fd, 0, static_cast<off_t>(size))) != 0) {
        int savedErrno = reserveError ? reserveError : errno;
        ::shm_unlink(objectName.c_str());
        ::close(fd);
        errno = savedErrno;
        return nullptr;
      }
    } else if (static_cast<std::size_t>(st.st_size) < size) {
      ::close(fd);
      errno = EMSGSIZE;
      return nullptr;
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
      int savedErrno = errno;
      if (created) ::shm_unlink(objectName.c_str());
      ::close(fd);
      errno = savedErrno;
      return nullptr;
    }
    if (created) {
      if (init) init(data, size);
      LockByte0(fd, F_RDLCK, false);  // a downgrade of our own lock does not fail
    }
    return std::unique_ptr<TSharedMemory>(new TSharedMemory(fd, data, size, created, objectName));
  }
  errno = EAGAIN;
  return nullptr;
}

std::string TSharedMemory::RefusalOf(const std::string& name) {
  const std::string path = PathOf(name);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return RefusalText(path, st);
}

std::vector<std::string> TSharedMemory::RefusedObjects(const std::string& prefix) {
  std::vector<std::string> refusals;
  const std::string suffix = ObjectName("");
  DIR* folder = ::opendir("/dev/shm");
  if (!folder) return refusals;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.size() < prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string refusal = RefusalOf(name.substr(0, name.size() - suffix.size()));
    if (!refusal.empty()) refusals.push_back(std::move(refusal));
  }
  ::closedir(folder);
  return refusals;
}

void TSharedMemory::RemoveUnheld(const std::string& prefix) {
  if (prefix.empty() || prefix.find('/') != std::string::npos) return;
  const std::string suffix = ObjectName("");
  DIR* folder = ::opendir("/dev/shm");
  if (!folder) return;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.size() < prefix.size() || name.size() < suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string objectName = "/" + name;
    int fd = ::shm_open(objectName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) continue;
    struct stat st {};
    // The write lock is what the last holder takes to remove a name: an opener that got
    // the object meanwhile sees it unlinked and starts on a fresh one.
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 && st.st_nlink > 0 &&
        LockByte0(fd, F_WRLCK, false))
      ::shm_unlink(objectName.c_str());
    ::close(fd);
  }
  ::closedir(folder);
}

TSharedMemory::~TSharedMemory() {
  ::munmap(FData, FSize);
  if (LockByte0(FFd, F_WRLCK, false)) ::shm_unlink(FObjectName.c_str());
  ::close(FFd);
}

}  // namespace platform
