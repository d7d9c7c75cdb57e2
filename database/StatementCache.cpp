#include "database/StatementCache.h"

#include <sqlite3.h>

#include <algorithm>

sqlite3_stmt* TStatementCache::Take(const std::string& sql) {
  for (std::size_t i = 0; i < FEntries.size(); ++i) {
    if (FEntries[i].Sql.size() != sql.size() || FEntries[i].Sql != sql) continue;
    sqlite3_stmt* stmt = FEntries[i].Stmt;
    FEntries[i] = std::move(FEntries.back());
    FEntries.pop_back();
    return stmt;
  }
  return nullptr;
}

void TStatementCache::Give(const std::string& sql, sqlite3_stmt* stmt) noexcept {
  if (!stmt) return;
  if (FClosed) {
    sqlite3_finalize(stmt);
    return;
  }
  sqlite3_reset(stmt);  // its result is the last step's error, already reported
  sqlite3_clear_bindings(stmt);
  try {
    if (FEntries.size() >= Capacity) {
      auto oldest = std::min_element(FEntries.begin(), FEntries.end(),
                                     [](const TEntry& a, const TEntry& b) { return a.LastUse < b.LastUse; });
      sqlite3_finalize(oldest->Stmt);
      *oldest = std::move(FEntries.back());
      FEntries.pop_back();
    }
    FEntries.push_back({sql, stmt, ++FUses});
  } catch (...) {  // no memory for the key: the statement is only compiled again next time
    sqlite3_finalize(stmt);
  }
}

void TStatementCache::Close() noexcept {
  for (TEntry& entry : FEntries) sqlite3_finalize(entry.Stmt);
  FEntries.clear();
  FClosed = true;
}
