#include "journal/calc/Calculator.h"

#include <chrono>
#include <exception>

#include "core/JsonHelper.h"
#include "core/Logger.h"
#include "core/MD5.h"

TCalculator::TCalculator(std::string salt, TScriptEngine::TTraceSink trace)
    : FSalt(std::move(salt)), FTrace(std::move(trace)), FEngine(CreateScriptEngine(FTrace)) {}

void TCalculator::Reset() { FEngine = CreateScriptEngine(FTrace); }

void TCalculator::ReadInfo() {
  FEngine->Load("main", ScriptText);
  Json::Value info = FEngine->Call("GetInfo");
  if (!info.isObject()) info = Json::Value(Json::objectValue);
  TJsonHelper helper(&info);
  ScriptName = helper.GetString("Name", "");
  ScriptDescription = helper.GetString("Description", "");
  ScriptDate = helper.GetString("Date", "");
  InterfaceVersion = helper.GetInt("InterfaceVersion", 0);
  Roadnorms.clear();
  const Json::Value& norms = info["Roadnorms"];
  if (!norms.isArray()) return;
  for (Json::Value norm : norms) {
    if (!norm.isObject()) norm = Json::Value(Json::objectValue);
    TJsonHelper n(&norm);
    Roadnorms.push_back({n.GetString("Name", ""), n.GetInt("Code", 0)});
  }
}

bool TCalculator::Load(const std::string& text) {
  ScriptText = text;
  ScriptSigned = IsScriptSigned(text, FSalt);
  try {
    ReadInfo();
  } catch (const std::exception& e) {
    Logger.Error("ScriptLoad %s", e.what());
    ErrorText = "Произошёл сбой при подготовке скрипта расчёта.";
    return false;
  }
  ScriptMD5 = TMD5Calculator::Hex(text);
  if (Roadnorms.empty()) {
    ErrorText = "Скрипт не содержит ни одной дорожной нормы.";
    return false;
  }
  if (InterfaceVersion < 4) {
    ErrorText = "Установлен устаревший скрипт расчёта.";
    return false;
  }
  if (InterfaceVersion > 4) {
    ErrorText = "Установленный скрипт расчёта предназначен\nтолько для новой версии программы.";
    return false;
  }
  return true;
}

bool TCalculator::Calculate(const Json::Value& in, Json::Value& out) {
  const auto start = std::chrono::steady_clock::now();
  try {
    Json::Value result = FEngine->Call("Calculate", in);
    FEngineMicroseconds += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    out = std::move(result);
    return true;
  } catch (const std::exception& e) {
    Failed = true;
    Logger.Error("Script call error %s", e.what());
    return false;
  }
}

std::unique_ptr<ICalculator> CreateCalculator() { return std::make_unique<TCalculator>(); }

std::unique_ptr<ICalculator> CreateCalculator(std::string salt) {
  return std::make_unique<TCalculator>(std::move(salt));
}
