// A memo's text split into literal pieces and "[expression]" pieces, parsed once and
// expanded for every printing of the memo.
#pragma once

#include "report/script/Expression.h"

#include <string>
#include <vector>

namespace Report {

class TMemoText {
 public:
  // Throws TExprError (position in the whole text) when a bracket holds a bad expression.
  static TMemoText Parse(const std::string& text);
  // The text with every expression replaced by its value; numbers and dates go through the
  // format when it is not empty (FormatFloat / FormatDateTime).
  // With escapeMarkup the values are escaped for rich text (&, <, >), so data never becomes markup.
  std::string Expand(IExprContext& context, const std::string& format, bool escapeMarkup = false) const;
  bool HasExpressions() const { return FHasExpressions; }

 private:
  struct TPiece {
    std::string Literal;
    TExpression Expression;
    bool IsExpression = false;
  };
  std::vector<TPiece> FPieces;
  bool FHasExpressions = false;
};

// Formats one value for a memo: through the format when given, else as its plain text.
std::string FormatValue(const TValue& value, const std::string& format);

}  // namespace Report
