// The operator's login and logout around the work shift: the logout choice when a shift is
// open, the login window, closing the old shift and opening (or continuing) the new one, and
// remembering the user for the next login. The core's login and logout run these.
#pragma once

#include <optional>
#include <string>

class TDESession;

// What a login came to: the user of the shift now open, or none. With none, Failure is empty
// when the operator cancelled (an open shift stays open) and says why when the shift could not
// be opened (already logged and told to the operator).
struct TLoginOutcome {
  std::optional<int> UserId;
  std::string Failure;
  explicit operator bool() const { return UserId.has_value(); }
};

TLoginOutcome LoginSession(TDESession& session, const std::string& databaseFile);
// Closes the open shift with that end cause, and says so in the program log.
void CloseSessionLogged(TDESession& session, int endCause);
// Opens (or continues) the user's shift and says so in the program log; false when it could not.
bool OpenSessionLogged(TDESession& session, int userId);
// Closes the open shift with the way the operator chose; false when cancelled.
bool LogoutSession(TDESession& session);
// The program ends at the system's shutdown: the open shift gets a break, asking nothing, so the
// next login may continue it.
void EndSessionAtShutdown(TDESession& session);
