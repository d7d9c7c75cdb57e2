// Stand-in for the users entity as the work shift needs it: the operator's record of the table
// user, loaded by id, shown by name. It is replaced by the users dictionary entity when that is
// built, and then removed.
#pragma once

#include "database/entities/DatabaseEntity.h"

class TShiftUser : public TDatabaseEntity {
 public:
  TShiftUser();

  TEditParamText Name;

  void Clear() override;
  bool Load(int id) override;
  // The users are kept in their own dictionary; the shift never writes them.
  bool Save() override { return false; }
  std::string GetText() override { return Name.Value; }
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TShiftUser>(); }

 private:
  TEntityTable FTable{"user", {{"name", &Name}}, false};
};
