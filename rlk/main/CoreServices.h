// The steps of the start-up and the login that other parts of the program carry out, as
// replaceable functions: the core calls them at their places in its sequence, the program
// wires the real ones, and tests put in their own.
#pragma once

#include "database/legacy/DbfToSQLiteConvertTask.h"
#include "rlk/login/SessionLogin.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class ICalculator;
class IClock;
class TDESession;

struct TCoreServices {
  // Converts the older DBF database (its folder and photo folder) into a new journal file.
  std::function<TDbfConversion(const std::string& dbfDir, const std::string& photoDir, const std::string& databaseFile)>
      ConvertDbfDatabase;
  // Moves closed months into the archive folder; compacts the file. Results are ignored.
  std::function<bool(const std::string& databaseFile, const std::string& archiveDir)> UnloadDatabase;
  std::function<bool(const std::string& databaseFile)> CompactDatabase;
  // Registers the option pages the core owns, in their order.
  std::function<void()> RegisterOptionPages;
  std::function<std::unique_ptr<ICalculator>()> CreateCalculator;
  // The built-in calculation script (1251 text).
  std::function<std::string()> BuiltinScript;
  // The login around the work shift (the logout question first when a shift is open): the user
  // of the shift now open, or none when cancelled or the shift could not be opened (with why).
  std::function<TLoginOutcome(TDESession& session, const std::string& databaseFile)> Login;
  // The logout window; false when cancelled, else the shift was closed the chosen way.
  std::function<bool(TDESession& session)> Logout;
  // The clock of the shift, the journal window and the station (not owned); none: the system's.
  const IClock* Clock = nullptr;
};

// The services of this build of the program.
TCoreServices DefaultCoreServices();
