// One document of a journal record (protocol, act, payment document) for one document
// template: number, issue date, sum and the preview and print commands, stored as an element
// of the journal column docs.
#pragma once

#include <json/value.h>

#include <memory>
#include <string>

#include "database/entities/DatabaseEntity.h"

class TDEDoc : public TDatabaseEntity {
 public:
  int Code = 0;
  std::string TemplateCaption;
  bool Expanded = false;
  bool EditableReport = false;
  bool Printed = false;
  TEditParamText Sn;
  TEditParamDate IssueDate;
  TEditParamNum Payment;
  TEditParamCmd Preview;
  TEditParamCmd Print;
  TEditParamNode Group;  // captioned with the template caption; holds the five rows

  TDEDoc();
  void Clear() override;
  bool Load(int) override { return false; }
  bool Save() override { return false; }
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TDEDoc>(); }

  // From the section "DocTemplate." + code of ConfigIni; false (nothing changed) without it.
  bool SetTemplate(int code);
  void FromJson(const Json::Value& object);
  void ToJson(Json::Value& object) const;
  void UpdateEnabled();
};
