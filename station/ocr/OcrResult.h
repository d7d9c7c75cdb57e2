// One plate reading, as the plate-reading units deliver it and the video window keeps it.
#pragma once

#include <string>

#include "core/DateTime.h"

struct TOcrResult {
  TDateTime Time = 0;
  std::string Text;  // 1251
  int Confidence = 0;  // per cent
};
