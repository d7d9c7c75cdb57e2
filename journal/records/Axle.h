// One measured axle as the weighing station reports it and a measurement stores it.
#pragma once

#include "core/DateTime.h"

struct TAxle {
  TDateTime Time = 0;     // when reported (dynamic) or fixed (static)
  int Weight = 0;         // kg
  int Error = 0;          // permissible error of the weight, kg
  int PlatformTime = 0;   // ms on the platform; 0 for static axles
  int SpacingTime = 0;    // ms since the previous axle; 0 for static axles
  int Spacing = 0;        // mm to the previous axle
  double Speed = 0;       // m/s
  int ShiftId = 0;        // the work shift it was weighed in (0 none); the measurement does not store it

  void Clear() { *this = TAxle(); }
};
