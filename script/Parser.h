// Recursive-descent parser: script text to a syntax tree with resolved names.
// One function per grammar rule; the rule is the first comment of each.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/Ast.h"
#include "script/Lexer.h"

namespace Script {

class THeap;
class TTable;

class TParser {
public:
  enum class TLogic : uint8_t { None, And, Or };  // '&&' and '||' short-circuit: a TLogicExpr
  struct TBinaryOperator {
    TTok Token;
    TOp Op;        // unused for '&&' and '||'
    int Level;     // precedence, 0 the loosest
    TLogic Logic;
  };

  // consts: the VM's table of constants and enums (read and extended by const and enum).
  TParser(THeap& heap, TTable& consts, std::string_view text, std::string source);
  // Parses the whole text as the body of a function without parameters.
  // Throws TScriptError (compile) on the first error.
  std::unique_ptr<TFuncProto> ParseScript();

private:
  struct TFuncState {
    TFuncProto* Proto;
    TFuncState* Parent;
    std::vector<TVarInfo*> Scope;  // visible locals, innermost last
    int LoopDepth = 0;             // break/continue allowed
    int SwitchDepth = 0;           // break allowed
    bool InClass = false;
  };

  // tokens
  void Lex();
  bool Is(TTok kind) const { return FTok.Kind == kind; }
  bool Accept(TTok kind);
  void Expect(TTok kind, const char* what);
  std::string ExpectIdent();
  [[noreturn]] void Fail(const std::string& message) const;
  void OptionalSemicolon();
  void Enter();
  void Leave() { --FDepth; }

  // scopes
  const TVarInfo* DeclareLocal(const std::string& name);
  TVarInfo* FindLocal(TFuncState* fs, const std::string& name) const;
  int FindOuter(TFuncState* fs, const std::string& name);
  TValue Str(const std::string& s);

  // statements
  TStmtPtr Statement();
  TStmtPtr BlockStatement();
  std::vector<TStmtPtr> StatementsUntil(TTok end);
  TStmtPtr IfStatement();
  TStmtPtr WhileStatement();
  TStmtPtr DoWhileStatement();
  TStmtPtr ForStatement();
  TStmtPtr ForeachStatement();
  TStmtPtr SwitchStatement();
  TStmtPtr LocalStatement();
  TStmtPtr ReturnStatement();
  TStmtPtr JumpStatement();
  TStmtPtr ThrowStatement();
  TStmtPtr TryStatement();
  TStmtPtr FunctionStatement();
  TStmtPtr ClassStatement();
  TStmtPtr EnumStatement();
  TStmtPtr ConstStatement();
  TStmtPtr ExpressionStatement();

  // expressions
  TExprPtr CommaExpression();
  TExprPtr Expression();
  TExprPtr TernaryExpression();
  // The binary operators of precedence minLevel and tighter (see BinaryOperators in the .cpp).
  TExprPtr BinaryExpression(int minLevel);
  TExprPtr UnaryExpression();
  TExprPtr PostfixExpression();
  TExprPtr PrimaryExpression();
  TExprPtr IdentifierExpression(const std::string& name, int line);
  TExprPtr TableLiteral();
  TExprPtr ArrayLiteral();
  TExprPtr ClassBody(TExprPtr base, int line);
  TExprPtr FunctionLiteral(const std::string& name, bool isLambda);
  void ParameterList(TFuncState& fs);
  std::vector<TExprPtr> Arguments();

  // A new node in the script's arena.
  template <class T, class... TArgs> std::unique_ptr<T, TNodeDelete> New(TArgs&&... args) {
    return std::unique_ptr<T, TNodeDelete>(new (FArena->Allocate(sizeof(T))) T(std::forward<TArgs>(args)...));
  }
  TTarget MakeTarget(TExprPtr& e) const;
  TExprPtr Binary(TOp op, TExprPtr l, TExprPtr r, int line);
  void CheckHeight(TExpr& e, std::initializer_list<const TExpr*> children) const;
  void Grow(TExpr& e, const TExpr* child) const;
  void Weigh(TStmt& s) const;
  TValue ConstantOf(const TExpr& e) const;

  std::unique_ptr<TNodeArena> FArena = std::make_unique<TNodeArena>();  // handed to the script
  THeap& FHeap;
  TTable& FConsts;
  TLexer FLexer;
  std::string FSource;
  TToken FTok;
  TTok FPrevKind = TTok::End;  // the token before FTok
  TFuncState* FCur = nullptr;
  int FDepth = 0;
};

}  // namespace Script
