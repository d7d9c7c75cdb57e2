// The maintenance that the main program's start-up runs after the schema upgrade and before
// it opens its connection: the automatic unload when [Archive] AutoUnload is on, then the
// one-shot compaction when [Config] CompactDatabaseOnStartup is set.
#pragma once

#include <string>

// The compaction flag is written back false to "rlk.ini" before the compaction starts, so a
// crash during it cannot make every later start crash again. The results of both tasks are
// not reported: the program goes on with whatever the database holds. Errors of the unload's
// decision step (opening the file, reading its first date) are thrown.
void RunStartupMaintenance(const std::string& databaseFile, const std::string& archiveDir);
