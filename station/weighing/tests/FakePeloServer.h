// A stand-in scales server for tests of its clients, on its own thread in the test process:
// it holds the server's caption, answers the parameter queries from a table and the weight
// query with the weight set last, answers CONNECT
// with the states "connecting" and "connected" and DISCONNECT with "disconnected", and records
// every message it got.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/WinMsg.h"
#include "scales_server/PeloMessages.h"

class TFakePeloServer {
 public:
  struct TGot {
    uint32_t Msg, WParam, LParam;
  };

  explicit TFakePeloServer(uint32_t version = pelo::kProtocolVersion) {
    FParams[pelo::PARAM_PROTOCOL_VERSION] = version;
    FParams[pelo::PARAM_CAN_STATIC] = 1;
    FParams[pelo::PARAM_CAN_DYNAMIC] = 1;
    FThread = std::thread([this] {
      platform::TMsgQueue queue;
      platform::TMsgWindow window(queue, [this](uint32_t msg, uint32_t w, uint32_t l) { return Handle(msg, w, l); });
      FCaptionTaken = window.SetCaption(pelo::kServerCaption);
      FReady = true;
      while (!FStop) queue.Pump(20);
    });
    while (!FReady) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TFakePeloServer() {
    FStop = true;
    FThread.join();
  }
  TFakePeloServer(const TFakePeloServer&) = delete;
  TFakePeloServer& operator=(const TFakePeloServer&) = delete;

  bool CaptionTaken() const { return FCaptionTaken; }
  std::vector<TGot> Got() {
    std::lock_guard lock(FMutex);
    return FGot;
  }
  // The messages of one number, in order.
  std::vector<TGot> Got(uint32_t msg) {
    std::vector<TGot> out;
    for (const TGot& g : Got())
      if (g.Msg == msg) out.push_back(g);
    return out;
  }
  void Clear() {
    std::lock_guard lock(FMutex);
    FGot.clear();
  }
  // What WM_PELO_GET_WEIGHT answers from now on (kg).
  void SetWeight(int kg) { FWeight = kg; }
  // While hung, every message waits unanswered (until the server goes on or ends).
  void SetHung(bool hung) { FHung = hung; }
  // What WM_PELO_GET_PARAM answers for the id from now on.
  void SetParam(int id, uint32_t value) {
    std::lock_guard lock(FMutex);
    FParams[id] = value;
  }

 private:
  uint32_t Handle(uint32_t msg, uint32_t w, uint32_t l) {
    while (FHung && !FStop) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
      std::lock_guard lock(FMutex);
      FGot.push_back({msg, w, l});
    }
    switch (msg) {
      case pelo::WM_PELO_GET_PARAM: {
        std::lock_guard lock(FMutex);
        auto it = FParams.find(static_cast<int>(w));
        return it == FParams.end() ? 0 : it->second;
      }
      case pelo::WM_PELO_GET_WEIGHT:
        return static_cast<uint32_t>(FWeight.load());
      case pelo::WM_PELO_CONNECT:
        platform::PostMessage(w, pelo::WM_PELO_STATE, pelo::SCALES_CONNECTING, 0);
        platform::PostMessage(w, pelo::WM_PELO_STATE, pelo::SCALES_CONNECTED, 0);
        return 0;
      case pelo::WM_PELO_DISCONNECT:
        platform::PostMessage(w, pelo::WM_PELO_STATE, pelo::SCALES_DISCONNECTED, 0);
        return 0;
    }
    return 0;
  }

  std::map<int, uint32_t> FParams;
  std::atomic<bool> FReady{false}, FStop{false}, FCaptionTaken{false}, FHung{false};
  std::atomic<int> FWeight{0};
  std::mutex FMutex;
  std::vector<TGot> FGot;
  std::thread FThread;
};
