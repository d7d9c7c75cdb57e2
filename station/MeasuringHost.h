// What the measuring window needs of the main program: the user's rights, the open work shift
// (its event log), the post's scales records and the clock. The main window installs the
// sources; a test hands the window a host of its own.
#pragma once

#include <functional>
#include <string>

class IClock;
class TDECondition;
class TDESession;

class TMeasuringHost {
 public:
  virtual ~TMeasuringHost() = default;
  // Core.Rights[n]: 4 scales parameters, 6 static regime, 7 dynamic regime.
  virtual bool HasRight(int right) const { return RightsSource && RightsSource(right); }
  // The open work shift, or none (then no events are written).
  virtual TDESession* Session() const;
  // The post with its scales, or none.
  virtual TDECondition* Condition() const { return ConditionSource ? ConditionSource() : nullptr; }
  virtual const IClock& Clock() const;

  // Installed by the main window.
  static std::function<bool(int right)> RightsSource;
  static std::function<TDECondition*()> ConditionSource;
};

// The host of the running program (the sources above, the journal's open shift, the system clock).
TMeasuringHost& DefaultMeasuringHost();
