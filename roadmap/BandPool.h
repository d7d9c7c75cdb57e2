// A few long-lived threads that each draw one band of a large map picture. Band i always runs
// on the same thread, so what a thread keeps between pictures (kept labels) serves the same
// part of the screen again on the next repaint.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace RoadMap {

class TBandPool {
 public:
  explicit TBandPool(int threadCount);
  ~TBandPool();
  TBandPool(const TBandPool&) = delete;
  TBandPool& operator=(const TBandPool&) = delete;

  // The pool the map drawing shares: one thread per core beside the caller's, at most 7.
  static TBandPool& Shared();

  // Bands one can run at once: the pool's threads and the caller.
  int MaxBands() const { return static_cast<int>(FThreads.size()) + 1; }
  // Runs job(0) on the calling thread and job(i) on the pool's thread i for i < bandCount
  // (at most MaxBands()), and returns when all have finished; the first exception a job
  // threw is thrown again here. Calls from several threads take turns.
  void Run(int bandCount, const std::function<void(int)>& job);

 private:
  void Work(int band);

  std::mutex FRunMutex;  // one Run at a time
  std::mutex FMutex;     // guards everything below
  std::condition_variable FWake;
  std::condition_variable FDone;
  const std::function<void(int)>* FJob = nullptr;  // not owned: valid while Run waits
  int FBandCount = 0;
  int FPending = 0;
  unsigned FGeneration = 0;
  bool FStopping = false;
  std::exception_ptr FError;
  std::vector<std::thread> FThreads;  // last member: started once the rest is set up
};

}  // namespace RoadMap
