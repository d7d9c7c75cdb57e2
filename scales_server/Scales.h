// The weighing thread: owns the serial line to the weighing hardware, polls it, weighs in the
// static and the dynamic regime, corrects and rounds the weights, merges double hits and
// reports connections, axles and ends of vehicles to its owner.
#pragma once

#include "scales_server/AxleClock.h"
#include "scales_server/Calibration.h"
#include "scales_server/Protocol.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pelo {

struct TScalesSettings {
  uint16_t COM = 0;
  int Sleep = 10;
  int Timeout = 5000;
  int SynhTimeout = 1000;
  int ByteTimeout = 200;
  int AutoCorrectZeroTimeout = 0;   // ms
  uint16_t PlatformWidth = 600;
  uint16_t StaticDiscrecity = 10;
  uint16_t DynamicDiscrecity = 10;
  bool DoubleAxle = false;
  int DoubleAxleT1 = 80;
  int DoubleAxleT2 = 120;
};

struct TScalesAxle {
  uint8_t Flags = 0;   // bits 0-1: 0 none, 1 forward, 2 backward
  double Weight = 0;   // kg
  uint32_t T1 = 0;     // ms since the previous axle left the platform
  uint32_t T2 = 0;     // ms on the platform
  uint32_t Tick = 0;   // when it left the platform: the read time, or from the scales' clock after a stall
};

// The line as the thread uses it (the real one is a TProtocol).
class IScalesLink {
public:
  virtual ~IScalesLink() = default;
  virtual bool Open(uint16_t port) = 0;
  virtual bool Configure(int baud, int parity, int stopBits) = 0;
  virtual bool SetReadTimeout(int ms) = 0;
  virtual void Close() = 0;
  // Drops what is left of a broken reply (the receive side only).
  virtual void DiscardInput() = 0;
  virtual bool SendFrame(const uint8_t* data, uint16_t length, int destination) = 0;
  virtual bool ReceiveFrame(uint8_t* buffer, uint16_t capacity, int huntTimeoutMs) = 0;
  virtual int LastResult() const = 0;
  virtual uint16_t RxLength() const = 0;
  // The device the last Open looked for ("" when the port number names none), why it could not
  // be opened (errno), and whether it went away since (it will not answer again on this open).
  virtual std::string Device() const { return {}; }
  virtual int OpenError() const { return 0; }
  virtual bool DeviceGone() const { return false; }
};

class TProtocolLink : public IScalesLink {
public:
  TProtocolLink() { FProtocol.Addressed = true; }
  TProtocol& Protocol() { return FProtocol; }
  bool Open(uint16_t port) override { return FProtocol.Open(port); }
  bool Configure(int baud, int parity, int stopBits) override { return FProtocol.Configure(baud, parity, stopBits); }
  bool SetReadTimeout(int ms) override { return FProtocol.SetReadTimeout(ms); }
  void Close() override { FProtocol.Close(); }
  void DiscardInput() override { FProtocol.DiscardInput(); }
  bool SendFrame(const uint8_t* d, uint16_t n, int dest) override { return FProtocol.SendFrame(d, n, dest); }
  bool ReceiveFrame(uint8_t* b, uint16_t c, int h) override { return FProtocol.ReceiveFrame(b, c, h); }
  int LastResult() const override { return FProtocol.LastResult; }
  uint16_t RxLength() const override { return FProtocol.RxLength; }
  std::string Device() const override { return FProtocol.Device; }
  int OpenError() const override { return FProtocol.OpenError(); }
  bool DeviceGone() const override { return FProtocol.DeviceGone(); }

private:
  TProtocol FProtocol;
};

// What the thread reports; called on the weighing thread, so an owner with a window hands
// each call over to its own thread.
class IScalesEvents {
public:
  virtual ~IScalesEvents() = default;
  virtual void ScalesConnected() = 0;
  virtual void ScalesDisconnected() = 0;
  virtual void ScalesAxle(const TScalesAxle& axle) = 0;
  // tick: when the vehicle's end came, in the axles' time (see TAxleClock::EventTick)
  virtual void ScalesVehicleFixed(uint32_t tick) = 0;
};

// w rounded half up to a multiple of step (toward zero after adding half a step); a step of
// 0 or less leaves w as it is.
double RoundToStep(double w, int step);

class TScales {
public:
  using TClock = std::function<uint32_t()>;
  // Loads the calibration table from calibrationPath. The thread starts with Start.
  TScales(IScalesLink& link, IScalesEvents& events, std::string calibrationPath, TClock clock = nullptr);
  ~TScales();

  void Start();
  // Ends the thread (waits for it) and closes the telemetry file.
  void Shutdown();

  void SetSettings(const TScalesSettings& settings);
  void StartConnect();
  void StopConnect();
  void SetRegime(uint8_t regime) { FRequestedRegime = regime; }
  void RequestCorrectZero() { FZeroRequest = true; }
  void RequestFixWeight() { FFixRequest = true; }
  void RequestAux() { FAuxRequest = true; }
  double GetTotalWeight() const;
  double Platform1Weight() const;
  double Platform2Weight() const;
  void ReloadCalibration();
  TCalibrationTable Calibration() const;
  std::string StatusText() const;
  bool PortOpenFailed() const { return FPortOpenFailed; }
  int RecordCount() const { return FRecordCount; }
  // Telemetry of static replies into "Data/<prefix>_HH_NN_SS.sws" of dataFolder.
  void SetRecording(bool on, const std::string& prefix = "");
  void SetDataFolder(const std::string& folder) { FDataFolder = folder; }

  // One connection's steps, public for tests that drive the thread's work without it.
  bool BeginConnection();
  void RunCycle();
  void EndConnection();
  bool ConnectWanted() const;
  // The wait before the next cycle: the Sleep setting, doubled for each poll in a row that
  // got no answer, up to kMaxPollBackoffMs (a dead line is not hammered).
  int CycleDelayMs() const;
  static constexpr int kMaxPollBackoffMs = 1000;
  // A failure written again after this long while it repeats, with its count.
  static constexpr uint32_t kRepeatReportMs = 60000;

private:
  void Execute();
  void TakePendingSettings();
  // Asks for the state and handles the reply of the regime it reports.
  void PollState();
  void OnStaticReply(const uint8_t* reply, uint32_t now);
  void OnDynamicReply(const uint8_t* reply, uint32_t now);
  // A dynamic axle (read at readTick) goes out now, or is held for a possible double hit (merged
  // with the one held before when it is one: d is taken from the axles' times).
  void PostOrHoldAxle(const TScalesAxle& axle, uint32_t readTick);
  void SendCommand(uint8_t command);
  void RequestRegime();
  void CheckWatchdog();
  // The reason why the connection ended, for the owner and the log.
  void SetStatus(const std::string& text);
  void PostHeldAxleIfOld();
  void PostHeldAxle();   // the held axle (if any) goes to the clients
  // A failed poll: the first of a series of identical ones is written, the rest only counted.
  void PollFailed(const std::string& text);
  // Writes how often the failure of the series repeated, and ends the series.
  void EndFailureSeries();
  void Telemetry(double weight);
  void CloseTelemetry();
  uint32_t Now() const { return FClock(); }

  IScalesLink& FLink;
  IScalesEvents& FEvents;
  std::string FCalibrationPath;
  TClock FClock;
  std::string FDataFolder;

  mutable std::mutex FLock;
  TCalibrationTable FCalibration;
  TScalesSettings FSettings;
  TScalesSettings FPending;
  bool FPendingSet = false;
  double FTotal = 0, FPlatform1 = 0, FPlatform2 = 0;
  std::string FStatus;
  std::string FLoggedStatus;   // the last reason written to the log (weighing thread only)

  uint32_t FLastAnswer = 0, FLastZero = 0, FPrevStatic = 0, FLastRegimeCmd = 0;
  uint32_t FLastPollTick = 0;    // when the line was last asked for its state
  TAxleClock FAxleClock;
  bool FRegimeCmdSent = false;
  bool FConnectedReported = false, FAnswered = false;
  int FFailedPolls = 0;          // polls in a row without an answer
  std::string FFailureText;      // the failure of the current series ("" when none)
  int FFailureRepeats = 0;       // its repeats not yet written
  uint32_t FFailureWritten = 0;  // when it was last written
  std::atomic<bool> FPortOpenFailed{false};
  std::atomic<bool> FZeroRequest{false}, FFixRequest{false}, FAuxRequest{false};
  std::atomic<bool> FRecord{false};
  std::string FPrefix = "t";
  std::atomic<int> FRecordCount{0};
  FILE* FTelemetry = nullptr;
  uint8_t FRegime = 0;
  std::atomic<uint8_t> FRequestedRegime{1};
  std::optional<TScalesAxle> FHeld;
  uint32_t FHeldReadTick = 0;   // when the held axle was read: its hold runs from then

  mutable std::mutex FConnectMutex;
  std::condition_variable FConnectCv;
  bool FConnectEvent = false;
  uint32_t FConnectRequests = 0;   // StartConnect calls: a request taken back unseen is still answered
  bool FTerminated = false;
  std::thread FThread;
};

}  // namespace pelo
