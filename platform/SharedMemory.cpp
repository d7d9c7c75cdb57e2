#include "platform/SharedMemory.h"

// Where the objects live: a folder of the user's own in /dev/shm (tmpfs), mode 0700, named
// "rlk-<uid>-<16 random hex digits>". No other account can create a name inside it, so none can
// take an object's name first; names in /dev/shm itself are open to every account. Every
// process of the user finds the same folder, whatever its environment (two programs of one post
// may have different runtime folders): under a lock on the /dev/shm it sees it takes the first
// (by name) real folder of that pattern that is the user's with no access for others, and makes
// one when there is none. Folders of the pattern made by others are passed over. A
// process keeps the folder's path, checks it at every use (a process in a mount namespace of
// its own, with a /dev/shm of its own, finds or makes one there) and works through a descriptor
// of the checked folder, never through a path someone else could change.
//
// Lifetime of an object, kept by an OFD lock on byte 0 of its file:
//   nobody holds it -> opener takes the write lock, zero-fills and initialises [Open]
//   -> downgrades to a read lock; later openers wait for a read lock [Open]
//   -> each holder drops its lock on close; the one that can upgrade to a write lock is the
//      last and unlinks the name [~TSharedMemory].
// An opener that locks an object unlinked meanwhile (st_nlink 0) retries on a fresh one.
// A crashed holder's lock goes with its file description, so leftovers are re-created.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
    return "объект общей памяти " + path + " принадлежит пользователю с id " + std::to_string(st.st_uid) +
           ", а не этому (id " + std::to_string(::geteuid()) + "): не используется, его первым создал другой пользователь";
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "объект общей памяти " + path + " с режимом " + mode + " открыт другим пользователям: не используется";
  }
  return {};
}

constexpr const char* ShmRoot = "/dev/shm";

std::string FolderPrefix() { return "rlk-" + std::to_string(::geteuid()) + "-"; }

// True when the entry is a real folder of this user that no one else may enter or write.
bool IsOwnPrivateFolder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The descriptor of the checked folder at `path`, or -1.
int OpenCheckedFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !IsOwnPrivateFolder(st) || st.st_nlink == 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The first folder of ours in /dev/shm by name, "" when there is none.
std::string FindOwnFolder() {
  std::vector<std::string> found;
  const std::string prefix = FolderPrefix();
  if (DIR* root = ::opendir(ShmRoot)) {
    while (const dirent* entry = ::readdir(root)) {
      const std::string name = entry->d_name;
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      struct stat st {};
      if (::fstatat(::dirfd(root), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && IsOwnPrivateFolder(st))
        found.push_back(std::string(ShmRoot) + "/" + name);
    }
    ::closedir(root);
  }
  return found.empty() ? std::string() : *std::min_element(found.begin(), found.end());
}

// A new folder of ours with a name nobody can guess; "" with the reason in `why`.
std::string MakeOwnFolder(std::string& why) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      why = std::string("нет случайных чисел: getrandom: ") + std::strerror(errno);
      return {};
    }
    char hex[sizeof random * 2 + 1];
    for (std::size_t i = 0; i < sizeof random; ++i) std::snprintf(hex + 2 * i, 3, "%02x", random[i]);
    const std::string path = std::string(ShmRoot) + "/" + FolderPrefix() + hex;
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST) {
      why = std::string(errno == ENOSPC ? "нет места в /dev/shm: " : "") + "папка " + path + " не создаётся: mkdir: " +
            std::strerror(errno);
      return {};
    }
  }
  why = "папка этого пользователя в /dev/shm не создаётся: все испробованные имена заняты";
  return {};
}

// Any account may open /dev/shm and lock it, so the lock is waited for this long at most: a
// process that holds it for longer (only spite does) leaves the folder's choice unguarded, never
// blocked.
constexpr int FolderLockWaitMs = 2000;

// Takes the lock that makes the processes of every environment settle on one folder: an flock on
// the /dev/shm this process sees (the folder's own file system, so processes with a /dev/shm of
// their own lock their own). The descriptor holds it; -1 when it could not be had.
int LockShmRoot() {
  const int fd = ::open(ShmRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FolderLockWaitMs);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::close(fd);
  return -1;
}

std::mutex FolderMutex;  // guards the cached folder
// The folder last found or made, checked again at every use; never freed, so that an object
// closed by another static object's destructor at exit still finds it.
std::string& CachedFolderOf() {
  static std::string* folder = new std::string;
  return *folder;
}

// The descriptor of this user's folder of objects, found or made, and its path in *path; -1
// with errno EACCES and the reason in *why (each when given) when there can be none.
int OpenObjectFolder(std::string* path = nullptr, std::string* why = nullptr) {
  std::lock_guard guard(FolderMutex);
  std::string& cached = CachedFolderOf();
  if (!cached.empty()) {
    const int fd = OpenCheckedFolder(cached);
    if (fd >= 0) {
      if (path) *path = cached;
      return fd;
    }
    cached.clear();
  }
  std::string problem;
  // Two processes starting at once must settle on one folder: one looks while the other waits.
  const int lock = LockShmRoot();
  std::string folder = FindOwnFolder();
  if (folder.empty()) folder = MakeOwnFolder(problem);
  if (lock >= 0) ::close(lock);   // releases the lock
  const int fd = folder.empty() ? -1 : OpenCheckedFolder(folder);
  if (fd >= 0) {
    cached = folder;
    if (path) *path = folder;
    return fd;
  }
  if (problem.empty()) problem = "папка " + folder + " объектов общей памяти изменилась, пока её открывали";
  if (why) *why = "нет своей папки для объектов общей памяти: " + problem;
  errno = EACCES;
  return -1;
}

// What a failed call on an object means, for the operator's log: "нет места в /dev/shm" with what is free when
// the file system is full, else the call and the system's reason.
std::string FailureText(int folder, const std::string& path, std::size_t size, const char* call, int error) {
  if (error == ENOSPC) {
    std::string free;
    struct statvfs fs {};
    if (::fstatvfs(folder, &fs) == 0)
      free = ", свободно " + std::to_string(static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize) + " из " +
             std::to_string(static_cast<unsigned long long>(fs.f_blocks) * fs.f_frsize) + " байт";
    return std::string("нет места в ") + ShmRoot + " для объекта общей памяти " + path + " размером " + std::to_string(size) +
           " байт (" + call + ": " + std::strerror(error) + free + ")";
  }
  return "объект общей памяти " + path + " не открывается: " + call + ": " + std::strerror(error);
}

// The folder's path for texts, "" when there is none.
std::string FolderPath() {
  std::string path;
  const int fd = OpenObjectFolder(&path);
  if (fd < 0) return {};
  ::close(fd);
  return path;
}

}  // namespace

std::string TSharedMemory::ObjectName(const std::string& name) {
  return name + ".u" + std::to_string(::geteuid());
}

std::string TSharedMemory::PathOf(const std::string& name) {
  const std::string folder = FolderPath();
  return folder.empty() ? std::string() : folder + "/" + ObjectName(name);
}

std::string TSharedMemory::FolderProblem() {
  std::string why;
  const int fd = OpenObjectFolder(nullptr, &why);
  if (fd >= 0) ::close(fd);
  return fd >= 0 ? std::string() : why;
}

TSharedMemory::TSharedMemory(int fd, void* data, std::size_t size, bool created, std::string folder,
                             std::string objectName)
    : FFd(fd), FData(data), FSize(size), FCreated(created), FFolder(std::move(folder)),
      FObjectName(std::move(objectName)) {}

std::unique_ptr<TSharedMemory> TSharedMemory::Open(const std::string& name, std::size_t size,
                                                   void (*init)(void*, std::size_t), std::string* why) {
  if (size == 0 || name.empty() || name.find('/') != std::string::npos) {
    if (why) *why = "\"" + name + "\" размером " + std::to_string(size) + " байт — не объект общей памяти";
    errno = EINVAL;
    return nullptr;
  }
  std::string folderPath;
  const int folder = OpenObjectFolder(&folderPath, why);
  if (folder < 0) return nullptr;
  const std::string objectName = ObjectName(name);
  const std::string path = folderPath + "/" + objectName;
  // Closes what is open and says which call failed on the object, and why.
  auto fail = [&](int fd, int error, const char* call) -> std::unique_ptr<TSharedMemory> {
    if (why && call) *why = FailureText(folder, path, size, call, error);
    if (fd >= 0) ::close(fd);
    ::close(folder);
    errno = error;
    return nullptr;
  };
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int fd = ::openat(folder, objectName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      struct stat st {};
      // another user's object that we may not even open (only root can put one here): named as such
      if (::fstatat(folder, objectName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (std::string refusal = RefusalText(path, st); !refusal.empty()) {
          if (why) *why = std::move(refusal);
          return fail(-1, EACCES, nullptr);
        }
      }
      return fail(-1, error, "open");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(fd, errno, "fstat");
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 || !S_ISREG(st.st_mode)) {
      // not an object of ours alone: never trust its content
      if (why) *why = S_ISREG(st.st_mode) ? RefusalText(path, st) : "объект общей памяти " + path + " — не обычный файл: не используется";
      return fail(fd, EACCES, nullptr);
    }
    bool created = LockByte0(fd, F_WRLCK, false);
    if (!created) {
      if (errno != EAGAIN && errno != EACCES) return fail(fd, errno, "fcntl (lock)");
      if (!LockByte0(fd, F_RDLCK, true)) return fail(fd, errno, "fcntl (lock)");
    }
    if (::fstat(fd, &st) != 0) return fail(fd, errno, "fstat");
    if (st.st_nlink == 0) {  // the last holder unlinked it while we were opening
      ::close(fd);
      continue;
    }
    if (created) {
      // Truncating to 0 first also zeroes whatever a crashed holder left behind. The pages
      // are reserved at once: a sparse object on a full /dev/shm would kill the first
      // process that writes into it with SIGBUS, where here it is a plain ENOSPC.
      const char* call = "ftruncate";
      int error = 0;
      if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) error = errno;
      else if ((error = ::posix_fallocate(fd, 0, static_cast<off_t>(size))) != 0) call = "posix_fallocate";
      if (error != 0) {
        ::unlinkat(folder, objectName.c_str(), 0);
        return fail(fd, error, call);
      }
    } else if (static_cast<std::size_t>(st.st_size) < size) {
      if (why) *why = "объект общей памяти " + path + " размером " + std::to_string(st.st_size) + " байт меньше ожидаемых " +
                      std::to_string(size) + ": не используется";
      return fail(fd, EMSGSIZE, nullptr);
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
      const int error = errno;
      if (created) ::unlinkat(folder, objectName.c_str(), 0);
      return fail(fd, error, "mmap");
    }
    if (created) {
      if (init) init(data, size);
      LockByte0(fd, F_RDLCK, false);  // a downgrade of our own lock does not fail
    }
    ::close(folder);
    return std::unique_ptr<TSharedMemory>(new TSharedMemory(fd, data, size, created, folderPath, objectName));
  }
  if (why) *why = "объект общей памяти " + path + " исчезал при каждой из 1000 попыток его открыть";
  return fail(-1, EAGAIN, nullptr);
}

std::string TSharedMemory::RefusalOf(const std::string& name) {
  std::string why, folderPath;
  const int folder = OpenObjectFolder(&folderPath, &why);
  if (folder < 0) return why;
  const std::string path = folderPath + "/" + ObjectName(name);
  struct stat st {};
  const bool exists = ::fstatat(folder, ObjectName(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  ::close(folder);
  return exists ? RefusalText(path, st) : std::string();
}

std::vector<std::string> TSharedMemory::RefusedObjects(const std::string& prefix) {
  std::vector<std::string> refusals;
  std::string why;
  const int folder = OpenObjectFolder(nullptr, &why);
  if (folder < 0) {
    refusals.push_back(why);
    return refusals;
  }
  const std::string suffix = ObjectName("");
  DIR* listing = ::fdopendir(folder);   // takes the descriptor
  if (!listing) {
    ::close(folder);
    return refusals;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() < prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string refusal = RefusalOf(name.substr(0, name.size() - suffix.size()));
    if (!refusal.empty()) refusals.push_back(std::move(refusal));
  }
  ::closedir(listing);
  return refusals;
}

void TSharedMemory::RemoveUnheld(const std::string& prefix) {
  if (prefix.empty() || prefix.find('/') != std::string::npos) return;
  const std::string suffix = ObjectName("");
  const int folder = OpenObjectFolder();
  if (folder < 0) return;
  const int listed = ::dup(folder);
  DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
  if (!listing) {
    if (listed >= 0) ::close(listed);
    ::close(folder);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() < prefix.size() || name.size() < suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    int fd = ::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    // The write lock is what the last holder takes to remove a name: an opener that got
    // the object meanwhile sees it unlinked and starts on a fresh one.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
        st.st_nlink > 0 && LockByte0(fd, F_WRLCK, false))
      ::unlinkat(folder, name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(listing);
  ::close(folder);
}

std::string TSharedMemory::Folder() { return FolderPath(); }

TSharedMemory::~TSharedMemory() {
  ::munmap(FData, FSize);
  // The last holder removes the name, in the folder where it made it and only while the name
  // still is this object.
  if (LockByte0(FFd, F_WRLCK, false)) {
    const int folder = OpenCheckedFolder(FFolder);
    struct stat mine {}, named {};
    if (folder >= 0 && ::fstat(FFd, &mine) == 0 &&
        ::fstatat(folder, FObjectName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino)
      ::unlinkat(folder, FObjectName.c_str(), 0);
    if (folder >= 0) ::close(folder);
  }
  ::close(FFd);
}

}  // namespace platform
