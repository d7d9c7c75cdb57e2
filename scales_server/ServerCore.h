// The message protocol between pelosrv and its client programs, and the client table.
// Window-free: the main window feeds it messages and gives it a way to post and to log.
#pragma once

#include "scales_server/PeloMessages.h"

#include <cstdint>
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

struct TClient {
  THandle Handle = 0;
  bool Connected = false;
  int Regime = 0;
};

class TPeloServerCore {
public:
  using TPost = std::function<bool(THandle, uint32_t, uint32_t, uint32_t)>;
  using TLog = std::function<void(const std::string&)>;
  using TIsWindow = std::function<bool(THandle)>;

  TPeloServerCore(TAbstractScalesManager& manager, TPost post, TLog log, TIsWindow isWindow);

  // Handles a client message; false when msg is not one of them. result is the answer of a send.
  bool Dispatch(uint32_t msg, uint32_t wParam, uint32_t lParam, uint32_t& result);
  // Reports of the scales part, broadcast to the connected clients.
  void OnAxle(double weight, uint32_t t2, uint32_t t1, uint8_t flags);
  void OnState(int state);
  void OnVehicleFixed();

  const std::vector<TClient>& Clients() const { return FClients; }
  bool DebugMode = false;
  // Called when the last client left a server that is not in debug mode.
  std::function<void()> OnCloseRequested;
  std::function<void()> OnClientsChanged;

private:
  int Find(THandle h) const;
  int FindOrLog(THandle h, const std::string& unknownText);   // -1, logged, for an unknown client
  void Remove(int index);
  void AfterRemoval();
  void Broadcast(uint32_t msg, uint32_t wParam, uint32_t lParam);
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
