// Test helpers for a full /dev/shm, as a leak or any account can leave it: one that fills the
// /dev/shm a test made its own to its last byte, and one that mounts a small, full /dev/shm over
// that of a process with a mount namespace of its own for as long as it lives.
#pragma once

#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

// Fills /dev/shm with one file to the last byte: true when it is full. Only ever on a /dev/shm of
// the test's own.
inline bool FillShm() {
  const int fd = ::open("/dev/shm/filler", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  static const char block[65536] = {};
  for (const std::size_t chunk : {sizeof block, std::size_t{4096}, std::size_t{1}})
    while (::write(fd, block, chunk) > 0) {}
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

// A full /dev/shm of 256 KiB over this process's own (never over one another process sees: the
// process must have a mount namespace of its own, as the tests that use channel 1000 make before
// main), with this user's folder of objects made while there was room. Problem says why there is
// none; the destructor takes it away again.
class TFullShm {
 public:
  TFullShm() {
    char self[64] = {}, parent[64] = {};
    const std::string parentNs = "/proc/" + std::to_string(::getppid()) + "/ns/mnt";
    if (::readlink("/proc/self/ns/mnt", self, sizeof self - 1) <= 0 ||
        ::readlink(parentNs.c_str(), parent, sizeof parent - 1) <= 0 || std::strcmp(self, parent) == 0) {
      FProblem = "this process has no mount namespace of its own (it needs root, or user namespaces, at its start)";
      return;
    }
    if (::mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=256k,mode=1777") != 0) {
      FProblem = std::string("no small tmpfs on /dev/shm: ") + std::strerror(errno);
      return;
    }
    FMounted = true;
    if (platform::TSharedMemory::Folder().empty()) FProblem = "no folder of objects on the small /dev/shm";
    else if (!FillShm()) FProblem = "the small /dev/shm did not fill up";
  }
  ~TFullShm() {
    if (FMounted) ::umount2("/dev/shm", MNT_DETACH);
  }
  TFullShm(const TFullShm&) = delete;
  TFullShm& operator=(const TFullShm&) = delete;
  const std::string& Problem() const { return FProblem; }

 private:
  bool FMounted = false;
  std::string FProblem;
};
