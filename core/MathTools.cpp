#include "core/MathTools.h"

#include <climits>
#include <cmath>

double RoundToDigits(double x, int digits) {
  const double scale = std::pow(10.0, digits);
  return std::floor(x * scale + 0.5) / scale;
}

std::optional<int> Thousandths(double x) {
  const double value = std::trunc(x * 1000 + 1e-6);
  if (!std::isfinite(value) || value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}
