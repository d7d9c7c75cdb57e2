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
#include "database/ForeignSchema.h"
#include "platform/Files.h"
#include "platform/TempCopy.h"
#include "platform/UiPrompt.h"

namespace {

constexpr const char* SourceAlias = "ImportSource";
constexpr const char* AppTitle = "Комплекс РЛК";
// Memory tables of the procedures: a failure midway may leave any of them behind.
constexpr const char* MemoryTables[] = {"import_result", "vehicle_model_selected", "brand_selected", "tmp_scales",
                                        "route_selected", "contractor_selected"};
constexpr int SqliteInterrupt = 9;

// The main connection works on the outside copy under its time limit while the import runs.
class TOutsideLimit {
 public:
  TOutsideLimit(CppSQLite3DB& db, int limitMs) : FDb(db), FPrevious(db.StatementTimeLimit()) {
    FDb.SetStatementTimeLimit(limitMs);
  }
  ~TOutsideLimit() { FDb.SetStatementTimeLimit(FPrevious); }
  TOutsideLimit(const TOutsideLimit&) = delete;
  TOutsideLimit& operator=(const TOutsideLimit&) = delete;

 private:
  CppSQLite3DB& FDb;
  int FPrevious;
};

// Triggers and views of the source would run inside the import's statements: the private copy
// loses every one that the program's schema does not make itself.
void DropForeignObjects(const std::string& copy, const std::string& fileName) {
  CppSQLite3DB db;
  db.OpenFile(copy, false);
  db.SetStatementTimeLimit(OutsideStatementLimitMs(copy));
  if (const int dropped = DropForeignSchemaObjects(db))
    Logger.Warning("import from %s: %d foreign triggers or views dropped from the copy", fileName.c_str(), dropped);
}

// The text of a statement stopped for running too long (the source file is the likely cause);
// empty for any other error.
std::string StopReason(const std::exception& e) {
  const auto* sqlError = dynamic_cast<const CppSQLite3Exception*>(&e);
  if (!sqlError || sqlError->Code() != SqliteInterrupt) return {};
  const std::string text = sqlError->Message();
  const std::string firstLine = text.substr(0, text.find('\r'));
  const size_t colon = firstLine.find(": ");
  return colon == std::string::npos ? firstLine : firstLine.substr(colon + 2);
}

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
  DropForeignObjects(FCopy, fileName);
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
  TOutsideLimit limit(FDb, OutsideStatementLimitMs(FCopy));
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
    std::string text = "Возник сбой при импорте базы данных.\nОбратитесь к разработчику программы.";
    const std::string reason = StopReason(e);
    if (!reason.empty()) text += "\n" + reason;
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, AppTitle, text});
    return false;
  }
  platform::Information(AppTitle, "Импорт данных выполнен.\n" + Details);
  return true;
}
