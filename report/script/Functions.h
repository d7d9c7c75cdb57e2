// The built-in functions of the expression language (see report/README.md for the list).
#pragma once

#include "report/script/Value.h"

#include <string>
#include <vector>

namespace Report {

// Computes a built-in function by its upper-cased name; false when the name is not built in.
// Throws TExprError for a wrong argument count.
bool CallBuiltIn(const std::string& upperName, const std::vector<TValue>& args, TValue& result, int position);

}  // namespace Report
