/*
 * Delivers work to the event loop of one context object's thread: queued calls for immediate work,
 * single-shot timers for delayed work and socket notifiers for readable descriptors. Without a
 * given context the dispatcher makes and owns a plain QObject, which belongs to the constructing
 * thread. The context is held through a QPointer, so once it is destroyed every dispatch call does
 * nothing. Watches are kept per descriptor, one notifier each.
 */
#include "platform/QtWinMsg.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace platform {

TQtMsgDispatcher::TQtMsgDispatcher(QObject* context) {
  // The owned object takes the current thread's affinity, which makes this thread the owner
  // thread.
  if (!context) context = FOwned = new QObject;
  FContext = context;
}

TQtMsgDispatcher::~TQtMsgDispatcher() {
  for (auto& [fd, notifier] : FWatches) delete notifier.data();
  delete FOwned;
}

void TQtMsgDispatcher::Dispatch(std::function<void()> work) {
  QObject* context = FContext.data();
  if (!context) return;   // the receiving object is gone: nothing to deliver to
  // Queued even when called on the owner thread, so work never runs inside the caller's own stack
  // frame.
  QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

void TQtMsgDispatcher::DispatchAfter(int ms, std::function<void()> work) {
  QObject* context = FContext.data();
  if (!context) return;
  // The timer is bound to the context: if the context is destroyed before ms pass, the work never
  // runs.
  QTimer::singleShot(ms, context, std::move(work));
}

bool TQtMsgDispatcher::IsOwnerThread() const {
  QObject* context = FContext.data();
  return context && QThread::currentThread() == context->thread();
}

bool TQtMsgDispatcher::WatchReadable(int fd, std::function<void()> readable) {
  QObject* context = FContext.data();
  // A second watch on a descriptor already watched is refused until UnwatchReadable removes the
  // first one.
  if (!context || !IsOwnerThread() || !QThread::currentThread()->eventDispatcher() || FWatches.count(fd)) return false;
  auto* notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, context);
  // The notifier is the receiver, so the connection and its captured callback go away with the
  // notifier.
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [readable = std::move(readable)] { readable(); });
  FWatches[fd] = notifier;
  return true;
}

void TQtMsgDispatcher::UnwatchReadable(int fd) {
  auto it = FWatches.find(fd);
  if (it == FWatches.end()) return;
  QPointer<QSocketNotifier> notifier = it->second;
  FWatches.erase(it);
  if (!notifier) return;
  // The window may go from inside the notifier's own signal: the notifier goes later.
  if (IsOwnerThread()) {
    notifier->setEnabled(false);
    notifier->deleteLater();
  } else {
    // Off the owner thread, the disabling and deletion run queued on the notifier's thread, and
    // the captured QPointer is checked again when the call runs.
    QMetaObject::invokeMethod(notifier.data(), [notifier] {
      if (notifier) notifier->setEnabled(false), notifier->deleteLater();
    }, Qt::QueuedConnection);
  }
}

}  // namespace platform
