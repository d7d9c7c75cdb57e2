// The services this build of the program gives the core. Unload and compaction are stand-ins
// until their parts are in the program: they log that the step is not available and report
// failure, which the start-up handles as the step failing.
// Option pages whose parts are not in the program yet are not registered.
#include "core/shell/main/CoreServices.h"

#include "core/Logger.h"
#include "core/Options.h"
#include "core/shell/login/SessionLogin.h"
#include "core/shell/main/Core.h"
#include "core/shell/options/GuiOptionsForm.h"
#include "core/shell/options/OptionsRegistry.h"
#include "journal/calc/CalcOptionsForm.h"
#include "database/legacy/DbfToSQLiteConvertTask.h"
#include "journal/calc/Calculator.h"
#include "journal/reports/IReporter.h"
#include "journal/reports/ReportTemplatesForm.h"
#include "roadmap/windows/RoadmapOptionsForm.h"
#include "resources/CalcBaseResource.h"

namespace {

bool NotAvailable(const char* step) {
  Logger.Warning("%s is not available in this build of the program", step);
  return false;
}

// The core's pages in the options dialog, in their order.
void RegisterCoreOptionPages() {
  RegisterOptionsWindow("Расчёт", [] {
    return CreateCalcOptionsForm(*IniFile, Core && Core->Calculator ? Core->Calculator->Roadnorms
                                                                     : std::vector<TScriptRoadnorm>{});
  });
  RegisterOptionsWindow("Интерфейс пользователя", CreateGuiOptionsForm);
  RegisterOptionsWindow("Карта автодорог", CreateRoadmapOptionsForm);
  RegisterOptionsWindow("Отчёты", []() -> QWidget* {
    return Core && Core->Reporter ? CreateReportTemplatesPage(*Core->Reporter) : nullptr;
  });
}

}  // namespace

TCoreServices DefaultCoreServices() {
  TCoreServices services;
  services.ConvertDbfDatabase = ConvertDbfDatabase;
  services.UnloadDatabase = [](const std::string&, const std::string&) {
    return NotAvailable("Unloading to the archive");
  };
  services.CompactDatabase = [](const std::string&) { return NotAvailable("Compaction"); };
  services.CreateCalculator = [] { return CreateCalculator(ConfiguredScriptSalt(ConfigIni.get())); };
  services.BuiltinScript = [] { return std::string(CalcBaseResource()); };
  services.RegisterOptionPages = RegisterCoreOptionPages;
  services.Login = LoginSession;
  services.Logout = LogoutSession;
  return services;
}
