// CONNECTING [constructor] -> SERVING [connected and prepared] -> DRAINING [Finish, destructor]
// -> ENDED; an error in any state ends the thread at once, and Send and Finish then throw it.
//
// In batches the rows handed since the last commit are kept until it, so that after a failed
// row the transaction can be rolled back and the rows before the failed one sent again and
// committed: as with one commit per record, every record before the failed one stays in the
// target, and Exported() counts exactly those. Without batches every row is executed on its own.
#include "journal/exports/ExportSender.h"

#include <algorithm>

#include "core/Logger.h"

struct TExportSender::TLink {
  platform::TOdbcConnection& Connection;
  platform::TOdbcStatement& Statement;
  bool Batched;
  TParamRows Rows;       // the batch since the last commit
  std::size_t Sent = 0;  // Rows[0, Sent) were executed
};

TExportSender::TExportSender(const std::string& connectionString, int loginTimeoutSeconds, const std::string& sql1251,
                             bool batchesAllowed) {
  FThread = std::thread([this, connectionString, loginTimeoutSeconds, sql1251, batchesAllowed] {
    Run(connectionString, loginTimeoutSeconds, sql1251, batchesAllowed);
  });
  std::unique_lock lock(FQueueMutex);
  FChanged.wait(lock, [this] { return FReady; });
  if (FError) {
    lock.unlock();
    FThread.join();
    FJoined = true;
    std::rethrow_exception(FError);
  }
}

TExportSender::~TExportSender() { Stop(); }

void TExportSender::Run(std::string connectionString, int loginTimeoutSeconds, std::string sql, bool batchesAllowed) {
  std::exception_ptr error;
  try {
    platform::TOdbcConnection connection(connectionString, loginTimeoutSeconds);
    platform::TOdbcStatement statement(connection, sql);
    bool batched = false;
    if (batchesAllowed) {
      try {
        connection.SetAutoCommit(false);
        batched = true;
      } catch (const std::exception& e) {
        Logger.Info("ADOExport: драйвер не поддерживает транзакции, каждая запись сохраняется отдельно: %s", e.what());
      }
    }
    {
      std::lock_guard lock(FQueueMutex);
      FBatched = batched;
      FReady = true;
    }
    FChanged.notify_all();
    TLink link{connection, statement, batched, {}, 0};
    Serve(link);
  } catch (...) {
    error = std::current_exception();  // the connection is gone by now: what it did not commit, it rolled back
  }
  {
    std::lock_guard lock(FQueueMutex);
    FError = error;
    FReady = FStopped = true;
    FQueue.clear();
    FWaitingRows = 0;
  }
  FChanged.notify_all();
}

void TExportSender::Serve(TLink& link) {
  for (;;) {
    TItem item;
    {
      std::unique_lock lock(FQueueMutex);
      FChanged.wait(lock, [this] { return !FQueue.empty() || FFinishing; });
      if (FQueue.empty()) break;
      item = std::move(FQueue.front());
      FQueue.pop_front();
      FWaitingRows -= item.Rows.size();
    }
    FChanged.notify_all();
    Take(link, item);
  }
  if (link.Batched) CommitBatch(link);
}

void TExportSender::Take(TLink& link, TItem& item) {
  if (!link.Batched) {
    for (std::size_t r = 0; r < item.Rows.size(); ++r) {
      link.Statement.ExecuteArray(item.Rows, r, 1);
      ++FExported;
    }
    return;
  }
  for (auto& row : item.Rows) link.Rows.push_back(std::move(row));
  SendBatch(link);
  if (item.Commit) CommitBatch(link);
}

// Executes the batch's unsent rows, at most ArrayRows in one execution. After a failed row the
// transaction is rolled back, the rows before it are sent again and committed, and the error
// goes on.
void TExportSender::SendBatch(TLink& link) {
  try {
    while (link.Sent < link.Rows.size()) {
      const std::size_t count = std::min(ArrayRows, link.Rows.size() - link.Sent);
      link.Statement.ExecuteArray(link.Rows, link.Sent, count);
      link.Sent += count;
    }
  } catch (const platform::TOdbcArrayError& e) {
    // A driver may not say how many rows of the array ran before the failed one (SQLite's
    // reports none); a count of 0 is therefore only known to cover the rows sent before.
    ResendAfterRollback(link, link.Sent + e.RowsExecuted(), e.RowsExecuted() > 0);
    throw;
  }
}

void TExportSender::CommitBatch(TLink& link) {
  if (link.Rows.empty()) return;
  SendBatch(link);
  link.Connection.Commit();
  FExported += static_cast<int>(link.Rows.size());
  link.Rows.clear();
  link.Sent = 0;
}

// Rolls the batch back and sends its first `kept` rows again, committed. When the failed
// execution's own count was unknown, the rows after those go again one at a time, each
// committed on its own, up to the first that fails, which is rolled back: so a server that
// refuses a transaction after a failed statement (PostgreSQL) loses none of the rows before.
void TExportSender::ResendAfterRollback(TLink& link, std::size_t kept, bool countKnown) {
  try {
    link.Connection.Rollback();
    if (kept > 0) {
      link.Statement.ExecuteArray(link.Rows, 0, kept);
      link.Connection.Commit();
      FExported += static_cast<int>(kept);
    }
    for (std::size_t r = kept; !countKnown && r < link.Rows.size(); ++r) {
      try {
        link.Statement.ExecuteArray(link.Rows, r, 1);
      } catch (const platform::TOdbcError&) {
        link.Connection.Rollback();
        break;  // the failed row: its error is the one the caller reports
      }
      link.Connection.Commit();
      ++FExported;
    }
  } catch (const std::exception& e) {
    Logger.Error("ADOExport: не удалось повторно отправить записи, предшествующие ошибочной: %s", e.what());
  }
  link.Rows.clear();
  link.Sent = 0;
}

void TExportSender::Send(TParamRows rows, bool commit) {
  std::unique_lock lock(FQueueMutex);
  FChanged.wait(lock, [this] { return FStopped || FWaitingRows < MaxWaitingRows; });
  if (FError) std::rethrow_exception(FError);
  if (FStopped || FFinishing || (rows.empty() && !commit)) return;
  FWaitingRows += rows.size();
  FQueue.push_back({std::move(rows), commit});
  lock.unlock();
  FChanged.notify_all();
}

void TExportSender::Finish() {
  Stop();
  if (FError) std::rethrow_exception(FError);  // the thread has ended: nothing writes it now
}

bool TExportSender::Failed() const {
  std::lock_guard lock(FQueueMutex);
  return FError != nullptr;
}

void TExportSender::Stop() {
  if (FJoined) return;
  {
    std::lock_guard lock(FQueueMutex);
    FFinishing = true;
  }
  FChanged.notify_all();
  FThread.join();
  FJoined = true;
}
