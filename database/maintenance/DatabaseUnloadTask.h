// The monthly unload: whole months of journal and event-log rows, older than the previous
// month, move into one archive database per month ("archive-YYYY-MM.db3" in the archive
// folder), then the dictionaries are compacted and the file rebuilt.
#pragma once

#include <functional>
#include <string>

#include "core/DateTime.h"
#include "database/Task.h"

class TDatabaseUnloadTask : public TTask {
 public:
  TDatabaseUnloadTask();
  void Execute() override;

  std::string DatabaseFile;  // 1251
  std::string ArchiveDir;    // 1251, without a trailing '/'
  TDateTime FirstDate = 0;   // the earliest journal date
  TDateTime CutOffDate = 0;  // the first day of the previous month
  int KeepConditionId = 0;   // the post's current condition, kept by the compaction

  // The steps of one month, in order; tests stop a run at one of them.
  enum class TUnloadStep { ArchiveCreated, RowsCopied, ArchiveCommitted, ArchiveRenamed, RowsRemoved };
  std::function<void(TUnloadStep)> StepHook;

  // Moves the rows of one month ("YYYY-MM"); makes no file when the month has none.
  void UnloadMonth(const std::string& month);

 private:
  void Reached(TUnloadStep step) {
    if (StepHook) StepHook(step);
  }
};

// The first free archive name of the month: "<dir>/archive-YYYY-MM.db3", else
// "<dir>/archive-YYYY-MM(1).db3", "(2)" and so on.
std::string ArchiveFileName(const std::string& archiveDir, const std::string& month);

// The first day of the month before the one of `now`, at 00:00.
TDateTime UnloadCutOffDate(TDateTime now);

// Runs the unload when the journal has rows older than the previous month; true when there
// was nothing to unload or the task completed. Errors of opening the file or reading its
// first date are thrown.
bool UnloadDatabase(const std::string& databaseFile, const std::string& archiveDir);
bool UnloadDatabase(const std::string& databaseFile, const std::string& archiveDir, TDateTime now,
                    int keepConditionId);
