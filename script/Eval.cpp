// Evaluation of the syntax tree. Every statement costs one step of the budget; loops and
// calls therefore always end in a bounded time. Globals are read and written in `this`
// first, then in the root table.
#include <cmath>

#include "script/Ast.h"
#include "script/Vm.h"

namespace Script {

namespace {

inline TFlow Run(const TStmt& s, TFrame& f) {
  f.Vm.CountSteps(s.Weight, s.Line);
  return s.Exec(f);
}

// The box of a captured local; a slot whose declaration did not run yet (a jump over it
// in a switch) gets its box here.
inline TValue& BoxOf(TFrame& f, int slot) {
  TValue& v = f.Locals[slot];
  if (v.Type() != TType::Box) v = TValue(new TBox(f.Vm.Heap, v));
  return v;
}

inline TValue& LocalRef(TFrame& f, const TVarInfo* var) {
  if (!var->Captured) return f.Locals[var->Slot];
  return BoxOf(f, var->Slot).As<TBox>()->Value;
}

inline void DeclareLocal(TFrame& f, const TVarInfo* var, TValue value) {
  if (var->Captured) f.Locals[var->Slot] = TValue(new TBox(f.Vm.Heap, std::move(value)));
  else f.Locals[var->Slot] = std::move(value);
}

inline TValue& OuterRef(TFrame& f, int index) { return f.Closure->Outers[size_t(index)].As<TBox>()->Value; }

// A slot of `this` when it is a table, an instance or a class (an environment), else nullptr.
const TValue* EnvironmentSlot(const TValue& self, const TValue& key) {
  switch (self.Type()) {
    case TType::Table: return self.As<TTable>()->Get(key);
    case TType::Instance: return self.As<TInstance>()->Member(key);
    case TType::Class: return self.As<TClass>()->MemberTable().Get(key);
    default: return nullptr;
  }
}

TValue ReadGlobal(TFrame& f, const TValue& key, int line) {
  const TValue* v = EnvironmentSlot(f.This, key);
  if (!v) v = f.Vm.RootTable().Get(key);
  if (v) return *v;
  f.Vm.Fail(line, "the index '" + f.Vm.ToString(key) + "' does not exist");
}

void WriteGlobal(TFrame& f, const TValue& key, const TValue& value, int line, bool newSlot) {
  if (newSlot) {
    f.Vm.Set(f.This, key, value, line, true);
    return;
  }
  if (f.This.Type() == TType::Table && f.This.As<TTable>()->Set(key, value)) return;
  if (f.This.Type() == TType::Instance) {
    if (TValue* member = f.This.As<TInstance>()->Member(key)) { *member = value; return; }
  } else if (f.This.Type() == TType::Class) {
    TValue out;
    if (f.Vm.TryGetRaw(f.This, key, out)) { f.Vm.Set(f.This, key, value, line, false); return; }
  }
  if (f.Vm.RootTable().Set(key, value)) return;
  f.Vm.Fail(line, "the index '" + f.Vm.ToString(key) + "' does not exist");
}

// Arithmetic and comparison of two numbers without a call, the same results as TVm::Arith and
// TVm::Compare; false when the operands or the operator need the general path.
template <TOp Op>
inline bool NumberOp(const TValue& a, const TValue& b, TValue& out) {
  if (a.Type() == TType::Int && b.Type() == TType::Int) {
    int32_t x = a.AsInt(), y = b.AsInt();
    if constexpr (Op == TOp::Add) out = TValue::Int(int32_t(uint32_t(x) + uint32_t(y)));
    else if constexpr (Op == TOp::Sub) out = TValue::Int(int32_t(uint32_t(x) - uint32_t(y)));
    else if constexpr (Op == TOp::Mul) out = TValue::Int(int32_t(uint32_t(x) * uint32_t(y)));
    else if constexpr (Op == TOp::Div || Op == TOp::Mod) {
      if (y == 0 || y == -1) return false;  // an error, or INT_MIN / -1: TVm::Arith handles both
      out = TValue::Int(Op == TOp::Div ? x / y : x % y);
    }
    else if constexpr (Op == TOp::Lt) out = TValue::Bool(x < y);
    else if constexpr (Op == TOp::Le) out = TValue::Bool(x <= y);
    else if constexpr (Op == TOp::Gt) out = TValue::Bool(x > y);
    else if constexpr (Op == TOp::Ge) out = TValue::Bool(x >= y);
    else if constexpr (Op == TOp::Eq) out = TValue::Bool(x == y);
    else if constexpr (Op == TOp::Ne) out = TValue::Bool(x != y);
    else return false;  // division and the rest check their operands in TVm::Arith
    return true;
  }
  if (!a.IsNumber() || !b.IsNumber()) return false;
  double x = a.ToDouble(), y = b.ToDouble();
  if constexpr (Op == TOp::Add) out = TValue::Float(x + y);
  else if constexpr (Op == TOp::Sub) out = TValue::Float(x - y);
  else if constexpr (Op == TOp::Mul) out = TValue::Float(x * y);
  else if constexpr (Op == TOp::Div) out = TValue::Float(x / y);
  else if constexpr (Op == TOp::Mod) out = TValue::Float(std::fmod(x, y));
  else if constexpr (Op == TOp::Lt) out = TValue::Bool(x < y);
  else if constexpr (Op == TOp::Le) out = TValue::Bool(!(x > y));  // as Compare(a, b) <= 0, NaN included
  else if constexpr (Op == TOp::Gt) out = TValue::Bool(x > y);
  else if constexpr (Op == TOp::Ge) out = TValue::Bool(!(x < y));
  else if constexpr (Op == TOp::Eq) out = TValue::Bool(x == y);
  else if constexpr (Op == TOp::Ne) out = TValue::Bool(x != y);
  else return false;
  return true;
}

// The same for an operator known only at run time (compound assignments).
inline bool NumberOp(TOp op, const TValue& a, const TValue& b, TValue& out) {
  switch (op) {
    case TOp::Add: return NumberOp<TOp::Add>(a, b, out);
    case TOp::Sub: return NumberOp<TOp::Sub>(a, b, out);
    case TOp::Mul: return NumberOp<TOp::Mul>(a, b, out);
    case TOp::Div: return NumberOp<TOp::Div>(a, b, out);
    case TOp::Mod: return NumberOp<TOp::Mod>(a, b, out);
    default: return false;
  }
}

// A constant or a local that lives in its frame slot: evaluating it has no effect.
inline bool IsPure(const TExpr& e) {
  return e.Kind == TExprKind::Const || (e.Kind == TExprKind::Local && !static_cast<const TLocalExpr&>(e).Var->Captured);
}

// The value of an operand: a constant or a plain local is read where it is, without a copy;
// anything else is evaluated into `copy`.
inline const TValue& Operand(const TExpr& e, TFrame& f, TValue& copy) {
  if (e.Kind == TExprKind::Const) return static_cast<const TConstExpr&>(e).Value;
  if (e.Kind == TExprKind::Local) {
    const TVarInfo* var = static_cast<const TLocalExpr&>(e).Var;
    if (!var->Captured) return f.Locals[var->Slot];
  }
  copy = e.Eval(f);
  return copy;
}

// A local that lives in its frame slot (not captured by a closure): read and written in place.
inline TValue* PlainLocal(TFrame& f, const TTarget& t) {
  return t.Kind == TTargetKind::Local && !t.Var->Captured ? &f.Locals[t.Var->Slot] : nullptr;
}

TOp ArithOf(TAssignOp op) {
  switch (op) {
    case TAssignOp::Add: return TOp::Add;
    case TAssignOp::Sub: return TOp::Sub;
    case TAssignOp::Mul: return TOp::Mul;
    case TAssignOp::Div: return TOp::Div;
    default: return TOp::Mod;
  }
}

// Reads and writes one assignable place; the member's object and key are evaluated once.
struct TPlace {
  TFrame& F;
  const TTarget& T;
  int Line;
  TValue Obj, Key;
  TPlace(TFrame& f, const TTarget& t, int line) : F(f), T(t), Line(line) {
    if (t.Kind == TTargetKind::Member) {
      Obj = t.Obj->Eval(f);
      Key = t.KeyExpr->Eval(f);
    }
  }
  TValue Read() {
    switch (T.Kind) {
      case TTargetKind::Local: return LocalRef(F, T.Var);
      case TTargetKind::Outer: return OuterRef(F, T.Index);
      case TTargetKind::Global: return ReadGlobal(F, T.Key, Line);
      case TTargetKind::Root: return F.Vm.Get(F.Vm.Root(), T.Key, Line);
      case TTargetKind::Member: return F.Vm.Get(Obj, Key, Line);
    }
    return {};
  }
  void Write(const TValue& v, bool newSlot) {
    switch (T.Kind) {
      case TTargetKind::Local: LocalRef(F, T.Var) = v; return;
      case TTargetKind::Outer: OuterRef(F, T.Index) = v; return;
      case TTargetKind::Global: WriteGlobal(F, T.Key, v, Line, newSlot); return;
      case TTargetKind::Root: F.Vm.Set(F.Vm.Root(), T.Key, v, Line, newSlot); return;
      case TTargetKind::Member: F.Vm.Set(Obj, Key, v, Line, newSlot); return;
    }
  }
};

}  // namespace

// ---- expressions ----

TValue TConstExpr::Eval(TFrame&) const { return Value; }
TValue TLocalExpr::Eval(TFrame& f) const { return LocalRef(f, Var); }
TValue TOuterExpr::Eval(TFrame& f) const { return OuterRef(f, Index); }
TValue TGlobalExpr::Eval(TFrame& f) const { return ReadGlobal(f, Key, Line); }
TValue TRootExpr::Eval(TFrame& f) const { return f.Vm.Get(f.Vm.Root(), Key, Line); }
TValue TThisExpr::Eval(TFrame& f) const { return f.This; }

TValue TBaseExpr::Eval(TFrame& f) const {
  const TValue& owner = f.Closure->Owner;
  if (owner.IsNull()) return TValue();
  return owner.As<TClass>()->Base;
}

TValue TMemberExpr::Eval(TFrame& f) const {
  TValue objCopy, keyCopy;
  if (ConstKey) {
    const TValue& obj = Operand(*Obj, f, objCopy);
    if (obj.Type() == TType::Table)  // the common case: a slot of a table
      if (const TValue* v = obj.As<TTable>()->Get(*ConstKey)) return *v;
    return f.Vm.Get(obj, *ConstKey, Line);
  }
  // The object is read in place only when the key cannot change it.
  const TValue& obj = IsPure(*Key) ? Operand(*Obj, f, objCopy) : (objCopy = Obj->Eval(f));
  const TValue& key = Operand(*Key, f, keyCopy);
  return f.Vm.Get(obj, key, Line);
}

TValue TCallExpr::Eval(TFrame& f) const {
  TValue fn, self;
  if (const TMemberExpr* m = Member) {
    TValue obj = m->Obj->Eval(f);
    fn = m->ConstKey ? f.Vm.Get(obj, *m->ConstKey, m->Line) : f.Vm.Get(obj, m->Key->Eval(f), m->Line);
    self = IsBaseCall ? f.This : std::move(obj);
  } else {
    fn = Callee->Eval(f);
    self = f.This;
  }
  size_t argc = Args.size();
  TValue small[6];
  std::vector<TValue> large;
  TValue* args = small;
  if (argc > 6) { large.resize(argc); args = large.data(); }
  for (size_t i = 0; i < argc; ++i) args[i] = Args[i]->Eval(f);
  return f.Vm.CallValue(fn, self, args, int(argc), Line);
}

TValue TBinaryExpr::Eval(TFrame& f) const {
  TValue a = L->Eval(f);
  TValue b = R->Eval(f);
  return Apply(f, a, b);
}

template <TOp O>
TValue TNumberOpExpr<O>::Eval(TFrame& f) const {
  // The left operand is read in place only when the right one cannot change it.
  TValue leftCopy, rightCopy;
  const TValue& a = IsPure(*R) ? Operand(*L, f, leftCopy) : (leftCopy = L->Eval(f));
  const TValue& b = Operand(*R, f, rightCopy);
  TValue out;
  if (NumberOp<O>(a, b, out)) return out;
  return Apply(f, a, b);
}

template struct TNumberOpExpr<TOp::Add>;
template struct TNumberOpExpr<TOp::Sub>;
template struct TNumberOpExpr<TOp::Mul>;
template struct TNumberOpExpr<TOp::Div>;
template struct TNumberOpExpr<TOp::Mod>;
template struct TNumberOpExpr<TOp::Lt>;
template struct TNumberOpExpr<TOp::Le>;
template struct TNumberOpExpr<TOp::Gt>;
template struct TNumberOpExpr<TOp::Ge>;
template struct TNumberOpExpr<TOp::Eq>;
template struct TNumberOpExpr<TOp::Ne>;

TValue TBinaryExpr::Apply(TFrame& f, const TValue& a, const TValue& b) const {
  TVm& vm = f.Vm;
  switch (Op) {
    case TOp::Eq: return TValue::Bool(vm.Equals(a, b));
    case TOp::Ne: return TValue::Bool(!vm.Equals(a, b));
    case TOp::Lt: return TValue::Bool(vm.Compare(a, b, Line) < 0);
    case TOp::Le: return TValue::Bool(vm.Compare(a, b, Line) <= 0);
    case TOp::Gt: return TValue::Bool(vm.Compare(a, b, Line) > 0);
    case TOp::Ge: return TValue::Bool(vm.Compare(a, b, Line) >= 0);
    case TOp::Cmp3: return TValue::Int(vm.Compare(a, b, Line));
    case TOp::Instanceof:
      if (b.Type() != TType::Class) vm.Fail(Line, "cannot apply instanceof between a " + std::string(TypeName(a.Type())) + " and a " + TypeName(b.Type()));
      return TValue::Bool(vm.InstanceOf(a, b));
    case TOp::In: {
      switch (b.Type()) {
        case TType::Table: return TValue::Bool(b.As<TTable>()->Find(a) >= 0);
        case TType::Class: return TValue::Bool(b.As<TClass>()->MemberTable().Find(a) >= 0);
        case TType::Instance: return TValue::Bool(b.As<TInstance>()->Cls().MemberTable().Find(a) >= 0);
        case TType::Array:
          return TValue::Bool(a.Type() == TType::Int && a.AsInt() >= 0 &&
                              size_t(a.AsInt()) < b.As<TArray>()->Items.size());
        default:
          vm.Fail(Line, std::string("cannot apply 'in' to a value of type '") + TypeName(b.Type()) + "'");
      }
    }
    default: return vm.Arith(Op, a, b, Line);
  }
}

TValue TUnaryExpr::Eval(TFrame& f) const {
  TValue v = E->Eval(f);
  switch (Op) {
    case TOp::Neg:
      if (v.Type() == TType::Int) return TValue::Int(int32_t(0u - uint32_t(v.AsInt())));
      if (v.Type() == TType::Float) return TValue::Float(-v.AsFloat());
      f.Vm.Fail(Line, std::string("attempt to negate a value of type '") + TypeName(v.Type()) + "'");
    case TOp::Not: return TValue::Bool(!v.Truthy());
    case TOp::BitNot:
      if (v.Type() == TType::Int) return TValue::Int(~v.AsInt());
      f.Vm.Fail(Line, std::string("attempt to perform a bitwise op on a value of type '") + TypeName(v.Type()) + "'");
    case TOp::Typeof: return f.Vm.Str(TypeName(v.Type()));
    case TOp::Clone: return f.Vm.Clone(v, Line);
    default: return {};
  }
}

TValue TLogicExpr::Eval(TFrame& f) const {
  TValue a = L->Eval(f);
  if (IsAnd ? !a.Truthy() : a.Truthy()) return a;
  return R->Eval(f);
}

TValue TTernaryExpr::Eval(TFrame& f) const { return C->Eval(f).Truthy() ? A->Eval(f) : B->Eval(f); }

TValue TAssignExpr::Eval(TFrame& f) const {
  TValue* slot = PlainLocal(f, Target);
  if (!slot) return EvalPlace(f);
  if (Op == TAssignOp::Set) {
    *slot = Value->Eval(f);
    return *slot;
  }
  TValue old = *slot;
  TValue rhs = Value->Eval(f);
  bool done = false;
  switch (Op) {
    case TAssignOp::Add: done = NumberOp<TOp::Add>(old, rhs, *slot); break;
    case TAssignOp::Sub: done = NumberOp<TOp::Sub>(old, rhs, *slot); break;
    case TAssignOp::Mul: done = NumberOp<TOp::Mul>(old, rhs, *slot); break;
    case TAssignOp::Div: done = NumberOp<TOp::Div>(old, rhs, *slot); break;
    default: break;
  }
  if (!done) *slot = f.Vm.Arith(ArithOf(Op), old, rhs, Line);
  return *slot;
}

TValue TAssignExpr::EvalPlace(TFrame& f) const {
  TPlace place(f, Target, Line);
  if (Op == TAssignOp::Set || Op == TAssignOp::NewSlot) {
    TValue v = Value->Eval(f);
    place.Write(v, Op == TAssignOp::NewSlot);
    return v;
  }
  TValue old = place.Read();
  TValue rhs = Value->Eval(f);
  TValue v;
  if (!NumberOp(ArithOf(Op), old, rhs, v)) v = f.Vm.Arith(ArithOf(Op), old, rhs, Line);
  place.Write(v, false);
  return v;
}

TValue TIncDecExpr::Eval(TFrame& f) const {
  TValue* slot = PlainLocal(f, Target);
  if (!slot || slot->Type() != TType::Int) return EvalPlace(f);
  int32_t old = slot->AsInt();
  *slot = TValue::Int(int32_t(uint32_t(old) + uint32_t(Delta)));
  return Prefix ? *slot : TValue::Int(old);
}

TValue TIncDecExpr::EvalPlace(TFrame& f) const {
  TPlace place(f, Target, Line);
  TValue old = place.Read();
  if (!old.IsNumber()) f.Vm.Fail(Line, std::string("attempt to increment a value of type '") + TypeName(old.Type()) + "'");
  TValue v = f.Vm.Arith(TOp::Add, old, TValue::Int(Delta), Line);
  place.Write(v, false);
  return Prefix ? v : old;
}

TValue TDeleteExpr::Eval(TFrame& f) const {
  TValue obj = Obj->Eval(f);
  TValue key = Key->Eval(f);
  TValue removed;
  if (obj.Type() == TType::Table) {
    if (!obj.As<TTable>()->Remove(key, &removed)) f.Vm.Fail(Line, "the index '" + f.Vm.ToString(key) + "' does not exist");
    return removed;
  }
  if (obj.Type() == TType::Class && !obj.As<TClass>()->Locked) {
    f.Vm.Fail(Line, "cannot delete a class member");
  }
  f.Vm.Fail(Line, std::string("cannot delete a slot from a value of type '") + TypeName(obj.Type()) + "'");
}

TValue TTableExpr::Eval(TFrame& f) const {
  TValue t = f.Vm.NewTable();
  t.As<TTable>()->Reserve(Slots.size());
  for (const auto& [k, v] : Slots) {
    TValue key = k->Eval(f);
    TValue value = v->Eval(f);
    f.Vm.Set(t, key, value, k->Line, true);
  }
  return t;
}

TValue TArrayExpr::Eval(TFrame& f) const {
  TValue a = f.Vm.NewArray();
  auto& items = a.As<TArray>()->Items;
  items.reserve(Items.size());
  a.As<TArray>()->Sync();
  for (const auto& e : Items) items.push_back(e->Eval(f));
  return a;
}

TValue TFunctionExpr::Eval(TFrame& f) const {
  auto* cl = new TClosure(f.Vm.Heap, Proto);
  TValue result(cl);
  cl->Outers.reserve(Proto->Outers.size());
  for (const TOuterRef& ref : Proto->Outers)
    cl->Outers.push_back(ref.FromParentLocal ? BoxOf(f, ref.Index) : f.Closure->Outers[size_t(ref.Index)]);
  for (const auto& d : Proto->Defaults) cl->Defaults.push_back(d->Eval(f));
  return result;
}

TValue TClassExpr::Eval(TFrame& f) const {
  TVm& vm = f.Vm;
  auto* cls = new TClass(vm.Heap);
  TValue result(cls);
  cls->Members = vm.NewTable();
  if (Base) {
    TValue base = Base->Eval(f);
    if (base.Type() != TType::Class) vm.Fail(Line, "a class can only extend a class");
    cls->Base = base;
    TClass& b = *base.As<TClass>();
    TTable& bm = b.MemberTable();
    vm.Charge(bm.EntryCount(), Line);
    for (int i = bm.Next(-1); i >= 0; i = bm.Next(i)) {
      cls->MemberTable().NewSlot(bm.KeyAt(i), bm.ValueAt(i));
      cls->IsStatic.resize(cls->MemberTable().EntryCount(), false);
      cls->IsStatic[size_t(cls->MemberTable().Find(bm.KeyAt(i)))] = b.IsStatic[size_t(i)];
    }
  }
  for (const TClassMember& m : Members) {
    TValue key = m.Key->Eval(f);
    TValue value = m.Value->Eval(f);
    if (value.Type() == TType::Closure) value.As<TClosure>()->Owner = result;
    if (key.IsNull()) vm.Fail(m.Key->Line, "null cannot be used as index");
    cls->MemberTable().NewSlot(key, value);
    cls->IsStatic.resize(cls->MemberTable().EntryCount(), false);
    cls->IsStatic[size_t(cls->MemberTable().Find(key))] = m.IsStatic;
  }
  return result;
}

TValue TCommaExpr::Eval(TFrame& f) const {
  TValue last;
  for (const auto& e : Items) last = e->Eval(f);
  return last;
}

// ---- statements ----

TFlow TExprStmt::Exec(TFrame& f) const {
  E->Eval(f);
  return TFlow::Normal;
}

TFlow TLocalStmt::Exec(TFrame& f) const {
  for (const auto& [var, init] : Vars) DeclareLocal(f, var, init ? init->Eval(f) : TValue());
  return TFlow::Normal;
}

TFlow TBlockStmt::Exec(TFrame& f) const {
  for (const auto& s : Body) {
    TFlow flow = Run(*s, f);
    if (flow != TFlow::Normal) return flow;
  }
  return TFlow::Normal;
}

TFlow TIfStmt::Exec(TFrame& f) const {
  for (size_t i = 0; i < Branches.size(); ++i) {
    const TExpr& cond = *Branches[i].first;
    if (i > 0) f.Vm.CountSteps(1 + cond.Size, cond.Line);
    if (cond.Eval(f).Truthy()) return Run(*Branches[i].second, f);
  }
  if (Else) return Run(*Else, f);
  return TFlow::Normal;
}

TFlow TWhileStmt::Exec(TFrame& f) const {
  auto test = [&] {
    f.Vm.CountSteps(Cond->Size, Line);
    return Cond->Eval(f).Truthy();
  };
  if (!IsDo && !test()) return TFlow::Normal;
  for (;;) {
    TFlow flow = Run(*Body, f);
    if (flow == TFlow::Break) break;
    if (flow == TFlow::Return) return flow;
    if (!test()) break;
  }
  return TFlow::Normal;
}

TFlow TForStmt::Exec(TFrame& f) const {
  if (Init) Run(*Init, f);
  int perRound = (Cond ? Cond->Size : 0) + (Step ? Step->Size : 0);
  for (;;) {
    f.Vm.CountSteps(perRound, Line);
    if (Cond && !Cond->Eval(f).Truthy()) break;
    TFlow flow = Run(*Body, f);
    if (flow == TFlow::Break) break;
    if (flow == TFlow::Return) return flow;
    if (Step) Step->Eval(f);
  }
  return TFlow::Normal;
}

TFlow TForeachStmt::Exec(TFrame& f) const {
  TValue c = Container->Eval(f);
  auto step = [&](TValue key, TValue value) {
    if (Key) DeclareLocal(f, Key, std::move(key));
    DeclareLocal(f, Value, std::move(value));
    return Run(*Body, f);
  };
  switch (c.Type()) {
    case TType::Array: {
      auto& items = c.As<TArray>()->Items;
      for (size_t i = 0; i < items.size(); ++i) {
        TFlow flow = step(TValue::Int(int32_t(i)), items[i]);
        if (flow == TFlow::Break) break;
        if (flow == TFlow::Return) return flow;
      }
      break;
    }
    case TType::Table: case TType::Class: {
      TTable& t = c.Type() == TType::Table ? *c.As<TTable>() : c.As<TClass>()->MemberTable();
      for (int i = t.Next(-1); i >= 0 && size_t(i) < t.EntryCount(); i = t.Next(i)) {
        TFlow flow = step(t.KeyAt(i), t.ValueAt(i));
        if (flow == TFlow::Break) break;
        if (flow == TFlow::Return) return flow;
      }
      break;
    }
    case TType::Instance: {
      TInstance& inst = *c.As<TInstance>();
      TTable& t = inst.Cls().MemberTable();
      for (int i = t.Next(-1); i >= 0; i = t.Next(i)) {
        TValue v = inst.Cls().IsStatic[size_t(i)] ? t.ValueAt(i) : inst.Fields[size_t(i)];
        TFlow flow = step(t.KeyAt(i), v);
        if (flow == TFlow::Break) break;
        if (flow == TFlow::Return) return flow;
      }
      break;
    }
    case TType::String: {
      TValue keep = c;
      const std::string& s = c.As<TString>()->Text;
      for (size_t i = 0; i < s.size(); ++i) {
        TFlow flow = step(TValue::Int(int32_t(i)), TValue::Int(CharValue(s[i])));
        if (flow == TFlow::Break) break;
        if (flow == TFlow::Return) return flow;
      }
      break;
    }
    default:
      f.Vm.Fail(Line, std::string("cannot iterate a value of type '") + TypeName(c.Type()) + "'");
  }
  return TFlow::Normal;
}

TFlow TSwitchStmt::Exec(TFrame& f) const {
  TValue subject = Subject->Eval(f);
  size_t start = Cases.size();
  for (size_t i = 0; i < Cases.size(); ++i) {
    if (f.Vm.Equals(subject, Cases[i].first->Eval(f))) { start = i; break; }
  }
  auto runList = [&](const std::vector<TStmtPtr>& body) {
    for (const auto& s : body) {
      TFlow flow = Run(*s, f);
      if (flow != TFlow::Normal) return flow;
    }
    return TFlow::Normal;
  };
  if (start == Cases.size() && !HasDefault) return TFlow::Normal;
  for (size_t i = start; i < Cases.size(); ++i) {  // fall through the following cases
    TFlow flow = runList(Cases[i].second);
    if (flow == TFlow::Break) return TFlow::Normal;
    if (flow != TFlow::Normal) return flow;
  }
  TFlow flow = runList(Default);
  return flow == TFlow::Break ? TFlow::Normal : flow;
}

TFlow TJumpStmt::Exec(TFrame&) const { return Flow; }

TFlow TReturnStmt::Exec(TFrame& f) const {
  f.Result = E ? E->Eval(f) : TValue();
  return TFlow::Return;
}

TFlow TThrowStmt::Exec(TFrame& f) const { f.Vm.Throw(Line, E->Eval(f)); }

TFlow TTryStmt::Exec(TFrame& f) const {
  TFrame* top = f.Vm.Top;
  TValue thrown;
  try {
    return Run(*Body, f);
  } catch (const TScriptError& e) {
    if (e.IsFatal || e.IsCompile) throw;
    thrown = e.Thrown;
  }
  f.Vm.Top = top;
  DeclareLocal(f, Var, std::move(thrown));
  return Run(*Handler, f);
}

}  // namespace Script
