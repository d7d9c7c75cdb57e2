// Window messages between processes of one user: a 32-bit handle per receiving window,
// find by caption, post (never blocks), send (waits for the result with a time-out).
//
// Each window is an abstract Unix datagram socket private to the user (the sender's uid is
// checked on every datagram). The environment variable RLK_WM_NAMESPACE, when set, gives
// the process a separate set of names (tests running side by side). One reader thread per process drains all sockets at once and
// hands each message to the window's owner thread through its dispatcher, so a busy owner
// thread never makes senders block or lose messages. An owner thread that waits on sockets (a
// Qt thread) also reads its windows' sockets itself, so that a message wakes it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

using THandle = uint32_t;   // 0 is "no window"; real handles are below 2^31

// Runs a window's handler: Dispatch queues work for the owner thread; IsOwnerThread tells
// whether the caller is that thread (a send from it is then handled directly).
class IMsgDispatcher {
public:
  virtual ~IMsgDispatcher() = default;
  virtual void Dispatch(std::function<void()> work) = 0;
  virtual bool IsOwnerThread() const = 0;
  // A dispatcher whose owner thread waits on sockets may watch a window's socket itself:
  // `readable` then runs on the owner thread whenever datagrams wait, so a message reaches a
  // waiting owner without the reader thread's hop (the reader thread still drains the socket,
  // so senders never wait for a busy owner, and one queue keeps the order). False: not watched.
  virtual bool WatchReadable(int fd, std::function<void()> readable) { (void)fd, (void)readable; return false; }
  // Ends the watch of WatchReadable; called before the socket is closed.
  virtual void UnwatchReadable(int fd) { (void)fd; }
};

// A dispatcher for threads without an event loop: the owner calls Pump to run queued work.
class TMsgQueue : public IMsgDispatcher {
public:
  TMsgQueue();
  ~TMsgQueue() override;
  void Dispatch(std::function<void()> work) override;
  bool IsOwnerThread() const override;
  // Runs queued work until the queue is empty; waits up to timeoutMs for the first item.
  // Returns the number of items run.
  int Pump(int timeoutMs);

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// Handler of one window: (message, wParam, lParam) -> result (the result of a send).
using TMsgHandler = std::function<uint32_t(uint32_t msg, uint32_t wParam, uint32_t lParam)>;

// One receiving window. The handler runs on the dispatcher's owner thread; after the
// destructor returns it is never called again.
class TMsgWindow {
public:
  // The dispatcher must outlive the window. Throws std::runtime_error when no socket can be made.
  TMsgWindow(IMsgDispatcher& dispatcher, TMsgHandler handler);
  ~TMsgWindow();
  TMsgWindow(const TMsgWindow&) = delete;
  TMsgWindow& operator=(const TMsgWindow&) = delete;

  THandle Handle() const;
  // Makes the window findable by this caption (one caption per window; bytes, up to 80).
  // False when the caption is taken by a live window of this user or is too long.
  bool SetCaption(const std::string& caption);

  struct TState;

private:
  std::shared_ptr<TState> FState;
};

// The window that holds this caption, or 0. Waits at most timeoutMs for its answer.
THandle FindWindowByCaption(const std::string& caption, int timeoutMs = 1000);
// The process whose socket holds the caption, when a live one does: also one that answers no
// message of this build (a program of another build left running after an upgrade, which drops
// them, or a stopped one); nullopt when none holds it or the holder cannot be told.
std::optional<int> CaptionHolder(const std::string& caption);
// True while a window with this handle exists.
bool IsWindow(THandle window);
// Queues a message for the window; false when the window is gone or its queue stays full.
bool PostMessage(THandle window, uint32_t msg, uint32_t wParam, uint32_t lParam);
// The same without any wait: Full when the window's queue is full now (try again later),
// Failed when the window is gone or cannot be reached. A sender that kept the message in a queue
// of its own gives the time it was posted there (MessageClockUs; 0: now), which the receiver
// takes as the message's time.
enum class TPostResult { Posted, Full, Failed };
TPostResult TryPostMessage(THandle window, uint32_t msg, uint32_t wParam, uint32_t lParam, int64_t postedUs = 0);
// Posts to the window that holds a caption (also a thread queue named by ThreadQueueCaption).
bool PostMessageByCaption(const std::string& caption, uint32_t msg, uint32_t wParam, uint32_t lParam);
// Delivers a message and returns the handler's result; 0 when the window is gone or gives
// no result within timeoutMs. A send to a window of the calling thread runs its handler at once.
uint32_t SendMessage(THandle window, uint32_t msg, uint32_t wParam, uint32_t lParam,
                     int timeoutMs = 5000);
// The same, but without a result (nullopt) when the window is gone or silent, so that the
// caller can tell a time-out from a handler that answered 0.
std::optional<uint32_t> SendMessageResult(THandle window, uint32_t msg, uint32_t wParam, uint32_t lParam,
                                          int timeoutMs = 5000);

// The clock of post times: CLOCK_MONOTONIC in microseconds, the same in every process of the machine.
int64_t MessageClockUs();

// How long ago the message now being handled on this thread was posted, like GetMessageTime: a
// handler that runs late learns when its message really came. Each message carries its sender's
// post time and the kernel stamps each datagram as it is sent; the earlier of the two counts, so
// the age holds when the whole process was stopped before it read the message, and when the
// sender held it in a queue of its own. A message never counts as older than the one before it
// from the same socket. 0 outside the handler of a posted or sent message.
uint32_t CurrentMessageAgeMs();
int64_t CurrentMessageAgeUs();
// How long the message now being handled has waited since it reached this process (the kernel's
// stamp): this thread's or this whole process's own delay, without the time its sender held it
// first, which CurrentMessageAgeUs counts too. 0 outside the handler of a posted or sent message.
int64_t CurrentMessageQueuedUs();

// The caption under which a process's main thread receives thread messages.
std::string ThreadQueueCaption(int pid);

// Told once in the process's life (on whichever thread reads it, so it must be thread-safe) when a
// datagram of this user arrives that is no window message of this build, another size or mark: a
// program of another build still running beside this one (after an upgrade), which waits in vain
// for answers. The text (for the operator's log: Russian in code page 1251, with the sender's
// program path) names the sender's process.
// Set it before the first window is made; null stops the reports.
using TStrayMessageReporter = void (*)(const char* text);
void SetStrayMessageReporter(TStrayMessageReporter report);

}  // namespace platform
