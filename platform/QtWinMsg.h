// Hand-over of window messages to a Qt thread's event loop.
#pragma once

#include "platform/WinMsg.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <map>

namespace platform {

// Runs message handlers as queued calls on the thread where it was made (or on the thread
// of the given object).
class TQtMsgDispatcher : public IMsgDispatcher {
public:
  explicit TQtMsgDispatcher(QObject* context = nullptr);
  ~TQtMsgDispatcher() override;
  void Dispatch(std::function<void()> work) override;
  // As Dispatch, once ms have passed (a timer of the owner thread); work that is not run before
  // the dispatcher goes is dropped with it.
  void DispatchAfter(int ms, std::function<void()> work);
  bool IsOwnerThread() const override;
  // On the owner thread with an event loop: a socket notifier there.
  bool WatchReadable(int fd, std::function<void()> readable) override;
  void UnwatchReadable(int fd) override;

private:
  QObject* FOwned = nullptr;
  QPointer<QObject> FContext;
  std::map<int, QPointer<QSocketNotifier>> FWatches;   // children of the context
};

}  // namespace platform
