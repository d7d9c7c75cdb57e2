// The end asked by the system (SIGTERM, as at shutdown) or the terminal (SIGINT) taken through a
// Qt program's normal path: the signal handler only writes the signal's number into a pipe, and
// the program's handler runs later on the thread that made the object, from its event loop.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

class TTerminationSignals {
 public:
  // Catches SIGTERM and SIGINT until the object is destroyed; one object per process. Throws
  // when the pipe cannot be made.
  explicit TTerminationSignals(std::function<void(int signalNumber)> onSignal);
  // Gives the two signals back their default action.
  ~TTerminationSignals();
  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;

 private:
  void Deliver();
  std::function<void(int)> FOnSignal;
  std::unique_ptr<QSocketNotifier> FNotifier;
};

}  // namespace platform
