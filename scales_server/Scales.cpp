/*
 * Runs the weighing thread: Execute waits for a connect request, opens the line in
 * BeginConnection, repeats RunCycle with a pause from CycleDelayMs while a connection is wanted,
 * and closes the line in EndConnection. Each cycle adopts queued settings, polls the hardware for
 * its state, hands static replies to OnStaticReply and dynamic ones to OnDynamicReply, then sends
 * queued commands and checks the watchdog. Settings, weights, calibration and status are shared
 * with other threads under FLock, and connect requests and termination under FConnectMutex.
 * One-shot command requests are atomics. Dynamic axles pass through PostOrHoldAxle, which may hold
 * one back to merge a double hit, and static weights can be recorded to a telemetry file.
 */
#include "scales_server/Scales.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/PrivateFiles.h"
#include "platform/Text1251.h"
#include "scales_server/Debug.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>

namespace pelo {
namespace {

// The low 16 bits of a weight with its fraction cut (a defined conversion for any finite value).
int16_t Low16(double w) {
  // The negated range test also turns NaN into 0, since every comparison with NaN is false. Inside
  // ±1e15 the cast to int64 is defined, and the cast to uint16 keeps the low 16 bits, e.g. 70000.7
  // -> 70000 -> 4464.
  if (!(w > -1e15 && w < 1e15)) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(w)));
}

// Why the scales' device could not be opened, as the operator can act on it; the error number
// for the rest.
std::string OpenFailureText(int error) {
  // Only the errno values listed here get text the operator can act on; any other is shown by its
  // number.
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return "устройства нет (весы или переходник отключены)";
    case EBUSY: return "порт занят другой программой";
    case EACCES:
    case EPERM: return "нет прав на доступ к порту";
    case ENOTTY: return "это не последовательный порт";
  }
  return "ошибка " + std::to_string(error);
}

}  // namespace

double RoundToStep(double w, int step) {
  if (step <= 0) return w;
  // Example with step 10: 1234 -> 123.4 + 0.5 = 123.9 -> 123 -> 1230, and 1235 -> 124 -> 1240.
  // Because trunc goes toward zero, -1234 -> -122.9 -> -122 -> -1220.
  return step * std::trunc(w / step + 0.5);
}

TScales::TScales(IScalesLink& link, IScalesEvents& events, std::string calibrationPath, TClock clock)
    : FLink(link), FEvents(events), FCalibrationPath(std::move(calibrationPath)),
      FClock(clock ? std::move(clock) : TClock(platform::TickCountMs)), FDataFolder(ProgramFolder()) {
  std::string reason;
  FCalibration = LoadCalibrationTable(FCalibrationPath, &reason);
  // A missing calibration file is an expected case and is not logged; any other refusal is.
  if (!reason.empty() && reason != kNoCalibrationFile)
    ProgramLog().Message("calibration refused: %s", reason.c_str());
  FAxleClock.StallBridged = [](uint32_t lateMs) {
    ProgramLog().Message("stall of the scales line bridged: axles read up to %u ms late take their times from the "
                         "scales' own clock (T1)", lateMs);
  };
}

TScales::~TScales() { Shutdown(); }

void TScales::Start() {
  // While the thread runs, a second Start does nothing.
  if (!FThread.joinable()) FThread = std::thread([this] { Execute(); });
}

void TScales::Shutdown() {
  {
    std::lock_guard lock(FConnectMutex);
    // The flag is set under FConnectMutex so the wait predicates in Execute see it. notify_all
    // wakes both the idle wait and the pause between cycles.
    FTerminated = true;
  }
  FConnectCv.notify_all();
  if (FThread.joinable()) FThread.join();
  CloseTelemetry();
}

void TScales::SetSettings(const TScalesSettings& settings) {
  std::lock_guard lock(FLock);
  // Settings are only queued here. The weighing thread adopts them via TakePendingSettings at the
  // start of a connection and of each cycle, and when two calls come before that, only the last
  // one applies.
  FPending = settings;
  FPendingSet = true;
}

void TScales::TakePendingSettings() {
  std::lock_guard lock(FLock);
  if (!FPendingSet) return;
  FSettings = FPending;
  FPendingSet = false;
}

void TScales::StartConnect() {
  {
    std::lock_guard lock(FConnectMutex);
    FConnectEvent = true;
    // Counting calls lets Execute notice a StartConnect that was followed by StopConnect before it
    // woke.
    ++FConnectRequests;
  }
  FConnectCv.notify_all();
}

void TScales::StopConnect() {
  std::lock_guard lock(FConnectMutex);
  FConnectEvent = false;
}

bool TScales::ConnectWanted() const {
  std::lock_guard lock(FConnectMutex);
  return FConnectEvent && !FTerminated;
}

double TScales::GetTotalWeight() const {
  std::lock_guard lock(FLock);
  return FTotal;
}

double TScales::Platform1Weight() const {
  std::lock_guard lock(FLock);
  return FPlatform1;
}

double TScales::Platform2Weight() const {
  std::lock_guard lock(FLock);
  return FPlatform2;
}

void TScales::ReloadCalibration() {
  std::lock_guard lock(FLock);
  FCalibration = LoadCalibrationTable(FCalibrationPath);
}

TCalibrationTable TScales::Calibration() const {
  std::lock_guard lock(FLock);
  return FCalibration;
}

void TScales::SetStatus(const std::string& text) {
  {
    std::lock_guard lock(FLock);
    FStatus = text;
  }
  // FLoggedStatus is touched only by the weighing thread, so it needs no lock.
  if (text == FLoggedStatus) return;   // a device sought again and again is written once
  ProgramLog().Message("%s", text.c_str());
  FLoggedStatus = text;
}

std::string TScales::StatusText() const {
  std::lock_guard lock(FLock);
  return FStatus;
}

void TScales::SetRecording(bool on, const std::string& prefix) {
  std::lock_guard lock(FLock);
  // Switching recording off keeps the previous prefix.
  if (on) FPrefix = prefix;
  FRecord = on;
}

void TScales::Execute() {
  uint32_t seenRequests = 0;
  for (;;) {
    bool wanted;
    {
      std::unique_lock lock(FConnectMutex);
      // Wakes for a wanted connection, for termination, or for any new request, even one already
      // taken back.
      FConnectCv.wait(lock, [&] { return FConnectEvent || FTerminated || FConnectRequests != seenRequests; });
      if (FTerminated) break;
      seenRequests = FConnectRequests;
      wanted = FConnectEvent;
    }
    if (!wanted) {
      // connect and disconnect both came before this thread woke: the window still waits for an end
      FEvents.ScalesDisconnected();
      continue;
    }
    // A failed open has already cleared the request and reported the disconnection, so the thread
    // goes back to waiting.
    if (!BeginConnection()) continue;
    while (ConnectWanted()) {
      RunCycle();
      std::unique_lock lock(FConnectMutex);
      // Only termination ends the pause early; a StopConnect takes effect at the next
      // ConnectWanted check.
      FConnectCv.wait_for(lock, std::chrono::milliseconds(CycleDelayMs()), [this] { return FTerminated; });
    }
    {
      std::lock_guard lock(FConnectMutex);   // the end reported below answers every request made so far
      if (!FConnectEvent) seenRequests = FConnectRequests;
    }
    EndConnection();
  }
}

bool TScales::BeginConnection() {
  {
    std::lock_guard lock(FLock);
    FStatus.clear();
  }
  // The per-connection flags and the answer timer restart here, so the watchdog counts Timeout
  // from the open.
  FConnectedReported = false;
  FLastAnswer = Now();
  FPortOpenFailed = false;
  TakePendingSettings();
  FAxleClock.Reset();   // the axles of another connection are no chain of this one
  // The line always runs at 19200 baud, no parity and one stop bit, and ByteTimeout becomes the
  // read time-out.
  if (FLink.Open(FSettings.COM) && FLink.Configure(19200, platform::kParityNone, platform::kOneStopBit) &&
      FLink.SetReadTimeout(FSettings.ByteTimeout))
    return true;
  // the device by its name on this machine, and the system's reason
  const std::string device = FLink.Device();
  SetStatus(device.empty() ? "Не удаётся открыть порт весов: номеру " + std::to_string(FSettings.COM) +
                                 " не соответствует ни одно устройство."
                           : "Не удаётся открыть порт весов " + device + ": " + OpenFailureText(FLink.OpenError()) + ".");
  // Clearing the request stops the thread from retrying the open until another StartConnect.
  StopConnect();
  FPortOpenFailed = true;
  FLink.Close();
  FEvents.ScalesDisconnected();
  return false;
}

int TScales::CycleDelayMs() const {
  const int sleep = std::max(FSettings.Sleep, 0);
  if (FFailedPolls == 0) return sleep;
  int backoff = std::max(sleep, 1);
  // Sleep 10 with 3 failed polls gives 10 -> 20 -> 40 -> 80. With 7 failures the loop stops at
  // 1280 and the result is clamped to 1000. A Sleep of 0 still backs off from 1 ms, and a Sleep
  // above the cap is kept as it is.
  for (int i = 0; i < FFailedPolls && backoff < kMaxPollBackoffMs; ++i) backoff *= 2;
  return std::max(sleep, std::min(backoff, kMaxPollBackoffMs));
}

void TScales::PollFailed(const std::string& text) {
  ++FFailedPolls;
  const uint32_t now = Now();
  // A repeat is only counted, and it is written with its count at most once per kRepeatReportMs.
  // The unsigned subtraction stays right across a wrap of the tick counter.
  if (text == FFailureText) {
    ++FFailureRepeats;
    if (now - FFailureWritten < kRepeatReportMs) return;
    ProgramLog().Message("%s (повторений: %d)", text.c_str(), FFailureRepeats);
    FFailureRepeats = 0;
    FFailureWritten = now;
    return;
  }
  // A different failure first closes the previous series, with its count, and then starts a new
  // one.
  EndFailureSeries();
  ProgramLog().Message("%s", text.c_str());
  FFailureText = text;
  FFailureWritten = now;
}

void TScales::EndFailureSeries() {
  if (FFailureRepeats > 0)
    ProgramLog().Message("%s (повторений: %d)", FFailureText.c_str(), FFailureRepeats);
  FFailureText.clear();
  FFailureRepeats = 0;
}

void TScales::EndConnection() {
  EndFailureSeries();
  // Resetting the count means the next connection starts polling without back-off.
  FFailedPolls = 0;
  FLink.Close();
  {
    std::lock_guard lock(FLock);
    FTotal = 0;
  }
  FAxleClock.Reset();
  // an axle held for a possible double hit belongs to this connection, not the next one
  PostHeldAxle();
  FEvents.ScalesDisconnected();
}

void TScales::RunCycle() {
  // Cleared so that CheckWatchdog counts only an answer received in this cycle.
  FAnswered = false;
  TakePendingSettings();
  PollState();
  PostHeldAxleIfOld();
  // exchange reads and clears the request in one step, so a request raised while the command is
  // being sent is kept for the next cycle.
  if (FZeroRequest.exchange(false)) {
    SendCommand(kCmdCorrectZero);
    // Restarts the interval that CheckWatchdog measures before it asks for an automatic zero
    // correction.
    FLastZero = Now();
    ProgramLog().Message("CMD_CORRECT_ZERO");
  }
  if (FFixRequest.exchange(false)) SendCommand(kCmdFixWeight);
  if (FAuxRequest.exchange(false)) SendCommand(kCmdAux);
  // RequestRegime limits how often the regime command is resent.
  if (FRegime != FRequestedRegime) RequestRegime();
  CheckWatchdog();
}

void TScales::PostHeldAxleIfOld() {
  // merging switched off while an axle was held: it goes now, not at the end of the line. The
  // hold runs from the read: axles read late one after another still meet their double hit.
  if (FHeld && (!FSettings.DoubleAxle || Now() - FHeldReadTick > static_cast<uint32_t>(FSettings.DoubleAxleT2)))
    PostHeldAxle();
}

void TScales::PostHeldAxle() {
  if (!FHeld) return;
  FEvents.ScalesAxle(*FHeld);
  FHeld.reset();
}

void TScales::SendCommand(uint8_t command) {
  if (FLink.SendFrame(&command, 1, kHardwareAddress))
    ProgramLog().Trace("command %d - ok", command);
  else
    ProgramLog().Trace("command %d - failed {%s}", command, GetProtocolErrorText(FLink.LastResult()));
}

void TScales::PollState() {
  const uint32_t pollTick = Now();
  // The configured pause and the time since the previous poll go to the axle clock before the
  // request is sent.
  FAxleClock.PollPauseMs = static_cast<uint32_t>(std::max(FSettings.Sleep, 0));
  FAxleClock.Polled(pollTick - FLastPollTick);
  FLastPollTick = pollTick;
  SendCommand(kCmdGetState);
  uint8_t reply[kReplyCapacity] = {};   // zeroed: a short reply must not show stale bytes
  if (!FLink.ReceiveFrame(reply, kReplyCapacity, FSettings.SynhTimeout)) {
    int code = FLink.LastResult();
    char text[160];
    std::snprintf(text, sizeof text, "GET_STATE : %d : %s", code, GetProtocolErrorText(code));
    PollFailed(text);
    // Dropping what is left of a broken reply keeps its stray bytes from being read as the start
    // of the next frame.
    FLink.DiscardInput();
    return;
  }
  const uint8_t regime = reply[0], event = reply[1];
  const int length = FLink.RxLength();
  // An unknown regime needs only the three header bytes. A static reply of 40 bytes is rejected as
  // short, because it needs 43.
  const int need = regime == kRegimeStatic ? kStaticReplySize : regime == kRegimeDynamic ? kDynamicReplySize : 3;
  if (length < need) {
    char text[160];
    std::snprintf(text, sizeof text, "GET_STATE : short reply %d of %d bytes in regime %d", length, need, regime);
    PollFailed(text);
    FLink.DiscardInput();
    return;
  }
  FAnswered = true;
  // A good reply ends the back-off and closes any failure series.
  FFailedPolls = 0;
  EndFailureSeries();
  const uint32_t now = Now();
  FAxleClock.Polled(now - pollTick);   // held while its reply was on the way
  // A change of regime restarts the axle clock, zeroes the weights and restarts the auto-zero
  // interval.
  if (regime != FRegime) {
    FRegime = regime;
    FAxleClock.Reset();
    std::lock_guard lock(FLock);
    FTotal = FPlatform1 = FPlatform2 = 0;
    FLastZero = now;
  }
  ProgramLog().Debug("get state %d %d size %d", regime, event, length);
  if (regime == kRegimeStatic) {
    OnStaticReply(reply, now);
  } else if (regime == kRegimeDynamic) {
    OnDynamicReply(reply, now);
  } else if (regime == kRegimeTestCon) {
    // Every test-connection reply is acknowledged with kCmdAckEvent.
    SendCommand(kCmdAckEvent);
    ProgramLog().Message("REGIME_TEST_CON");
  } else {
    ProgramLog().Message("Неизвестный режим %d", regime);
  }
}

void TScales::OnStaticReply(const uint8_t* reply, uint32_t now) {
  const uint8_t event = reply[1];
  double received = ReadDouble(reply + 3);
  double parts[4] = {ReadDouble(reply + 11), ReadDouble(reply + 19), ReadDouble(reply + 27), ReadDouble(reply + 35)};
  bool finite = std::isfinite(received);
  // If any of the five values is NaN or infinite, the whole weight update is skipped; an event in
  // the reply is still acknowledged.
  for (double p : parts) finite = finite && std::isfinite(p);
  double scaled = 0, rounded = 0;
  if (finite) {
    std::lock_guard lock(FLock);
    double k = FCalibration.K;
    scaled = received * k;
    // Negative weights are clamped to 0 before rounding. With K = 1 and a received weight of 1003,
    // the total becomes 1003 -> 100.8 -> 100 -> 1000 at step 10.
    FTotal = scaled < 0 ? 0 : scaled;
    FPlatform1 = (parts[0] + parts[1]) * k;
    FPlatform2 = (parts[2] + parts[3]) * k;
    if (FPlatform1 < 0) FPlatform1 = 0;
    if (FPlatform2 < 0) FPlatform2 = 0;
    FTotal = RoundToStep(FTotal, FSettings.StaticDiscrecity);
    rounded = FTotal;
  } else {
    ProgramLog().Message("static weight is not a number: reply ignored");
  }
  // The axle event is acknowledged whether or not the weight is finite. Only a finite weight is
  // posted, and it goes out at once, without the double-hit hold.
  if (event == kEventAxle) {
    SendCommand(kCmdAckEvent);
    if (finite) {
      TScalesAxle axle;
      axle.Weight = rounded;
      axle.Tick = now;
      FEvents.ScalesAxle(axle);
      ProgramLog().Message("static axle %d\t%f\t%f", reply[2], scaled, received);
    }
  } else if (event == kEventVehicleFixed) {
    SendCommand(kCmdAckEvent);
    FEvents.ScalesVehicleFixed(now);
    ProgramLog().Message("vehicle fix (static)");
    FLastZero = now;
  }
  if (finite) Telemetry(rounded);
  FPrevStatic = now;
}

void TScales::OnDynamicReply(const uint8_t* reply, uint32_t now) {
  const uint8_t event = reply[1];
  if (event == kEventAxle) {
    SendCommand(kCmdAckEvent);
    TScalesAxle axle;
    axle.Flags = reply[31];
    double received = ReadDouble(reply + 3);
    axle.Weight = received;
    axle.T1 = ReadU16(reply + 11);
    axle.T2 = ReadU16(reply + 13);
    // every axle the scales counted is a link of the chain, a weight that is not a number too
    axle.Tick = FAxleClock.AxleTick(now, axle.T1);
    if (!std::isfinite(received)) {
      ProgramLog().Message("axle weight is not a number: axle ignored");
    } else {
      {
        std::lock_guard lock(FLock);
        // The speed correction uses T2 (time on the platform) and the platform width. It runs
        // under FLock because ReloadCalibration can replace the table from another thread.
        axle.Weight *= SpeedCoefficient(FCalibration, axle.T2, FSettings.PlatformWidth);
      }
      axle.Weight = RoundToStep(axle.Weight, FSettings.DynamicDiscrecity);
      ProgramLog().Message("axle %f\t%d\t%f\t%d\t%d\t%f\t%f\t%d\t%d", axle.Weight, reply[2], received, axle.T1,
                           axle.T2, ReadDouble(reply + 15), ReadDouble(reply + 23),
                           static_cast<int8_t>(reply[31]), reply[32]);
      PostOrHoldAxle(axle, now);
    }
    // Every dynamic axle restarts the auto-zero interval, so an automatic correction comes only
    // after a quiet period.
    FLastZero = now;
  } else if (event == kEventVehicleFixed) {
    SendCommand(kCmdAckEvent);
    FEvents.ScalesVehicleFixed(FAxleClock.EventTick(now));
    ProgramLog().Message("vehicle fix (dynamic)");
    FLastZero = now;
  }
}

void TScales::PostOrHoldAxle(const TScalesAxle& axle, uint32_t readTick) {
  if (!FSettings.DoubleAxle) {
    PostHeldAxle();   // held before merging was switched off: it crossed first
    FEvents.ScalesAxle(axle);
  } else if (FHeld) {
    // The second axle merges only when its own T2 is below DoubleAxleT1 and its Tick is less than
    // DoubleAxleT2 after the held axle's. Example with limits 80 and 120: held Tick 5000 with T2
    // 300, new Tick 5060 with T2 40. Since 40 < 80 and 60 < 120, the held T2 becomes 300 + 40 + 60
    // = 400.
    uint32_t d = axle.Tick - FHeld->Tick;
    bool merge = axle.T2 < static_cast<uint32_t>(FSettings.DoubleAxleT1) &&
                 d < static_cast<uint32_t>(FSettings.DoubleAxleT2);
    if (merge) {
      ProgramLog().Message("Детектирован двойной удар оси");
      FHeld->T2 += axle.T2 + d;
    }
    // A merged held axle goes out with its own weight and the stretched T2, and the new axle is
    // not held. Without a merge, the held axle goes out and the new one takes its place.
    PostHeldAxle();
    if (!merge) FHeld = axle, FHeldReadTick = readTick;
  } else {
    FHeld = axle;
    FHeldReadTick = readTick;
  }
}

void TScales::RequestRegime() {
  uint32_t now = Now();
  // While the reported regime differs from the requested one, the command is repeated at most
  // every 2000 ms.
  if (FRegimeCmdSent && now - FLastRegimeCmd < 2000) return;
  SendCommand(FRequestedRegime == kRegimeStatic ? kCmdSetStatic : kCmdSetDynamic);
  FLastRegimeCmd = now;
  FRegimeCmdSent = true;
}

void TScales::CheckWatchdog() {
  uint32_t now = Now();
  if (FAnswered) {
    FLastAnswer = now;
    // ScalesConnected fires once per connection, on the first answered cycle. Clearing
    // FLoggedStatus lets the same reason be logged again if the connection is lost later.
    if (!FConnectedReported) {
      FConnectedReported = true;
      FLoggedStatus.clear();
      FEvents.ScalesConnected();
    }
  }
  // A Timeout of 0 turns off both the answer time-out and the check for a device that went away.
  if (FSettings.Timeout != 0 && now - FLastAnswer > static_cast<uint32_t>(FSettings.Timeout)) {
    SetStatus("Весы не отвечают.");
    FConnectedReported = false;
    StopConnect();
  } else if (FSettings.Timeout != 0 && FLink.DeviceGone()) {
    // a device that went away answers no more on this open: the loss is said now, not after
    // the whole time-out
    SetStatus("Связь с весами потеряна: устройство " + FLink.Device() + " отключено.");
    FConnectedReported = false;
    StopConnect();
  }
  if (FRegime == kRegimeDynamic && FSettings.AutoCorrectZeroTimeout != 0 &&
      now - FLastZero > static_cast<uint32_t>(FSettings.AutoCorrectZeroTimeout)) {
    // The request is served by the next cycle, and resetting FLastZero here keeps it from being
    // raised again on every cycle.
    FZeroRequest = true;
    FLastZero = now;
  }
}

void TScales::Telemetry(double weight) {
  std::string prefix;
  {
    std::lock_guard lock(FLock);
    // The prefix is copied under FLock because SetRecording writes it from another thread.
    prefix = FPrefix;
  }
  if (FRecord && !FTelemetry) {
    // the weight samples are the operator's alone, as every folder and file the programs make
    // for themselves: the folder 0700, the recordings 0600, whatever the umask
    std::string folder = FDataFolder + "Data/";
    if (std::string error; !platform::TightenPrivateFolder(folder, error))
      ProgramLog().Message("Папка записей %s не используется: %s", folder.c_str(), error.c_str());
    time_t t = time(nullptr);
    tm local;
    localtime_r(&t, &local);
    char stamp[16];
    // For example "_14_05_09", for a start at 14:05:09 local time.
    std::snprintf(stamp, sizeof stamp, "_%02d_%02d_%02d", local.tm_hour, local.tm_min, local.tm_sec);
    // "x": a second recording within the same second gets its own file instead of truncating
    for (int n = 0; n < 100 && !FTelemetry; ++n) {
      std::string name = folder + prefix + stamp + (n ? "_" + std::to_string(n) : "") + ".sws";
      // "wbx" creates the file exclusively and fails if it exists, so the loop moves on to the
      // suffixes _1 to _99.
      FTelemetry = platform::OpenStream(name, "wbx");
      if (FTelemetry) ::fchmod(::fileno(FTelemetry), 0600);
    }
    // A 1 MiB buffer means a short record is not written to disk on every static reply.
    if (FTelemetry) std::setvbuf(FTelemetry, nullptr, _IOFBF, 1 << 20);
  } else if (!FRecord && FTelemetry) {
    CloseTelemetry();
    // The count restarts with each recording.
    FRecordCount = 0;
  }
  if (FTelemetry) {
    // Each record is two int16 values: the low 16 bits of the rounded weight, and the milliseconds
    // since the previous static reply, cut to 16 bits. FPrevStatic is updated only after this
    // call.
    int16_t record[2] = {Low16(weight), static_cast<int16_t>(static_cast<uint16_t>(Now() - FPrevStatic))};
    std::fwrite(record, sizeof record, 1, FTelemetry);
    ++FRecordCount;
  }
}

void TScales::CloseTelemetry() {
  // Shutdown calls this after the thread has joined, so the file is no longer in use.
  if (FTelemetry) std::fclose(FTelemetry);
  FTelemetry = nullptr;
}

}  // namespace pelo
