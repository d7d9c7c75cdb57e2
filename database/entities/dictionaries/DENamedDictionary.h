// Base of the dictionaries that hold one name row in one table keyed by id (inspectors,
// locations, brands, measures taken, violation kinds): the name row, its clear, load, list
// and link text. Each dictionary adds its settings and its save and delete rules.
#pragma once

#include "database/entities/DatabaseEntity.h"

class TDENamedDictionary : public TDatabaseEntity {
 public:
  void Clear() override;
  void SetSearchText(const std::string& text) override;
  // The record with that id; a miss leaves the entity cleared with Id 0.
  bool Load(int id) override;
  void OpenList(TDBCursor& cursor) override;
  std::string GetText() override { return Name.Value; }

  TEditParamText Name;

 protected:
  // The name row (required, with its caption and longest text) is the editor's only row.
  TDENamedDictionary(const char* table, const char* listSql, const char* caption, int maxLength);

  TEntityTable FTable;

 private:
  const char* FListSql;
};
