#include "database/StoredProcedures.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

#include "database/CppSQLite3DB.h"
#include "database/DbSupport.h"
#include "platform/Text1251.h"
#include "core/StringTools.h"

namespace {

// Built once at start-up and read-only afterwards; the lock covers the rare load and free.
std::shared_mutex StoreMutex;
std::unique_ptr<std::vector<TStoredProcedure>> StoredProcedures;

}  // namespace

std::vector<TStoredProcedure> ParseStoredProcedures(std::string_view script) {
  static constexpr std::string_view Marker = "### PROCEDURE";
  std::vector<TStoredProcedure> procedures;
  std::vector<std::string>* body = nullptr;
  size_t pos = 0;
  while (pos < script.size()) {
    size_t end = script.find('\n', pos);
    if (end == std::string_view::npos) end = script.size();
    std::string_view line = script.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    if (line.substr(0, Marker.size()) == Marker) {
      procedures.emplace_back(platform::UpperCase1251(StringTools::Trim(line.substr(Marker.size()))), std::vector<std::string>());
      body = &procedures.back().second;
    } else if (body) {
      body->emplace_back(line);
    }
  }
  return procedures;
}

void LoadStoredProcedures(std::string_view script) {
  auto store = std::make_unique<std::vector<TStoredProcedure>>(ParseStoredProcedures(script));
  std::unique_lock lock(StoreMutex);
  StoredProcedures = std::move(store);
}

void LoadStoredProcedures() { LoadStoredProcedures(SqlScriptsResource()); }

void FreeStoredProcedures() {
  std::unique_lock lock(StoreMutex);
  StoredProcedures.reset();
}

bool StoredProceduresLoaded() {
  std::shared_lock lock(StoreMutex);
  return StoredProcedures != nullptr;
}

bool FindStoredProcedure(std::string_view name, std::string& body) {
  const std::string key = platform::UpperCase1251(name);
  std::shared_lock lock(StoreMutex);
  if (!StoredProcedures) return false;
  for (const auto& [procName, lines] : *StoredProcedures) {
    if (procName != key) continue;
    body.clear();
    for (const auto& line : lines) {
      body += line;
      body += "\r\n";
    }
    return true;
  }
  return false;
}

void CppSQLite3DB::RunProcedure(const std::string& name) {
  std::string body;
  if (!StoredProceduresLoaded())
    throw CppSQLite3Exception(CPPSQLITE_ERROR, name, "Не инициализированы хранимые процедуры");
  if (!FindStoredProcedure(name, body))
    throw CppSQLite3Exception(CPPSQLITE_ERROR, name, "Не найдена хранимая процедура");
  Execute(body);
}
