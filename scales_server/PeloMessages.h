// The window messages between the scales server pelosrv and its clients: the server's caption,
// message and parameter numbers, scales states, the protocol version, and the packing of an
// axle report into the two message parameters with its unpacking. The server and every client
// (the main program's measuring window included) take them from here, so both sides read the
// same bits.
#pragma once

#include <cmath>
#include <cstdint>

namespace pelo {

constexpr const char* kServerCaption = "RLK_PELO_unique_name";
// The scales the server drives, by the name its windows and its clients show (it reports no serials).
constexpr const char* kScalesModel = "ЗЕБ-7";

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
};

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
// LPARAM of WM_PELO_CHANGE_REGIME.
enum : uint32_t { PELO_REGIME_STATIC = 0, PELO_REGIME_DYNAMIC = 1 };
constexpr int kProtocolVersion = 1;

// WM_PELO_AXLE parameters: wParam = weight kg (0..65535) | flags byte sign-extended << 16,
// lParam = T2 ms | T1 ms << 16, each field 16 bits wide and saturated, so that one field can
// never spill into the next. clipped tells that a value did not fit.
struct TAxleParams {
  uint32_t WParam;
  uint32_t LParam;
};

inline TAxleParams PackAxle(double weight, uint32_t t2, uint32_t t1, uint8_t flags, bool* clipped = nullptr) {
  bool clip = false;
  const double w = std::trunc(weight);
  uint32_t kg;
  if (!(w >= 0)) {   // a negative (or undefined) weight would read as some 65 tonnes
    kg = 0;
    clip = true;
  } else if (w > 65535) {
    kg = 65535;
    clip = true;
  } else {
    kg = static_cast<uint32_t>(w);
  }
  auto time16 = [&](uint32_t t) {
    if (t > 0xFFFF) {
      clip = true;
      return 0xFFFFu;
    }
    return t;
  };
  const uint32_t flags16 = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(flags)));
  if (clipped) *clipped = clip;
  return {kg | flags16 << 16, time16(t2) | time16(t1) << 16};
}

// An axle report as the client reads it: the weight unsigned, the two direction bits
// (0 none, 1 forward, 2 backward, 3 both), T2 the time on the platform and T1 the time since
// the previous axle, both in ms.
struct TAxleReport {
  int Weight = 0;
  int Direction = 0;
  int T2 = 0;
  int T1 = 0;
};

inline TAxleReport UnpackAxle(uint32_t wParam, uint32_t lParam) {
  return {static_cast<int>(wParam & 0xFFFFu), static_cast<int>((wParam >> 16) & 3u),
          static_cast<int>(lParam & 0xFFFFu), static_cast<int>(lParam >> 16)};
}

}  // namespace pelo
