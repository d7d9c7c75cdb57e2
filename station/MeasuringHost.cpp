// The measuring window's host inside the main program.
#include "station/MeasuringHost.h"

#include "journal/record/WorkContext.h"

std::function<bool(int right)> TMeasuringHost::RightsSource;
std::function<TDECondition*()> TMeasuringHost::ConditionSource;

TDESession* TMeasuringHost::Session() const { return WorkContext().Session; }

const IClock& TMeasuringHost::Clock() const { return WorkContext().Time(); }

TMeasuringHost& DefaultMeasuringHost() {
  static TMeasuringHost host;
  return host;
}
