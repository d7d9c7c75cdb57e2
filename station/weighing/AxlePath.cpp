// The dynamic axle path of the measuring window.
#include "station/weighing/AxlePath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "scales_server/PeloMessages.h"

TAxlePath::TAxlePath(const IClock& clock, std::unique_ptr<TVehicleDetector> detector)
    : FClock(clock), FDetector(std::move(detector)) {}

int TAxlePath::ClampDistancePosition(int p) { return std::clamp(p, 1, 50); }

void TAxlePath::OnAxle(uint32_t wParam, uint32_t lParam) { OnAxle(wParam, lParam, FClock.Now(), FClock.TickMs()); }

void TAxlePath::OnAxle(uint32_t wParam, uint32_t lParam, TDateTime time, uint32_t tickMs, int shiftId) {
  // The pending vehicle's wait was over before this axle came: the timer closes it first, as it
  // would have done had the window thread been free when it fell due. A save that fails there
  // is reported once this axle is queued, so that it is not lost with the vehicle before it.
  std::exception_ptr failure;
  if (FTimerArmed && static_cast<int32_t>(tickMs - FTimerDueTick) >= 0) {
    try {
      DetectorTimerTick();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  FLastAxleTick = tickMs;
  FLastHandledTick = FClock.TickMs();
  const pelo::TAxleReport report = pelo::UnpackAxle(wParam, lParam);
  TAxle axle;
  axle.Time = time;
  axle.ShiftId = shiftId;
  axle.Weight = report.Weight;
  axle.PlatformTime = report.T2;
  axle.SpacingTime = report.T1;
  if (report.T2 > 0) {
    axle.Speed = static_cast<double>(Settings.PlatformWidth) / report.T2;   // mm / ms = m/s
    axle.Spacing = static_cast<int>(report.T1 * axle.Speed);                // ms x m/s = mm
  }
  if (!FQueue.empty()) axle.Spacing = static_cast<int>(report.T1 * (FQueue.back().Speed + axle.Speed) / 2);
  FQueue.push_back(axle);
  FDirections.push_back(report.Direction);
  if (AxleQueued) AxleQueued(axle);
  FDetector->AddAxle(axle.Weight, axle.Spacing, axle.Speed);
  if (FDetector->Split) {
    if (DistanceViolated) DistanceViolated();
    if (Warn) {
      char text[64];
      std::snprintf(text, sizeof text, "нарушена дистанция %d м", FDetector->MinDistance / 1000);
      Warn(text);
    }
  }
  DetectorTimerTick();
  if (failure) std::rethrow_exception(failure);
}

void TAxlePath::DetectorTimerTick() { RunDetector(false); }

void TAxlePath::DetectorTimerDue() {
  if (!FTimerArmed) return;
  const uint32_t now = FClock.TickMs();
  int32_t leftMs = std::max(static_cast<int32_t>(FTimerDueTick - now),
                            static_cast<int32_t>(FLastHandledTick + QuietAfterAxleMs - now));
  const int32_t overdueMs = static_cast<int32_t>(now - FTimerDueTick);
  const bool handledSinceDue = static_cast<int32_t>(FLastHandledTick - FTimerDueTick) >= 0;
  if (leftMs <= 0 && overdueMs > QuietAfterAxleMs && !handledSinceDue && !FLateWaited) {
    FLateWaited = true;
    leftMs = QuietAfterAxleMs;
  }
  if (leftMs <= 0 && ServerHolding && overdueMs < static_cast<int32_t>(MaxServerHoldMs) && ServerHolding())
    leftMs = ServerRecheckMs;
  if (leftMs > 0) {
    if (StartTimer) StartTimer(leftMs);
    return;
  }
  DetectorTimerTick();
}

void TAxlePath::ArmTimer(int waitMs) {
  FTimerArmed = true;
  FLateWaited = false;
  FTimerDueTick = FLastAxleTick + static_cast<uint32_t>(waitMs);
  const int32_t leftMs = static_cast<int32_t>(FTimerDueTick - FClock.TickMs());
  if (StartTimer) StartTimer(std::max<int32_t>(leftMs, 0));
}

void TAxlePath::DisarmTimer() {
  FTimerArmed = false;
  if (StopTimer) StopTimer();
}

void TAxlePath::RunDetector(bool manual) {
  DisarmTimer();
  try {
    while (FDetector->Wait == 0 && FDetector->Pending > 0) {
      const TClosedBy by = manual ? TClosedBy::Manual : FDetector->Split ? TClosedBy::Split : TClosedBy::Time;
      FDetector->Recognize();
      ProcessVehicle(by);
      manual = false;
    }
  } catch (...) {
    // The failed vehicle is gone; the axles behind it close on the next tick.
    if (FDetector->Pending > 0) ArmTimer(FDetector->Wait > 0 ? FDetector->Wait : 1);
    FDetector->Wait = 0;
    throw;
  }
  if (FDetector->Wait > 0) {
    ArmTimer(FDetector->Wait);
    FDetector->Wait = 0;
  }
}

void TAxlePath::SaveVehicle() {
  DisarmTimer();              // nothing is left to wait for
  FDetector->Split = false;   // all pending axles close as one vehicle, even nine
  FDetector->Recognize();
  FDetector->Wait = 0;
  ProcessVehicle(TClosedBy::Manual);
}

std::vector<int> TAxlePath::DropAll() {
  std::vector<int> weights;
  for (const TAxle& a : FQueue) weights.push_back(a.Weight);
  FQueue.clear();
  FDirections.clear();
  while (FDetector->Pending > 0) {
    FDetector->Split = false;
    FDetector->Recognize();
  }
  FDetector->Wait = 0;
  DisarmTimer();
  return weights;
}

void TAxlePath::ProcessVehicle(TClosedBy closedBy) {
  if (FQueue.empty()) return;
  TClosedVehicle v;
  v.ClosedBy = closedBy;
  v.TypeCode = FDetector->Result.Type();
  v.AxleCount = FDetector->Result.n;
  const int n = std::min<int>(v.AxleCount, static_cast<int>(FQueue.size()));
  if (n <= 0) return;   // the detector closed nothing (it held no axle of the queue): nothing to save
  double speedSum = 0;
  for (int i = 0; i < n; ++i) {
    v.Axles.push_back(FQueue.front());
    v.Directions.push_back(FDirections.front());
    v.TotalWeight += FQueue.front().Weight;
    speedSum += FQueue.front().Speed;
    FQueue.pop_front();
    FDirections.pop_front();
  }
  v.SpeedKmh = static_cast<int>(speedSum * 3.6 / n + 0.5);
  v.Time = v.Axles.front().Time;
  TScalesErrorInput m;
  m.Regime = TMeasureRegime::Dynamic;
  m.Speed = v.SpeedKmh;
  m.TotalWeight = v.TotalWeight;
  m.Axles = &v.Axles;
  CalcScalesError(Settings.ScalesType, m);
  v.TotalError = m.TotalError;
  v.Announce = v.AxleCount > 1 || Settings.SingleAxle;
  int heaviest = 0;
  for (const TAxle& a : v.Axles) heaviest = std::max(heaviest, a.Weight);
  v.Save = v.AxleCount == 1 || (Settings.MinTotalWeight < v.TotalWeight && Settings.MinAxleWeight < heaviest);
  if (VehicleClosed) VehicleClosed(v);
}
