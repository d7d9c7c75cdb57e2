// A permit of a journal record (incoming, role 1; calculated, role 2): its editor rows, its
// JSON object stored in the journal columns permit_in and permit_out, the expected protection
// code (a CRC-32 checksum of its data and a post key, not a security control) and its picture.
#pragma once

#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "database/entities/DatabaseEntity.h"

class TDEPermit : public TDatabaseEntity {
 public:
  TEditParamText Sn;
  TEditParamDate IssueDate;
  TEditParamList Kind;
  TEditParamNode Validity;
  TEditParamDate BeginDate;
  TEditParamDate EndDate;
  TEditParamNum TripNumber;
  TEditParamText Code;
  TEditParamNode AxleGroup;
  std::vector<std::unique_ptr<TEditParamNum>> AxleWeights;
  TEditParamBool SumFlag;
  TEditParamNum TotalWeight;
  TEditParamNum AutomobileCurbWeight;
  TEditParamNum TrailerCurbWeight;

  int Role = 1;
  std::string ExpectedCode;
  Json::Value Kept;  // the object last read or saved by the permit itself

  TDEPermit();
  ~TDEPermit() override;

  void SetRole(int role);
  void SetAxleCount(int n);
  int AxleCount() const { return static_cast<int>(AxleWeights.size()); }

  void Clear() override;
  bool LoadJson(const Json::Value& object);
  bool SaveJson(Json::Value& object) const;
  bool Load(int id) override;
  bool Save() override;
  bool Delete(int id) override;
  void Paint(QPainter& painter, const QRect& rect) override;
  std::string GetText() override;
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TDEPermit>(); }

  double GetAxleWeightSum() const;
  // The text whose CRC-32 is the protection code (without the key's position marked).
  std::string CodeText(const std::string& key) const;
  // Expected code from [config] CodeKey of IniFile; empty while no key is configured.
  void ComputeCode();
  void UpdateTotal();
  void CheckValidity();
  bool CodeEnabled() const { return FCodeEnabled; }

 private:
  void UpdateVisibility();
  void Refresh() { EditConfig.PictureChanged = 1; }
  bool FCodeEnabled = false;
};
