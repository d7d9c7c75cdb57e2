// The journal records that the journal window stored in tmp_selected for an export, read from
// the default database in the order it stored them.
#pragma once

#include <string>
#include <vector>

// The "total" field of the given count query over tmp_selected.
int SelectedRecordTotal(const std::string& countSql);
// Every id of tmp_selected, in stored order.
std::vector<int> SelectedRecordIds();
