// The operator's login and logout around the work shift: the logout choice when a shift is
// open, the login window, closing the old shift and opening (or continuing) the new one, and
// remembering the user for the next login. The core's login and logout run these.
#pragma once

#include <optional>
#include <string>

class TDESession;

// The user id of the shift now open; nullopt when the operator cancelled (an open shift stays
// open) or the shift could not be opened (logged and told to the operator).
std::optional<int> LoginSession(TDESession& session, const std::string& databaseFile);
// Closes the open shift with the way the operator chose; false when cancelled.
bool LogoutSession(TDESession& session);
