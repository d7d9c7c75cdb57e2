// The record of one measured axle, the measurement it belongs to as far as the tolerances need
// it, and the scales error tolerances of a measurement by scales type and regime.
#pragma once

#include <vector>

#include "core/DateTime.h"

struct TAxle {
  TAxle() = default;
  void Clear() { *this = TAxle(); }

  TDateTime time = 0;      // local time the axle was reported (dynamic) or fixed (static)
  int weight = 0;          // kg
  int error = 0;           // kg, permissible error of the weight
  int platform_time = 0;   // T2, ms on the platform; 0 for static axles
  int spacing_time = 0;    // T1, ms since the previous axle; 0 for static axles
  int spacing = 0;         // mm to the previous axle
  double speed = 0;        // m/s: platform width / T2; 0 without either
  int direction = 0;       // flags of the report: 0 none, 1 forward, 2 backward, 3 both
};

enum class TMeasureRegime { Static, Dynamic };

// What the tolerances read and write of a measurement.
struct TScalesErrorInput {
  TMeasureRegime Regime = TMeasureRegime::Dynamic;
  int Speed = 0;          // km/h, whole
  int TotalWeight = 0;    // kg
  int TotalError = 0;     // kg; set only for dynamic scales in the dynamic regime
  std::vector<TAxle>* Axles = nullptr;
};

// Type 1: static 40/20 kg from/below 5000 kg. Type 2: static 20/10 kg; dynamic a rate by speed
// (2 % to 10 km/h, 3 % to 20, 8 % to 40, 13 % above; each bound in the lower band) of 20 000 kg
// per axle and of max(total, 70 000 kg) for the total, truncated. Anything else is unchanged.
void CalcScalesError(int scalesType, TScalesErrorInput& measurement);
