// The message protocol between pelosrv and its client programs, and the client table.
// Window-free: the main window feeds it messages and gives it a way to post and to log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pelo {

using THandle = uint32_t;

constexpr const char* kServerCaption = "RLK_PELO_unique_name";

enum : uint32_t {
  WM_PELO_LOGIN = 0x8001,
  WM_PELO_LOGOUT = 0x8002,
  WM_PELO_OPEN_GUI = 0x8003,
  WM_PELO_CONNECT = 0x8004,
  WM_PELO_DISCONNECT = 0x8005,
  WM_PELO_CHANGE_REGIME = 0x8006,
  WM_PELO_GET_WEIGHT = 0x8007,
  WM_PELO_CHANGE_HWND = 0x8008,
  WM_PELO_GET_PARAM = 0x8009,
  WM_PELO_AXLE = 0x8020,
  WM_PELO_STATE = 0x8021,
  WM_PELO_VEHICLE_FIXED = 0x8022,
  WM_RELOAD_CALIBRATION = 0x400 + 100,
};
// The guard a reload request must carry in wParam.
constexpr uint32_t kReloadCalibrationGuard = 0x52C4A11B;

enum : int {
  PARAM_PROTOCOL_VERSION = 0,
  PARAM_CAN_STATIC = 8000,
  PARAM_CAN_DYNAMIC = 8001,
  PARAM_CAN_PLATFORMS = 8003,
  PARAM_TOTAL_WEIGHT = 8100,
  PARAM_PLATFORM1_WEIGHT = 8101,
  PARAM_PLATFORM2_WEIGHT = 8102,
  PARAM_CMD_FIX_WEIGHT = 10001,
  PARAM_CMD_AUX = 10002,
};
enum : int { SCALES_DISCONNECTED = 0, SCALES_CONNECTED = 1, SCALES_CONNECTING = 2 };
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
constexpr int kProtocolVersion = 1;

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

// WM_PELO_AXLE parameters: wParam = weight kg (0..65535) | flags byte sign-extended << 16,
// lParam = T2 ms | T1 ms << 16, each field 16 bits wide and saturated, so that one field can
// never spill into the next. clipped tells that a value did not fit.
struct TAxleParams {
  uint32_t WParam;
  uint32_t LParam;
};
TAxleParams PackAxle(double weight, uint32_t t2, uint32_t t1, uint8_t flags, bool* clipped = nullptr);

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
