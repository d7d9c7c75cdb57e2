// Parser and evaluator of expressions and object scripts. Expressions become a tree of
// nodes once and are evaluated many times (a report evaluates each memo once per data row).
// Precedence, lowest first: or xor | and | not | = <> < > <= >= | + - | * / div mod | unary - +.
#include "report/script/Expression.h"

#include "core/DateTime.h"
#include "core/StringTools.h"
#include "platform/Text1251.h"
#include "report/script/Functions.h"
#include "report/script/Lexer.h"

#include <cmath>

namespace Report {

enum class TNodeKind { Constant, Variable, Name, Call, Unary, Binary };

struct TExprNode {
  TNodeKind Kind = TNodeKind::Constant;
  TValue Value;               // Constant
  std::string Name;           // Variable, Name, Call (upper-cased), Unary/Binary operator (upper-cased)
  std::vector<std::shared_ptr<const TExprNode>> Args;
  std::vector<std::string> ArgTexts;  // Call: the arguments' source texts
  int Position = 0;
};

bool IExprContext::GetProperty(const std::string&, TValue&) { return false; }
bool IExprContext::SetProperty(const std::string&, const TValue&) { return false; }
bool IExprContext::CallFunction(const std::string&, const std::vector<std::string>&, const std::vector<TValue>&,
                                TValue&) {
  return false;
}

namespace {

using TNodePtr = std::shared_ptr<const TExprNode>;

// The binary levels, lowest precedence first; each row lists the operators of one level.
const std::vector<std::vector<const char*>> BinaryLevels = {
    {"OR", "XOR"}, {"AND"}, {"=", "<>", "<", ">", "<=", ">="}, {"+", "-"}, {"*", "/", "DIV", "MOD"}};
constexpr std::size_t NotLevel = 2;  // "not" binds looser than comparisons: not [a] = 1

class TParser {
 public:
  explicit TParser(std::string_view source) : FLexer(source) { Advance(); }

  TNodePtr Expression() { return Binary(0); }

  const TToken& Current() const { return FToken; }
  void Advance() { FToken = FLexer.Next(); }
  [[noreturn]] void Fail(const std::string& what) const { throw TExprError(what, FToken.Position); }
  void Expect(const char* symbol) {
    if (FToken.Kind != TTokenKind::Symbol || FToken.Text != symbol) Fail(std::string("'") + symbol + "' expected");
    Advance();
  }
  bool AtSymbol(const char* symbol) const { return FToken.Kind == TTokenKind::Symbol && FToken.Text == symbol; }
  std::string_view Source() const { return FLexer.Source(); }

 private:
  // The operator of the current token when it belongs to the level, else empty.
  std::string OperatorAt(std::size_t level) const {
    for (const char* op : BinaryLevels[level]) {
      if (FToken.Kind == TTokenKind::Symbol && FToken.Text == op) return op;
      if (IsKeyword(FToken, op)) return op;
    }
    return {};
  }

  void Enter() {
    if (++FDepth > TExpression::MaxDepth) Fail("expression nested deeper than " + std::to_string(TExpression::MaxDepth));
  }

  TNodePtr Binary(std::size_t level) {
    if (level == BinaryLevels.size()) return Unary();
    TNodePtr left = level == NotLevel && IsKeyword(FToken, "NOT") ? Not() : Binary(level + 1);
    for (std::string op = OperatorAt(level); !op.empty(); op = OperatorAt(level)) {
      auto node = std::make_shared<TExprNode>();
      node->Kind = TNodeKind::Binary;
      node->Name = op;
      node->Position = FToken.Position;
      Advance();
      node->Args = {left, Binary(level + 1)};
      left = node;
    }
    return left;
  }

  TNodePtr Not() {
    auto node = std::make_shared<TExprNode>();
    node->Kind = TNodeKind::Unary;
    node->Name = "NOT";
    node->Position = FToken.Position;
    Advance();
    node->Args = {Binary(NotLevel)};
    return node;
  }

  TNodePtr Unary() {
    if (AtSymbol("-") || AtSymbol("+")) {
      Enter();
      auto node = std::make_shared<TExprNode>();
      node->Kind = TNodeKind::Unary;
      node->Name = FToken.Text;
      node->Position = FToken.Position;
      Advance();
      node->Args = {Unary()};
      --FDepth;
      return node;
    }
    return Primary();
  }

  TNodePtr Primary() {
    auto node = std::make_shared<TExprNode>();
    node->Position = FToken.Position;
    switch (FToken.Kind) {
      case TTokenKind::Number:
        node->Value = FToken.IsInteger ? TValue(std::int64_t(FToken.Number)) : TValue(FToken.Number);
        Advance();
        return node;
      case TTokenKind::Text:
        node->Value = FToken.Text;
        Advance();
        return node;
      case TTokenKind::Variable:
        return Bracket();
      case TTokenKind::Name:
        return NameOrCall(node);
      case TTokenKind::Symbol:
        if (AtSymbol("(")) {
          Enter();
          Advance();
          TNodePtr inner = Expression();
          Expect(")");
          --FDepth;
          return inner;
        }
        Fail("unexpected '" + FToken.Text + "'");
      case TTokenKind::End:
        Fail("the expression ends too early");
    }
    Fail("unexpected token");
  }

  // "[name]" is a variable; "[expression]" (anything but a plain name) is evaluated.
  TNodePtr Bracket() {
    const std::string inside(StringTools::Trim(FToken.Text));
    const int position = FToken.Position;
    const int offset = position + 1 + int(FToken.Text.find_first_not_of(" \t\r\n") == std::string::npos
                                               ? 0 : FToken.Text.find_first_not_of(" \t\r\n"));
    Advance();
    TLexer probe(inside);
    TToken first = probe.Next();
    auto node = std::make_shared<TExprNode>();
    node->Position = position;
    if (inside.empty() || (first.Kind == TTokenKind::Name && probe.Next().Kind == TTokenKind::End) ||
        first.Kind == TTokenKind::End) {
      node->Kind = TNodeKind::Variable;
      node->Name = inside;
      return node;
    }
    if (first.Kind == TTokenKind::Name && inside.find_first_of("()+-*/=<>,'[]") == std::string::npos) {
      node->Kind = TNodeKind::Variable;  // a name with blanks: [Дата выдачи]
      node->Name = inside;
      return node;
    }
    Enter();
    try {
      TParser sub(inside);
      sub.FDepth = FDepth;
      TNodePtr inner = sub.Expression();
      if (sub.Current().Kind != TTokenKind::End) sub.Fail("unexpected '" + sub.Current().Text + "'");
      --FDepth;
      return inner;
    } catch (const TExprError& e) {
      throw TExprError(e.what(), offset + std::max(0, e.Position));
    }
  }

  TNodePtr NameOrCall(std::shared_ptr<TExprNode> node) {
    node->Name = FToken.Text;
    Advance();
    if (!AtSymbol("(")) {
      node->Kind = TNodeKind::Name;
      return node;
    }
    Enter();
    node->Kind = TNodeKind::Call;
    node->Name = platform::UpperCase1251(node->Name);
    Advance();
    if (!AtSymbol(")")) {
      for (;;) {
        const int start = FToken.Position;
        node->Args.push_back(Expression());
        node->ArgTexts.emplace_back(StringTools::Trim(Source().substr(start, FToken.Position - start)));
        if (!AtSymbol(",")) break;
        Advance();
      }
    }
    Expect(")");
    --FDepth;
    return node;
  }

  TLexer FLexer;
  TToken FToken;
  int FDepth = 0;
};

// ---------------------------------------------------------------------------------------------
// Evaluation

int Compare(const TValue& a, const TValue& b) {
  if (a.IsText() && b.IsText()) return a.Text().compare(b.Text());
  bool okA = true, okB = true;
  double x = a.IsNull() ? 0 : a.ToNumber(&okA);
  double y = b.IsNull() ? 0 : b.ToNumber(&okB);
  if ((a.IsNull() && b.IsText()) || (b.IsNull() && a.IsText()) || !okA || !okB) return a.ToText().compare(b.ToText());
  return x < y ? -1 : (x > y ? 1 : 0);
}

TValue Arithmetic(const std::string& op, const TValue& a, const TValue& b, int position) {
  if (op == "+" && (a.IsText() || b.IsText())) return a.ToText() + b.ToText();
  const bool integers = (a.IsInt() || a.IsBool() || a.IsNull()) && (b.IsInt() || b.IsBool() || b.IsNull());
  if (op == "DIV" || op == "MOD") {
    std::int64_t x = a.ToInt(), y = b.ToInt();
    if (y == 0) throw TExprError("division by zero", position);
    if (x == INT64_MIN && y == -1) return op == "DIV" ? TValue(x) : TValue(std::int64_t(0));
    return op == "DIV" ? TValue(x / y) : TValue(x % y);
  }
  if (op == "/") {
    double y = b.ToNumber();
    if (y == 0) throw TExprError("division by zero", position);
    return a.ToNumber() / y;
  }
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
  if (CallBuiltIn(node.Name, args, result, node.Position)) return result;
  if (context.CallFunction(node.Name, node.ArgTexts, args, result)) return result;
  throw TExprError("unknown function " + node.Name, node.Position);
}

TValue EvaluateNode(const TExprNode& node, IExprContext& context) {
  TValue value;
  switch (node.Kind) {
    case TNodeKind::Constant: return node.Value;
    case TNodeKind::Variable:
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
      if (node.Name == "+") return a;
      if (a.IsInt() && a.ToInt() != INT64_MIN) return -a.ToInt();
      return -a.ToNumber();
    }
    case TNodeKind::Binary: return EvaluateBinary(node, context);
  }
  return value;
}

}  // namespace

TExpression TExpression::Parse(std::string_view text) {
  TParser parser(text);
  TExpression expression;
  expression = TExpression(parser.Expression());
  if (parser.Current().Kind != TTokenKind::End) parser.Fail("unexpected '" + parser.Current().Text + "'");
  return expression;
}

TValue TExpression::Evaluate(IExprContext& context) const { return FRoot ? EvaluateNode(*FRoot, context) : TValue(); }

// ---------------------------------------------------------------------------------------------
// Object scripts

struct TObjectScript::TStatement {
  enum class TKind { Assign, If, Block } Kind = TKind::Block;
  std::string Target;                 // Assign: the property name as written
  TExpression Value;                  // Assign: the value; If: the condition
  std::vector<std::shared_ptr<const TStatement>> Then, Else;  // Block: Then holds the statements
  int Position = 0;
};

namespace {

class TScriptParser {
 public:
  using TStatementPtr = std::shared_ptr<const TObjectScript::TStatement>;
  using TStatement = TObjectScript::TStatement;

  explicit TScriptParser(std::string_view text) : FParser(text) {}

  std::vector<TStatementPtr> Statements(bool inBlock) {
    std::vector<TStatementPtr> list;
    for (;;) {
      while (FParser.AtSymbol(";")) FParser.Advance();
      const TToken& t = FParser.Current();
      if (t.Kind == TTokenKind::End) {
        if (inBlock) FParser.Fail("'end' expected");
        return list;
      }
      if (inBlock && IsKeyword(t, "END")) {
        FParser.Advance();
        return list;
      }
      list.push_back(Statement());
    }
  }

 private:
  void Enter() {
    if (++FDepth > TExpression::MaxDepth) FParser.Fail("statements nested deeper than " + std::to_string(TExpression::MaxDepth));
  }

  TStatementPtr Statement() {
    Enter();
    auto statement = std::make_shared<TStatement>();
    statement->Position = FParser.Current().Position;
    if (IsKeyword(FParser.Current(), "BEGIN")) {
      FParser.Advance();
      statement->Kind = TStatement::TKind::Block;
      statement->Then = Statements(true);
    } else if (IsKeyword(FParser.Current(), "IF")) {
      FParser.Advance();
      statement->Kind = TStatement::TKind::If;
      statement->Value = TExpression(FParser.Expression());
      if (!IsKeyword(FParser.Current(), "THEN")) FParser.Fail("'then' expected");
      FParser.Advance();
      statement->Then.push_back(Statement());
      while (FParser.AtSymbol(";") && ElseFollows()) FParser.Advance();
      if (IsKeyword(FParser.Current(), "ELSE")) {
        FParser.Advance();
        statement->Else.push_back(Statement());
      }
    } else if (FParser.Current().Kind == TTokenKind::Name) {
      statement->Kind = TStatement::TKind::Assign;
      statement->Target = FParser.Current().Text;
      FParser.Advance();
      FParser.Expect(":=");
      statement->Value = TExpression(FParser.Expression());
    } else {
      FParser.Fail("a statement was expected");
    }
    --FDepth;
    return statement;
  }

  // A stray ';' before 'else' is forgiven (a common slip in Pascal).
  bool ElseFollows() {
    TLexer probe(FParser.Source().substr(FParser.Current().Position + 1));
    return IsKeyword(probe.Next(), "ELSE");
  }

  TParser FParser;
  int FDepth = 0;
};

void RunStatements(const std::vector<std::shared_ptr<const TObjectScript::TStatement>>& list, IExprContext& context) {
  using TKind = TObjectScript::TStatement::TKind;
  for (auto& statement : list) {
    switch (statement->Kind) {
      case TKind::Block: RunStatements(statement->Then, context); break;
      case TKind::If:
        RunStatements(statement->Value.Evaluate(context).ToBool() ? statement->Then : statement->Else, context);
        break;
      case TKind::Assign:
        if (!context.SetProperty(statement->Target, statement->Value.Evaluate(context)))
          throw TExprError("cannot assign to " + statement->Target, statement->Position);
        break;
    }
  }
}

}  // namespace

TObjectScript TObjectScript::Parse(std::string_view text) {
  TScriptParser parser(text);
  TObjectScript script;
  script.FStatements = parser.Statements(false);
  return script;
}

void TObjectScript::Run(IExprContext& context) const { RunStatements(FStatements, context); }

}  // namespace Report
