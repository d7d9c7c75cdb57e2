// The dynamic axle path of the measuring window, without a window: an axle report becomes a
// TAxle with speed and spacing, is queued and fed to the vehicle detector; the detector's waits
// arm a one-shot timer; a closed vehicle leaves the queue with its mean speed, tolerances and
// filter verdict and is handed to whoever saves it. The measuring window and the acceptance
// tool drive the same object.
//
// Queue: empty --axle--> k axles, timer armed (wait) --axle--> ... --timer/split/save--> the
// closed vehicle's n axles leave from the front; the rest stays for the next vehicle.
//
// Vehicles are told apart by the axles' own arrival times, never by when the window thread got
// round to an axle or to the timer: the timer is due at the last axle's arrival tick + the wait
// [RunDetector], an axle that arrives at or after that tick first closes the pending vehicle
// [OnAxle], and a timer that fires late or early acts on the due tick alone [DetectorTimerDue].
// Axles that come late (a program or the scales server was held) come one right after another
// with times of the past: while they still come, the wait's end tells nothing, and the timer
// closes the pending vehicle only once no axle was handled for QuietAfterAxleMs. A timer that
// fires long after its due tick (this program or its machine was held) waits that long too, for
// what the server read meanwhile; and while the server may still hold axles of the vehicle (it
// does not answer, or just began to again) the vehicle stays open, MaxServerHoldMs at most.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "station/weighing/Axle.h"
#include "station/weighing/Detector.h"

// Settings the path reads at each use (the window refreshes them from the ini files).
struct TAxleSettings {
  int PlatformWidth = 0;    // mm; 0: no speeds, the detector works by time
  int ScalesType = 0;
  int MinTotalWeight = 0;   // kg
  int MinAxleWeight = 0;    // kg
  bool SingleAxle = true;   // single-axle vehicles are announced
};

enum class TClosedBy { Time, Split, Manual };

// A vehicle the detector closed, as the save takes it.
struct TClosedVehicle {
  std::string TypeCode;     // the detector's result text, 1251
  int AxleCount = 0;
  std::vector<TAxle> Axles; // in vehicle order
  std::vector<int> Directions;   // per axle: the report's direction flags (0 none, 1 forward, 2 backward)
  TDateTime Time = 0;       // the first axle's time
  int TotalWeight = 0;      // kg
  int SpeedKmh = 0;         // trunc(mean m/s x 3.6 + 0.5)
  int TotalError = 0;       // kg
  bool Save = false;        // passed the minimum-weight filter (or has one axle)
  bool Announce = false;    // voice and monitoring strip
  TClosedBy ClosedBy = TClosedBy::Time;
};

class TAxlePath {
 public:
  TAxlePath(const IClock& clock, std::unique_ptr<TVehicleDetector> detector);

  TAxleSettings Settings;
  // Starts the one-shot detector timer with an interval in ms (what is left of the wait by the
  // clock's tick, 0 when it is over) / stops it.
  std::function<void(int ms)> StartTimer;
  std::function<void()> StopTimer;
  // Nine axles piled up: the distance between vehicles was violated.
  std::function<void()> DistanceViolated;
  // Receives each closed vehicle (the save).
  std::function<void(TClosedVehicle&)> VehicleClosed;
  // An axle has just been queued (before the detector sees it): the frame for it is buffered.
  std::function<void(const TAxle&)> AxleQueued;
  // A warning for the log.
  std::function<void(const std::string& text1251)> Warn;
  // Whether the scales server may still hold axles not sent yet (none: it holds none).
  std::function<bool()> ServerHolding;

  // Track-bar position p (clamped to 1..50): the minimum distance p x 1000 mm.
  static int ClampDistancePosition(int p);
  // Late axles follow one another closer than this (a poll of the scales, a post of the server).
  static constexpr int QuietAfterAxleMs = 300;
  static constexpr int ServerRecheckMs = 100;
  static constexpr uint32_t MaxServerHoldMs = 10000;
  void SetMinDistance(int mm) { FDetector->MinDistance = mm; }
  int MinDistance() const { return FDetector->MinDistance; }

  // An axle report of the dynamic regime (WM_PELO_AXLE parameters) that arrived now / at the
  // local time `time`, which is the clock's tick `tickMs`, weighed in the work shift shiftId. A
  // vehicle whose wait was over by then is closed before the axle is queued.
  void OnAxle(uint32_t wParam, uint32_t lParam);
  void OnAxle(uint32_t wParam, uint32_t lParam, TDateTime time, uint32_t tickMs, int shiftId = 0);
  // Closes the pending vehicle(s) at once, as the timer does when its wait is over (also run
  // after each axle, for a pile of nine). A save that throws leaves the axles after its vehicle
  // queued and the timer armed for them.
  void DetectorTimerTick();
  // The detector timer fired: when the wait is over by the clock's tick, DetectorTimerTick; when
  // it fired early, armed again for the rest; nothing when no wait is armed (a tick that was
  // already on its way when an axle closed the vehicle).
  void DetectorTimerDue();
  bool TimerArmed() const { return FTimerArmed; }
  uint32_t TimerDueTick() const { return FTimerDueTick; }
  uint32_t LastAxleTick() const { return FLastAxleTick; }
  // Closes all pending axles as one vehicle (the manual save and the shutdown).
  void SaveVehicle();
  // Queues an axle fixed in the static regime (no detector, no timer).
  void AddFixedAxle(const TAxle& axle) {
    FQueue.push_back(axle);
    FDirections.push_back(0);
  }
  // Takes the last queued axle back (a static fix undone); nothing with an empty queue.
  void RemoveLastFixed() {
    if (FQueue.empty()) return;
    FQueue.pop_back();
    FDirections.pop_back();
  }
  // Drops every queued axle without a vehicle; returns their weights.
  std::vector<int> DropAll();

  const std::deque<TAxle>& Queue() const { return FQueue; }
  // The direction flags of the queued axles, beside Queue.
  const std::deque<int>& Directions() const { return FDirections; }
  TVehicleDetector& Detector() { return *FDetector; }

 private:
  void RunDetector(bool manual);
  void ArmTimer(int waitMs);
  void DisarmTimer();
  void ProcessVehicle(TClosedBy closedBy);

  const IClock& FClock;
  std::unique_ptr<TVehicleDetector> FDetector;
  std::deque<TAxle> FQueue;
  std::deque<int> FDirections;   // kept beside FQueue, element for element
  uint32_t FLastAxleTick = 0;    // the clock's tick at which the last dynamic axle arrived
  uint32_t FLastHandledTick = 0; // the clock's tick when the last dynamic axle was handled
  bool FLateWaited = false;      // the armed wait was lengthened once for a timer that fired late
  bool FTimerArmed = false;
  uint32_t FTimerDueTick = 0;    // FLastAxleTick + the wait, while armed
};
