// The law articles a journal record cites. Read-only: it loads and lists, never saves or
// deletes, and its browser offers no add, edit or delete.
#pragma once

#include "database/entities/DatabaseEntity.h"

class TDELaw : public TDatabaseEntity {
 public:
  TDELaw();

  // Name, section and hint empty, part 0 (a cleared law has part 0, not null).
  void Clear() override;
  bool Load(int id) override;
  bool Save() override { return false; }
  bool Delete(int) override { return false; }
  void OpenList(TDBCursor& cursor) override;
  std::string GetText() override { return Name.Value; }
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TDELaw>(); }

  TEditParamText Name;
  TEditParamText Section;
  TEditParamText Hint;
  TEditParamNum Part;

 private:
  TEntityTable FTable{"law", {{"name", &Name}, {"section", &Section}, {"part", &Part}, {"hint", &Hint}}, false};
};
