// The plate-reading module's notices as queued calls on a window's thread: the module posts from
// its own thread, the handler runs on the thread of the window object, and a notice that arrives
// after the window is gone is dropped.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>

#include "station/ocr/OcrModule.h"

class TOcrWindowNotify final : public TOcrNotifyWindow {
 public:
  // The handler gets the message the module was given in SetNotifyWindow.
  TOcrWindowNotify(QObject* window, std::function<void(unsigned message)> handler)
      : FWindow(window), FHandler(std::move(handler)) {}

  void Post(unsigned message) override {
    QMetaObject::invokeMethod(FWindow, [handler = FHandler, message] { handler(message); }, Qt::QueuedConnection);
  }

 private:
  QObject* FWindow;  // not owned; the module that posts is deleted before it
  std::function<void(unsigned)> FHandler;
};
