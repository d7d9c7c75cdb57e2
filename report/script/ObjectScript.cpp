// Object scripts: statements parsed once into a tree and run before each printing of an object.
#include "report/script/ObjectScript.h"

#include "report/script/ExpressionParser.h"

namespace Report {

// A Block keeps its statements in Then; an If holds one statement in Then and at most one in Else.
struct TObjectScript::TStatement {
  enum class TKind { Assign, If, Block } Kind = TKind::Block;
  std::string Target;                 // Assign: the property name as written
  TExpression Value;                  // Assign: the value; If: the condition
  std::vector<std::shared_ptr<const TStatement>> Then, Else;  // Block: Then holds the statements
  int Position = 0;
};

namespace {

// Wraps a TExpressionParser so statements and their expressions read one token stream and report
// positions in the same script text.
class TScriptParser {
 public:
  using TStatementPtr = std::shared_ptr<const TObjectScript::TStatement>;
  using TStatement = TObjectScript::TStatement;

  explicit TScriptParser(std::string_view text) : FParser(text) {}

  // Runs of ';' are skipped as empty statements and are not required between statements; at top
  // level the list ends at End, in a block at the keyword END, which is consumed.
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
  // Statement nesting is counted apart from the expression parser's depth but against the same
  // limit.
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
      // The condition is parsed as a whole expression, which stops at THEN because THEN is no
      // operator.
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
    // Lexes from the byte after the ';', which is one byte long, without moving the main parser.
    TLexer probe(FParser.Source().substr(FParser.Current().Position + 1));
    return IsKeyword(probe.Next(), "ELSE");
  }

  TExpressionParser FParser;
  int FDepth = 0;
};

// Statements run in order; an assignment evaluates its value before SetProperty, and a refused
// assignment throws at the statement's position, leaving earlier assignments applied.
void RunStatements(const std::vector<std::shared_ptr<const TObjectScript::TStatement>>& list, IExprContext& context) {
  using TKind = TObjectScript::TStatement::TKind;
  for (auto& statement : list) {
    switch (statement->Kind) {
      case TKind::Block: RunStatements(statement->Then, context); break;
      case TKind::If:
        // An If without ELSE has an empty Else list, so a false condition runs nothing.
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

// The text is parsed once into an immutable tree, which Run may walk any number of times.
TObjectScript TObjectScript::Parse(std::string_view text) {
  TScriptParser parser(text);
  TObjectScript script;
  script.FStatements = parser.Statements(false);
  return script;
}

void TObjectScript::Run(IExprContext& context) const { RunStatements(FStatements, context); }

}  // namespace Report
