// Which of pixwork's findings the built-in plate reader takes for a plate; the test tool that
// reads stored photos applies the same rule.
#pragma once

#include <cstring>

#include "imaging/pixwork.h"

// A plate has at least this many characters; fewer is a stray find.
inline constexpr int MinPlateChars = 4;

// True when the finding is a plate: enough characters, none of them unread ('?').
inline bool IsPlateFinding(const ProcessResult* result) {
  return result && result->count >= MinPlateChars && !std::strchr(result->text, '?');
}
