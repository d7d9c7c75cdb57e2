// Static weighing without a window: the stability test over the polled weights, which the
// measuring window's static handlers (StaticWeighing.cpp) run at each poll.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "core/DateTime.h"

// The stability test. k = dampingTimeMs / intervalMs (integer division). The oldest samples are
// dropped until at most max(k, 1) remain, so the list never grows while the test is off. Stable:
// always with the test off (dampingTimeMs 0 or percent <= 0); never with k < 2 or fewer than k
// samples; else mean x percent x 0.01 > max - min (strictly), where mean is the integer mean of
// the k samples and min and max run over them and staticWeight.
bool UpdateDamping(std::deque<int>& samples, int staticWeight, int dampingTimeMs, int intervalMs, double percent);
