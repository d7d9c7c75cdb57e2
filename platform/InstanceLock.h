// Named single-instance locks: flock on a lock file of that name in the user's runtime folder.
// The kernel drops the lock with the process, so a crashed holder never blocks a new start.
#pragma once

#include "platform/RuntimeFolder.h"

#include <string>

namespace platform {

class TInstanceLock {
public:
  // Takes the lock of this name (1251 bytes, no '/') without waiting; RLK_WM_NAMESPACE,
  // when set, keeps the locks of side-by-side test runs apart.
  explicit TInstanceLock(const std::string& name);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // True when this object holds the lock; false when another holder has it or no lock
  // file can be made.
  bool Held() const { return FFd >= 0; }
  // Why the lock is not held when that is not another holder (a runtime folder of another
  // user, one open to others, no lock file): "" when held or held by another instance.
  const std::string& Problem() const { return FProblem; }

private:
  int FFd = -1;
  std::string FProblem;
};

}  // namespace platform
