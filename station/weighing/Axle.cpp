// Scales error tolerances of a measurement.
#include "station/weighing/Axle.h"

#include <algorithm>

namespace {

// Per cent of the dynamic tolerance of type-2 scales at a speed.
int DynamicRatePercent(int speedKmh) {
  if (speedKmh <= 10) return 2;
  if (speedKmh <= 20) return 3;
  if (speedKmh <= 40) return 8;
  return 13;
}

}  // namespace

void CalcScalesError(int scalesType, TScalesErrorInput& m) {
  if (!m.Axles) return;
  const bool isStatic = m.Regime == TMeasureRegime::Static;
  if (scalesType == 1 && isStatic) {
    for (TAxle& a : *m.Axles) a.Error = a.Weight >= 5000 ? 40 : 20;
  } else if (scalesType == 2 && isStatic) {
    for (TAxle& a : *m.Axles) a.Error = a.Weight >= 5000 ? 20 : 10;
  } else if (scalesType == 2) {
    // integers throughout: 3 % of 70 000 kg is 2100 kg exactly
    const long long rate = DynamicRatePercent(m.Speed);
    const int axleError = static_cast<int>(rate * 20000 / 100);
    for (TAxle& a : *m.Axles) a.Error = axleError;
    m.TotalError = static_cast<int>(rate * std::max<long long>(m.TotalWeight, 70000) / 100);
  }
}
