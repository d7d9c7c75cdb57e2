// The browser description of an entity.
#include "database/entities/DictConfig.h"

TDictColumn& TDictConfig::AddColumn(std::string field, std::string caption, int width, int fill) {
  return Columns.emplace_back(std::move(field), std::move(caption), width, fill);
}
