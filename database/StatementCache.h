// Compiled statements of one SQLite connection kept for reuse, keyed by their SQL text: loading
// a journal record runs the same few dozen statements for every record, and compiling them
// again costs more than running them. A statement is taken out while in use, so two users never
// share one; it comes back reset, with its bindings cleared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3_stmt;

class TStatementCache {
 public:
  static constexpr std::size_t Capacity = 64;  // the least recently used goes first

  TStatementCache() = default;
  TStatementCache(const TStatementCache&) = delete;
  TStatementCache& operator=(const TStatementCache&) = delete;
  ~TStatementCache() { Close(); }

  // A statement compiled from exactly this text, or null when none is kept.
  sqlite3_stmt* Take(const std::string& sql);
  // Keeps the statement (now owned here), or finalizes it once the cache is closed.
  void Give(const std::string& sql, sqlite3_stmt* stmt) noexcept;
  // Finalizes every kept statement; statements given later are finalized at once. Called
  // before the connection closes.
  void Close() noexcept;

 private:
  struct TEntry {
    std::string Sql;
    sqlite3_stmt* Stmt = nullptr;
    std::uint64_t LastUse = 0;
  };
  std::vector<TEntry> FEntries;
  std::uint64_t FUses = 0;
  bool FClosed = false;
};
