// The scales error tolerances of a measurement by scales type and regime, with the part of the
// measurement they read and write.
#pragma once

#include <vector>

#include "journal/records/Axle.h"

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
