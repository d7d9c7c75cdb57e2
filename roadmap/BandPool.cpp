#include "roadmap/BandPool.h"

#include <algorithm>

// Each worker sleeps until the generation changes, runs its band when its index is below the
// band count, then counts itself done. Run waits for the count to reach zero before the job it
// points to goes out of scope.
namespace RoadMap {

TBandPool::TBandPool(int threadCount) {
  for (int i = 1; i <= threadCount; ++i) FThreads.emplace_back([this, i] { Work(i); });
}

TBandPool::~TBandPool() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FWake.notify_all();
  for (std::thread& thread : FThreads) thread.join();
}

TBandPool& TBandPool::Shared() {
  static TBandPool pool(std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 0, 7));
  return pool;
}

void TBandPool::Run(int bandCount, const std::function<void(int)>& job) {
  std::lock_guard turn(FRunMutex);
  bandCount = std::clamp(bandCount, 1, MaxBands());
  {
    std::lock_guard lock(FMutex);
    FJob = &job;
    FBandCount = bandCount;
    FPending = bandCount - 1;
    FError = nullptr;
    ++FGeneration;
  }
  if (bandCount > 1) FWake.notify_all();
  std::exception_ptr error;
  try {
    job(0);
  } catch (...) {
    error = std::current_exception();
  }
  std::unique_lock lock(FMutex);
  FDone.wait(lock, [this] { return FPending == 0; });
  FJob = nullptr;
  if (!error) error = FError;
  lock.unlock();
  if (error) std::rethrow_exception(error);
}

void TBandPool::Work(int band) {
  unsigned seen = 0;
  for (;;) {
    std::unique_lock lock(FMutex);
    FWake.wait(lock, [&] { return FStopping || FGeneration != seen; });
    if (FStopping) return;
    seen = FGeneration;
    if (band >= FBandCount) continue;
    const std::function<void(int)>* job = FJob;
    lock.unlock();
    std::exception_ptr error;
    try {
      (*job)(band);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !FError) FError = error;
    if (--FPending == 0) FDone.notify_one();
  }
}

}  // namespace RoadMap
