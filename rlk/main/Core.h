// The core object of the main program: the open work shift, the assistant, the user's rights,
// the road norms and the calculation script, with the start-up sequence that brings the
// program from nothing to an open, checked journal database, and the login and logout.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "rlk/main/CoreServices.h"
#include "database/entities/RoadnormList.h"
#include "journal/record/WorkContext.h"

class ICalculator;
class IReporter;
class TDEAssistant;
class TDECondition;
class TDESession;

using TRights = std::array<bool, 12>;

// Rights of a role: 0 administrator, 1 operator, 2 expert; any other role gets none.
void SetRoleRights(TRights& rights, int role);

// Points the program's log at "Log/rlk.log" of its folder (made when missing), so that every line
// from the first one goes there. exeDir: the program folder, empty for the running program's own.
void SetProgramLog(const std::string& exeDir);

class TCore {
 public:
  explicit TCore(TCoreServices services = DefaultCoreServices());
  // Deletes the members, saves "rlk.ini", frees the ini objects and closes the database.
  ~TCore();
  TCore(const TCore&) = delete;
  TCore& operator=(const TCore&) = delete;

  std::unique_ptr<TDESession> Session;
  std::unique_ptr<TDEAssistant> Assistant;
  std::unique_ptr<TDECondition> Condition;
  TRights Rights{};
  TRoadnormList& Roadnorms = ::Roadnorms;   // the program's one table, which routes and records read
  std::unique_ptr<ICalculator> Calculator;
  std::unique_ptr<IReporter> Reporter;
  // The one place the program hands its parts on: the calculator, the reporter, the shift with
  // its post and assistant, and the clock, installed for the journal record, its editor, the
  // journal window, the menu commands and the station while the core lives (WorkContext()).
  TWorkContext Context;

  // The start-up sequence; false (after the operator was told why) ends the program, and
  // StartRefusal() then says why in one line. exeDir: the program folder ending in '/', empty
  // for the running program's own.
  bool Init(const std::string& exeDir = {});
  const std::string& StartRefusal() const { return FStartRefusal; }
  // The login or change of operator; false when cancelled.
  bool Login();
  // The logout window; true when the operator ended the shift (closed or a break).
  bool Logout();
  void ApplyUserRole();

  void LoadRoadnorms();
  void UpdateRoadnorms();
  void ApplyCalcMethods();
  void StoreScript();

 private:
  bool CheckVersions();
  // Keeps why the start-up ends; false, for Init to return.
  bool Refuse(std::string why);
  // Creates the journal database from the initial one when it is missing.
  bool CreateDatabase();
  void PrepareDatabase();
  void SyncRoadnorms();
  // Points the context at the members and wires the hooks lower floors call back through.
  void HandOn();

  TCoreServices FServices;
  bool FInitialised = false;
  std::string FStartRefusal;
  TWorkContextScope FContextScope{Context};
};

// The program's one core; null before the main window made it and after it was deleted.
extern TCore* Core;

// The caption of the program's message boxes.
inline constexpr const char* ApplicationTitle = "Комплекс РЛК";
