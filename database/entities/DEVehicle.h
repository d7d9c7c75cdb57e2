// The archive of vehicles seen at the post (table vehicle): a registration number with a
// vehicle model. A stored pair is never changed; saving finds the listed row of the pair or
// inserts one, hidden from the archive when the model or the number is missing.
#pragma once

#include "database/entities/DEModel.h"

class TDEVehicle : public TDatabaseEntity {
 public:
  TDEVehicle();

  void Clear() override;
  void SetDatabase(CppSQLite3DB* database) override;
  void SetSearchText(const std::string& text) override;
  // Clears, then reads the row and its model; true when the row exists.
  bool Load(int id) override;
  // False (nothing stored, Id 0, null) when both the model and the number are null.
  bool Save() override;
  bool Delete(int id) override;
  void OpenList(TDBCursor& cursor) override;
  // The number, trimmed.
  std::string GetText() override;
  std::unique_ptr<TDatabaseEntity> New() override;

  TDEModel Model;
  TEditParamText RegNumber;  // as typed or recognised, never normalised
  TEditParamBool IsTractor;  // the kind; not shown. The editor picture shows its title.

 private:
  void OnKindChanged();
};
