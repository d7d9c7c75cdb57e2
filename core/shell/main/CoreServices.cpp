// The services this build of the program gives the core. Conversion of the older database,
// unload and compaction are stand-ins until their parts are in the program: they log that the
// step is not available and report failure, which the start-up handles as the step failing.
#include "core/shell/main/CoreServices.h"

#include "core/Logger.h"
#include "core/Options.h"
#include "core/shell/main/LoginForm.h"
#include "core/shell/main/StandInSession.h"
#include "journal/calc/Calculator.h"
#include "resources/CalcBaseResource.h"

namespace {

bool NotAvailable(const char* step) {
  Logger.Warning("%s is not available in this build of the program", step);
  return false;
}

}  // namespace

TCoreServices DefaultCoreServices() {
  TCoreServices services;
  services.ConvertDbfDatabase = [](const std::string&, const std::string&, const std::string&) {
    return NotAvailable("Conversion of the older DBF database");
  };
  services.UnloadDatabase = [](const std::string&, const std::string&) {
    return NotAvailable("Unloading to the archive");
  };
  services.CompactDatabase = [](const std::string&) { return NotAvailable("Compaction"); };
  services.CreateCalculator = [] { return CreateCalculator(ConfiguredScriptSalt(ConfigIni.get())); };
  services.BuiltinScript = [] { return std::string(CalcBaseResource()); };
  services.CreateSession = [] { return std::make_unique<TStandInSession>(); };
  services.ShowLoginDialog = ShowLoginDialog;
  services.ShowLogoutDialog = ShowLogoutDialog;
  return services;
}
