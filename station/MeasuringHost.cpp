// The measuring window's host inside the main program.
#include "station/MeasuringHost.h"

#include "core/Clock.h"
#include "journal/record/Journal.h"

std::function<bool(int right)> TMeasuringHost::RightsSource;
std::function<TDECondition*()> TMeasuringHost::ConditionSource;

TDESession* TMeasuringHost::Session() const { return TDEJournal::Current.Session; }

const IClock& TMeasuringHost::Clock() const { return TSystemClock::Instance(); }

TMeasuringHost& DefaultMeasuringHost() {
  static TMeasuringHost host;
  return host;
}
