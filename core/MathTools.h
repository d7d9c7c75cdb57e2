// Rounding of displayed and stored numbers.
#pragma once

#include <optional>

// floor(x * 10^digits + 0.5) / 10^digits: halves round upward, also below zero (-2.5 -> -2).
double RoundToDigits(double x, int digits);

// Tonnes as kilograms, metres as millimetres: trunc(x * 1000 + 1e-6). The small step keeps a
// value written with three decimals from losing its last unit to its binary form (1.001 t is
// 1000.9999... kg as a double). nullopt when the result is not finite or does not fit an int.
std::optional<int> Thousandths(double x);
