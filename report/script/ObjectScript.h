// Object scripts: Pascal-like statements that set the printed object's properties (grammar
// in report/README.md). Properties are asked of the IExprContext.
#pragma once

#include "report/script/Expression.h"

#include <memory>
#include <string_view>
#include <vector>

namespace Report {

// A parsed object script: statements of assignments, if-then-else and begin-end blocks.
class TObjectScript {
 public:
  static TObjectScript Parse(std::string_view text);  // throws TExprError
  // Runs the statements; an assignment the context refuses is a TExprError.
  void Run(IExprContext& context) const;
  bool Empty() const { return FStatements.empty(); }

  struct TStatement;  // defined by the parser

 private:
  std::vector<std::shared_ptr<const TStatement>> FStatements;
};

}  // namespace Report
