// A /dev/shm of a process's own, for tests that need channel objects no other program sees, or a
// small /dev/shm they can fill: a mount namespace (as root, or inside a user namespace of its own)
// with a fresh tmpfs mounted over /dev/shm.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <string>

// Gives the calling process, which must have one thread (before main, or a child just forked),
// a fresh /dev/shm of `size` ("64m", "256k", ...) that no process outside it sees. False when
// the machine lets it build no such namespace.
inline bool TakeOwnDevShm(const std::string& size) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
  }
  // Private first, so that the tmpfs cannot propagate to the real /dev/shm.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("tmpfs", "/dev/shm", "tmpfs", 0, ("size=" + size + ",mode=1777").c_str()) == 0;
}
