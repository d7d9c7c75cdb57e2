// What the measuring window needs of the main program: the user's rights, the open work shift
// (its event log), the post's scales records and the clock, all from the program's work
// context; a test hands the window a host of its own.
#pragma once

#include <string>

class IClock;
class TDECondition;
class TDESession;

class TMeasuringHost {
 public:
  virtual ~TMeasuringHost() = default;
  // Core.Rights[n]: 4 scales parameters, 6 static regime, 7 dynamic regime.
  virtual bool HasRight(int right) const;
  // The open work shift, or none (then no events are written).
  virtual TDESession* Session() const;
  // The post with its scales, or none.
  virtual TDECondition* Condition() const;
  virtual const IClock& Clock() const;
};

// The host of the running program: everything from WorkContext().
TMeasuringHost& DefaultMeasuringHost();
