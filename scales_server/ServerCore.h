// The message protocol between pelosrv and its client programs, and the client table.
// Window-free: the main window feeds it messages and gives it a way to post and to log.
//
// Each client has its own queue of posts, like a window's message queue: a post waits there, in
// order, while the client's socket is full (its program is stopped or busy), and goes out as the
// socket takes it, without holding the other clients. It goes out with the time it was posted
// (an axle's: when the axle left the platform), so the client learns when it came, not when
// the queue could deliver it. Per client:
//   empty --post--> queued --socket takes them all--> empty
//   queued --kMaxQueuedPosts reached--> further posts dropped (logged once) --drained--> queued
//   any --post fails and its window is gone--> removed
#pragma once

#include "scales_server/PeloMessages.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace pelo {

using THandle = uint32_t;

enum : uint32_t {
  WM_RELOAD_CALIBRATION = 0x400 + 100,
};
// The guard a reload request must carry in wParam.
constexpr uint32_t kReloadCalibrationGuard = 0x52C4A11B;

// Flags of a notice to the notice window, applied in this order: show, hide, clear the lines,
// add the text, fade in, fade out.
enum : int {
  NOTICE_SHOW = 1,
  NOTICE_HIDE = 2,
  NOTICE_TEXT = 4,
  NOTICE_FADE_IN = 8,
  NOTICE_FADE_OUT = 0x10,
  NOTICE_CLEAR = 0x20,
};

// The scales part as the main window sees it.
class TAbstractScalesManager {
public:
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  virtual void ShowGUI(int hideParams) = 0;
  virtual int GetWeight() = 0;
  virtual int GetState() = 0;
  virtual void SetRegime(int regime) = 0;
  virtual int GetParam(int id) = 0;
  virtual ~TAbstractScalesManager() = default;
};

// What one attempt to post gave: Full means "try again later".
enum class TPostResult { Posted, Full, Failed };

struct TQueuedPost {
  uint32_t Msg, WParam, LParam;
  int64_t PostedUs;   // on the clock of window messages (platform::MessageClockUs)
};

// A client's queue holds at most this many posts (a window's queue is of this order).
constexpr size_t kMaxQueuedPosts = 10000;

struct TClient {
  THandle Handle = 0;
  bool Connected = false;
  int Regime = 0;
  std::deque<TQueuedPost> Queue;   // posts its socket has not taken yet, in order
  bool QueueBoundLogged = false;
};

class TPeloServerCore {
public:
  // Posts once without waiting; the last argument is the post time (platform::MessageClockUs).
  using TPost = std::function<TPostResult(THandle, uint32_t, uint32_t, uint32_t, int64_t)>;
  using TLog = std::function<void(const std::string&)>;
  using TIsWindow = std::function<bool(THandle)>;

  TPeloServerCore(TAbstractScalesManager& manager, TPost post, TLog log, TIsWindow isWindow);

  // Handles a client message; false when msg is not one of them. result is the answer of a send.
  bool Dispatch(uint32_t msg, uint32_t wParam, uint32_t lParam, uint32_t& result);
  // Reports of the scales part, broadcast to the connected clients, posted at postedUs (0: now).
  void OnAxle(double weight, uint32_t t2, uint32_t t1, uint8_t flags, int64_t postedUs = 0);
  void OnState(int state);
  void OnVehicleFixed(int64_t postedUs = 0);
  // The clock of post times (platform::MessageClockUs; tests set their own).
  std::function<int64_t()> ClockUs;

  const std::vector<TClient>& Clients() const { return FClients; }
  bool DebugMode = false;
  // Called when the last client left a server that is not in debug mode.
  std::function<void()> OnCloseRequested;
  std::function<void()> OnClientsChanged;
  // Asks for Flush to be called after about ms milliseconds (once: a request pending covers it).
  std::function<void(int ms)> ScheduleFlush;
  // Posts what waits in the clients' queues as far as their sockets take it.
  void Flush();
  static constexpr int kFlushIntervalMs = 10;

private:
  int Find(THandle h) const;
  int FindOrLog(THandle h, const std::string& unknownText);   // -1, logged, for an unknown client
  void Remove(int index);
  void AfterRemoval();
  void Broadcast(uint32_t msg, uint32_t wParam, uint32_t lParam, int64_t postedUs);
  // Queues a post for client i and sends what its socket takes; false when the client was removed.
  bool PostTo(size_t i, uint32_t msg, uint32_t wParam, uint32_t lParam);
  void Enqueue(TClient& c, const TQueuedPost& post);
  int64_t NowUs() const { return ClockUs ? ClockUs() : 0; }
  // Sends client i's queue as far as its socket takes it; false when its window is gone (the
  // client is then removed).
  bool Deliver(size_t i);
  void ScheduleIfQueued();
  bool AnyConnected() const;
  void Log(const std::string& text) { if (FLog) FLog(text); }
  void Changed() { if (OnClientsChanged) OnClientsChanged(); }

  TAbstractScalesManager& FManager;
  TPost FPost;
  TLog FLog;
  TIsWindow FIsWindow;
  std::vector<TClient> FClients;
};

}  // namespace pelo
