// Named mutex in the Windows manner: a robust, process-shared, recursive pthread mutex in its
// own shared-memory object, which lives only while some process holds it. A wait is bounded,
// and a wait that finds the owner dead reports "abandoned" once.
#pragma once

#include "platform/SharedMemory.h"

#include <memory>
#include <string>

namespace platform {

enum class TWaitResult { Signalled, TimedOut, Abandoned, Failed };

class TNamedMutex {
public:
  // Opens or creates the mutex `name`; null with errno set on failure, and then *why (when
  // given) says why (TSharedMemory::Open).
  static std::unique_ptr<TNamedMutex> Open(const std::string& name, std::string* why = nullptr);

  // True when this open made the mutex (no process held it before).
  bool Created() const { return FMemory->Created(); }

  // Signalled: the caller owns the mutex and must Release it. Abandoned: the previous owner
  // died holding it; the mutex is made whole again and NOT owned by the caller. TimedOut,
  // Failed: not owned.
  TWaitResult Wait(int timeoutMs);
  bool Release();

private:
  explicit TNamedMutex(std::unique_ptr<TSharedMemory> memory) : FMemory(std::move(memory)) {}
  std::unique_ptr<TSharedMemory> FMemory;
};

}  // namespace platform
