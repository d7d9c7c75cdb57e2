// Stand-in for the dictionary entities of users and locations as the work shift and the post
// condition need them: a record of a table with a name column, loaded by id and shown by its
// name. Replaced by the dictionary entities when they are built, and then removed.
#pragma once

#include "database/entities/DatabaseEntity.h"

class TNamedLink : public TDatabaseEntity {
 public:
  // The table must be a plain identifier (it enters SQL checked).
  explicit TNamedLink(std::string table);

  TEditParamText Name;

  void Clear() override;
  // A miss leaves the entity null with Id 0.
  bool Load(int id) override;
  // The dictionaries write these records; the link never does.
  bool Save() override { return false; }
  std::string GetText() override { return Name.Value; }
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TNamedLink>(FTable.Name); }

 private:
  TEntityTable FTable;
};
