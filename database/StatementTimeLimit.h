// A time limit on each call into SQLite (one step, one script) for connections on files that
// come from outside: a statement that runs longer is stopped, and its error says why instead of
// SQLite's bare "interrupted".
#pragma once

#include <string>

struct sqlite3;

namespace statementlimit {

// Called by the layer right before each sqlite3_step or sqlite3_exec on this thread.
void BeginCall();
// Installs (limitMs > 0) or removes (0) the limit on the connection. *limitMs must outlive it.
void Install(sqlite3* db, const int* limitMs);
// The error text of the connection's last call: SQLite's own, or the limit's when it stopped it.
std::string ErrorText(sqlite3* db);
// True when the last call on this thread was stopped by its limit.
bool Stopped();

}  // namespace statementlimit
