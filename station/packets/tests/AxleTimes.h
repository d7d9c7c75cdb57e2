// The spacings and the speed of a dynamic record as the measuring window makes them of its axles'
// times (a platform of the width that gives the speed wanted), so that a made-up record reads as
// a sending post writes it.
#pragma once

#include <cmath>

#include "journal/record/Journal.h"

// Each axle's speed is the width over its time on the platform, the record's speed their mean in
// km/h, and an axle's spacing its time since the axle before times the mean speed of the two (the
// first axle's: its own speed).
inline void MakeSpacingsOfTimes(TDEJournal& j, double speedKmh) {
  TDEMeasurement& m = j.FirstMeasurement;
  double inverseSum = 0;
  for (const TAxle& a : m.Axles) inverseSum += a.PlatformTime > 0 ? 1.0 / a.PlatformTime : 0.0;
  const double width = inverseSum > 0 ? speedKmh / 3.6 / (inverseSum / static_cast<double>(m.Axles.size())) : 0;
  double before = 0;
  for (size_t i = 0; i < m.Axles.size(); ++i) {
    TAxle& a = m.Axles[i];
    a.Speed = a.PlatformTime > 0 ? width / a.PlatformTime : 0;
    a.Spacing = static_cast<int>(a.SpacingTime * (i == 0 ? a.Speed : (before + a.Speed) / 2));
    before = a.Speed;
  }
  m.Speed = std::floor(speedKmh + 0.5);
}
