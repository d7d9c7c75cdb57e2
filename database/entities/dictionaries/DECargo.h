// The cargo dictionary: the loads that weighed vehicles carry, with kind, category, weight
// and dimensions. Cargoes that journal records use are kept: deleting hides them and saving
// an edit hides the old row and stores the edit as a new one.
#pragma once

#include "database/entities/DatabaseEntity.h"

class TDECargo : public TDatabaseEntity {
 public:
  TDECargo();

  void Clear() override;
  void SetSearchText(const std::string& text) override;
  bool Load(int id) override;
  bool Save() override;
  bool Delete(int id) override;
  void OpenList(TDBCursor& cursor) override;
  // The name, and ", 12,5 т" when the weight is set.
  std::string GetText() override;
  std::unique_ptr<TDatabaseEntity> New() override;

  TEditParamText Name;
  TEditParamList Kind;
  TEditParamList Category;
  TEditParamNum Weight;        // kg
  TEditParamNode Dimensions;
  TEditParamNum Width;         // mm
  TEditParamNum Height;        // mm
  TEditParamNum Length;        // mm

 private:
  TEntityTable FTable;
};
