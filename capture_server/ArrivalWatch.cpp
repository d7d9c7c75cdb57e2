/*
 * Found uses up the last empty look and vouches for nowUs only when that look lies 0 to
 * MaxUnseenUs before it.
 */
#include "capture_server/ArrivalWatch.h"

std::optional<std::int64_t> TArrivalWatch::Found(std::int64_t nowUs) {
  const std::optional<std::int64_t> nothing = FNothingUs;
  FNothingUs.reset();
  if (!nothing || nowUs < *nothing || nowUs - *nothing > MaxUnseenUs) return std::nullopt;
  return nowUs;
}
