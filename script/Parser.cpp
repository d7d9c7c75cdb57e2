// Parser of the script language. Builds the tree of Ast.h and resolves every name:
// local slot, then outer local of an enclosing function, then constant or enum, else a global
// looked up at run time. Limits: nesting depth and expression height, so that neither the
// parser nor the evaluator can exhaust the C++ stack on a hostile text.
#include "script/Parser.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "script/Error.h"
#include "script/Value.h"

namespace Script {

namespace {

// Bounds the combined depth counted by Enter. Each statement, assignment-level expression, prefix
// operator, table, array, class body and function literal being parsed adds one. The check runs
// before the construct is read, so the 201st nested level is rejected.
constexpr int MaxNesting = 200;
// Largest expression-tree height Grow accepts. A node whose child already has this height fails
// with "expression too complex".
constexpr int MaxHeight = 400;
// Counts every local declared in one function, including parameters and vargv. Slots are not
// reused after a block closes, so sibling blocks add up.
constexpr int MaxLocals = 1000;

// Member names a class may not define. ClassBody rejects them by name.
const char* const Metamethods[] = {"_get", "_set", "_newslot", "_delslot", "_add", "_sub", "_mul",
                                   "_div", "_modulo", "_unm", "_typeof", "_cmp", "_call", "_cloned",
                                   "_nexti", "_tostring", "_inherited", "_newmember"};

// Linear scan over the list; only exact, case-sensitive matches count.
bool IsMetamethod(const std::string& name) {
  for (const char* m : Metamethods)
    if (name == m) return true;
  return false;
}

// Short form of ExprAs, used to test a node's kind; a null result means the node is of another
// kind.
template <class T> T* Cast(const TExprPtr& e) { return ExprAs<T>(e); }

// The binary operators by precedence level, loosest first (every level is left-associative):
//   or       -> and ('||' and)*
//   and      -> bitor (('&&' | 'in') bitor)*
//   bitor    -> bitxor ('|' bitxor)*
//   bitxor   -> bitand ('^' bitand)*
//   bitand   -> equality ('&' equality)*
//   equality -> compare (('==' | '!=' | '<=>') compare)*
//   compare  -> shift (('<' | '<=' | '>' | '>=' | 'instanceof') shift)*
//   shift    -> additive (('<<' | '>>' | '>>>') additive)*
//   additive -> multiplicative (('+' | '-') multiplicative)*
//   multiplicative -> unary (('*' | '/' | '%') unary)*
using TLogic = TParser::TLogic;
// Each row gives the token, the operator, its precedence level and its logic kind.
// BinaryOperatorOf finds a token's row through BinaryRowByToken, and precedence comes only from
// the level field. '||' and '&&' carry a Logic value, so BinaryExpression builds a short-circuit
// TLogicExpr and never uses their TOp. 'in' shares level 1 with '&&' but becomes an ordinary
// binary node.
constexpr TParser::TBinaryOperator BinaryOperators[] = {
    {TTok::Or, TOp::BitOr, 0, TLogic::Or},
    {TTok::And, TOp::BitAnd, 1, TLogic::And}, {TTok::KwIn, TOp::In, 1, TLogic::None},
    {TTok::BitOr, TOp::BitOr, 2, TLogic::None},
    {TTok::BitXor, TOp::BitXor, 3, TLogic::None},
    {TTok::BitAnd, TOp::BitAnd, 4, TLogic::None},
    {TTok::Eq, TOp::Eq, 5, TLogic::None}, {TTok::Ne, TOp::Ne, 5, TLogic::None},
    {TTok::Cmp3, TOp::Cmp3, 5, TLogic::None},
    {TTok::Lt, TOp::Lt, 6, TLogic::None}, {TTok::Le, TOp::Le, 6, TLogic::None},
    {TTok::Gt, TOp::Gt, 6, TLogic::None}, {TTok::Ge, TOp::Ge, 6, TLogic::None},
    {TTok::KwInstanceof, TOp::Instanceof, 6, TLogic::None},
    {TTok::Shl, TOp::Shl, 7, TLogic::None}, {TTok::Shr, TOp::Shr, 7, TLogic::None},
    {TTok::UShr, TOp::UShr, 7, TLogic::None},
    {TTok::Plus, TOp::Add, 8, TLogic::None}, {TTok::Minus, TOp::Sub, 8, TLogic::None},
    {TTok::Mul, TOp::Mul, 9, TLogic::None}, {TTok::Div, TOp::Div, 9, TLogic::None},
    {TTok::Mod, TOp::Mod, 9, TLogic::None},
};

// The row of each token, indexed by token kind (-1: not a binary operator).
constexpr auto BinaryRowByToken = [] {
  // One entry per token kind up to TTok::At, filled at compile time by this lambda.
  std::array<int8_t, size_t(TTok::At) + 1> rows{};
  for (auto& r : rows) r = -1;
  // Example: TTok::Plus is the 18th row, so rows[Plus] = 17, and BinaryOperatorOf(Plus) gives
  // level 8.
  for (size_t i = 0; i < std::size(BinaryOperators); ++i) rows[size_t(BinaryOperators[i].Token)] = int8_t(i);
  return rows;
}();

// Returns null for tokens that are not binary operators, which is how BinaryExpression knows where
// a chain ends.
const TParser::TBinaryOperator* BinaryOperatorOf(TTok kind) {
  int row = BinaryRowByToken[size_t(kind)];
  return row < 0 ? nullptr : &BinaryOperators[row];
}

}  // namespace

TParser::TParser(THeap& heap, TTable& consts, std::string_view text, std::string source)
    : FHeap(heap), FConsts(consts), FLexer(text), FSource(std::move(source)) {
  // Runs in the body, after FSource has taken the moved string, so the lexer gets the parser's
  // copy rather than the emptied parameter.
  FLexer.SetSource(FSource);
}

// ---- tokens ----

void TParser::Lex() {
  // Kept so OptionalSemicolon can tell that the statement just parsed ended with '}'.
  FPrevKind = FTok.Kind;
  FLexer.Next(FTok);
}

// Consumes the token only when it matches. Callers use the result for optional syntax such as
// separators.
bool TParser::Accept(TTok kind) {
  if (!Is(kind)) return false;
  Lex();
  return true;
}

// what is the token's spelling, shown in the error message.
void TParser::Expect(TTok kind, const char* what) {
  if (!Is(kind)) Fail(std::string("expected '") + what + "'");
  Lex();
}

// `constructor` is a keyword only at the head of a class member; elsewhere (base.constructor,
// Foo.constructor, function Foo::constructor) it is an ordinary name.
std::string TParser::ExpectIdent() {
  if (Is(TTok::KwConstructor)) {
    Lex();
    return "constructor";
  }
  if (!Is(TTok::Ident)) Fail("expected an identifier");
  std::string name = FTok.Text;
  Lex();
  return name;
}

// Reports at the current token's line and column, which is the token that could not be used. It
// throws, so callers never continue after it.
[[noreturn]] void TParser::Fail(const std::string& message) const {
  throw TScriptError(true, message, FSource, FTok.Line, FTok.Column);
}

// A statement ends at ';', a line end or '}', and also before 'else' (if (a) b = 1 else b = 2)
// and before 'case' or 'default' inside a switch. One that itself ends with '}' (a table, a
// function body) needs no separator: local t = { a = 1 } print(t.a)
void TParser::OptionalSemicolon() {
  if (Accept(TTok::Semicolon)) return;
  // NewlineBefore lets a line end close a statement. FPrevKind covers a statement whose last
  // consumed token was '}'.
  if (Is(TTok::RBrace) || Is(TTok::End) || FTok.NewlineBefore || FPrevKind == TTok::RBrace) return;
  if (Is(TTok::KwElse) || Is(TTok::KwCase) || Is(TTok::KwDefault)) return;
  Fail("end of statement expected (; or lf)");
}

// The counter grows with each nested construct and is checked before that construct is parsed.
void TParser::Enter() {
  if (++FDepth > MaxNesting) Fail("script nested too deeply");
}

// Strings made for names, keys and constants come from the heap given to the constructor.
TValue TParser::Str(const std::string& s) { return FHeap.String(s); }

// ---- scopes ----

const TVarInfo* TParser::DeclareLocal(const std::string& name) {
  // Locals always go to the function being parsed, FCur.
  TFuncProto& p = *FCur->Proto;
  if (p.SlotCount >= MaxLocals) Fail("too many local variables");
  auto var = std::make_unique<TVarInfo>();
  var->Name = name;
  // SlotCount only grows, even when a block's scope is dropped, so every local in a function gets
  // its own slot: in '{ local a } { local b }' a is slot 0 and b is slot 1.
  var->Slot = p.SlotCount++;
  TVarInfo* raw = var.get();
  // Vars owns the record. Scope holds a raw pointer to it and is truncated at block end, which
  // leaves the record alive for the nodes that point at it.
  p.Vars.push_back(std::move(var));
  FCur->Scope.push_back(raw);
  return raw;
}

TVarInfo* TParser::FindLocal(TFuncState* fs, const std::string& name) const {
  // Searched from the back so the latest visible declaration wins: in 'local x; { local x; x }'
  // the inner x is found.
  for (auto it = fs->Scope.rbegin(); it != fs->Scope.rend(); ++it)
    if ((*it)->Name == name) return *it;
  return nullptr;
}

// Returns an index into fs's Outers, or -1 when no enclosing function has a visible local of that
// name.
int TParser::FindOuter(TFuncState* fs, const std::string& name) {
  if (!fs->Parent) return -1;
  TOuterRef ref;
  ref.Name = name;
  // Only the parent's locals visible at this point of the text are found, because Scope is
  // truncated as blocks close.
  if (TVarInfo* var = FindLocal(fs->Parent, name)) {
    // Marks the variable so FunctionLiteral can list the parameters that were captured.
    var->Captured = true;
    ref.FromParentLocal = true;
    ref.Index = var->Slot;
  } else {
    // The recursion threads the reference through each intermediate function. With x local to a,
    // and c inside b inside a, b gets {from parent local, slot of x} at index 0, and c gets {not
    // from local, index 0}.
    int index = FindOuter(fs->Parent, name);
    if (index < 0) return -1;
    ref.FromParentLocal = false;
    ref.Index = index;
  }
  auto& outers = fs->Proto->Outers;
  // Deduplicates by source, so naming x twice in one function reuses one outer entry.
  for (size_t i = 0; i < outers.size(); ++i)
    if (outers[i].FromParentLocal == ref.FromParentLocal && outers[i].Index == ref.Index) return int(i);
  outers.push_back(ref);
  return int(outers.size() - 1);
}

// ---- script ----

std::unique_ptr<TFuncProto> TParser::ParseScript() {
  // The top level is parsed as a function named main with no parent. FindOuter therefore finds
  // nothing there, and names that are not local resolve to constants or globals.
  auto proto = std::make_unique<TFuncProto>();
  proto->Name = "main";
  proto->Source = FSource;
  proto->Line = 1;
  // Lives on the stack only for this call; FCur is cleared before returning so nothing keeps
  // pointing at it.
  TFuncState fs{proto.get(), nullptr, {}};
  FCur = &fs;
  // Loads the first token; FTok holds nothing useful until then.
  Lex();
  proto->Body = StatementsUntil(TTok::End);
  FCur = nullptr;
  proto->Arena = std::move(FArena);  // declared first in TFuncProto: freed after every node
  return proto;
}

// Does not consume end; callers that stop at '}' consume it themselves.
std::vector<TStmtPtr> TParser::StatementsUntil(TTok end) {
  std::vector<TStmtPtr> body;
  while (!Is(end)) {
    // Stops a missing '}' from running on to the end of input.
    if (Is(TTok::End)) Fail("unexpected end of script");
    body.push_back(Statement());
  }
  return body;
}

// ---- statements ----

TStmtPtr TParser::Statement() {
  // statement -> block | if | while | do | for | foreach | switch | local | return | break
  //            | continue | throw | try | function | class | enum | const | ';' | expression
  Enter();
  // Set by each case except KwYield, which throws.
  TStmtPtr s;
  switch (FTok.Kind) {
    case TTok::LBrace: s = BlockStatement(); break;
    case TTok::KwIf: s = IfStatement(); break;
    case TTok::KwWhile: s = WhileStatement(); break;
    case TTok::KwDo: s = DoWhileStatement(); break;
    case TTok::KwFor: s = ForStatement(); break;
    case TTok::KwForeach: s = ForeachStatement(); break;
    case TTok::KwSwitch: s = SwitchStatement(); break;
    case TTok::KwLocal: s = LocalStatement(); OptionalSemicolon(); break;
    case TTok::KwReturn: s = ReturnStatement(); break;
    case TTok::KwBreak: case TTok::KwContinue: s = JumpStatement(); break;
    case TTok::KwThrow: s = ThrowStatement(); break;
    case TTok::KwTry: s = TryStatement(); break;
    case TTok::KwFunction: s = FunctionStatement(); break;
    case TTok::KwClass: s = ClassStatement(); break;
    case TTok::KwEnum: s = EnumStatement(); break;
    case TTok::KwConst: s = ConstStatement(); break;
    // Fail never returns, so there is no fall-through into the next case.
    case TTok::KwYield: Fail("generators are not supported (yield)");
    // A lone ';' becomes an empty block so Weigh has a node.
    case TTok::Semicolon: {
      int line = FTok.Line;
      Lex();
      s = New<TBlockStmt>(line);
      break;
    }
    default: s = ExpressionStatement(); break;
  }
  // Weighed after its parts are built, so the expressions it owns already carry their sizes.
  Weigh(*s);
  Leave();
  return s;
}

TStmtPtr TParser::BlockStatement() {
  // block -> '{' statement* '}'
  auto block = New<TBlockStmt>(FTok.Line);
  Expect(TTok::LBrace, "{");
  // Locals declared inside the block are dropped from scope here, but their slots stay taken.
  size_t mark = FCur->Scope.size();
  block->Body = StatementsUntil(TTok::RBrace);
  FCur->Scope.resize(mark);
  // Consumes the '}' at which StatementsUntil stopped.
  Lex();
  return block;
}

TStmtPtr TParser::IfStatement() {
  // if -> 'if' '(' commaexp ')' statement ['else' statement]
  // An 'else if' ladder is read here in a loop: its length is not nesting.
  auto s = New<TIfStmt>(FTok.Line);
  // One mark serves the whole ladder: each branch's locals are dropped before the next condition
  // is read.
  size_t mark = FCur->Scope.size();
  // Each round's Lex consumes an 'if': the first one, then the one after each 'else'. Example: 'if
  // (a) x else if (b) y else z' gives two branches and Else = z.
  do {
    Lex();
    Expect(TTok::LParen, "(");
    TExprPtr cond = CommaExpression();
    Expect(TTok::RParen, ")");
    TStmtPtr then = Statement();
    FCur->Scope.resize(mark);
    s->Branches.emplace_back(std::move(cond), std::move(then));
    // Without 'else' the statement ends here, and Else stays empty.
    if (!Accept(TTok::KwElse)) return s;
  } while (Is(TTok::KwIf));
  s->Else = Statement();
  FCur->Scope.resize(mark);
  return s;
}

TStmtPtr TParser::WhileStatement() {
  // while -> 'while' '(' commaexp ')' statement
  auto s = New<TWhileStmt>(FTok.Line);
  Lex();
  Expect(TTok::LParen, "(");
  s->Cond = CommaExpression();
  Expect(TTok::RParen, ")");
  size_t mark = FCur->Scope.size();
  // LoopDepth lets 'break' and 'continue' in the body pass JumpStatement's checks. It belongs to
  // one function, so an enclosing loop does not admit them inside a nested function.
  ++FCur->LoopDepth;
  s->Body = Statement();
  --FCur->LoopDepth;
  FCur->Scope.resize(mark);
  return s;
}

TStmtPtr TParser::DoWhileStatement() {
  // do -> 'do' statement 'while' '(' commaexp ')'
  auto s = New<TWhileStmt>(FTok.Line);
  // Shares TWhileStmt with while; IsDo marks the test as coming after the body.
  s->IsDo = true;
  Lex();
  size_t mark = FCur->Scope.size();
  ++FCur->LoopDepth;
  s->Body = Statement();
  --FCur->LoopDepth;
  FCur->Scope.resize(mark);
  // The condition is read after the body's scope is dropped, so locals from the body are not
  // visible in it.
  Expect(TTok::KwWhile, "while");
  Expect(TTok::LParen, "(");
  s->Cond = CommaExpression();
  Expect(TTok::RParen, ")");
  return s;
}

TStmtPtr TParser::ForStatement() {
  // for -> 'for' '(' [local | commaexp] ';' [commaexp] ';' [commaexp] ')' statement
  auto s = New<TForStmt>(FTok.Line);
  Lex();
  Expect(TTok::LParen, "(");
  // Taken before the init so that a 'local' declared there stays visible through the condition,
  // the step and the body, and is dropped afterwards.
  size_t mark = FCur->Scope.size();
  if (Is(TTok::KwLocal)) {
    s->Init = LocalStatement();  // consumes nothing past the declaration list
  } else if (!Is(TTok::Semicolon)) {
    int line = FTok.Line;
    s->Init = New<TExprStmt>(line, CommaExpression());
  }
  // The init is weighed here because it is not parsed through Statement.
  if (s->Init) Weigh(*s->Init);
  Expect(TTok::Semicolon, ";");
  if (!Is(TTok::Semicolon)) s->Cond = CommaExpression();
  Expect(TTok::Semicolon, ";");
  if (!Is(TTok::RParen)) s->Step = CommaExpression();
  Expect(TTok::RParen, ")");
  ++FCur->LoopDepth;
  s->Body = Statement();
  --FCur->LoopDepth;
  FCur->Scope.resize(mark);
  return s;
}

TStmtPtr TParser::ForeachStatement() {
  // foreach -> 'foreach' '(' [ident ','] ident 'in' exp ')' statement
  auto s = New<TForeachStmt>(FTok.Line);
  Lex();
  Expect(TTok::LParen, "(");
  std::string first = ExpectIdent();
  std::string second;
  if (Accept(TTok::Comma)) second = ExpectIdent();
  Expect(TTok::KwIn, "in");
  // The container is parsed before the loop variables are declared, so it cannot see them.
  s->Container = Expression();
  Expect(TTok::RParen, ")");
  size_t mark = FCur->Scope.size();
  // With one name, that name is the value; with two, the first is the key.
  if (second.empty()) {
    s->Value = DeclareLocal(first);
  } else {
    s->Key = DeclareLocal(first);
    s->Value = DeclareLocal(second);
  }
  ++FCur->LoopDepth;
  s->Body = Statement();
  --FCur->LoopDepth;
  FCur->Scope.resize(mark);
  return s;
}

TStmtPtr TParser::SwitchStatement() {
  // switch -> 'switch' '(' commaexp ')' '{' ('case' exp ':' statement*)* ['default' ':' statement*] '}'
  auto s = New<TSwitchStmt>(FTok.Line);
  Lex();
  Expect(TTok::LParen, "(");
  s->Subject = CommaExpression();
  Expect(TTok::RParen, ")");
  Expect(TTok::LBrace, "{");
  // One scope serves all cases: a local declared in one case stays visible in the cases after it
  // until the closing '}'.
  size_t mark = FCur->Scope.size();
  // SwitchDepth admits 'break' but not 'continue' (see JumpStatement).
  ++FCur->SwitchDepth;
  while (Accept(TTok::KwCase)) {
    TExprPtr value = Expression();
    Expect(TTok::Colon, ":");
    std::vector<TStmtPtr> body;
    // A case body runs to the next case, the default or '}'. 'default' has to come last, because
    // after its body only '}' is accepted.
    while (!Is(TTok::KwCase) && !Is(TTok::KwDefault) && !Is(TTok::RBrace)) {
      if (Is(TTok::End)) Fail("unexpected end of script");
      body.push_back(Statement());
    }
    s->Cases.emplace_back(std::move(value), std::move(body));
  }
  if (Accept(TTok::KwDefault)) {
    Expect(TTok::Colon, ":");
    s->HasDefault = true;
    s->Default = StatementsUntil(TTok::RBrace);
  }
  --FCur->SwitchDepth;
  FCur->Scope.resize(mark);
  Expect(TTok::RBrace, "}");
  return s;
}

TStmtPtr TParser::LocalStatement() {
  // local -> 'local' ('function' ident funcbody | ident ['=' exp] (',' ident ['=' exp])*)
  int line = FTok.Line;
  Lex();
  if (Accept(TTok::KwFunction)) {
    std::string name = ExpectIdent();
    // Declared after its body, as the language has it: inside, the name is not yet this local.
    TExprPtr fn = FunctionLiteral(name, false);
    auto s = New<TLocalStmt>(line);
    s->Vars.emplace_back(DeclareLocal(name), std::move(fn));
    return s;
  }
  auto s = New<TLocalStmt>(line);
  do {
    std::string name = ExpectIdent();
    TExprPtr init;
    // The initialiser is parsed before the name is declared, so in 'local x = x' the right side
    // reads the outer x.
    if (Accept(TTok::Assign)) init = Expression();
    // Each name is declared before the next initialiser, so 'local a = 1, b = a' sees the new a.
    s->Vars.emplace_back(DeclareLocal(name), std::move(init));
  } while (Accept(TTok::Comma));
  return s;
}

TStmtPtr TParser::ReturnStatement() {
  // return -> 'return' [commaexp]
  int line = FTok.Line;
  Lex();
  TExprPtr value;
  // A value counts only on the same line. A 'return' followed by a line break returns nothing, and
  // the next line is a separate statement.
  if (!Is(TTok::Semicolon) && !Is(TTok::RBrace) && !Is(TTok::End) && !FTok.NewlineBefore)
    value = CommaExpression();
  OptionalSemicolon();
  return New<TReturnStmt>(line, std::move(value));
}

TStmtPtr TParser::JumpStatement() {
  // jump -> 'break' | 'continue'
  int line = FTok.Line;
  bool isBreak = Is(TTok::KwBreak);
  // break is allowed in a loop or a switch, continue only in a loop.
  if (isBreak && FCur->LoopDepth == 0 && FCur->SwitchDepth == 0) Fail("'break' has to be in a loop block");
  if (!isBreak && FCur->LoopDepth == 0) Fail("'continue' has to be in a loop block");
  Lex();
  OptionalSemicolon();
  return New<TJumpStmt>(line, isBreak ? TFlow::Break : TFlow::Continue);
}

TStmtPtr TParser::ThrowStatement() {
  // throw -> 'throw' commaexp
  int line = FTok.Line;
  Lex();
  auto s = New<TThrowStmt>(line, CommaExpression());
  OptionalSemicolon();
  return s;
}

TStmtPtr TParser::TryStatement() {
  // try -> 'try' statement 'catch' '(' ident ')' statement
  auto s = New<TTryStmt>(FTok.Line);
  Lex();
  size_t mark = FCur->Scope.size();
  s->Body = Statement();
  FCur->Scope.resize(mark);
  Expect(TTok::KwCatch, "catch");
  Expect(TTok::LParen, "(");
  // The catch variable is declared after the body's scope is dropped, and it lives only through
  // the handler.
  s->Var = DeclareLocal(ExpectIdent());
  Expect(TTok::RParen, ")");
  s->Handler = Statement();
  FCur->Scope.resize(mark);
  return s;
}

TStmtPtr TParser::FunctionStatement() {
  // function -> 'function' ident ('::' ident)* funcbody      (a new slot of `this`, or of the named table)
  int line = FTok.Line;
  Lex();
  std::string name = ExpectIdent();
  TExprPtr holder;
  // Example: 'function A::B::f()' first makes holder the identifier A, then the member A.B, and
  // finally targets key "f" of that holder.
  while (Accept(TTok::DoubleColon)) {
    TExprPtr key = New<TConstExpr>(line, Str(name));
    holder = holder ? TExprPtr(New<TMemberExpr>(line, std::move(holder), std::move(key)))
                    : IdentifierExpression(name, line);
    name = ExpectIdent();
  }
  TTarget target;
  if (holder) {
    target.Kind = TTargetKind::Member;
    target.Obj = std::move(holder);
    target.KeyExpr = New<TConstExpr>(line, Str(name));
  } else {
    // Without '::' the function becomes a new global slot named by the identifier.
    target.Kind = TTargetKind::Global;
    target.Key = Str(name);
  }
  TExprPtr fn = FunctionLiteral(name, false);
  // Wrapped as a '<-' assignment so the slot is created if it is missing.
  return New<TExprStmt>(line, New<TAssignExpr>(line, std::move(target), TAssignOp::NewSlot, std::move(fn)));
}

TStmtPtr TParser::ClassStatement() {
  // classdecl -> 'class' ident ('.' ident)* ['extends' exp] classbody
  // (a new slot of `this`, or of the table that the dotted name leads to)
  int line = FTok.Line;
  Lex();
  std::string name = ExpectIdent();
  TExprPtr holder;
  while (Accept(TTok::Dot)) {
    holder = holder ? TExprPtr(New<TMemberExpr>(line, std::move(holder),
                                                              New<TConstExpr>(line, Str(name))))
                    : IdentifierExpression(name, line);
    name = ExpectIdent();
  }
  TExprPtr base;
  // PostfixExpression allows 'extends a.b' or a call, but stops before any binary operator.
  if (Accept(TTok::KwExtends)) base = PostfixExpression();
  TTarget target;
  if (holder) {
    target.Kind = TTargetKind::Member;
    target.Obj = std::move(holder);
    target.KeyExpr = New<TConstExpr>(line, Str(name));
  } else {
    target.Kind = TTargetKind::Global;
    target.Key = Str(name);
  }
  TExprPtr cls = ClassBody(std::move(base), line);
  return New<TExprStmt>(line, New<TAssignExpr>(line, std::move(target), TAssignOp::NewSlot, std::move(cls)));
}

TStmtPtr TParser::EnumStatement() {
  // enum -> 'enum' ident '{' (ident ['=' constant] [','])* '}'
  int line = FTok.Line;
  Lex();
  std::string name = ExpectIdent();
  Expect(TTok::LBrace, "{");
  // The enum's table is built while parsing. It is stored only in the constants table, not in the
  // tree.
  auto* table = new TTable(FHeap);
  TValue tableValue(table);
  // A member without a value takes the count of valueless members before it (as the
  // language defines it): enum E { A, B = 5, C } gives A = 0, B = 5, C = 1.
  int32_t unvalued = 0;
  while (!Accept(TTok::RBrace)) {
    std::string member = ExpectIdent();
    TValue value;
    if (Accept(TTok::Assign)) {
      TExprPtr e = Expression();
      // The value has to be a non-table constant at parse time. '-3' qualifies because
      // UnaryExpression folds negated literals.
      value = ConstantOf(*e);
    } else {
      value = TValue::Int(unvalued++);
    }
    table->NewSlot(Str(member), value);
    // Commas between members are optional.
    Accept(TTok::Comma);
  }
  // Registered once the body is read, so members cannot refer to the enum itself. Text after this
  // point resolves 'E.C' through IdentifierExpression.
  FConsts.NewSlot(Str(name), tableValue);
  // Returns an empty block, since the enum leaves nothing to run.
  return New<TBlockStmt>(line);
}

TStmtPtr TParser::ConstStatement() {
  // const -> 'const' ident '=' constant
  int line = FTok.Line;
  Lex();
  std::string name = ExpectIdent();
  Expect(TTok::Assign, "=");
  TExprPtr e = Expression();
  // The constant is visible only to text parsed after this point.
  FConsts.NewSlot(Str(name), ConstantOf(*e));
  OptionalSemicolon();
  return New<TBlockStmt>(line);
}

TStmtPtr TParser::ExpressionStatement() {
  // exprstat -> commaexp
  int line = FTok.Line;
  auto s = New<TExprStmt>(line, CommaExpression());
  OptionalSemicolon();
  return s;
}

// ---- expressions ----

void TParser::CheckHeight(TExpr& e, std::initializer_list<const TExpr*> children) const {
  // Resets before growing, so a node's measures come only from the children listed.
  e.Height = 1;
  e.Size = 1;
  for (const TExpr* c : children) Grow(e, c);
}

// Adds a child's height and size to its parent (sizes saturate: they only bound work).
void TParser::Grow(TExpr& e, const TExpr* child) const {
  // Absent children, such as a missing key or a plain-name target's object, add nothing.
  if (!child) return;
  // Example: children of heights 2 and 5 give the parent height 6.
  e.Height = std::max(e.Height, child->Height + 1);
  // Computed in 64 bits and capped at 2^30 so that large literals cannot overflow int.
  e.Size = int(std::min<int64_t>(int64_t(e.Size) + child->Size, 1 << 30));
  // Checked at each node, so deep nesting is rejected as soon as it is built.
  if (e.Height > MaxHeight) Fail("expression too complex");
}

// The step weight of a statement: 1 plus the size of the expressions it evaluates itself
// (nested statements are charged when they run; loop tests are charged on every round).
void TParser::Weigh(TStmt& s) const { s.Weight = int(std::min<int64_t>(1 + s.OwnExprSize(), 1 << 30)); }

TExprPtr TParser::Binary(TOp op, TExprPtr l, TExprPtr r, int line) {
  // Arithmetic and comparison operators get their own number nodes, and every other operator gets
  // the generic node. All of them are held as TBinaryExpr so that L and R are reached the same
  // way.
  std::unique_ptr<TBinaryExpr, TNodeDelete> e;
  switch (op) {
    case TOp::Add: e = New<TNumberOpExpr<TOp::Add>>(line, std::move(l), std::move(r)); break;
    case TOp::Sub: e = New<TNumberOpExpr<TOp::Sub>>(line, std::move(l), std::move(r)); break;
    case TOp::Mul: e = New<TNumberOpExpr<TOp::Mul>>(line, std::move(l), std::move(r)); break;
    case TOp::Div: e = New<TNumberOpExpr<TOp::Div>>(line, std::move(l), std::move(r)); break;
    case TOp::Mod: e = New<TNumberOpExpr<TOp::Mod>>(line, std::move(l), std::move(r)); break;
    case TOp::Lt: e = New<TNumberOpExpr<TOp::Lt>>(line, std::move(l), std::move(r)); break;
    case TOp::Le: e = New<TNumberOpExpr<TOp::Le>>(line, std::move(l), std::move(r)); break;
    case TOp::Gt: e = New<TNumberOpExpr<TOp::Gt>>(line, std::move(l), std::move(r)); break;
    case TOp::Ge: e = New<TNumberOpExpr<TOp::Ge>>(line, std::move(l), std::move(r)); break;
    case TOp::Eq: e = New<TNumberOpExpr<TOp::Eq>>(line, std::move(l), std::move(r)); break;
    case TOp::Ne: e = New<TNumberOpExpr<TOp::Ne>>(line, std::move(l), std::move(r)); break;
    default: e = New<TBinaryExpr>(line, op, std::move(l), std::move(r)); break;
  }
  CheckHeight(*e, {e->L.get(), e->R.get()});
  return e;
}

TValue TParser::ConstantOf(const TExpr& e) const {
  // Only a TConstExpr passes. That covers literals, negated numeric literals folded by
  // UnaryExpression, and names that IdentifierExpression resolved to constants.
  auto* c = e.Kind == TExprKind::Const ? static_cast<const TConstExpr*>(&e) : nullptr;
  // Tables are refused, so an enum cannot serve as a constant value, while one of its members can.
  if (!c || c->Value.Type() == TType::Table) Fail("scalar constant expected");
  return c->Value;
}

TExprPtr TParser::CommaExpression() {
  // commaexp -> exp (',' exp)*
  int line = FTok.Line;
  TExprPtr first = Expression();
  // A single expression is returned as is, so only a real comma list gets a TCommaExpr.
  if (!Is(TTok::Comma)) return first;
  auto e = New<TCommaExpr>(line);
  // Items are grown one by one, so the comma node ends one level taller than its tallest item.
  Grow(*e, first.get());
  e->Items.push_back(std::move(first));
  while (Accept(TTok::Comma)) {
    e->Items.push_back(Expression());
    Grow(*e, e->Items.back().get());
  }
  return e;
}

// Takes e by reference because a member target takes over its object and key. After the call the
// member node is empty, and only the target is used.
TTarget TParser::MakeTarget(TExprPtr& e) const {
  TTarget t;
  // Local, outer, global, root and member expressions can be assigned; anything else, such as a
  // call, fails.
  if (auto* l = Cast<TLocalExpr>(e)) { t.Kind = TTargetKind::Local; t.Var = l->Var; }
  else if (auto* o = Cast<TOuterExpr>(e)) { t.Kind = TTargetKind::Outer; t.Index = o->Index; }
  else if (auto* g = Cast<TGlobalExpr>(e)) { t.Kind = TTargetKind::Global; t.Key = g->Key; }
  else if (auto* r = Cast<TRootExpr>(e)) { t.Kind = TTargetKind::Root; t.Key = r->Key; }
  else if (auto* m = Cast<TMemberExpr>(e)) {
    t.Kind = TTargetKind::Member;
    t.Obj = std::move(m->Obj);
    t.KeyExpr = std::move(m->Key);
  } else {
    Fail("can't assign expression");
  }
  return t;
}

TExprPtr TParser::Expression() {
  // exp -> ternary [('=' | '<-' | '+=' | '-=' | '*=' | '/=' | '%=') exp]
  Enter();
  int line = FTok.Line;
  TExprPtr left = TernaryExpression();
  TAssignOp op;
  // An assignment operator after the ternary makes this an assignment; otherwise the ternary
  // itself is the result.
  switch (FTok.Kind) {
    case TTok::Assign: op = TAssignOp::Set; break;
    case TTok::NewSlot: op = TAssignOp::NewSlot; break;
    case TTok::PlusEq: op = TAssignOp::Add; break;
    case TTok::MinusEq: op = TAssignOp::Sub; break;
    case TTok::MulEq: op = TAssignOp::Mul; break;
    case TTok::DivEq: op = TAssignOp::Div; break;
    case TTok::ModEq: op = TAssignOp::Mod; break;
    default: Leave(); return left;
  }
  line = FTok.Line;
  // '<-' creates slots in tables, so a local or outer name on its left is refused.
  if (op == TAssignOp::NewSlot && (Cast<TLocalExpr>(left) || Cast<TOuterExpr>(left)))
    Fail("can't 'create' a local slot");
  // A name that resolved to a constant is a TConstExpr, so 'K = 1' with const K fails here.
  if (Cast<TConstExpr>(left)) Fail("can't assign to a constant");
  // The checks come before Lex, so errors point at the operator.
  Lex();
  TTarget target = MakeTarget(left);
  // Recursing on Expression makes assignment right-associative: 'a = b = c' assigns c to b and
  // then to a.
  TExprPtr value = Expression();
  auto e = New<TAssignExpr>(line, std::move(target), op, std::move(value));
  // The target's object and key and the value count as children; plain name targets have none.
  CheckHeight(*e, {e->Target.Obj.get(), e->Target.KeyExpr.get(), e->Value.get()});
  Leave();
  return e;
}

TExprPtr TParser::TernaryExpression() {
  // ternary -> or ['?' exp ':' exp]
  TExprPtr c = BinaryExpression(0);
  if (!Is(TTok::Question)) return c;
  int line = FTok.Line;
  Lex();
  // Both branches are full expressions, so they may contain assignments.
  TExprPtr a = Expression();
  Expect(TTok::Colon, ":");
  TExprPtr b = Expression();
  auto e = New<TTernaryExpr>(line, std::move(c), std::move(a), std::move(b));
  CheckHeight(*e, {e->C.get(), e->A.get(), e->B.get()});
  return e;
}

// Precedence climbing: minLevel is the loosest level this call may consume.
TExprPtr TParser::BinaryExpression(int minLevel) {
  // level -> next (op next)*   for each row of BinaryOperators, loosest first; unary at the bottom
  TExprPtr l = UnaryExpression();
  for (;;) {
    const TBinaryOperator* op = BinaryOperatorOf(FTok.Kind);
    // A looser operator is left to the caller that asked for a lower level.
    if (!op || op->Level < minLevel) return l;
    int line = FTok.Line;
    Lex();
    // Example: for 'a - b - c', the right side of the first '-' is parsed at level 9 and stops
    // before the second '-', which the loop then applies to (a - b). For 'a + b * c', level 9
    // still admits '*', giving a + (b * c).
    TExprPtr r = BinaryExpression(op->Level + 1);  // left-associative: the right side binds tighter
    if (op->Logic != TLogic::None) {
      // And and Or produce a logic node that can skip its right side; the flag selects And.
      auto e = New<TLogicExpr>(line, op->Logic == TLogic::And, std::move(l), std::move(r));
      CheckHeight(*e, {e->L.get(), e->R.get()});
      l = std::move(e);
    } else {
      l = Binary(op->Op, std::move(l), std::move(r), line);
    }
  }
}

TExprPtr TParser::UnaryExpression() {
  // unary -> ('-' | '!' | '~' | 'typeof' | 'clone') unary | ('++' | '--') unary | 'delete' postfix | postfix
  if (!Is(TTok::Minus) && !Is(TTok::Not) && !Is(TTok::BitNot) && !Is(TTok::KwTypeof) && !Is(TTok::KwClone) &&
      !Is(TTok::Inc) && !Is(TTok::Dec) && !Is(TTok::KwDelete) && !Is(TTok::KwResume))
    return PostfixExpression();
  Enter();
  int line = FTok.Line;
  TExprPtr result;
  TOp op;
  bool isUnary = true;
  switch (FTok.Kind) {
    case TTok::Minus: op = TOp::Neg; break;
    case TTok::Not: op = TOp::Not; break;
    case TTok::BitNot: op = TOp::BitNot; break;
    case TTok::KwTypeof: op = TOp::Typeof; break;
    case TTok::KwClone: op = TOp::Clone; break;
    // The other cases set op only to keep it initialised; isUnary sends them to the branches
    // below.
    default: isUnary = false; op = TOp::Neg; break;
  }
  if (isUnary) {
    Lex();
    // The recursion lets prefix operators stack, as in '- - x' or '!typeof x'.
    TExprPtr operand = UnaryExpression();
    auto* c = Cast<TConstExpr>(operand);
    if (op == TOp::Neg && c && c->Value.Type() == TType::Int) {
      // Folds '-' on an integer literal. The negation is done in unsigned arithmetic, so negating
      // -2147483648 wraps to itself instead of overflowing.
      result = New<TConstExpr>(line, TValue::Int(int32_t(0u - uint32_t(c->Value.AsInt()))));
    } else if (op == TOp::Neg && c && c->Value.Type() == TType::Float) {
      result = New<TConstExpr>(line, TValue::Float(-c->Value.AsFloat()));
    } else {
      auto e = New<TUnaryExpr>(line, op, std::move(operand));
      CheckHeight(*e, {e->E.get()});
      result = std::move(e);
    }
  } else if (Is(TTok::Inc) || Is(TTok::Dec)) {
    // The prefix form passes true to TIncDecExpr; the postfix form in PostfixExpression passes
    // false.
    int delta = Is(TTok::Inc) ? 1 : -1;
    Lex();
    TExprPtr operand = UnaryExpression();
    if (Cast<TConstExpr>(operand)) Fail("can't assign to a constant");
    auto e = New<TIncDecExpr>(line, MakeTarget(operand), delta, true);
    CheckHeight(*e, {e->Target.Obj.get(), e->Target.KeyExpr.get()});
    result = std::move(e);
  } else if (Is(TTok::KwDelete)) {
    Lex();
    TExprPtr operand = PostfixExpression();
    // Only a member access can be deleted, as in 'delete t.a' or 'delete t[k]'.
    auto* m = Cast<TMemberExpr>(operand);
    if (!m) Fail("can't delete an expression");
    auto e = New<TDeleteExpr>(line, std::move(m->Obj), std::move(m->Key));
    CheckHeight(*e, {e->Obj.get(), e->Key.get()});
    result = std::move(e);
  } else if (Is(TTok::KwResume)) {
    Fail("generators are not supported (resume)");
  } else {
    result = PostfixExpression();
  }
  Leave();
  return result;
}

std::vector<TExprPtr> TParser::Arguments() {
  // args -> '(' [exp (',' exp)*] ')'
  std::vector<TExprPtr> args;
  Expect(TTok::LParen, "(");
  if (!Is(TTok::RParen)) {
    // A trailing comma before ')' is refused, because another expression is required after each
    // comma.
    do args.push_back(Expression());
    while (Accept(TTok::Comma));
  }
  Expect(TTok::RParen, ")");
  return args;
}

TExprPtr TParser::PostfixExpression() {
  // postfix -> primary ('.' ident | '[' exp ']' | args | '++' | '--')*
  TExprPtr e = PrimaryExpression();
  for (;;) {
    int line = FTok.Line;
    if (Is(TTok::Dot)) {
      Lex();
      std::string name = ExpectIdent();
      auto m = New<TMemberExpr>(line, std::move(e), New<TConstExpr>(line, Str(name)));
      CheckHeight(*m, {m->Obj.get(), m->Key.get()});
      e = std::move(m);
    } else if (Is(TTok::LBracket) && !FTok.NewlineBefore) {
      Lex();
      TExprPtr key = Expression();
      Expect(TTok::RBracket, "]");
      auto m = New<TMemberExpr>(line, std::move(e), std::move(key));
      CheckHeight(*m, {m->Obj.get(), m->Key.get()});
      e = std::move(m);
    } else if (Is(TTok::LParen) && !FTok.NewlineBefore) {
      auto call = New<TCallExpr>(line, std::move(e));
      call->Args = Arguments();
      // A call's measures come from its callee and from each argument.
      Grow(*call, call->Callee.get());
      for (auto& a : call->Args) Grow(*call, a.get());
      e = std::move(call);
    } else if ((Is(TTok::Inc) || Is(TTok::Dec)) && !FTok.NewlineBefore) {
      int delta = Is(TTok::Inc) ? 1 : -1;
      if (Cast<TConstExpr>(e)) Fail("can't assign to a constant");
      Lex();
      auto inc = New<TIncDecExpr>(line, MakeTarget(e), delta, false);
      CheckHeight(*inc, {inc->Target.Obj.get(), inc->Target.KeyExpr.get()});
      // Returns at once, so no postfix form follows 'a++' in the same expression.
      return inc;
    } else {
      return e;
    }
  }
}

TExprPtr TParser::IdentifierExpression(const std::string& name, int line) {
  // Locals are looked up before constants, so a local named like a constant hides it.
  if (const TVarInfo* var = FindLocal(FCur, name)) return New<TLocalExpr>(line, var);
  int outer = FindOuter(FCur, name);
  if (outer >= 0) return New<TOuterExpr>(line, outer);
  TValue key = Str(name);
  if (const TValue* c = FConsts.Get(key)) {
    // Only a table constant followed by '.' is taken as enum access. A table constant alone
    // becomes a TConstExpr, which ConstantOf would refuse.
    if (c->Type() == TType::Table && Is(TTok::Dot)) {
      // enum member: resolved now
      Lex();
      std::string member = ExpectIdent();
      const TValue* v = c->As<TTable>()->Get(Str(member));
      if (!v) Fail("enum '" + name + "' has no member '" + member + "'");
      // Example: with enum E { A, B = 5, C }, 'E.C' becomes the constant 1 at parse time.
      return New<TConstExpr>(line, *v);
    }
    return New<TConstExpr>(line, *c);
  }
  // Names not found at parse time become run-time global lookups, including names of constants
  // declared later in the text.
  return New<TGlobalExpr>(line, key);
}

TExprPtr TParser::PrimaryExpression() {
  // primary -> literal | ident | 'this' | 'base' | '::' ident | '(' commaexp ')' | table | array
  //          | 'function' funcbody | '@' lambda | 'class' classbody | '__LINE__' | '__FILE__'
  int line = FTok.Line;
  switch (FTok.Kind) {
    case TTok::Int: { auto e = New<TConstExpr>(line, TValue::Int(FTok.Int)); Lex(); return e; }
    case TTok::Float: { auto e = New<TConstExpr>(line, TValue::Float(FTok.Float)); Lex(); return e; }
    case TTok::String: { auto e = New<TConstExpr>(line, Str(FTok.Text)); Lex(); return e; }
    case TTok::KwNull: Lex(); return New<TConstExpr>(line, TValue());
    case TTok::KwTrue: Lex(); return New<TConstExpr>(line, TValue::Bool(true));
    case TTok::KwFalse: Lex(); return New<TConstExpr>(line, TValue::Bool(false));
    // __LINE__ takes the line of the token itself.
    case TTok::KwLine: Lex(); return New<TConstExpr>(line, TValue::Int(line));
    case TTok::KwFile: Lex(); return New<TConstExpr>(line, Str(FSource));
    case TTok::KwThis: Lex(); return New<TThisExpr>(line);
    case TTok::KwBase: Lex(); return New<TBaseExpr>(line);
    case TTok::Ident: {
      std::string name = FTok.Text;
      Lex();
      return IdentifierExpression(name, line);
    }
    case TTok::DoubleColon: {
      Lex();
      // '::name' names a root slot and skips the local and constant lookup.
      return New<TRootExpr>(line, Str(ExpectIdent()));
    }
    case TTok::LParen: {
      Lex();
      // Parentheses create no node; the inner expression is returned directly.
      TExprPtr e = CommaExpression();
      Expect(TTok::RParen, ")");
      return e;
    }
    case TTok::LBrace: return TableLiteral();
    case TTok::LBracket: return ArrayLiteral();
    case TTok::KwFunction: {
      Lex();
      // Function expressions get the name "unnamed". '@' lambdas get "lambda" and a single
      // expression as their body.
      return FunctionLiteral("unnamed", false);
    }
    case TTok::At: {
      Lex();
      return FunctionLiteral("lambda", true);
    }
    case TTok::KwClass: {
      Lex();
      TExprPtr base;
      if (Accept(TTok::KwExtends)) base = PostfixExpression();
      return ClassBody(std::move(base), line);
    }
    case TTok::KwResume: Fail("generators are not supported (resume)");
    case TTok::KwRawcall: Fail("rawcall is not supported");
    default: Fail(std::string("expression expected, found '") + TokenName(FTok.Kind) + "'");
  }
}

TExprPtr TParser::TableLiteral() {
  // table -> '{' (slot [','])* '}'
  // slot -> ident '=' exp | '[' exp ']' '=' exp | string ':' exp | 'function' ident funcbody
  Enter();
  auto t = New<TTableExpr>(FTok.Line);
  Lex();
  // Commas between slots are optional and a trailing one is allowed: '{ a = 1 b = 2, }'.
  while (!Accept(TTok::RBrace)) {
    int line = FTok.Line;
    TExprPtr key, value;
    if (Is(TTok::KwFunction)) {
      Lex();
      std::string name = ExpectIdent();
      key = New<TConstExpr>(line, Str(name));
      value = FunctionLiteral(name, false);
    } else if (Accept(TTok::LBracket)) {
      key = Expression();
      Expect(TTok::RBracket, "]");
      Expect(TTok::Assign, "=");
      value = Expression();
    } else if (Is(TTok::String)) {
      key = New<TConstExpr>(line, Str(FTok.Text));
      Lex();
      Expect(TTok::Colon, ":");
      value = Expression();
    } else {
      key = New<TConstExpr>(line, Str(ExpectIdent()));
      Expect(TTok::Assign, "=");
      value = Expression();
    }
    // A table's size is the sum of its keys and values, and nested literals raise its height.
    Grow(*t, key.get());
    Grow(*t, value.get());
    t->Slots.emplace_back(std::move(key), std::move(value));
    Accept(TTok::Comma);
  }
  Leave();
  return t;
}

TExprPtr TParser::ArrayLiteral() {
  // array -> '[' (exp [','])* ']'
  Enter();
  auto a = New<TArrayExpr>(FTok.Line);
  Lex();
  // The separator rules are the same as for tables: '[1 2, 3,]' holds three items.
  while (!Accept(TTok::RBracket)) {
    a->Items.push_back(Expression());
    Grow(*a, a->Items.back().get());
    Accept(TTok::Comma);
  }
  Leave();
  return a;
}

TExprPtr TParser::ClassBody(TExprPtr base, int line) {
  // classbody -> '{' (['static'] (ident '=' exp | '[' exp ']' '=' exp | 'function' ident funcbody
  //              | 'constructor' funcbody) [';'])* '}'
  Enter();
  auto c = New<TClassExpr>(line);
  c->Base = std::move(base);
  Grow(*c, c->Base.get());
  // Attributes are rejected both before the body and before each member.
  if (Is(TTok::AttrOpen)) Fail("class attributes are not supported");
  Expect(TTok::LBrace, "{");
  // Saved and restored so that a class nested in a member's value does not clear the flag for the
  // rest of the outer class.
  bool wasInClass = FCur->InClass;
  FCur->InClass = true;
  while (!Accept(TTok::RBrace)) {
    if (Is(TTok::AttrOpen)) Fail("class attributes are not supported");
    int memberLine = FTok.Line;
    TClassMember m;
    // 'static' is accepted before any member form.
    m.IsStatic = Accept(TTok::KwStatic);
    std::string name;
    if (Is(TTok::KwFunction)) {
      Lex();
      name = ExpectIdent();
      m.Key = New<TConstExpr>(memberLine, Str(name));
      m.Value = FunctionLiteral(name, false);
    } else if (Is(TTok::KwConstructor)) {
      Lex();
      name = "constructor";
      m.Key = New<TConstExpr>(memberLine, Str(name));
      m.Value = FunctionLiteral(name, false);
    } else if (Accept(TTok::LBracket)) {
      m.Key = Expression();
      Expect(TTok::RBracket, "]");
      Expect(TTok::Assign, "=");
      m.Value = Expression();
    } else {
      name = ExpectIdent();
      m.Key = New<TConstExpr>(memberLine, Str(name));
      Expect(TTok::Assign, "=");
      m.Value = Expression();
    }
    // name stays empty for '[expr]' keys, so those keys are not checked.
    if (IsMetamethod(name)) Fail("metamethods are not supported ('" + name + "')");
    Grow(*c, m.Key.get());
    Grow(*c, m.Value.get());
    c->Members.push_back(std::move(m));
    // A member may be followed by ';', by ',' or by nothing.
    if (!Accept(TTok::Semicolon)) Accept(TTok::Comma);
  }
  FCur->InClass = wasInClass;
  Leave();
  return c;
}

void TParser::ParameterList(TFuncState& fs) {
  // params -> '(' [ident ['=' exp] (',' ident ['=' exp])* [',' '...'] | '...'] ')'
  Expect(TTok::LParen, "(");
  // Parameters are declared in the new function's scope. FCur switches back and forth because
  // defaults belong to the enclosing function.
  TFuncProto& p = *fs.Proto;
  if (!Accept(TTok::RParen)) {
    do {
      // '...' ends the list: the loop breaks at once, so only ')' may follow it.
      if (Accept(TTok::Ellipsis)) {
        p.IsVararg = true;
        FCur = &fs;
        // Extra arguments are reached through a local named vargv, declared after the named
        // parameters.
        p.VarargSlot = DeclareLocal("vargv")->Slot;
        break;
      }
      FCur = &fs;
      std::string name = ExpectIdent();
      DeclareLocal(name);
      ++p.ParamCount;
      if (Accept(TTok::Assign)) {
        // Example: in 'function (a = x)' the default x is looked up in the enclosing function,
        // where the new parameters are not visible.
        FCur = fs.Parent;  // defaults are evaluated where the function is made
        p.Defaults.push_back(Expression());
        ++p.DefaultCount;
      } else if (p.DefaultCount > 0) {
        // Example: 'function (a, b = 1, c)' fails at c.
        Fail("expected '=' (parameters with defaults must come last)");
      }
    } while (Accept(TTok::Comma));
    // FCur may still be the parent after a default, so it is reset before the closing ')'.
    FCur = &fs;
    Expect(TTok::RParen, ")");
  }
  // Also reached for an empty list, so the body is always parsed with the new function current.
  FCur = &fs;
}

TExprPtr TParser::FunctionLiteral(const std::string& name, bool isLambda) {
  // funcbody -> params statement ;  lambda -> params exp
  Enter();
  int line = FTok.Line;
  auto proto = std::make_unique<TFuncProto>();
  proto->Name = name;
  proto->Source = FSource;
  proto->Line = line;
  // fs records the current function as its parent, which FindOuter walks for outer names.
  TFuncState fs{proto.get(), FCur, {}};
  TFuncState* parent = FCur;
  ParameterList(fs);
  if (isLambda) {
    int exprLine = FTok.Line;
    // A lambda's expression becomes a return statement, so '@(x) x + 1' returns x + 1.
    proto->Body.push_back(New<TReturnStmt>(exprLine, Expression()));
  } else {
    TStmtPtr body = Statement();
    proto->Body.push_back(std::move(body));
  }
  // ParameterList left FCur on fs; the enclosing function becomes current again here.
  FCur = parent;
  // Parameters are the first entries of Vars, in order, because they are declared before anything
  // else. FindOuter sets their Captured flags while nested functions in the body are parsed.
  for (int i = 0; i < proto->ParamCount + (proto->IsVararg ? 1 : 0); ++i)  // final once the body is read
    if (proto->Vars[size_t(i)]->Captured) proto->CapturedParams.push_back(proto->Vars[size_t(i)]->Slot);
  const TFuncProto* raw = proto.get();
  // The parent prototype owns the new one, and the expression keeps only a raw pointer to it.
  parent->Proto->Children.push_back(std::move(proto));
  auto fn = New<TFunctionExpr>(line, raw);
  // Defaults count toward the function expression's size because they are evaluated where the
  // function is made; the body does not count.
  for (const auto& d : raw->Defaults) Grow(*fn, d.get());
  Leave();
  return fn;
}

}  // namespace Script
