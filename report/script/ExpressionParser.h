// The expression parser, shared by expressions and object scripts inside script/ only.
// Precedence, lowest first: or xor | and | not | = <> < > <= >= | + - | * / div mod | unary - +.
#pragma once

#include "core/StringTools.h"
#include "platform/Text1251.h"
#include "report/script/Expression.h"
#include "report/script/Lexer.h"

#include <memory>
#include <string>
#include <vector>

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

namespace ExpressionGrammar {

// The binary levels, lowest precedence first; each row lists the operators of one level.
inline const std::vector<std::vector<const char*>> BinaryLevels = {
    {"OR", "XOR"}, {"AND"}, {"=", "<>", "<", ">", "<=", ">="}, {"+", "-"}, {"*", "/", "DIV", "MOD"}};
constexpr std::size_t NotLevel = 2;  // "not" binds looser than comparisons: not [a] = 1

}  // namespace ExpressionGrammar

// A recursive-descent parser over the lexer; nesting is bounded by TExpression::MaxDepth.
class TExpressionParser {
 public:
  // Reads the first token at once, so Current() is valid before any parsing call, and a lexer
  // error on that token throws from the constructor.
  explicit TExpressionParser(std::string_view source) : FLexer(source) { Advance(); }

  // Parses one expression and stops at the first token that cannot continue it, leaving that token
  // current; callers check for End, ')' or ',' themselves.
  std::shared_ptr<const TExprNode> Expression() { return Binary(0); }

  const TToken& Current() const { return FToken; }
  void Advance() { FToken = FLexer.Next(); }
  // The error position is the current token's byte offset, so it points at the token that could
  // not be used.
  [[noreturn]] void Fail(const std::string& what) const { throw TExprError(what, FToken.Position); }
  void Expect(const char* symbol) {
    if (FToken.Kind != TTokenKind::Symbol || FToken.Text != symbol) Fail(std::string("'") + symbol + "' expected");
    Advance();
  }
  // Only Symbol tokens match, so a quoted text ')' or a name never counts as the symbol.
  bool AtSymbol(const char* symbol) const { return FToken.Kind == TTokenKind::Symbol && FToken.Text == symbol; }
  std::string_view Source() const { return FLexer.Source(); }

 private:
  // The operator of the current token when it belongs to the level, else empty.
  std::string OperatorAt(std::size_t level) const {
    for (const char* op : ExpressionGrammar::BinaryLevels[level]) {
      if (FToken.Kind == TTokenKind::Symbol && FToken.Text == op) return op;
      if (IsKeyword(FToken, op)) return op;
    }
    return {};
  }

  // Counts the open parentheses, brackets, calls and unary signs; each successful path pairs Enter
  // with --FDepth, and Bracket hands the count to its sub-parser.
  void Enter() {
    if (++FDepth > TExpression::MaxDepth) Fail("expression nested deeper than " + std::to_string(TExpression::MaxDepth));
  }

  // Left-associative by the loop: for "10 - 3 - 2" at the "+ -" level, left becomes (10 - 3), then
  // ((10 - 3) - 2) = 5, because each right operand is parsed one level higher and cannot take
  // another '-'.
  std::shared_ptr<const TExprNode> Binary(std::size_t level) {
    if (level == ExpressionGrammar::BinaryLevels.size()) return Unary();
    // A leading NOT is recognised only at the comparison level, so "not [a] = 1 and [b]" gives
    // (not ([a] = 1)) and [b].
    std::shared_ptr<const TExprNode> left = level == ExpressionGrammar::NotLevel && IsKeyword(FToken, "NOT") ? Not() : Binary(level + 1);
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

  // The operand is parsed at NotLevel again, so it takes a whole comparison and may itself begin
  // with another NOT.
  std::shared_ptr<const TExprNode> Not() {
    auto node = std::make_shared<TExprNode>();
    node->Kind = TNodeKind::Unary;
    node->Name = "NOT";
    node->Position = FToken.Position;
    Advance();
    node->Args = {Binary(ExpressionGrammar::NotLevel)};
    return node;
  }

  // Signs bind tighter than any binary operator and nest by recursion: "-2 * 3" is (-2) * 3 and "-
  // -5" is -(-5).
  std::shared_ptr<const TExprNode> Unary() {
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

  std::shared_ptr<const TExprNode> Primary() {
    auto node = std::make_shared<TExprNode>();
    node->Position = FToken.Position;
    switch (FToken.Kind) {
      case TTokenKind::Number:
        // The lexer marks a number as integer only without a point and below 9e18, so the int64
        // cast keeps its value; "2" becomes an integer, "2.0" a double.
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
          std::shared_ptr<const TExprNode> inner = Expression();
          Expect(")");
          --FDepth;
          return inner;
        }
        // Fail never returns, so no case falls through into the next.
        Fail("unexpected '" + FToken.Text + "'");
      case TTokenKind::End:
        Fail("the expression ends too early");
    }
    Fail("unexpected token");
  }

  // "[name]" is a variable; "[expression]" (anything but a plain name) is evaluated.
  std::shared_ptr<const TExprNode> Bracket() {
    // The token text is the raw span between '[' and ']'; it is trimmed before it is probed or
    // parsed.
    const std::string inside(StringTools::Trim(FToken.Text));
    const int position = FToken.Position;
    // offset is the byte of the first non-blank character inside the brackets in this source: for
    // "[  a+ ]" at position 10 it is 10 + 1 + 2 = 13, where the trimmed text begins.
    const int offset = position + 1 + int(FToken.Text.find_first_not_of(" \t\r\n") == std::string::npos
                                               ? 0 : FToken.Text.find_first_not_of(" \t\r\n"));
    Advance();
    // A separate lexer over the trimmed text decides whether the brackets hold a single name or
    // something to parse.
    TLexer probe(inside);
    TToken first = probe.Next();
    auto node = std::make_shared<TExprNode>();
    node->Position = position;
    // Empty brackets, a single name token, or text that lexes to nothing (only a comment) are all
    // taken as a variable named by the trimmed text.
    if (inside.empty() || (first.Kind == TTokenKind::Name && probe.Next().Kind == TTokenKind::End) ||
        first.Kind == TTokenKind::End) {
      node->Kind = TNodeKind::Variable;
      node->Name = inside;
      return node;
    }
    // Several words with no operator, quote or bracket characters also form one variable name, the
    // blanks kept as written.
    if (first.Kind == TTokenKind::Name && inside.find_first_of("()+-*/=<>,'[]") == std::string::npos) {
      node->Kind = TNodeKind::Variable;  // a name with blanks: [Дата выдачи]
      node->Name = inside;
      return node;
    }
    Enter();
    try {
      TExpressionParser sub(inside);
      // The sub-parser starts from this parser's depth, so nesting inside brackets counts against
      // the same MaxDepth.
      sub.FDepth = FDepth;
      std::shared_ptr<const TExprNode> inner = sub.Expression();
      // The whole inside must be used; "[a b]" stops after a and fails here on b.
      if (sub.Current().Kind != TTokenKind::End) sub.Fail("unexpected '" + sub.Current().Text + "'");
      --FDepth;
      return inner;
    } catch (const TExprError& e) {
      // Sub-parser positions are relative to the trimmed inside; adding offset maps them back to
      // this source, and max turns a -1 into 0.
      throw TExprError(e.what(), offset + std::max(0, e.Position));
    }
  }

  // A bare name keeps its spelling as written; only a call's name is upper-cased, the form
  // CallBuiltIn and CallFunction look up.
  std::shared_ptr<const TExprNode> NameOrCall(std::shared_ptr<TExprNode> node) {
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
    // "F()" gives a call with no arguments and no argument texts.
    if (!AtSymbol(")")) {
      for (;;) {
        const int start = FToken.Position;
        node->Args.push_back(Expression());
        // The argument text runs from its first token to the ',' or ')' that ended it, trimmed:
        // "Copy([Name], 1, 3)" gives "[Name]", "1" and "3".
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

}  // namespace Report
