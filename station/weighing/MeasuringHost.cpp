// The measuring window's host inside the main program.
#include "station/weighing/MeasuringHost.h"

#include "journal/record/WorkContext.h"

bool TMeasuringHost::HasRight(int right) const { return WorkContext().HasRight(right); }

TDECondition* TMeasuringHost::Condition() const { return WorkContext().Condition; }

TDESession* TMeasuringHost::Session() const { return WorkContext().Session; }

const IClock& TMeasuringHost::Clock() const { return WorkContext().Time(); }

// A single function-local static, built on the first call and shared by every caller. Each
// accessor above asks WorkContext() again on every call, so this host always reflects the current
// context.
TMeasuringHost& DefaultMeasuringHost() {
  static TMeasuringHost host;
  return host;
}
