// Compaction of the journal database: hidden dictionary rows that nothing refers to any more
// are deleted, then the file is rebuilt (VACUUM). The post's current condition always stays.
#pragma once

#include <string>

#include "database/CppSQLite3DB.h"
#include "database/Task.h"

class TDatabaseCompactTask : public TTask {
 public:
  TDatabaseCompactTask();
  void Execute() override;

  std::string DatabaseFile;  // 1251
  int KeepConditionId = 0;   // the post's current condition; 0 = none
};

// Attaches the memory database "mem" with the condition that compaction must keep, and runs
// the stored procedure compact_dictionaries in a transaction of its own.
void CompactDictionaries(CppSQLite3DB& db, int keepConditionId);

// The post's current condition as the settings name it ([Session] LastConditionID).
int CurrentConditionId();

// Runs the compaction task with the progress window; true when it completed.
bool CompactDatabase(const std::string& databaseFile);
