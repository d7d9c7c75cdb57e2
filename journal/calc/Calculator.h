// The calculator: holds the one calculation script of the program, tells what the script is
// (name, date, road norms, signature, digest) and runs its Calculate on one input.
#pragma once

#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "journal/ScriptEngine.h"
#include "journal/calc/ScriptSignature.h"

// A road norm as the script declares it.
struct TScriptRoadnorm {
  std::string Name;  // 1251
  int Code = 0;
};

class ICalculator {
 public:
  int ScriptId = 0;            // row of the table script; 0 until the core stored the script
  int InterfaceVersion = 0;
  bool ScriptSigned = false;
  std::string ScriptName;
  std::string ScriptDescription;
  std::string ScriptDate;
  std::string ScriptMD5;       // of the whole text, lower-case hex
  std::string ScriptText;      // the text last given to Load
  std::vector<TScriptRoadnorm> Roadnorms;
  bool Failed = false;         // a Calculate has failed; never cleared
  std::string ErrorText;       // the last failure of Load; never cleared

  // A new, empty script engine; the members keep their values.
  virtual void Reset() = 0;
  // Loads a script and reads its description. True only when it loaded, declares a road norm
  // and has interface version 4; otherwise ErrorText says why.
  virtual bool Load(const std::string& text) = 0;
  // Runs the script's Calculate. False (Failed set, logged) on any failure; out is then untouched.
  virtual bool Calculate(const Json::Value& in, Json::Value& out) = 0;
  virtual ~ICalculator() = default;
};

class TCalculator : public ICalculator {
 public:
  // The salt decides ScriptSigned; the trace sink receives the script's log lines (see
  // TScriptEngine), none = the program's log.
  explicit TCalculator(std::string salt = std::string(DefaultScriptSalt),
                       TScriptEngine::TTraceSink trace = {});
  void Reset() override;
  bool Load(const std::string& text) override;
  bool Calculate(const Json::Value& in, Json::Value& out) override;

  // Time spent inside the script engine by Calculate since construction, microseconds.
  double EngineMicroseconds() const { return FEngineMicroseconds; }

 private:
  void ReadInfo();

  std::string FSalt;
  TScriptEngine::TTraceSink FTrace;
  std::unique_ptr<IScriptEngine> FEngine;
  double FEngineMicroseconds = 0;
};

std::unique_ptr<ICalculator> CreateCalculator();
std::unique_ptr<ICalculator> CreateCalculator(std::string salt);
