#include "database/ForeignSchema.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "database/StoredProcedures.h"
#include "platform/Files.h"
#include "platform/Text1251.h"

namespace {

constexpr int BaseLimitMs = 60000;
constexpr std::uintmax_t BytesPerExtraSecond = 8u << 20;
constexpr size_t MaxNamesShown = 5;
constexpr size_t MaxNameShown = 64;

std::vector<TSchemaObject> ReadSchemaObjects(CppSQLite3DB& db) {
  std::vector<TSchemaObject> objects;
  CppSQLite3Query q = db.ExecuteQuery(
      "SELECT type, name, sql FROM main.sqlite_master WHERE type IN ('trigger', 'view') ORDER BY type, name");
  for (; !q.AtEnd(); q.MoveNext()) objects.push_back({q.TextColumn(0), q.TextColumn(1), q.TextColumn(2)});
  return objects;
}

// What the program's creation procedures make: the current schema and the oldest one it still
// upgrades (an upgrade step that adds a trigger or view makes the same one as the current
// schema). Built once, in memory, from the script embedded in the program.
const std::vector<TSchemaObject>& ProgramSchemaObjects() {
  static std::once_flag once;
  static std::vector<TSchemaObject> objects;
  std::call_once(once, [] {
    for (const char* procedure : {"schema_create", "schema_create_3300"}) {
      std::string body;
      for (const TStoredProcedure& p : ParseStoredProcedures(SqlScriptsResource()))
        if (p.first == platform::UpperCase1251(procedure))
          for (const std::string& line : p.second) body += line + "\r\n";
      CppSQLite3DB db;
      db.OpenFile(":memory:");
      db.Execute(body);
      for (TSchemaObject& o : ReadSchemaObjects(db)) objects.push_back(std::move(o));
    }
  });
  return objects;
}

bool IsProgramObject(const TSchemaObject& object) {
  const auto& known = ProgramSchemaObjects();
  return std::any_of(known.begin(), known.end(), [&](const TSchemaObject& k) {
    return k.Type == object.Type && k.Name == object.Name && k.Sql == object.Sql;
  });
}

std::string QuotedIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string Describe(const TSchemaObject& object) {
  const std::string kind = object.Type == "view" ? "представление" : "триггер";
  std::string name = object.Name.substr(0, MaxNameShown);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return kind + " \"" + name + "\"";
}

}  // namespace

std::vector<TSchemaObject> ForeignSchemaObjects(CppSQLite3DB& db) {
  std::vector<TSchemaObject> foreign = ReadSchemaObjects(db);
  foreign.erase(std::remove_if(foreign.begin(), foreign.end(), IsProgramObject), foreign.end());
  return foreign;
}

void RefuseForeignSchemaObjects(CppSQLite3DB& db, const std::string& fileName) {
  const std::vector<TSchemaObject> foreign = ForeignSchemaObjects(db);
  if (foreign.empty()) return;
  std::string text = "Файл базы данных содержит триггеры или представления, которых нет в структуре "
                     "базы данных программы, и не может быть открыт:\n" + fileName + "\n";
  for (size_t i = 0; i < foreign.size() && i < MaxNamesShown; ++i) text += Describe(foreign[i]) + "\n";
  if (foreign.size() > MaxNamesShown) text += "и ещё " + std::to_string(foreign.size() - MaxNamesShown) + "\n";
  throw TForeignSchemaError(text);
}

int DropForeignSchemaObjects(CppSQLite3DB& db) {
  const std::vector<TSchemaObject> foreign = ForeignSchemaObjects(db);
  for (const TSchemaObject& object : foreign)
    db.Execute(std::string(object.Type == "view" ? "DROP VIEW " : "DROP TRIGGER ") + "main." +
               QuotedIdentifier(object.Name));
  return static_cast<int>(foreign.size());
}

int OutsideStatementLimitMs(const std::string& fileName) {
  const std::uintmax_t bytes = platform::FileSize(fileName).value_or(0);
  const std::uintmax_t extraMs = bytes / BytesPerExtraSecond * 1000;
  return static_cast<int>(std::min<std::uintmax_t>(BaseLimitMs + extraMs, 3600000));
}

void OpenOutsideDatabase(CppSQLite3DB& db, const std::string& fileName) {
  db.OpenFile(fileName, false);
  db.SetStatementTimeLimit(OutsideStatementLimitMs(fileName));
  RefuseForeignSchemaObjects(db, fileName);
}
