// The services this build of the program gives the core.
#include "rlk/main/CoreServices.h"

#include "core/Logger.h"
#include "core/Options.h"
#include "rlk/login/SessionLogin.h"
#include "rlk/main/Core.h"
#include "core/shell/options/GuiOptionsForm.h"
#include "core/shell/options/OptionsRegistry.h"
#include "journal/calc/CalcOptionsForm.h"
#include "database/legacy/DbfToSQLiteConvertTask.h"
#include "database/maintenance/ArchiveOptionsForm.h"
#include "database/maintenance/DatabaseCompactTask.h"
#include "database/maintenance/DatabaseUnloadTask.h"
#include "journal/calc/Calculator.h"
#include "journal/reports/IReporter.h"
#include "journal/reports/ReportTemplatesForm.h"
#include "journal/reportvars/OptionsPages.h"
#include "roadmap/windows/RoadmapOptionsForm.h"
#include "station/options/PrecalcOptionsForm.h"
#include "resources/CalcBaseResource.h"

namespace {

// The core's pages in the options dialog, in their order.
void RegisterCoreOptionPages() {
  // Core is read when the page is made, not when it is registered: before a calculator exists, the
  // page gets an empty list of road norms.
  RegisterOptionsWindow("Расчёт", [] {
    return CreateCalcOptionsForm(*IniFile, Core && Core->Calculator ? Core->Calculator->Roadnorms
                                                                     : std::vector<TScriptRoadnorm>{});
  });
  RegisterOptionsWindow("Интерфейс пользователя", CreateGuiOptionsForm);
  RegisterOptionsWindow("Карта автодорог", CreateRoadmapOptionsForm);
  RegisterOptionsWindow(PrecalcOptionsCaption, CreatePrecalcOptionsForm);
  RegisterOptionsWindow("Архив", CreateArchiveOptionsForm);
  // Without a core or reporter the factory returns nullptr instead of a page.
  RegisterOptionsWindow("Отчёты", []() -> QWidget* {
    return Core && Core->Reporter ? CreateReportTemplatesPage(*Core->Reporter) : nullptr;
  });
  // Unlike the lambdas above, this reads Core once, at registration: called before the core has a
  // reporter, the document pages get null.
  RegisterDocumentOptionsPages(Core ? Core->Reporter.get() : nullptr);
}

}  // namespace

// Clock stays null here, which the header defines as the system's clock.
TCoreServices DefaultCoreServices() {
  TCoreServices services;
  services.ConvertDbfDatabase = ConvertDbfDatabase;
  services.UnloadDatabase = [](const std::string& databaseFile, const std::string& archiveDir) {
    return UnloadDatabase(databaseFile, archiveDir);
  };
  services.CompactDatabase = [](const std::string& databaseFile) { return CompactDatabase(databaseFile); };
  // The salt is read from ConfigIni at each call, so each new calculator uses the configuration as
  // it stands then.
  services.CreateCalculator = [] { return CreateCalculator(ConfiguredScriptSalt(ConfigIni.get())); };
  // Each call copies the built-in resource into a new string.
  services.BuiltinScript = [] { return std::string(CalcBaseResource()); };
  services.RegisterOptionPages = RegisterCoreOptionPages;
  services.Login = LoginSession;
  services.Logout = LogoutSession;
  return services;
}
