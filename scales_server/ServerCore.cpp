/*
 * Keeps the table of client windows, turns their protocol messages into calls on the scales
 * manager, and sends the manager's reports back to them. Dispatch handles each incoming message,
 * and it finds the client by the window handle in wParam. OnAxle, OnState and OnVehicleFixed go to
 * the connected clients through per-client queues. A post is queued first, then Deliver hands
 * queued posts to FPost in order until that client's socket is full, and anything still waiting
 * makes ScheduleFlush ask for a later Flush. A failed post whose window is gone removes the
 * client, and AfterRemoval then prunes other dead windows, disconnects the manager when nobody is
 * connected and may request the close.
 */
#include "scales_server/ServerCore.h"

#include "platform/WinMsg.h"
#include "scales_server/Debug.h"

#include <cmath>
#include <utility>

namespace pelo {

// ClockUs starts on the window-message clock so post times match what clients compare them with;
// tests may replace it after construction.
TPeloServerCore::TPeloServerCore(TAbstractScalesManager& manager, TPost post, TLog log, TIsWindow isWindow)
    : ClockUs(platform::MessageClockUs), FManager(manager), FPost(std::move(post)), FLog(std::move(log)),
      FIsWindow(std::move(isWindow)) {}

// Linear search by handle; -1 when absent. Login keeps handles unique, so the first match is the
// only one.
int TPeloServerCore::Find(THandle h) const {
  for (size_t i = 0; i < FClients.size(); ++i)
    if (FClients[i].Handle == h) return static_cast<int>(i);
  return -1;
}

int TPeloServerCore::FindOrLog(THandle h, const std::string& unknownText) {
  int i = Find(h);
  if (i < 0) Log(unknownText);
  return i;
}

bool TPeloServerCore::AnyConnected() const {
  for (auto& c : FClients)
    if (c.Connected) return true;
  return false;
}

void TPeloServerCore::Remove(int index) {
  // Index order changes: after a removal the entry at index is a different client, so loops over
  // FClients must re-examine the same index instead of advancing.
  FClients[index] = FClients.back();   // the last one takes the gap: the order is not kept
  FClients.pop_back();
}

void TPeloServerCore::AfterRemoval() {
  // a client whose program died without logging out (and got no broadcast, not being
  // connected) must not keep the server up after the last live one left
  for (size_t i = 0; FIsWindow && i < FClients.size();) {
    // An entry whose window still exists is kept and the index moves on; a removed one is replaced
    // in place by the last entry, so i stays.
    if (FIsWindow(FClients[i].Handle)) {
      ++i;
      continue;
    }
    Log("client " + std::to_string(FClients[i].Handle) + " removed: its window is gone");
    Remove(static_cast<int>(i));
  }
  // The manager is told to disconnect even if it was already, whenever no remaining client has
  // Connected set.
  if (!AnyConnected()) FManager.Disconnect();
  Changed();
  if (FClients.empty() && !DebugMode && OnCloseRequested) OnCloseRequested();
}

bool TPeloServerCore::Dispatch(uint32_t msg, uint32_t wParam, uint32_t lParam, uint32_t& result) {
  // Answers default to 0, so any case that does not set result replies 0 to a send.
  result = 0;
  const std::string h = std::to_string(wParam);
  switch (msg) {
    case WM_PELO_LOGIN:
      // A repeated login keeps the existing entry with its Connected flag and regime instead of
      // adding a second one.
      if (Find(wParam) >= 0) {
        Log("login again " + h);
      } else {
        TClient client;
        client.Handle = wParam;
        FClients.push_back(std::move(client));
        Log("login " + h);
      }
      Changed();
      return true;
    case WM_PELO_LOGOUT: {
      int i = Find(wParam);
      if (i < 0) {
        Log("logout unknown " + h);
        return true;
      }
      Remove(i);
      Log("logout " + h);
      AfterRemoval();
      return true;
    }
    case WM_PELO_OPEN_GUI:
      Log("open GUI");
      FManager.ShowGUI(static_cast<int>(wParam));
      return true;
    case WM_PELO_CONNECT: {
      // The manager is connected for every client's connect request; the client at once gets the
      // current state, because a later WM_PELO_STATE broadcast only follows a change.
      int i = FindOrLog(wParam, "unknown client try connecting " + h);
      if (i < 0) return true;
      FClients[i].Connected = true;
      FManager.Connect();
      Log("client " + h + " connected ");
      // PostTo returns false when this client's window was gone and it was removed, so the table
      // changed and AfterRemoval must run.
      if (!PostTo(static_cast<size_t>(i), WM_PELO_STATE, static_cast<uint32_t>(FManager.GetState()), 0)) AfterRemoval();
      else Changed();
      return true;
    }
    case WM_PELO_DISCONNECT: {
      int i = FindOrLog(wParam, "Unknown client " + h + " try disconnecting");
      if (i < 0) return true;
      FClients[i].Connected = false;
      // Posted straight to this client even though Connected is now false: Broadcast would skip
      // it, but the client still learns it is disconnected.
      const bool kept = PostTo(static_cast<size_t>(i), WM_PELO_STATE, SCALES_DISCONNECTED, 0);
      Log("client " + h + " disconnected ");
      if (!kept) {
        AfterRemoval();
        return true;
      }
      // The scales stay connected while any other client still wants them.
      if (!AnyConnected()) FManager.Disconnect();
      Changed();
      return true;
    }
    case WM_PELO_CHANGE_REGIME: {
      int i = FindOrLog(wParam, "Unknown client " + h + " try change regime");
      if (i < 0) return true;
      FClients[i].Regime = static_cast<int>(lParam);
      // The regime is stored per client but applied to the single manager, so the last client to
      // change it sets it for all.
      FManager.SetRegime(static_cast<int>(lParam));
      Log("client " + h + " change regime on " + std::to_string(static_cast<int>(lParam)));
      Changed();
      return true;
    }
    case WM_PELO_GET_WEIGHT:
      result = static_cast<uint32_t>(FManager.GetWeight());
      return true;
    case WM_PELO_CHANGE_HWND: {
      int i = FindOrLog(wParam, "Unknown client " + h + " try change HWND");
      if (i < 0) return true;
      // The entry keeps its queue and Connected flag under the new handle.
      FClients[i].Handle = lParam;
      Log("client " + h + " change HWND on " + std::to_string(lParam));
      // the new window already logged in: one entry, or every message would reach it twice
      for (size_t j = 0; j < FClients.size(); ++j) {
        if (static_cast<int>(j) == i || FClients[j].Handle != lParam) continue;
        FClients[i].Connected = FClients[i].Connected || FClients[j].Connected;
        Remove(static_cast<int>(j));
        break;
      }
      Changed();
      return true;
    }
    case WM_PELO_GET_PARAM: {
      Log("get param");
      int id = static_cast<int>(wParam);
      if (id == PARAM_PROTOCOL_VERSION) result = kProtocolVersion;
      else if (id >= 8000) result = static_cast<uint32_t>(FManager.GetParam(id));
      return true;
    }
  }
  return false;
}

void TPeloServerCore::Enqueue(TClient& c, const TQueuedPost& post) {
  // Over the bound the post is dropped, and the warning is written once until Deliver empties the
  // queue and clears QueueBoundLogged.
  if (c.Queue.size() >= kMaxQueuedPosts) {
    if (!c.QueueBoundLogged) {
      const std::string text = "client " + std::to_string(c.Handle) + " takes no messages: " +
                               std::to_string(kMaxQueuedPosts) + " wait for it, further ones are dropped";
      Log(text);
      ProgramLog().Message("%s", text.c_str());
    }
    c.QueueBoundLogged = true;
    return;
  }
  c.Queue.push_back(post);
}

bool TPeloServerCore::Deliver(size_t i) {
  TClient& c = FClients[i];
  while (!c.Queue.empty()) {
    const TQueuedPost& p = c.Queue.front();
    // The front post is removed only after a Posted result, so a Full or Failed one is retried
    // first next time, keeping the order.
    const TPostResult r = FPost(c.Handle, p.Msg, p.WParam, p.LParam, p.PostedUs);
    if (r == TPostResult::Full) return true;   // its socket is full: later
    if (r == TPostResult::Failed) {
      // its program ended without logging out: otherwise it would hold the server for ever
      if (FIsWindow && !FIsWindow(c.Handle)) {
        Log("client " + std::to_string(c.Handle) + " removed: its window is gone");
        // After Remove, c refers to another entry or past the end, so the function returns at
        // once.
        Remove(static_cast<int>(i));
        return false;
      }
      return true;   // the window is there: tried again later
    }
    c.Queue.pop_front();
  }
  // The queue drained, so a later overflow is logged again.
  c.QueueBoundLogged = false;
  return true;
}

bool TPeloServerCore::PostTo(size_t i, uint32_t msg, uint32_t wParam, uint32_t lParam) {
  Enqueue(FClients[i], {msg, wParam, lParam, NowUs()});
  const bool kept = Deliver(i);
  // Covers this client's leftovers and any other client's.
  ScheduleIfQueued();
  return kept;
}

void TPeloServerCore::ScheduleIfQueued() {
  for (const TClient& c : FClients)
    if (!c.Queue.empty()) {
      // One request for all clients: Flush walks every queue.
      if (ScheduleFlush) ScheduleFlush(kFlushIntervalMs);
      return;
    }
}

void TPeloServerCore::Flush() {
  bool removed = false;
  for (size_t i = 0; i < FClients.size();) {
    if (!Deliver(i)) {
      removed = true;
      // Remove put the last entry at i, so i is delivered without advancing; e.g. with three
      // clients and client 0 removed, the former client 2 is tried at index 0.
      continue;   // the entry moved into the gap is delivered too
    }
    ++i;
  }
  ScheduleIfQueued();
  // Run once after the loop, since it may remove more entries and shrink the table.
  if (removed) AfterRemoval();
}

void TPeloServerCore::Broadcast(uint32_t msg, uint32_t wParam, uint32_t lParam, int64_t postedUs) {
  // Every client's copy carries the same post time; 0 or less means now.
  const TQueuedPost post{msg, wParam, lParam, postedUs > 0 ? postedUs : NowUs()};
  for (TClient& c : FClients)
    if (c.Connected) Enqueue(c, post);
  // Flush sends all queues, so older posts still waiting go out ahead of this one.
  Flush();
}

void TPeloServerCore::OnAxle(double weight, uint32_t t2, uint32_t t1, uint8_t flags, int64_t postedUs) {
  bool clipped = false;
  TAxleParams p = PackAxle(weight, t2, t1, flags, &clipped);
  // PackAxle reports when a value did not fit; the axle is still broadcast with the packed value,
  // and the log shows the low 16 bits of WParam as what was sent.
  if (clipped)
    ProgramLog().Message("%s", ("axle " + std::to_string(static_cast<long long>(weight)) + " kg, T2 " + std::to_string(t2) + ", T1 " +
        std::to_string(t1) + " does not fit the message: sent as " + std::to_string(p.WParam & 0xFFFF)).c_str());
  Broadcast(WM_PELO_AXLE, p.WParam, p.LParam, postedUs);
}

void TPeloServerCore::OnState(int state) {
  Broadcast(WM_PELO_STATE, static_cast<uint32_t>(state), 0, 0);
  Log("* scales status changed on " + std::to_string(state));
}

void TPeloServerCore::OnVehicleFixed(int64_t postedUs) { Broadcast(WM_PELO_VEHICLE_FIXED, 0, 0, postedUs); }

}  // namespace pelo
