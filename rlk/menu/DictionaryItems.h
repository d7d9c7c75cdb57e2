// The items of the "База данных" menu that open a dictionary: each names its item, its caption
// and the entity its browser lists. The main window builds the items from this table and
// opens the entity's browser when one is clicked.
#pragma once

#include <functional>
#include <memory>
#include <vector>

class TDatabaseEntity;

namespace menu {

struct TDictionaryItem {
  const char* Name;     // the item's objectName
  const char* Caption;  // 1251
  // A new entity of the item's dictionary, its kind set, owned by the caller.
  std::function<std::unique_ptr<TDatabaseEntity>()> MakeEntity;
};

// In menu order.
const std::vector<TDictionaryItem>& DictionaryItems();

}  // namespace menu
