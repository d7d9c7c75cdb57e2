// The sending side of the outside-database export: a thread of its own owns the ODBC connection
// and the statement prepared once, and executes the parameter rows that the window thread hands
// it, in the order handed, while the window thread reads the next records; the server's round
// trips then overlap the reading instead of adding to it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "platform/OdbcStatement.h"

class TExportSender {
 public:
  using TParamRows = platform::TOdbcStatement::TParamRows;

  // Connects and prepares the statement on the sending thread and returns once both are done;
  // throws the error of either. With batches allowed (the statement does no transaction control
  // of its own) and a driver that has transactions, rows are committed in batches; otherwise
  // every execution stands alone.
  TExportSender(const std::string& connectionString, int loginTimeoutSeconds, const std::string& sql1251,
                bool batchesAllowed);
  // Ends the thread as Finish does (what was handed over is still sent and committed) when an
  // exception left the export before Finish; an error of that is Finish's to report.
  ~TExportSender();
  TExportSender(const TExportSender&) = delete;
  TExportSender& operator=(const TExportSender&) = delete;

  // Hands rows over to be executed after those handed before; with commit the batch is
  // committed after them. Waits while MaxWaitingRows rows wait. Once the thread has stopped on
  // an error (the rows after the failed one are not sent), throws that error.
  void Send(TParamRows rows, bool commit);
  // Commits what was handed over, waits for the thread to end and throws its error, if any.
  void Finish();
  // Whether the thread has stopped on an error.
  bool Failed() const;
  // Rows that are in the target: those committed, or executed without a batch. Final once the
  // thread has ended.
  int Exported() const { return FExported.load(); }
  bool Batched() const { return FBatched; }

  static constexpr std::size_t ArrayRows = 1000;        // parameter sets sent in one execution
  static constexpr std::size_t MaxWaitingRows = 5000;  // handed over and not yet taken

 private:
  struct TItem {
    TParamRows Rows;
    bool Commit = false;
  };
  // What the sending thread owns while it runs.
  struct TLink;
  void Run(std::string connectionString, int loginTimeoutSeconds, std::string sql, bool batchesAllowed);
  void Serve(TLink& link);
  void Take(TLink& link, TItem& item);
  void SendBatch(TLink& link);
  void CommitBatch(TLink& link);
  void ResendAfterRollback(TLink& link, std::size_t kept, bool countKnown);
  void Stop();

  mutable std::mutex FQueueMutex;  // guards everything down to FError
  std::condition_variable FChanged;
  std::deque<TItem> FQueue;
  std::size_t FWaitingRows = 0;
  bool FReady = false;      // connected and prepared, or failed on the way
  bool FFinishing = false;  // nothing more will be handed over
  bool FStopped = false;    // the thread has left its loop
  std::exception_ptr FError;

  std::atomic<int> FExported{0};
  bool FBatched = false;  // written before FReady, read after it
  bool FJoined = false;
  std::thread FThread;  // last: started once everything above exists
};
