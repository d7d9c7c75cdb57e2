// Splitting memo texts at their brackets.
#include "report/script/MemoText.h"

#include "core/DateTime.h"
#include "report/script/Lexer.h"

namespace Report {

// Literal text gathers byte by byte; each bracket span is parsed as one expression, and a parse
// error's position is shifted by the bracket's offset so it points into the whole text.
TMemoText TMemoText::Parse(const std::string& text) {
  TMemoText memo;
  std::string literal;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '[') {
      literal += text[i];
      continue;
    }
    const std::size_t j = FindClosingBracket(text, i);
    if (j == std::string::npos) throw TExprError("'[' without ']'", int(i));
    if (!literal.empty()) memo.FPieces.push_back({std::move(literal), {}, false});
    literal.clear();
    try {
      // The span keeps its brackets, so the expression parser decides whether it is a plain
      // variable or an expression to evaluate.
      memo.FPieces.push_back({{}, TExpression::Parse(text.substr(i, j - i + 1)), true});
    } catch (const TExprError& e) {
      throw TExprError(e.what(), int(i) + std::max(0, e.Position));
    }
    memo.FHasExpressions = true;
    i = j;
  }
  if (!literal.empty()) memo.FPieces.push_back({std::move(literal), {}, false});
  return memo;
}

// Every expression is evaluated again on each call, so the result follows the context's current
// values.
std::string TMemoText::Expand(IExprContext& context, const std::string& format, bool escapeMarkup) const {
  std::string out;
  for (const TPiece& piece : FPieces) {
    if (!piece.IsExpression) {
      out += piece.Literal;
      continue;
    }
    std::string value = FormatValue(piece.Expression.Evaluate(context), format);
    if (!escapeMarkup) {
      out += value;
      continue;
    }
    // Only expression values are escaped; literal pieces may hold markup of their own.
    for (char c : value) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  }
  return out;
}

// Dates are formatted from their day count and numbers through FormatFloat; values of any other
// kind ignore the format.
std::string FormatValue(const TValue& value, const std::string& format) {
  if (format.empty()) return value.ToText();
  if (value.IsDate()) return FormatDateTime(format, value.DateDays());
  if (value.IsInt() || value.IsFloat()) return FormatFloat(format, value.ToNumber());
  return value.ToText();
}

}  // namespace Report
