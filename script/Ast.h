// Syntax tree of a compiled script. Names are resolved by the parser: locals are frame slots,
// captured locals live in boxes, outer locals are indexes into the closure's outers; only
// globals are looked up by name at run time (in `this`, then in the root table).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/NodeArena.h"
#include "script/Value.h"

namespace Script {

struct TFrame;

enum class TFlow : uint8_t { Normal, Break, Continue, Return };

struct TVarInfo {
  std::string Name;
  int Slot = 0;
  bool Captured = false;  // an inner function uses it: the slot holds a TBox
};

// The kinds of expression that the parser looks at once they are built (Other for the rest).
enum class TExprKind : uint8_t { Other, Const, Local, Outer, Global, Root, Member, Base };

struct TExpr {
  explicit TExpr(int line, TExprKind kind = TExprKind::Other) : Line(line), Kind(kind) {}
  virtual ~TExpr() = default;
  virtual TValue Eval(TFrame& f) const = 0;
  int Line;
  int Height = 1;  // longest chain of nested nodes: bounds the evaluator's recursion
  int Size = 1;    // nodes in the tree: the step cost of one evaluation
  TExprKind Kind;
};
// Nodes live in the arena of their script (TFuncProto::Arena): a pointer owns a node's life.
using TExprPtr = std::unique_ptr<TExpr, TNodeDelete>;

// The expression as a T when it is one (T::StaticKind), else nullptr.
template <class T> T* ExprAs(const TExprPtr& e) {
  return e && e->Kind == T::StaticKind ? static_cast<T*>(e.get()) : nullptr;
}

struct TStmt {
  explicit TStmt(int line) : Line(line) {}
  virtual ~TStmt() = default;
  virtual TFlow Exec(TFrame& f) const = 0;
  // Nodes of the expressions the statement evaluates itself on each run (not nested statements).
  virtual int64_t OwnExprSize() const { return 0; }
  int Line;
  int Weight = 1;  // steps charged each time the statement runs: 1 + its own expressions
};
using TStmtPtr = std::unique_ptr<TStmt, TNodeDelete>;

inline int64_t SizeOf(const TExprPtr& e) { return e ? e->Size : 0; }

// Where an outer variable of a closure comes from when the closure is made.
struct TOuterRef {
  std::string Name;
  bool FromParentLocal = true;  // a local slot of the enclosing frame, else its own outer
  int Index = 0;
};

struct TFuncProto {
  std::unique_ptr<TNodeArena> Arena;  // the top-level function's: every node of the script
  std::string Name;
  std::string Source;
  int Line = 0;
  int ParamCount = 0;   // declared parameters, `this` not counted
  int DefaultCount = 0; // trailing parameters with defaults
  bool IsVararg = false;
  int VarargSlot = -1;  // slot of `vargv`
  int SlotCount = 0;
  std::vector<std::unique_ptr<TVarInfo>> Vars;  // every local; parameters first
  std::vector<int> CapturedParams;  // slots of the parameters (and vargv) that closures capture
  std::vector<TOuterRef> Outers;
  std::vector<TExprPtr> Defaults;
  std::vector<TStmtPtr> Body;
  std::vector<std::unique_ptr<TFuncProto>> Children;
};

// ---- expressions ----

struct TConstExpr : TExpr {
  static constexpr TExprKind StaticKind = TExprKind::Const;
  TConstExpr(int line, TValue v) : TExpr(line, StaticKind), Value(std::move(v)) {}
  TValue Eval(TFrame& f) const override;
  TValue Value;
};

struct TLocalExpr : TExpr {
  static constexpr TExprKind StaticKind = TExprKind::Local;
  TLocalExpr(int line, const TVarInfo* var) : TExpr(line, StaticKind), Var(var) {}
  TValue Eval(TFrame& f) const override;
  const TVarInfo* Var;
};

struct TOuterExpr : TExpr {
  static constexpr TExprKind StaticKind = TExprKind::Outer;
  TOuterExpr(int line, int index) : TExpr(line, StaticKind), Index(index) {}
  TValue Eval(TFrame& f) const override;
  int Index;
};

struct TGlobalExpr : TExpr {
  static constexpr TExprKind StaticKind = TExprKind::Global;
  TGlobalExpr(int line, TValue key) : TExpr(line, StaticKind), Key(std::move(key)) {}
  TValue Eval(TFrame& f) const override;
  TValue Key;
};

struct TRootExpr : TExpr {  // ::name
  static constexpr TExprKind StaticKind = TExprKind::Root;
  TRootExpr(int line, TValue key) : TExpr(line, StaticKind), Key(std::move(key)) {}
  TValue Eval(TFrame& f) const override;
  TValue Key;
};

struct TThisExpr : TExpr {
  using TExpr::TExpr;
  TValue Eval(TFrame& f) const override;
};

struct TBaseExpr : TExpr {
  static constexpr TExprKind StaticKind = TExprKind::Base;
  explicit TBaseExpr(int line) : TExpr(line, StaticKind) {}
  TValue Eval(TFrame& f) const override;
};

struct TMemberExpr : TExpr {  // obj.key and obj[key]
  static constexpr TExprKind StaticKind = TExprKind::Member;
  TMemberExpr(int line, TExprPtr obj, TExprPtr key) : TExpr(line, StaticKind), Obj(std::move(obj)), Key(std::move(key)) {
    auto* c = ExprAs<TConstExpr>(Key);
    ConstKey = c ? &c->Value : nullptr;
  }
  TValue Eval(TFrame& f) const override;
  TExprPtr Obj, Key;
  const TValue* ConstKey;  // obj.name: the key needs no evaluation
};

struct TCallExpr : TExpr {
  TCallExpr(int line, TExprPtr callee) : TExpr(line), Callee(std::move(callee)) {
    Member = ExprAs<TMemberExpr>(Callee);
    IsBaseCall = Member && ExprAs<TBaseExpr>(Member->Obj);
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
  // Every operator on any operands, both already evaluated.
  TValue Apply(TFrame& f, const TValue& a, const TValue& b) const;
  TOp Op;
  TExprPtr L, R;
};

// An arithmetic or comparison operator fixed in the type: numbers are computed without a
// switch on the operator, everything else goes through TBinaryExpr::Apply.
template <TOp O>
struct TNumberOpExpr : TBinaryExpr {
  TNumberOpExpr(int line, TExprPtr l, TExprPtr r) : TBinaryExpr(line, O, std::move(l), std::move(r)) {}
  TValue Eval(TFrame& f) const override;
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
  TValue EvalPlace(TFrame& f) const;  // any target but a plain local
  TTarget Target;
  TAssignOp Op;
  TExprPtr Value;
};

struct TIncDecExpr : TExpr {
  TIncDecExpr(int line, TTarget target, int delta, bool prefix)
      : TExpr(line), Target(std::move(target)), Delta(delta), Prefix(prefix) {}
  TValue Eval(TFrame& f) const override;
  TValue EvalPlace(TFrame& f) const;  // any target but a plain integer local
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
  int64_t OwnExprSize() const override { return SizeOf(E); }
  TExprPtr E;
};

struct TExprStmt : TOneExprStmt {
  using TOneExprStmt::TOneExprStmt;
  TFlow Exec(TFrame& f) const override;
};

struct TLocalStmt : TStmt {
  using TStmt::TStmt;
  TFlow Exec(TFrame& f) const override;
  int64_t OwnExprSize() const override {
    int64_t n = 0;
    for (const auto& v : Vars) n += SizeOf(v.second);
    return n;
  }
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
  int64_t OwnExprSize() const override { return SizeOf(Branches.front().first); }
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
  int64_t OwnExprSize() const override { return SizeOf(Container); }
  const TVarInfo* Key = nullptr;  // may be null
  const TVarInfo* Value = nullptr;
  TExprPtr Container;
  TStmtPtr Body;
};

struct TSwitchStmt : TStmt {
  using TStmt::TStmt;
  TFlow Exec(TFrame& f) const override;
  int64_t OwnExprSize() const override {
    int64_t n = SizeOf(Subject);
    for (const auto& c : Cases) n += SizeOf(c.first);
    return n;
  }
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
