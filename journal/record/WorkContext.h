// What the weighing work takes from the running program: the calculator, the reporter, the open
// work shift with its post condition and assistant, the user's rights and the clock. The program builds one
// context when it starts and installs it; the journal record, its editor, the journal window,
// the menu commands and the weighing station all read the same one through WorkContext().
#pragma once

#include <span>

#include "core/DateTime.h"

class ICalculator;
class IClock;
class IReporter;
class TDEAssistant;
class TDECondition;
class TDESession;

struct TWorkContext {
  ICalculator* Calculator = nullptr;   // not owned; none: records are stored without calculation
  IReporter* Reporter = nullptr;       // not owned; none: no documents
  TDESession* Session = nullptr;       // not owned: the shift (open while Session->IsOpen), or none
  TDECondition* Condition = nullptr;   // not owned: the post and its scales, or none
  TDEAssistant* Assistant = nullptr;   // not owned: the assistant of the shift, or none
  const IClock* Clock = nullptr;       // not owned; none: the system clock
  std::span<const bool> Rights;        // not owned: the logged-in user's rights by number; none: no rights

  // The shift while it is open, else none.
  TDESession* OpenSession() const;
  // The open shift's id; 0 when unset or the shift is closed.
  int SessionId() const;
  // The ids new journal records store; 0 (stored as NULL) when unset.
  int ConditionId() const;
  int AssistantId() const;
  // Right n of the user; false for a number the rights do not hold.
  bool HasRight(int right) const;
  // The clock to read: Clock, else the system clock.
  const IClock& Time() const;
};

// The installed context; an empty one (no calculator, reporter or shift; the system clock) while
// none is installed.
const TWorkContext& WorkContext();

// Installs a context for its own lifetime and puts the one before back when it ends, so scopes
// nest (the program installs its context once; tests install their own around a case).
class TWorkContextScope {
 public:
  explicit TWorkContextScope(const TWorkContext& context);
  ~TWorkContextScope();
  TWorkContextScope(const TWorkContextScope&) = delete;
  TWorkContextScope& operator=(const TWorkContextScope&) = delete;

 private:
  const TWorkContext* FPrevious;
};
