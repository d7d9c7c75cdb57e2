#include "ipc/NotifyPort.h"

#include "platform/WinMsg.h"

#include <atomic>

namespace {

// Posted window messages between processes; a serving program's main thread receives its
// thread messages under the thread-queue caption of its process. A notice whose window cannot
// take it now (its process is stopped and its queue full) is dropped at once: the blocks hold
// what it announced, and a producer never waits for a consumer.
class TWindowMessagePort : public INotifyPort {
public:
  bool PostToWindow(std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                    std::uint32_t lParam) override {
    return platform::TryPostMessage(window, message, wParam, lParam) == platform::TPostResult::Posted;
  }
  bool PostQuitToThread(std::uint32_t threadId) override {
    return platform::PostMessageByCaption(platform::ThreadQueueCaption(static_cast<int>(threadId)),
                                          IPC_WM_QUIT, 0, 0);
  }
  bool IsWindow(std::uint32_t window) override { return platform::IsWindow(window); }
};

TWindowMessagePort DefaultPort;
std::atomic<INotifyPort*> CurrentPort{nullptr};

}  // namespace

INotifyPort& IPCNotifyPort() {
  INotifyPort* port = CurrentPort.load();
  return port ? *port : DefaultPort;
}

void SetIPCNotifyPort(INotifyPort* port) { CurrentPort.store(port); }
