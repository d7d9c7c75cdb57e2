// The VM's shared operations: slot access with default delegates, calls, arithmetic with
// 32-bit wrapping integers, comparison, and the error path with its call stack.
// Arithmetic: int op int stays int (division truncates toward zero, wraps on overflow);
// a float operand makes the result float; '+' with a string operand concatenates.
#include "script/Vm.h"

#include <alloca.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "script/Parser.h"

namespace Script {

namespace {

// %g keeps six significant digits and drops trailing zeros: 3.0 prints as "3", 1e20 as "1e+20".
std::string FormatFloat(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", d);
  return buf;
}

// Keeps the frame chain and depth right however a call ends.
struct TCallGuard {
  TVm& Vm;
  TFrame* SavedTop;
  int& Depth;
  // The destructor runs on normal return and on a thrown TScriptError alike, restoring Top to the
  // caller's frame and the depth.
  TCallGuard(TVm& vm, int& depth) : Vm(vm), SavedTop(vm.Top), Depth(depth) { ++Depth; }
  ~TCallGuard() { Vm.Top = SavedTop; --Depth; }
};

// Locals are built with placement new in alloca storage, which runs no destructors, so this guard
// releases each slot's reference however CallClosure exits.
struct TLocalsGuard {
  TValue* Locals;
  int Count;
  ~TLocalsGuard() {
    for (int i = 0; i < Count; ++i) Locals[i].~TValue();
  }
};

}  // namespace

TVm::TVm(TLimits limits) : FLimits(limits) {
  FRoot = NewTable();
  FConsts = NewTable();
  // Interned once so Instantiate can look up the constructor without making a string per instance.
  FConstructorKey = Str("constructor");
  RegisterLibrary();
}

TVm::~TVm() {
  // The VM's own references are dropped first; FreeAll then frees whatever remains, cycles
  // included.
  FRoot = TValue();
  FConsts = TValue();
  FConstructorKey = TValue();
  for (auto& d : FDelegates) d = TValue();
  FProtos.clear();
  Heap.FreeAll();
}

void TVm::RegisterLibrary() { RegisterBaseLibrary(*this, FDelegates); }

TValue TVm::Str(std::string_view text) { return Heap.String(text); }

TValue TVm::NewArray(size_t size) {
  auto* a = new TArray(Heap);
  // The value takes its reference before the items are resized; Sync then charges the new
  // capacity.
  TValue v(a);
  a->Items.resize(size);
  a->Sync();
  return v;
}

TValue TVm::NewTable() { return TValue(new TTable(Heap)); }

void TVm::CheckArraySize(size_t size, int line) {
  // Size limits fail with FailFatal, unlike type and index errors raised through Fail.
  if (size > FLimits.MaxArray) FailFatal(line, "array size limit exceeded (" + std::to_string(size) + ")");
}

void TVm::CheckStringSize(size_t size, int line) {
  if (size > FLimits.MaxString) FailFatal(line, "string size limit exceeded (" + std::to_string(size) + ")");
}

// ---- compile and host calls ----

TValue TVm::Compile(std::string_view text, const std::string& source) {
  // A text is read up to its first zero byte, as a C string would be.
  size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  TParser parser(Heap, *FConsts.As<TTable>(), text, source);
  std::unique_ptr<TFuncProto> proto = parser.ParseScript();
  // The closure holds a raw pointer to the prototype, which FProtos owns until the VM is
  // destroyed.
  auto* cl = new TClosure(Heap, proto.get());
  TValue result(cl);
  FProtos.push_back(std::move(proto));
  return result;
}

TValue TVm::Call(const TValue& fn, const TValue& self, const TValue* args, int argc) {
  // A nonzero depth means a native called back into script inside a running call, so the outer
  // call's stack base and remaining step budget stay in force.
  if (FDepth != 0) return CallValue(fn, self, args, argc, 0);
  char marker;
  // The address of this local is the base from which CallClosure measures stack use.
  FStackBase = &marker;
  FSteps = FLimits.Steps;
  struct TAfter {
    TVm& Vm;
    ~TAfter() { Vm.MaybeCollect(); }
  } after{*this};
  return CallValue(fn, self, args, argc, 0);
}

// Cycles (a local function that calls itself, an object that points to itself) outlive their
// counts; a collection when the object count has doubled keeps a long-lived VM bounded.
void TVm::MaybeCollect() {
  if (Heap.ObjectCount() < FCollectAt) return;
  Heap.CollectCycles();
  // Example: with 5000 objects left after collecting, the next collection waits for 10000; under
  // 2048 survivors the floor of 4096 applies.
  FCollectAt = std::max<size_t>(4096, Heap.ObjectCount() * 2);
}

// ---- errors ----

std::vector<TStackLine> TVm::StackTrace(int line) const {
  std::vector<TStackLine> stack;
  // The innermost frame reports the failing line; each caller reports the line where it made its
  // call, taken from the callee's CallLine.
  for (TFrame* f = Top; f; f = f->Caller) {
    const TFuncProto* p = f->Closure->Proto;
    stack.push_back({p->Name, p->Source, line});
    line = f->CallLine;
  }
  return stack;
}

void TVm::Fail(int line, const std::string& message) {
  // The source is that of the innermost running function, empty outside any call; Thrown carries
  // the message as a script string.
  std::string source = Top ? Top->Closure->Proto->Source : std::string();
  TScriptError e(false, message, source, line);
  e.Thrown = Str(message);
  e.Stack = StackTrace(line);
  throw e;
}

void TVm::FailFatal(int line, const std::string& message) {
  std::string source = Top ? Top->Closure->Proto->Source : std::string();
  TScriptError e(false, message, source, line);
  // Differs from Fail only in IsFatal, which the limit checks use.
  e.IsFatal = true;
  e.Thrown = Str(message);
  e.Stack = StackTrace(line);
  throw e;
}

void TVm::Throw(int line, const TValue& thrown) {
  std::string source = Top ? Top->Closure->Proto->Source : std::string();
  // The thrown value is kept as it is; its ToString form becomes the message.
  TScriptError e(false, ToString(thrown), source, line);
  e.Thrown = thrown;
  e.Stack = StackTrace(line);
  throw e;
}

// ---- conversions ----

std::string TVm::ToString(const TValue& v) {
  char buf[64];
  switch (v.Type()) {
    case TType::Null: return "null";
    case TType::Bool: return v.AsBool() ? "true" : "false";
    case TType::Int: return std::to_string(v.AsInt());
    case TType::Float: return FormatFloat(v.AsFloat());
    case TType::String: return v.As<TString>()->Text;
    default:
      // Objects print as type name and address, so two distinct tables print differently.
      std::snprintf(buf, sizeof buf, "(%s : 0x%p)", TypeName(v.Type()), static_cast<void*>(v.Obj()));
      return buf;
  }
}

// ---- slots ----

bool TVm::TryGet(const TValue& obj, const TValue& key, TValue& out) {
  // A value's own slots come first, so a table key named like a delegate method shadows it.
  if (TryGetRaw(obj, key, out)) return true;
  // Default delegates: methods every value of a type has (len, tointeger, append, ...).
  const TValue& d = FDelegates[size_t(obj.Type())];
  // Delegates are indexed by type tag and answer only string keys; a type without one has a null
  // entry.
  if (!d.IsNull() && key.Type() == TType::String) {
    if (const TValue* v = d.As<TTable>()->Get(key)) { out = *v; return true; }
  }
  return false;
}

bool TVm::TryGetRaw(const TValue& obj, const TValue& key, TValue& out) {
  switch (obj.Type()) {
    case TType::Table:
      if (const TValue* v = obj.As<TTable>()->Get(key)) { out = *v; return true; }
      break;
    case TType::Array:
      if (key.Type() == TType::Int) {
        auto& items = obj.As<TArray>()->Items;
        int32_t i = key.AsInt();
        // A negative or out-of-range index reports not found here; Get turns that into an error.
        if (i < 0 || size_t(i) >= items.size()) return false;
        out = items[size_t(i)];
        return true;
      }
      break;
    case TType::String:
      if (key.Type() == TType::Int) {
        const std::string& s = obj.As<TString>()->Text;
        int32_t i = key.AsInt();
        if (i < 0 || size_t(i) >= s.size()) return false;
        out = TValue::Int(CharValue(s[size_t(i)]));
        return true;
      }
      break;
    case TType::Instance:
      // Member resolves a static to the class's value and anything else to this instance's own
      // field.
      if (const TValue* v = obj.As<TInstance>()->Member(key)) { out = *v; return true; }
      break;
    case TType::Class:
      if (const TValue* v = obj.As<TClass>()->MemberTable().Get(key)) { out = *v; return true; }
      break;
    default:
      break;
  }
  return false;
}

TValue TVm::Get(const TValue& obj, const TValue& key, int line) {
  TValue out;
  if (TryGet(obj, key, out)) return out;
  switch (obj.Type()) {
    // Types that have slots get the short message; others also name the type.
    case TType::Table: case TType::Array: case TType::String: case TType::Instance: case TType::Class:
      Fail(line, "the index '" + ToString(key) + "' does not exist");
    default:
      Fail(line, "the index '" + ToString(key) + "' does not exist in a value of type '" +
                     TypeName(obj.Type()) + "'");
  }
}

void TVm::Set(const TValue& obj, const TValue& key, const TValue& value, int line, bool newSlot) {
  switch (obj.Type()) {
    case TType::Table: {
      TTable& t = *obj.As<TTable>();
      if (key.IsNull()) Fail(line, "null cannot be used as index");
      // NaN never equals itself, so a slot keyed by it could never be found again.
      if (key.Type() == TType::Float && std::isnan(key.AsFloat())) Fail(line, "NaN cannot be used as index");
      // With '<-' a missing key is added; plain assignment needs an existing key.
      if (newSlot) { t.NewSlot(key, value); return; }
      if (!t.Set(key, value)) Fail(line, "the index '" + ToString(key) + "' does not exist");
      return;
    }
    case TType::Array: {
      auto& items = obj.As<TArray>()->Items;
      if (newSlot) Fail(line, "the new slot operator '<-' cannot be used on an array");
      if (key.Type() != TType::Int) Fail(line, "an array is indexed by integers, not by '" + ToString(key) + "'");
      int32_t i = key.AsInt();
      if (i < 0 || size_t(i) >= items.size()) Fail(line, "the index '" + ToString(key) + "' does not exist");
      items[size_t(i)] = value;
      return;
    }
    case TType::Instance: {
      TValue* member = obj.As<TInstance>()->Member(key);
      if (!member) {
        // Instances cannot gain members, since their Fields are laid out by the class's entry
        // indices.
        if (newSlot) Fail(line, "class instances do not support the new slot operator");
        Fail(line, "the index '" + ToString(key) + "' does not exist");
      }
      *member = value;
      return;
    }
    case TType::Class: {
      TClass& c = *obj.As<TClass>();
      if (key.IsNull()) Fail(line, "null cannot be used as index");
      int i = c.MemberTable().Find(key);
      // An existing member, static or not, is overwritten in the member table, which changes the
      // default for instances made later.
      if (i >= 0) { c.MemberTable().ValueAt(i) = value; return; }
      if (!newSlot) Fail(line, "the index '" + ToString(key) + "' does not exist");
      // Locking keeps every instance's Fields as long as the member table.
      if (c.Locked) Fail(line, "cannot add members to a class after it has been instantiated");
      c.MemberTable().NewSlot(key, value);
      // New members start non-static; IsStatic must cover every entry index.
      c.IsStatic.resize(c.MemberTable().EntryCount(), false);
      return;
    }
    default:
      Fail(line, "cannot set the index '" + ToString(key) + "' of a value of type '" +
                     TypeName(obj.Type()) + "'");
  }
}

// ---- calls ----

TValue TVm::CallValue(const TValue& fn, const TValue& self, const TValue* args, int argc, int line) {
  switch (fn.Type()) {
    case TType::Closure: return CallClosure(*fn.As<TClosure>(), self, args, argc, line);
    case TType::Native: {
      const TNative& n = *fn.As<TNative>();
      // MaxArgs of -1 accepts any count from MinArgs up.
      if (argc < n.MinArgs || (n.MaxArgs >= 0 && argc > n.MaxArgs))
        Fail(line, std::string("wrong number of parameters for '") + n.Name + "'");
      if (--FSteps < 0) FailFatal(line, "script step limit exceeded");
      int saved = NativeLine;
      // NativeLine holds the calling line while the native runs, and the outer value is put back
      // when it returns.
      NativeLine = line;
      TValue result = n.Fn(*this, self, args, argc);
      NativeLine = saved;
      return result;
    }
    case TType::Class: return Instantiate(fn, args, argc, line);
    default: Fail(line, std::string("attempt to call '") + TypeName(fn.Type()) + "'");
  }
}

TValue TVm::CallClosure(const TClosure& cl, const TValue& self, const TValue* args, int argc, int line) {
  const TFuncProto& p = *cl.Proto;
  // Two stack limits: the frame depth, and the distance between the outermost Call's marker and
  // this frame's marker.
  if (FDepth >= FLimits.MaxDepth) FailFatal(line, "call depth limit exceeded (stack overflow)");
  char marker;
  if (FStackBase && size_t(FStackBase - &marker) > FLimits.MaxStackBytes)
    FailFatal(line, "call depth limit exceeded (stack overflow)");
  if (--FSteps < 0) FailFatal(line, "script step limit exceeded");
  // Example: 3 parameters with 1 default require 2 arguments; with 2 given, the third slot takes
  // Defaults[2 - 2], the first default.
  int required = p.ParamCount - p.DefaultCount;
  if (argc < required || (argc > p.ParamCount && !p.IsVararg))
    Fail(line, "wrong number of parameters for '" + p.Name + "'");

  // Slots live on the C++ stack for the call: parameters first, then the other locals.
  auto* locals = static_cast<TValue*>(alloca(sizeof(TValue) * size_t(p.SlotCount)));
  int given = argc < p.ParamCount ? argc : p.ParamCount;
  for (int i = 0; i < given; ++i) new (&locals[i]) TValue(args[i]);
  for (int i = given; i < p.SlotCount; ++i) new (&locals[i]) TValue();
  // Created only after every slot is constructed, so it never destroys raw memory.
  TLocalsGuard localsGuard{locals, p.SlotCount};
  for (int i = given; i < p.ParamCount; ++i) locals[i] = cl.Defaults[size_t(i - required)];
  // Arguments past the declared parameters are gathered into an array in VarargSlot; with none it
  // is empty.
  if (p.IsVararg) {
    TValue rest = NewArray();
    for (int i = p.ParamCount; i < argc; ++i) rest.As<TArray>()->Items.push_back(args[i]);
    rest.As<TArray>()->Sync();
    locals[p.VarargSlot] = rest;
  }
  // Parameters captured by inner closures move into boxes, so the function and its closures share
  // one variable.
  for (int slot : p.CapturedParams) locals[slot] = TValue(new TBox(Heap, locals[slot]));

  // A closure with an Env uses it as this, whatever receiver it was called on.
  TFrame frame{*this, locals, cl.Env.IsNull() ? self : cl.Env, &cl, TValue(), line, Top};
  TCallGuard guard(*this, FDepth);
  Top = &frame;
  Charge(size_t(p.SlotCount) + size_t(argc), line);
  for (const auto& s : p.Body) {
    CountSteps(s->Weight, s->Line);
    // A return stops the body; running off its end leaves Result null.
    if (s->Exec(frame) == TFlow::Return) break;
  }
  return std::move(frame.Result);
}

TValue TVm::Instantiate(const TValue& cls, const TValue* args, int argc, int line) {
  TClass& c = *cls.As<TClass>();
  // Locked at the first instance, so the member table, and with it the layout of Fields, no longer
  // grows.
  c.Locked = true;
  TTable& members = c.MemberTable();
  Charge(members.EntryCount(), line);
  auto* inst = new TInstance(Heap, cls, members.EntryCount());
  TValue result(inst);
  for (int i = members.Next(-1); i >= 0; i = members.Next(i))
    if (!c.IsStatic[size_t(i)]) inst->Fields[size_t(i)] = members.ValueAt(i);
  TValue ctor;
  // The constructor is looked up raw, so delegates never count; its return value is dropped and
  // the instance is the result.
  if (TryGetRaw(cls, FConstructorKey, ctor) && (ctor.Type() == TType::Closure || ctor.Type() == TType::Native)) {
    CallValue(ctor, result, args, argc, line);
  } else if (argc > 0) {
    Fail(line, "wrong number of parameters for the class (it has no constructor)");
  }
  return result;
}

bool TVm::InstanceOf(const TValue& v, const TValue& cls) {
  if (v.Type() != TType::Instance || cls.Type() != TType::Class) return false;
  // Walks the base chain, so an instance of a derived class is also an instance of every base.
  for (TValue c = v.As<TInstance>()->Class; !c.IsNull(); c = c.As<TClass>()->Base)
    if (c.Obj() == cls.Obj()) return true;
  return false;
}

// Copies are shallow: nested objects are shared, and strings, closures, classes and plain values
// are returned as they are.
TValue TVm::Clone(const TValue& v, int line) {
  switch (v.Type()) {
    case TType::Table: {
      TValue copy = NewTable();
      TTable& src = *v.As<TTable>();
      Charge(src.EntryCount(), line);
      // Re-adding the live entries drops dead ones and keeps insertion order.
      for (int i = src.Next(-1); i >= 0; i = src.Next(i)) copy.As<TTable>()->NewSlot(src.KeyAt(i), src.ValueAt(i));
      return copy;
    }
    case TType::Array: {
      auto& items = v.As<TArray>()->Items;
      CheckArraySize(items.size(), line);
      Charge(items.size(), line);
      TValue copy = NewArray(0);
      copy.As<TArray>()->Items = items;
      copy.As<TArray>()->Sync();
      return copy;
    }
    case TType::Instance: {
      TInstance& src = *v.As<TInstance>();
      Charge(src.Fields.size(), line);
      // The copy shares the class and takes the fields as they are now, without running a
      // constructor.
      auto* inst = new TInstance(Heap, src.Class, src.Fields.size());
      TValue copy(inst);
      for (size_t i = 0; i < src.Fields.size(); ++i) inst->Fields[i] = src.Fields[i];
      return copy;
    }
    default:
      return v;
  }
}

// ---- arithmetic and comparison ----

TValue TVm::Arith(TOp op, const TValue& a, const TValue& b, int line) {
  if (a.Type() == TType::Int && b.Type() == TType::Int) {
    // Unsigned arithmetic wraps modulo 2^32 without undefined behaviour: 2147483647 + 1 gives
    // -2147483648.
    uint32_t x = uint32_t(a.AsInt()), y = uint32_t(b.AsInt());
    int32_t sx = a.AsInt(), sy = b.AsInt();
    switch (op) {
      case TOp::Add: return TValue::Int(int32_t(x + y));
      case TOp::Sub: return TValue::Int(int32_t(x - y));
      case TOp::Mul: return TValue::Int(int32_t(x * y));
      case TOp::Div:
        if (sy == 0) Fail(line, "division by zero");
        // Division by -1 is negation, done unsigned because -2147483648 / -1 overflows; it wraps
        // back to -2147483648.
        if (sy == -1) return TValue::Int(int32_t(0u - x));
        // Division truncates toward zero: -7 / 2 is -3, and -7 % 2 below is -1.
        return TValue::Int(sx / sy);
      case TOp::Mod:
        if (sy == 0) Fail(line, "modulo by zero");
        // Anything modulo -1 is 0, taken early for the same overflow.
        if (sy == -1) return TValue::Int(0);
        return TValue::Int(sx % sy);
      // Shift counts use only their low five bits: 1 << 33 gives 2.
      case TOp::Shl: return TValue::Int(int32_t(x << (y & 31)));
      // '>>' keeps the sign and '>>>' shifts in zeros: -8 >> 1 is -4, -8 >>> 28 is 15.
      case TOp::Shr: return TValue::Int(sx >> (y & 31));
      case TOp::UShr: return TValue::Int(int32_t(x >> (y & 31)));
      case TOp::BitAnd: return TValue::Int(int32_t(x & y));
      case TOp::BitOr: return TValue::Int(int32_t(x | y));
      case TOp::BitXor: return TValue::Int(int32_t(x ^ y));
      default: break;
    }
  }
  // A float operand turns both sides into doubles; the bitwise operators have no float form and
  // fall through to the error.
  if (a.IsNumber() && b.IsNumber()) {
    double x = a.ToDouble(), y = b.ToDouble();
    switch (op) {
      case TOp::Add: return TValue::Float(x + y);
      case TOp::Sub: return TValue::Float(x - y);
      case TOp::Mul: return TValue::Float(x * y);
      // Float division by zero raises no error; IEEE rules give an infinity or NaN.
      case TOp::Div: return TValue::Float(x / y);
      case TOp::Mod: return TValue::Float(std::fmod(x, y));
      default: break;
    }
  }
  // Either side being a string converts the other with ToString: "a" + 1.5 gives "a1.5".
  if (op == TOp::Add && (a.Type() == TType::String || b.Type() == TType::String)) {
    std::string left = ToString(a), right = ToString(b);
    CheckStringSize(left.size() + right.size(), line);
    // The charge is one step per 16 bytes of the result.
    Charge((left.size() + right.size()) / 16, line);
    return Str(left + right);
  }
  static const char* const names[] = {"+", "-", "*", "/", "%", "<<", ">>", ">>>", "&", "|", "^"};
  Fail(line, std::string("arithmetic operation '") + names[int(op)] + "' between '" + TypeName(a.Type()) +
                 "' and '" + TypeName(b.Type()) + "'");
}

bool TVm::Equals(const TValue& a, const TValue& b) {
  // Numbers compare by value across types, so 1 equals 1.0, while as table keys RawEquals keeps
  // them apart; strings compare by pointer, which interning makes the same as comparing text.
  if (a.IsNumber() && b.IsNumber()) {
    if (a.Type() == TType::Int && b.Type() == TType::Int) return a.AsInt() == b.AsInt();
    return a.ToDouble() == b.ToDouble();
  }
  return a.RawEquals(b);
}

int TVm::Compare(const TValue& a, const TValue& b, int line) {
  // Returns -1, 0 or 1; a mixed int and float pair compares as doubles below.
  if (a.Type() == TType::Int && b.Type() == TType::Int)
    return a.AsInt() < b.AsInt() ? -1 : (a.AsInt() > b.AsInt() ? 1 : 0);
  if (a.IsNumber() && b.IsNumber()) {
    double x = a.ToDouble(), y = b.ToDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (a.Type() == TType::String && b.Type() == TType::String) {
    // The charge grows with the shorter text, one step per 16 bytes.
    Charge(std::min(a.As<TString>()->Text.size(), b.As<TString>()->Text.size()) / 16, line);
    int c = a.As<TString>()->Text.compare(b.As<TString>()->Text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // false sorts before true, and null equals only null.
  if (a.Type() == b.Type() && (a.Type() == TType::Bool || a.Type() == TType::Null)) {
    int x = a.Type() == TType::Bool ? a.AsBool() : 0, y = b.Type() == TType::Bool ? b.AsBool() : 0;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Every other pairing, such as a string against a number, is an error.
  Fail(line, std::string("comparison between '") + TypeName(a.Type()) + "' and '" + TypeName(b.Type()) + "'");
}

}  // namespace Script
