/*
 * Reads the two switches from the loaded ini options and starts each enabled task in turn, without
 * looking at what either task returns.
 */
#include "database/maintenance/StartupMaintenance.h"

#include "core/Options.h"
#include "database/maintenance/DatabaseCompactTask.h"
#include "database/maintenance/DatabaseUnloadTask.h"

void RunStartupMaintenance(const std::string& databaseFile, const std::string& archiveDir) {
  // Without loaded options, neither task runs and nothing is thrown.
  if (!IniFile) return;
  if (IniFile->ReadBool("Archive", "AutoUnload", false)) UnloadDatabase(databaseFile, archiveDir);
  if (IniFile->ReadBool("Config", "CompactDatabaseOnStartup", false)) {
    IniFile->WriteBool("Config", "CompactDatabaseOnStartup", false);
    SaveIni();
    CompactDatabase(databaseFile);
  }
}
