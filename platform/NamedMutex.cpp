#include "platform/NamedMutex.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace platform {

namespace {

constexpr std::size_t MutexObjectSize = 64;
static_assert(sizeof(pthread_mutex_t) <= MutexObjectSize);

pthread_mutex_t* MutexIn(void* data) { return static_cast<pthread_mutex_t*>(data); }

void InitMutex(void* data, std::size_t) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);  // a thread may re-enter, as on Windows
  pthread_mutex_init(MutexIn(data), &attr);
  pthread_mutexattr_destroy(&attr);
}

}  // namespace

std::unique_ptr<TNamedMutex> TNamedMutex::Open(const std::string& name, std::string* why) {
  auto memory = TSharedMemory::Open(name, MutexObjectSize, InitMutex, why);
  if (!memory) return nullptr;
  return std::unique_ptr<TNamedMutex>(new TNamedMutex(std::move(memory)));
}

TWaitResult TNamedMutex::Wait(int timeoutMs) {
  timespec deadline {};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  pthread_mutex_t* mutex = MutexIn(FMemory->Data());
  int rc;
  do {
    rc = ::pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
  } while (rc == EINTR);
  switch (rc) {
    case 0:
      return TWaitResult::Signalled;
    case ETIMEDOUT:
      return TWaitResult::TimedOut;
    case EOWNERDEAD:
      // Give the ownership back at once, so every other process can go on after this one.
      ::pthread_mutex_consistent(mutex);
      ::pthread_mutex_unlock(mutex);
      return TWaitResult::Abandoned;
    default:
      errno = rc;
      return TWaitResult::Failed;
  }
}

bool TNamedMutex::Release() {
  return ::pthread_mutex_unlock(MutexIn(FMemory->Data())) == 0;
}

}  // namespace platform
