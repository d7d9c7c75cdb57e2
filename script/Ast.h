// Syntax tree of a compiled script. Names are resolved by the parser: locals are frame slots,
// captured locals live in boxes, outer locals are indexes into the closure's outers; only
// globals are looked up by name at run time (in `this`, then in the root table).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/Value.h"

namespace Script {

struct TFrame;

enum class TFlow : uint8_t { Normal, Break, Continue, Return };

struct TVarInfo {
  std::string Name;
  int Slot = 0;
  bool Captured = false;  // an inner function uses it: the slot holds a TBox
};

struct TExpr {
  explicit TExpr(int line) : Line(line) {}
  virtual ~TExpr() = default;
  virtual TValue Eval(TFrame& f) const = 0;
  int Line;
  int Height = 1;  // longest chain of nested nodes: bounds the evaluator's recursion
  int Size = 1;    // nodes in the tree: the step cost of one evaluation
};
using TExprPtr = std::unique_ptr<TExpr>;

struct TStmt {
  explicit TStmt(int line) : Line(line) {}
  virtual ~TStmt() = default;
  virtual TFlow Exec(TFrame& f) const = 0;
  int Line;
  int Weight = 1;  // steps charged each time the statement runs: 1 + its own expressions
};
using TStmtPtr = std::unique_ptr<TStmt>;

// Where an outer variable of a closure comes from when the closure is made.
struct TOuterRef {
  std::string Name;
  bool FromParentLocal = true;  // a local slot of the enclosing frame, else its own outer
  int Index = 0;
};

struct TFuncProto {
  std::string Name;
  std::string Source;
  int Line = 0;
  int ParamCount = 0;   // declared parameters, `this` not counted
  int DefaultCount = 0; // trailing parameters with defaults
  bool IsVararg = false;
  int VarargSlot = -1;  // slot of `vargv`
  int SlotCount = 0;
  std::vector<std::unique_ptr<TVarInfo>> Vars;  // every local; parameters first
  std::vector<TOuterRef> Outers;
  std::vector<TExprPtr> Defaults;
  std::vector<TStmtPtr> Body;
  std::vector<std::unique_ptr<TFuncProto>> Children;
};

// ---- expressions ----

struct TConstExpr : TExpr {
  TConstExpr(int line, TValue v) : TExpr(line), Value(std::move(v)) {}
  TValue Eval(TFrame& f) const override;
  TValue Value;
};

struct TLocalExpr : TExpr {
  TLocalExpr(int line, const TVarInfo* var) : TExpr(line), Var(var) {}
  TValue Eval(TFrame& f) const override;
  const TVarInfo* Var;
};

struct TOuterExpr : TExpr {
  TOuterExpr(int line, int index) : TExpr(line), Index(index) {}
  TValue Eval(TFrame& f) const override;
  int Index;
};

struct TGlobalExpr : TExpr {
  TGlobalExpr(int line, TValue key) : TExpr(line), Key(std::move(key)) {}
  TValue Eval(TFrame& f) const override;
  TValue Key;
};

struct TRootExpr : TExpr {  // ::name
  TRootExpr(int line, TValue key) : TExpr(line), Key(std::move(key)) {}
  TValue Eval(TFrame& f) const override;
  TValue Key;
};

struct TThisExpr : TExpr {
  using TExpr::TExpr;
  TValue Eval(TFrame& f) const override;
};

struct TBaseExpr : TExpr {
  using TExpr::TExpr;
  TValue Eval(TFrame& f) const override;
};

struct TMemberExpr : TExpr {  // obj.key and obj[key]
  TMemberExpr(int line, TExprPtr obj, TExprPtr key) : TExpr(line), Obj(std::move(obj)), Key(std::move(key)) {
    auto* c = dynamic_cast<const TConstExpr*>(Key.get());
    ConstKey = c ? &c->Value : nullptr;
  }
  TValue Eval(TFrame& f) const override;
  TExprPtr Obj, Key;
  const TValue* ConstKey;  // obj.name: the key needs no evaluation
};

struct TCallExpr : TExpr {
  TCallExpr(int line, TExprPtr callee) : TExpr(line), Callee(std::move(callee)) {
    Member = dynamic_cast<const TMemberExpr*>(Callee.get());
    IsBaseCall = Member && dynamic_cast<const TBaseExpr*>(Member->Obj.get());
  }
  TValue Eval(TFrame& f) const override;
  TExprPtr Callee;
  const TMemberExpr* Member;  // obj.f(): the call passes obj as `this`
  bool IsBaseCall;            // base.f(): the call passes the caller's `this`
  std::vector<TExprPtr> Args;
};

enum class TOp : uint8_t {
  Add, Sub, Mul, Div, Mod, Shl, Shr, UShr, BitAnd, BitOr, BitXor,
  Eq, Ne, Lt, Le, Gt, Ge, Cmp3, In, Instanceof,
  Neg, Not, BitNot, Typeof, Clone,
};

struct TBinaryExpr : TExpr {
  TBinaryExpr(int line, TOp op, TExprPtr l, TExprPtr r) : TExpr(line), Op(op), L(std::move(l)), R(std::move(r)) {}
  TValue Eval(TFrame& f) const override;
  TOp Op;
  TExprPtr L, R;
};

struct TUnaryExpr : TExpr {
  TUnaryExpr(int line, TOp op, TExprPtr e) : TExpr(line), Op(op), E(std::move(e)) {}
  TValue Eval(TFrame& f) const override;
  TOp Op;
  TExprPtr E;
};

struct TLogicExpr : TExpr {  // && and ||
  TLogicExpr(int line, bool isAnd, TExprPtr l, TExprPtr r) : TExpr(line), IsAnd(isAnd), L(std::move(l)), R(std::move(r)) {}
  TValue Eval(TFrame& f) const override;
  bool IsAnd;
  TExprPtr L, R;
};

struct TTernaryExpr : TExpr {
  TTernaryExpr(int line, TExprPtr c, TExprPtr a, TExprPtr b) : TExpr(line), C(std::move(c)), A(std::move(a)), B(std::move(b)) {}
  TValue Eval(TFrame& f) const override;
  TExprPtr C, A, B;
};

// An assignable place: a local, an outer, a global name, ::name or a member.
enum class TTargetKind : uint8_t { Local, Outer, Global, Root, Member };

struct TTarget {
  TTargetKind Kind = TTargetKind::Local;
  const TVarInfo* Var = nullptr;
  int Index = 0;
  TValue Key;           // global and root names
  TExprPtr Obj, KeyExpr;
};

enum class TAssignOp : uint8_t { Set, NewSlot, Add, Sub, Mul, Div, Mod };

struct TAssignExpr : TExpr {
  TAssignExpr(int line, TTarget target, TAssignOp op, TExprPtr value)
      : TExpr(line), Target(std::move(target)), Op(op), Value(std::move(value)) {}
  TValue Eval(TFrame& f) const override;
  TTarget Target;
  TAssignOp Op;
  TExprPtr Value;
};

struct TIncDecExpr : TExpr {
  TIncDecExpr(int line, TTarget target, int delta, bool prefix)
      : TExpr(line), Target(std::move(target)), Delta(delta), Prefix(prefix) {}
  TValue Eval(TFrame& f) const override;
  TTarget Target;
  int Delta;
  bool Prefix;
};

struct TDeleteExpr : TExpr {
  TDeleteExpr(int line, TExprPtr obj, TExprPtr key) : TExpr(line), Obj(std::move(obj)), Key(std::move(key)) {}
  TValue Eval(TFrame& f) const override;
  TExprPtr Obj, Key;
};

struct TTableExpr : TExpr {
  using TExpr::TExpr;
  TValue Eval(TFrame& f) const override;
  std::vector<std::pair<TExprPtr, TExprPtr>> Slots;
};

struct TArrayExpr : TExpr {
  using TExpr::TExpr;
  TValue Eval(TFrame& f) const override;
  std::vector<TExprPtr> Items;
};

struct TFunctionExpr : TExpr {
  TFunctionExpr(int line, const TFuncProto* proto) : TExpr(line), Proto(proto) {}
  TValue Eval(TFrame& f) const override;
  const TFuncProto* Proto;
};

struct TClassMember {
  TExprPtr Key;
  TExprPtr Value;
  bool IsStatic = false;
};

struct TClassExpr : TExpr {
  using TExpr::TExpr;
  TValue Eval(TFrame& f) const override;
  TExprPtr Base;  // may be null
  std::vector<TClassMember> Members;
};

struct TCommaExpr : TExpr {
  using TExpr::TExpr;
  TValue Eval(TFrame& f) const override;
  std::vector<TExprPtr> Items;
};

// ---- statements ----

// A statement built around one expression.
struct TOneExprStmt : TStmt {
  TOneExprStmt(int line, TExprPtr e) : TStmt(line), E(std::move(e)) {}
  TExprPtr E;
};

struct TExprStmt : TOneExprStmt {
  using TOneExprStmt::TOneExprStmt;
  TFlow Exec(TFrame& f) const override;
};

struct TLocalStmt : TStmt {
  using TStmt::TStmt;
  TFlow Exec(TFrame& f) const override;
  std::vector<std::pair<const TVarInfo*, TExprPtr>> Vars;  // initializer may be null
};

struct TBlockStmt : TStmt {
  using TStmt::TStmt;
  TFlow Exec(TFrame& f) const override;
  std::vector<TStmtPtr> Body;
};

// if (c0) s0 else if (c1) s1 ... else e: a ladder is one statement, however long.
struct TIfStmt : TStmt {
  using TStmt::TStmt;
  TFlow Exec(TFrame& f) const override;
  std::vector<std::pair<TExprPtr, TStmtPtr>> Branches;  // the first test is in the weight
  TStmtPtr Else;                                         // may be null
};

struct TWhileStmt : TStmt {
  using TStmt::TStmt;
  TFlow Exec(TFrame& f) const override;
  TExprPtr Cond;  // charged again on every test
  TStmtPtr Body;
  bool IsDo = false;
};

struct TForStmt : TStmt {
  using TStmt::TStmt;
  TFlow Exec(TFrame& f) const override;
  TStmtPtr Init;
  TExprPtr Cond, Step;  // charged again on every round
  TStmtPtr Body;
};

struct TForeachStmt : TStmt {
  using TStmt::TStmt;
  TFlow Exec(TFrame& f) const override;
  const TVarInfo* Key = nullptr;  // may be null
  const TVarInfo* Value = nullptr;
  TExprPtr Container;
  TStmtPtr Body;
};

struct TSwitchStmt : TStmt {
  using TStmt::TStmt;
  TFlow Exec(TFrame& f) const override;
  TExprPtr Subject;
  std::vector<std::pair<TExprPtr, std::vector<TStmtPtr>>> Cases;
  std::vector<TStmtPtr> Default;
  bool HasDefault = false;
};

struct TJumpStmt : TStmt {  // break and continue
  TJumpStmt(int line, TFlow flow) : TStmt(line), Flow(flow) {}
  TFlow Exec(TFrame& f) const override;
  TFlow Flow;
};

struct TReturnStmt : TOneExprStmt {  // E may be null
  using TOneExprStmt::TOneExprStmt;
  TFlow Exec(TFrame& f) const override;
};

struct TThrowStmt : TOneExprStmt {
  using TOneExprStmt::TOneExprStmt;
  TFlow Exec(TFrame& f) const override;
};

struct TTryStmt : TStmt {
  using TStmt::TStmt;
  TFlow Exec(TFrame& f) const override;
  TStmtPtr Body;
  const TVarInfo* Var = nullptr;
  TStmtPtr Handler;
};

}  // namespace Script
