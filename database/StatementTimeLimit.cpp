#include "database/StatementTimeLimit.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>

// The progress handler runs inside the step, on the thread that called it, so the start of the
// call and the stop mark live in thread-local variables: no other thread's call can move them.

namespace statementlimit {

namespace {

using TClock = std::chrono::steady_clock;

// SQLite calls the handler after this many virtual machine instructions (a few microseconds).
constexpr int InstructionsPerCheck = 10000;

thread_local TClock::time_point CallStart = TClock::now();
thread_local int StoppedAfterMs = 0;

int CheckElapsed(void* context) {
  const int limitMs = *static_cast<const int*>(context);
  if (limitMs <= 0) return 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - CallStart);
  if (elapsed.count() < limitMs) return 0;
  StoppedAfterMs = limitMs;
  return 1;   // SQLite ends the statement with SQLITE_INTERRUPT
}

}  // namespace

void BeginCall() {
  CallStart = TClock::now();
  StoppedAfterMs = 0;
}

void Install(sqlite3* db, const int* limitMs) {
  if (limitMs && *limitMs > 0)
    sqlite3_progress_handler(db, InstructionsPerCheck, CheckElapsed, const_cast<int*>(limitMs));
  else
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
}

bool Stopped() { return StoppedAfterMs > 0; }

std::string ErrorText(sqlite3* db) {
  if (StoppedAfterMs <= 0) return sqlite3_errmsg(db);
  char text[160];
  std::snprintf(text, sizeof text, "Запрос к базе данных выполнялся дольше %d с и был остановлен",
                (StoppedAfterMs + 999) / 1000);
  return text;
}

}  // namespace statementlimit
