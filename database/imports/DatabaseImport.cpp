// Dictionary import from another journal database: each dictionary is one procedure of the
// schema script, run on the main connection with the source attached as "ImportSource"; the
// procedures write their counts to mem.import_result. There is no transaction around the
// import: every statement commits by itself.
#include "database/imports/DatabaseImport.h"

#include <stdexcept>

#include "core/Exception.h"
#include "core/Logger.h"
#include "core/StringTools.h"
#include "database/CppSQLite3DB.h"
#include "database/CppSQLite3Exception.h"
#include "database/CppSQLite3Query.h"
#include "database/DatabaseUpdate.h"
#include "platform/Files.h"
#include "platform/TempCopy.h"
#include "platform/UiPrompt.h"

namespace {

constexpr const char* SourceAlias = "ImportSource";
constexpr const char* AppTitle = "Комплекс РЛК";
// Memory tables of the procedures: a failure midway may leave any of them behind.
constexpr const char* MemoryTables[] = {"import_result", "vehicle_model_selected", "brand_selected", "tmp_scales",
                                        "route_selected", "contractor_selected"};

}  // namespace

TDatabaseImport::~TDatabaseImport() {
  if (!FCopy.empty()) platform::DeleteFile(FCopy);
}

void TDatabaseImport::PrepareSource(const std::string& fileName) {
  if (!FCopy.empty()) platform::DeleteFile(FCopy);
  FCopy.clear();
  try {
    FCopy = platform::MakeTempCopy(fileName, "rlk-import-");
  } catch (const std::runtime_error& e) {
    throw Exception(StringTools::Format("Не удаётся прочитать файл %s: %s", fileName.c_str(), e.what()));
  }
  UpdateDatabaseSchema(FCopy);
}

void TDatabaseImport::RunImportProcedure(const char* label, const char* procedure) {
  FDb.RunProcedure(procedure);
  CppSQLite3Query result = FDb.ExecuteQuery("SELECT * FROM mem.import_result");
  const int updated = result.AtEnd() ? 0 : result.IntColumn("update_count", 0);
  const int added = result.AtEnd() ? 0 : result.IntColumn("add_count", 0);
  Details += StringTools::Format("%s (обновлено: %d, добавлено: %d)\n", label, updated, added);
}

void TDatabaseImport::CleanUp() {
  for (const char* table : MemoryTables) {
    try {
      FDb.Execute(std::string("DROP TABLE IF EXISTS mem.") + table);
    } catch (const CppSQLite3Exception&) {
    }
  }
  try {
    FDb.DetachFile(SourceAlias);
  } catch (const CppSQLite3Exception&) {
  }
}

void TDatabaseImport::ImportData() {
  FDb.AttachFile(FCopy, SourceAlias);
  try {
    FDb.Execute(
        "CREATE TABLE mem.import_result (add_count INTEGER, update_count INTEGER); "
        "INSERT INTO mem.import_result (add_count, update_count) VALUES (0, 0);");
    if (Choice.Models) RunImportProcedure("модели", "import_model");
    if (Choice.Brands) RunImportProcedure("марки", "import_brand");
    if (Choice.Scales) RunImportProcedure("весы", "import_scales");
    if (Choice.Routes) RunImportProcedure("маршруты", "import_route");
    if (Choice.Owners) RunImportProcedure("контрагенты", "import_contractor");
  } catch (...) {
    CleanUp();
    throw;
  }
  FDb.DetachFile(SourceAlias);
  FDb.Execute("DROP TABLE mem.import_result");
}

bool TDatabaseImport::Run() {
  Details.clear();
  try {
    ImportData();
  } catch (const std::exception& e) {
    Logger.Error("ImportData() error: %s", e.what());
    Logger.Error("ImportData() details: \n%s", Details.c_str());
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, AppTitle,
                      "Возник сбой при импорте базы данных.\nОбратитесь к разработчику программы."});
    return false;
  }
  platform::Information(AppTitle, "Импорт данных выполнен.\n" + Details);
  return true;
}
