// Values of the script language and the heap objects behind them.
// A TValue is 16 bytes: a type tag and an int32, a double, a bool or a counted object pointer.
// Objects are reference counted; cycles live until their THeap is destroyed, which frees everything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Script {

class THeap;
struct TFuncProto;

enum class TType : uint8_t {
  Null, Bool, Int, Float,  // plain values
  String, Table, Array, Closure, Native, Class, Instance, Box  // objects
};

struct TObject {
  TObject(THeap& heap, TType type);
  virtual ~TObject();
  // Drops every reference this object holds (used when the heap frees cycles).
  virtual void ClearRefs() {}
  // Adds the objects this object references (for the cycle collector).
  virtual void Children(std::vector<TObject*>& out) const { (void)out; }
  THeap& Heap;
  TObject* Prev = nullptr;
  TObject* Next = nullptr;
  uint32_t Refs = 0;
  TType Type;
  int64_t GcRefs = 0;  // scratch of the cycle collector
  bool GcMarked = false;
};

// Frees an object whose count reached zero (queued, so that nested frees never recurse).
void FreeObject(TObject* obj);
inline void ReleaseObject(TObject* obj) {
  if (--obj->Refs == 0) FreeObject(obj);
}

class TValue {
public:
  TValue() : FType(TType::Null) { FRaw = 0; }
  // The payload is written whole, as the 64 bits it is read and compared as (a 4-byte store
  // followed by an 8-byte load would stall the processor on every integer result).
  static TValue Bool(bool b) { TValue v; v.FType = TType::Bool; v.FRaw = b ? 1 : 0; return v; }
  static TValue Int(int32_t i) { TValue v; v.FType = TType::Int; v.FRaw = uint32_t(i); return v; }
  static TValue Float(double f) { TValue v; v.FType = TType::Float; v.FFloat = f; return v; }
  explicit TValue(TObject* obj) : FType(obj->Type) { FRaw = 0; FObj = obj; ++obj->Refs; }
  TValue(const TValue& o) : FType(o.FType) { FRaw = o.FRaw; if (IsObject()) ++FObj->Refs; }
  TValue(TValue&& o) noexcept : FType(o.FType) { FRaw = o.FRaw; o.FType = TType::Null; }
  ~TValue() { if (IsObject()) ReleaseObject(FObj); }
  TValue& operator=(const TValue& o) {
    if (o.IsObject()) ++o.FObj->Refs;
    TValue old(std::move(*this));
    FType = o.FType; FRaw = o.FRaw;
    return *this;
  }
  TValue& operator=(TValue&& o) noexcept {
    if (this != &o) { TValue old(std::move(*this)); FType = o.FType; FRaw = o.FRaw; o.FType = TType::Null; }
    return *this;
  }

  TType Type() const { return FType; }
  // The payload's bits: equal bits and type mean equal values, floats excepted (0.0 and -0.0).
  uint64_t Bits() const { return FRaw; }
  bool IsObject() const { return FType >= TType::String; }
  bool IsNull() const { return FType == TType::Null; }
  bool IsNumber() const { return FType == TType::Int || FType == TType::Float; }
  int32_t AsInt() const { return FInt; }
  double AsFloat() const { return FFloat; }
  bool AsBool() const { return FBool; }
  double ToDouble() const { return FType == TType::Int ? double(FInt) : FFloat; }
  TObject* Obj() const { return FObj; }
  template <class T> T* As() const { return static_cast<T*>(FObj); }
  // Same type and same value (identity for objects); used for table keys.
  bool RawEquals(const TValue& o) const {
    if (FType != o.FType) return false;
    switch (FType) {
      case TType::Null: return true;
      case TType::Bool: return FBool == o.FBool;
      case TType::Int: return FInt == o.FInt;
      case TType::Float: return FFloat == o.FFloat;
      default: return FObj == o.FObj;
    }
  }
  size_t Hash() const;
  bool Truthy() const {
    switch (FType) {
      case TType::Null: return false;
      case TType::Bool: return FBool;
      case TType::Int: return FInt != 0;
      case TType::Float: return FFloat != 0.0;
      default: return true;
    }
  }

private:
  TType FType;
  union {
    int32_t FInt;
    double FFloat;
    bool FBool;
    TObject* FObj;
    uint64_t FRaw;
  };
};

const char* TypeName(TType type);

// A string's byte as the language reads it: its character type is signed, so "\xE0"[0] is -32.
inline int32_t CharValue(char c) { return int32_t(static_cast<signed char>(c)); }

// Strings are interned: equal texts are one object, so equality and hashing use the pointer.
struct TString : TObject {
  TString(THeap& heap, std::string text, size_t hash);
  ~TString() override;
  std::string Text;
  size_t HashValue;
};

// Insertion-ordered hash table. Small tables are scanned; larger ones get an index.
class TTable : public TObject {
public:
  explicit TTable(THeap& heap);
  ~TTable() override;
  void ClearRefs() override;
  void Children(std::vector<TObject*>& out) const override;
  // Entry index of the key, or -1.
  int Find(const TValue& key) const;
  const TValue* Get(const TValue& key) const { int i = Find(key); return i < 0 ? nullptr : &FEntries[i].Value; }
  // Sets an existing slot; false when the key is missing.
  bool Set(const TValue& key, const TValue& value);
  // Sets or adds a slot.
  void NewSlot(const TValue& key, const TValue& value);
  bool Remove(const TValue& key, TValue* removed = nullptr);
  // Makes room for n entries in an empty table (a literal's slots), before they are added.
  void Reserve(size_t n);
  void Clear();
  size_t Count() const { return FCount; }
  // Iteration over live entries: Next(-1) gives the first index, -1 at the end.
  int Next(int index) const;
  const TValue& KeyAt(int i) const { return FEntries[i].Key; }
  TValue& ValueAt(int i) { return FEntries[i].Value; }
  size_t EntryCount() const { return FEntries.size(); }

private:
  struct TEntry { TValue Key; TValue Value; bool Live = false; };
  void Rebuild();
  int Lookup(const TValue& key) const;
  std::vector<TEntry> FEntries;
  std::vector<int32_t> FIndex;  // -1 empty; otherwise an entry index (dead entries are skipped)
  size_t FCount = 0;
};

struct TArray : TObject {
  explicit TArray(THeap& heap);
  ~TArray() override;
  void ClearRefs() override { std::vector<TValue>().swap(Items); }
  void Children(std::vector<TObject*>& out) const override;
  // Brings the heap's memory count up to date after Items changed capacity.
  void Sync();
  std::vector<TValue> Items;
  size_t AccountedCapacity = 0;
};

// A captured local shared between a function and the closures made inside it.
struct TBox : TObject {
  explicit TBox(THeap& heap, TValue value = {}) : TObject(heap, TType::Box), Value(std::move(value)) {}
  void ClearRefs() override { Value = TValue(); }
  void Children(std::vector<TObject*>& out) const override;
  TValue Value;
};

struct TClass;

struct TClosure : TObject {
  TClosure(THeap& heap, const TFuncProto* proto);
  void ClearRefs() override;
  void Children(std::vector<TObject*>& out) const override;
  const TFuncProto* Proto;
  std::vector<TValue> Outers;    // boxes of captured locals
  std::vector<TValue> Defaults;  // default parameter values, evaluated when the closure is made
  TValue Env;                    // fixed `this` set by bindenv, or null
  TValue Owner;                  // class whose body defined the function (for `base`), or null
};

class TVm;
using TNativeFn = TValue (*)(TVm& vm, const TValue& self, const TValue* args, int argc);

struct TNative : TObject {
  TNative(THeap& heap, const char* name, TNativeFn fn, int minArgs, int maxArgs)
      : TObject(heap, TType::Native), Name(name), Fn(fn), MinArgs(minArgs), MaxArgs(maxArgs) {}
  const char* Name;
  TNativeFn Fn;
  int MinArgs;
  int MaxArgs;  // -1: any number
};

struct TClass : TObject {
  explicit TClass(THeap& heap);
  void ClearRefs() override;
  void Children(std::vector<TObject*>& out) const override;
  TValue Members;             // a TTable: defaults, methods and statics in declaration order
  std::vector<bool> IsStatic; // by entry index of Members
  TValue Base;                // the base class, or null
  bool Locked = false;        // set at the first instance: members can no longer be added
  TTable& MemberTable() const { return *Members.As<TTable>(); }
};

struct TInstance : TObject {
  TInstance(THeap& heap, const TValue& cls, size_t fieldCount);
  ~TInstance() override;
  void ClearRefs() override;
  void Children(std::vector<TObject*>& out) const override;
  TValue Class;
  std::vector<TValue> Fields;  // by entry index of the class's Members; never resized
  TClass& Cls() const { return *Class.As<TClass>(); }
  // The member's value: this instance's field, or the class's own value for a static; nullptr
  // when the class has no such member.
  TValue* Member(const TValue& key) {
    TClass& c = Cls();
    int i = c.MemberTable().Find(key);
    if (i < 0) return nullptr;
    return c.IsStatic[size_t(i)] ? &c.MemberTable().ValueAt(i) : &Fields[size_t(i)];
  }
};

// Owns every object; tracks the approximate memory of live objects for the script's memory cap.
class THeap {
public:
  THeap();
  ~THeap();
  THeap(const THeap&) = delete;
  THeap& operator=(const THeap&) = delete;
  TValue String(std::string_view text);
  void Link(TObject* obj);
  void Free(TObject* obj);
  void ForgetString(TString* s);
  // Frees every object still alive, cycles included.
  void FreeAll();
  // Frees the objects that only cycles keep alive. Safe at any time: references held outside
  // the heap (C++ values, the syntax tree's constants) keep what they reach. Returns how many
  // objects it freed, strings not counted (they are values, not collectable objects, to scripts).
  size_t CollectCycles();
  size_t ObjectCount() const { return FObjectCount; }
  int64_t Bytes = 0;
  bool Dying = false;

private:
  friend void FreeObject(TObject* obj);
  TObject* FFirst = nullptr;
  size_t FObjectCount = 0;
  std::vector<TObject*> FPending;
  bool FDraining = false;
  std::vector<TString*> FStrings;  // open-addressing intern set; nullptr empty, Tomb removed
  size_t FStringCount = 0;
  size_t FStringUsed = 0;
  void GrowStrings();
};

}  // namespace Script
