// Evaluation of expressions: the parser (ExpressionParser.h) makes a tree of nodes once, and
// it is evaluated many times (a report evaluates each memo once per data row).
#include "report/script/Expression.h"

#include "report/script/ExpressionParser.h"
#include "report/script/Functions.h"
#include "report/script/Lexer.h"

#include <cmath>

namespace Report {

// These defaults report "not found", so a context overrides only what it supports.
bool IExprContext::GetProperty(const std::string&, TValue&) { return false; }
bool IExprContext::SetProperty(const std::string&, const TValue&) { return false; }
bool IExprContext::CallFunction(const std::string&, const std::vector<std::string>&, const std::vector<TValue>&,
                                TValue&) {
  return false;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Evaluation

// An unset value compares as the empty text with a text and as 0 with a number.
int Compare(const TValue& a, const TValue& b) {
  // Two texts compare byte by byte, so the case of letters matters. Only the sign of the result is
  // used.
  if (a.IsText() && b.IsText()) return a.Text().compare(b.Text());
  bool okA = true, okB = true;
  double x = a.IsNull() ? 0 : a.ToNumber(&okA);
  double y = b.IsNull() ? 0 : b.ToNumber(&okB);
  // Falls back to comparing texts when a side does not convert to a number, or an unset value
  // meets a text: 5 against "abc" compares "5" with "abc".
  if ((a.IsNull() && b.IsText()) || (b.IsNull() && a.IsText()) || !okA || !okB) return a.ToText().compare(b.ToText());
  return x < y ? -1 : (x > y ? 1 : 0);
}

// An unset value is empty beside a text, 0 beside a number, and stays unset with another unset
// one, so that "[A] + [B] <> ''" and "[A] <> ''" agree when neither is set.
TValue Arithmetic(const std::string& op, const TValue& a, const TValue& b, int position) {
  // Only +, − and * keep two unset values unset; /, DIV and MOD treat them as 0 and fail with
  // division by zero.
  if (a.IsNull() && b.IsNull() && (op == "+" || op == "-" || op == "*")) return {};
  // Any text makes + a concatenation: 1 + "a" gives "1a".
  if (op == "+" && (a.IsText() || b.IsText())) return a.ToText() + b.ToText();
  const bool integers = (a.IsInt() || a.IsBool() || a.IsNull()) && (b.IsInt() || b.IsBool() || b.IsNull());
  if (op == "DIV" || op == "MOD") {
    std::int64_t x = a.ToInt(), y = b.ToInt();
    if (y == 0) throw TExprError("division by zero", position);
    // INT64_MIN DIV −1 would overflow, so it gives INT64_MIN, and MOD gives 0.
    if (x == INT64_MIN && y == -1) return op == "DIV" ? TValue(x) : TValue(std::int64_t(0));
    return op == "DIV" ? TValue(x / y) : TValue(x % y);
  }
  if (op == "/") {
    double y = b.ToNumber();
    if (y == 0) throw TExprError("division by zero", position);
    return a.ToNumber() / y;
  }
  // Integers, booleans and unset values stay exact integers. On overflow the result is computed in
  // doubles instead: 2^62 * 4 becomes a floating number.
  if (integers) {
    std::int64_t x = a.ToInt(), y = b.ToInt(), r = 0;
    bool overflow = op == "+" ? __builtin_add_overflow(x, y, &r)
                              : op == "-" ? __builtin_sub_overflow(x, y, &r) : __builtin_mul_overflow(x, y, &r);
    if (!overflow) return r;
  }
  double x = a.ToNumber(), y = b.ToNumber();
  return op == "+" ? x + y : op == "-" ? x - y : x * y;
}

TValue EvaluateNode(const TExprNode& node, IExprContext& context);

TValue EvaluateBinary(const TExprNode& node, IExprContext& context) {
  const std::string& op = node.Name;
  TValue a = EvaluateNode(*node.Args[0], context);
  // AND and OR evaluate the right side only when the left side does not decide the result.
  if (op == "AND" && !a.ToBool()) return false;
  if (op == "OR" && a.ToBool()) return true;
  TValue b = EvaluateNode(*node.Args[1], context);
  if (op == "AND" || op == "OR") return b.ToBool();
  if (op == "XOR") return a.ToBool() != b.ToBool();
  if (op == "=") return Compare(a, b) == 0;
  if (op == "<>") return Compare(a, b) != 0;
  if (op == "<") return Compare(a, b) < 0;
  if (op == ">") return Compare(a, b) > 0;
  if (op == "<=") return Compare(a, b) <= 0;
  if (op == ">=") return Compare(a, b) >= 0;
  return Arithmetic(op, a, b, node.Position);
}

TValue EvaluateCall(const TExprNode& node, IExprContext& context) {
  if (node.Name == "IF" || node.Name == "IIF") {  // only the chosen branch is evaluated
    if (node.Args.size() != 3) throw TExprError("IF takes 3 arguments", node.Position);
    return EvaluateNode(*node.Args[EvaluateNode(*node.Args[0], context).ToBool() ? 1 : 2], context);
  }
  std::vector<TValue> args;
  args.reserve(node.Args.size());
  for (auto& arg : node.Args) args.push_back(EvaluateNode(*arg, context));
  TValue result;
  // Built-in functions come first, so a context cannot replace a built-in name.
  if (CallBuiltIn(node.Name, args, result, node.Position)) return result;
  if (context.CallFunction(node.Name, node.ArgTexts, args, result)) return result;
  throw TExprError("unknown function " + node.Name, node.Position);
}

TValue EvaluateNode(const TExprNode& node, IExprContext& context) {
  TValue value;
  switch (node.Kind) {
    case TNodeKind::Constant: return node.Value;
    case TNodeKind::Variable:
      // A variable is looked up in the context before the constants, a plain name among the
      // constants first. Anything unresolved evaluates to an unset value rather than failing.
      if (context.GetVariable(node.Name, value) || FindConstant(node.Name, value)) return value;
      return {};
    case TNodeKind::Name:
      if (FindConstant(node.Name, value) || context.GetProperty(node.Name, value) ||
          context.GetVariable(node.Name, value))
        return value;
      return {};
    case TNodeKind::Call: return EvaluateCall(node, context);
    case TNodeKind::Unary: {
      TValue a = EvaluateNode(*node.Args[0], context);
      if (node.Name == "NOT") return !a.ToBool();
      // Negating an unset value keeps it unset. INT64_MIN cannot be negated as an integer and
      // becomes a floating number.
      if (node.Name == "+" || a.IsNull()) return a;
      if (a.IsInt() && a.ToInt() != INT64_MIN) return -a.ToInt();
      return -a.ToNumber();
    }
    case TNodeKind::Binary: return EvaluateBinary(node, context);
  }
  return value;
}

}  // namespace

TExpression TExpression::Parse(std::string_view text) {
  TExpressionParser parser(text);
  TExpression expression;
  expression = TExpression(parser.Expression());
  // The whole text must be used up: anything after a complete expression fails with its token.
  if (parser.Current().Kind != TTokenKind::End) parser.Fail("unexpected '" + parser.Current().Text + "'");
  return expression;
}

// An expression without a tree evaluates to an unset value.
TValue TExpression::Evaluate(IExprContext& context) const { return FRoot ? EvaluateNode(*FRoot, context) : TValue(); }

}  // namespace Report
