// Heap, interned strings and the insertion-ordered table.
// Freeing is iterative: an object whose count drops to zero is queued and freed by one drain
// loop, so releasing a deeply nested structure never recurses on the C++ stack.
#include "script/Value.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace Script {

namespace {

// Marks an intern-table slot whose string was removed: it is neither nullptr, which ends a probe,
// nor the address of any live string, so lookups step over it and insertions may reuse it.
TString* const Tomb = reinterpret_cast<TString*>(uintptr_t(1));

size_t HashText(std::string_view text) { return std::hash<std::string_view>()(text); }

}  // namespace

// Every object counts a fixed share towards the memory cap, besides what it holds.
constexpr int64_t ObjectBytes = 64;

// Every object joins the heap's list when constructed, which is how CollectCycles and FreeAll
// reach objects that no value refers to.
TObject::TObject(THeap& heap, TType type) : Heap(heap), Type(type) {
  heap.Link(this);
  heap.Bytes += ObjectBytes;
}

TObject::~TObject() { Heap.Bytes -= ObjectBytes; }

// Queues the object and, unless a drain is already running further up the stack, empties the
// queue. Deleting one object releases its values, and any that reach zero re-enter here, find
// FDraining set and only queue themselves. While the heap is Dying nothing is queued, because
// FreeAll deletes every object itself.
void FreeObject(TObject* obj) {
  THeap& heap = obj->Heap;
  if (heap.Dying) return;
  heap.FPending.push_back(obj);
  if (heap.FDraining) return;
  heap.FDraining = true;
  while (!heap.FPending.empty()) {
    TObject* next = heap.FPending.back();
    heap.FPending.pop_back();
    heap.Free(next);
  }
  heap.FDraining = false;
}

size_t TValue::Hash() const {
  switch (FType) {
    case TType::Null: return 0;
    case TType::Bool: return FBool ? 1 : 2;
    case TType::Int: return size_t(uint32_t(FInt)) * 0x9E3779B97F4A7C15ull;
    case TType::Float: return std::hash<double>()(FFloat);
    case TType::String: return static_cast<TString*>(FObj)->HashValue;
    default: return std::hash<const void*>()(FObj);
  }
}

const char* TypeName(TType type) {
  switch (type) {
    case TType::Null: return "null";
    case TType::Bool: return "bool";
    case TType::Int: return "integer";
    case TType::Float: return "float";
    case TType::String: return "string";
    case TType::Table: return "table";
    case TType::Array: return "array";
    case TType::Closure: return "function";
    case TType::Native: return "function";
    case TType::Class: return "class";
    case TType::Instance: return "instance";
    case TType::Box: return "outer";
  }
  return "unknown";
}

TString::TString(THeap& heap, std::string text, size_t hash)
    : TObject(heap, TType::String), Text(std::move(text)), HashValue(hash) {
  heap.Bytes += int64_t(sizeof(TString) + Text.size());
}

// During FreeAll the intern table is reset afterwards, so the slot is left alone; otherwise it
// becomes a tombstone.
TString::~TString() {
  Heap.Bytes -= int64_t(sizeof(TString) + Text.size());
  if (!Heap.Dying) Heap.ForgetString(this);
}

// ---- table ----

TTable::TTable(THeap& heap) : TObject(heap, TType::Table) { heap.Bytes += sizeof(TTable); }

TTable::~TTable() { Heap.Bytes -= int64_t(sizeof(TTable) + FEntries.capacity() * sizeof(TEntry)); }

// Swapping with an empty vector frees the storage itself, so the refund matches the charged
// capacity, which clear() would keep. Releasing the entries is how cycles through tables are
// broken.
void TTable::ClearRefs() {
  Heap.Bytes -= int64_t(FEntries.capacity() * sizeof(TEntry));
  std::vector<TEntry>().swap(FEntries);
  FIndex.clear();
  FCount = 0;
}

// Without an index (fewer than 8 entries, see Rebuild) entries are scanned in order; with one,
// probing runs linearly from the key's hash until an empty index slot.
int TTable::Lookup(const TValue& key) const {
  if (FIndex.empty()) {
    // Non-float keys compare by raw bits and type, which for them equals RawEquals because the
    // constructors write the whole 64-bit payload; floats go through RawEquals so that 0.0 matches
    // -0.0.
    if (key.Type() != TType::Float) {  // the usual keys (strings, integers): type and bits
      TType type = key.Type();
      uint64_t bits = key.Bits();
      for (size_t i = 0; i < FEntries.size(); ++i) {
        const TEntry& e = FEntries[i];
        if (e.Key.Bits() == bits && e.Key.Type() == type && e.Live) return int(i);
      }
      return -1;
    }
    for (size_t i = 0; i < FEntries.size(); ++i)
      if (FEntries[i].Live && FEntries[i].Key.RawEquals(key)) return int(i);
    return -1;
  }
  // FIndex has a power-of-two size of at least twice the entry capacity, so the mask wraps the
  // probe and an empty slot (-1) always ends the loop. Dead entries keep their slot, so keys
  // further along the chain stay reachable.
  size_t mask = FIndex.size() - 1;
  for (size_t pos = key.Hash() & mask;; pos = (pos + 1) & mask) {
    int32_t e = FIndex[pos];
    if (e < 0) return -1;
    if (FEntries[e].Live && FEntries[e].Key.RawEquals(key)) return e;
  }
}

int TTable::Find(const TValue& key) const { return Lookup(key); }

bool TTable::Set(const TValue& key, const TValue& value) {
  int i = Lookup(key);
  if (i < 0) return false;
  FEntries[i].Value = value;
  return true;
}

void TTable::Rebuild() {
  // Drop dead entries when they are many, then index the rest (small tables are scanned).
  if (FEntries.size() > FCount * 2 + 8) {
    // Example: 10 live entries among 29 stored exceed 10*2+8 = 28, so the live ones move into a
    // fresh vector reserved for 11, and the byte count swaps the old capacity for the new one.
    std::vector<TEntry> live;
    live.reserve(FCount + 1);
    for (auto& e : FEntries)
      if (e.Live) live.push_back(std::move(e));
    Heap.Bytes -= int64_t(FEntries.capacity() * sizeof(TEntry));
    FEntries.swap(live);
    Heap.Bytes += int64_t(FEntries.capacity() * sizeof(TEntry));
  }
  FIndex.clear();
  if (FEntries.size() < 8) return;
  // The index size is the smallest power of two, at least 16, reaching twice the entry capacity:
  // capacity 10 gives 32. Because it follows capacity rather than count, NewSlot can add entries
  // without reindexing until the vector reallocates.
  size_t size = 16;
  while (size < FEntries.capacity() * 2) size *= 2;
  FIndex.assign(size, -1);
  size_t mask = size - 1;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    if (!FEntries[i].Live) continue;
    size_t pos = FEntries[i].Key.Hash() & mask;
    while (FIndex[pos] >= 0) pos = (pos + 1) & mask;
    FIndex[pos] = int32_t(i);
  }
}

void TTable::Reserve(size_t n) {
  if (!FEntries.empty() || n <= FEntries.capacity()) return;
  size_t oldCap = FEntries.capacity();
  FEntries.reserve(n);
  Heap.Bytes += int64_t((FEntries.capacity() - oldCap) * sizeof(TEntry));
}

void TTable::NewSlot(const TValue& key, const TValue& value) {
  int i = Lookup(key);
  if (i >= 0) { FEntries[i].Value = value; return; }
  size_t oldCap = FEntries.capacity();
  FEntries.push_back(TEntry{key, value, true});
  ++FCount;
  // A reallocation charges the extra capacity and rebuilds, since the index must grow with
  // capacity; the rebuild may also compact dead entries.
  if (FEntries.capacity() != oldCap) {
    Heap.Bytes += int64_t((FEntries.capacity() - oldCap) * sizeof(TEntry));
    Rebuild();
  } else if (!FIndex.empty()) {
    size_t mask = FIndex.size() - 1;
    size_t pos = key.Hash() & mask;
    while (FIndex[pos] >= 0) pos = (pos + 1) & mask;
    FIndex[pos] = int32_t(FEntries.size() - 1);
  } else if (FEntries.size() >= 8) {
    Rebuild();
  }
}

bool TTable::Remove(const TValue& key, TValue* removed) {
  int i = Lookup(key);
  if (i < 0) return false;
  TEntry& e = FEntries[i];
  if (removed) *removed = e.Value;
  e.Live = false;  // stays in the index as a dead entry so probe chains hold
  // Moving key and value out leaves no references in the dead entry; the locals release them when
  // the function returns, after the count and any compaction are settled.
  TValue oldKey = std::move(e.Key);
  TValue oldValue = std::move(e.Value);
  --FCount;
  // After this, stored entries never exceed twice the live count plus 8.
  if (FEntries.size() > FCount * 2 + 8) Rebuild();
  return true;
}

// The entries are swapped out first, so the table is already empty and refunded when their values
// are released at the end.
void TTable::Clear() {
  std::vector<TEntry> old;
  old.swap(FEntries);
  Heap.Bytes -= int64_t(old.capacity() * sizeof(TEntry));
  FIndex.clear();
  FCount = 0;
}

int TTable::Next(int index) const {
  for (size_t i = size_t(index + 1); i < FEntries.size(); ++i)
    if (FEntries[i].Live) return int(i);
  return -1;
}

// ---- other objects ----

TArray::TArray(THeap& heap) : TObject(heap, TType::Array) { heap.Bytes += sizeof(TArray); }
TArray::~TArray() { Heap.Bytes -= int64_t(sizeof(TArray) + AccountedCapacity * sizeof(TValue)); }

// Example: capacity growing from 0 to 4 with 16-byte values adds 64 bytes; a shrink gives a
// negative delta, a refund.
void TArray::Sync() {
  Heap.Bytes += (int64_t(Items.capacity()) - int64_t(AccountedCapacity)) * int64_t(sizeof(TValue));
  AccountedCapacity = Items.capacity();
}

TClosure::TClosure(THeap& heap, const TFuncProto* proto) : TObject(heap, TType::Closure), Proto(proto) {}

void TClosure::ClearRefs() {
  Outers.clear();
  Defaults.clear();
  Env = TValue();
  Owner = TValue();
}

TClass::TClass(THeap& heap) : TObject(heap, TType::Class) {}

void TClass::ClearRefs() {
  Members = TValue();
  Base = TValue();
}

TInstance::TInstance(THeap& heap, const TValue& cls, size_t fieldCount)
    : TObject(heap, TType::Instance), Class(cls), Fields(fieldCount) {
  heap.Bytes += int64_t(fieldCount * sizeof(TValue));
}

TInstance::~TInstance() { Heap.Bytes -= int64_t(Fields.size() * sizeof(TValue)); }

// Fields are nulled rather than erased, so their size still matches what the destructor refunds.
void TInstance::ClearRefs() {
  Class = TValue();
  for (auto& f : Fields) f = TValue();
}

// ---- children, for the cycle collector ----

namespace {
inline void Add(std::vector<TObject*>& out, const TValue& v) {
  if (v.IsObject()) out.push_back(v.Obj());
}
}  // namespace

void TTable::Children(std::vector<TObject*>& out) const {
  for (const auto& e : FEntries)
    if (e.Live) { Add(out, e.Key); Add(out, e.Value); }
}
void TArray::Children(std::vector<TObject*>& out) const { for (const auto& v : Items) Add(out, v); }
void TBox::Children(std::vector<TObject*>& out) const { Add(out, Value); }
void TClosure::Children(std::vector<TObject*>& out) const {
  for (const auto& v : Outers) Add(out, v);
  for (const auto& v : Defaults) Add(out, v);
  Add(out, Env);
  Add(out, Owner);
}
void TClass::Children(std::vector<TObject*>& out) const { Add(out, Members); Add(out, Base); }
void TInstance::Children(std::vector<TObject*>& out) const {
  Add(out, Class);
  for (const auto& v : Fields) Add(out, v);
}

// ---- heap ----

// Trial deletion: an object referenced more often than other heap objects reference it is held
// from outside; everything reachable from such objects lives, the rest is cyclic garbage.
size_t THeap::CollectCycles() {
  std::vector<TObject*> children;
  // Each scratch count starts at the full reference count.
  for (TObject* o = FFirst; o; o = o->Next) { o->GcRefs = o->Refs; o->GcMarked = false; }
  // Subtracting every reference that one heap object holds to another leaves the number of
  // references from outside the heap; two tables that point only at each other both end at 0.
  for (TObject* o = FFirst; o; o = o->Next) {
    children.clear();
    o->Children(children);
    for (TObject* c : children) --c->GcRefs;
  }
  std::vector<TObject*> stack;
  for (TObject* o = FFirst; o; o = o->Next)
    if (o->GcRefs > 0 && !o->GcMarked) { o->GcMarked = true; stack.push_back(o); }
  while (!stack.empty()) {
    TObject* o = stack.back();
    stack.pop_back();
    children.clear();
    o->Children(children);
    for (TObject* c : children)
      if (!c->GcMarked) { c->GcMarked = true; stack.push_back(c); }
  }
  std::vector<TObject*> garbage;
  for (TObject* o = FFirst; o; o = o->Next)
    if (!o->GcMarked) garbage.push_back(o);
  for (TObject* o : garbage) ++o->Refs;  // pinned while their references are dropped
  // Clearing drops references among the garbage; with the pin, no count reaches zero here, so
  // nothing in the vector is freed while the loops still use it.
  for (TObject* o : garbage) o->ClearRefs();
  size_t freed = 0;
  for (TObject* o : garbage) freed += o->Type != TType::String;
  // Dropping the pin brings each count to zero and frees the object through FreeObject's queue.
  for (TObject* o : garbage) ReleaseObject(o);
  return freed;
}

THeap::THeap() { FStrings.assign(64, nullptr); }

THeap::~THeap() { FreeAll(); }

void THeap::Link(TObject* obj) {
  ++FObjectCount;
  obj->Next = FFirst;
  if (FFirst) FFirst->Prev = obj;
  FFirst = obj;
}

void THeap::Free(TObject* obj) {
  --FObjectCount;
  if (obj->Prev) obj->Prev->Next = obj->Next; else FFirst = obj->Next;
  if (obj->Next) obj->Next->Prev = obj->Prev;
  delete obj;
}

// Dying makes FreeObject and the string destructor do nothing, so releases caused by ClearRefs or
// by destructors neither delete nor unlink; the loop then deletes each object once, in list order,
// cycles included.
void THeap::FreeAll() {
  Dying = true;
  for (TObject* o = FFirst; o; o = o->Next) o->ClearRefs();
  while (FFirst) {
    TObject* o = FFirst;
    FFirst = o->Next;
    delete o;
  }
  FObjectCount = 0;
  FStrings.assign(64, nullptr);
  FStringCount = FStringUsed = 0;
  Dying = false;
}

TValue THeap::String(std::string_view text) {
  size_t hash = HashText(text);
  size_t mask = FStrings.size() - 1;
  size_t tomb = SIZE_MAX;
  size_t pos = hash & mask;
  for (;; pos = (pos + 1) & mask) {
    TString* s = FStrings[pos];
    if (!s) break;
    if (s == Tomb) { if (tomb == SIZE_MAX) tomb = pos; continue; }
    if (s->HashValue == hash && s->Text == text) return TValue(s);
  }
  auto* s = new TString(*this, std::string(text), hash);
  // Reusing a tombstone leaves FStringUsed, the count of non-null slots, unchanged; only a fresh
  // slot raises it.
  if (tomb != SIZE_MAX) pos = tomb; else ++FStringUsed;
  FStrings[pos] = s;
  ++FStringCount;
  // Growth keeps at least half the slots nullptr, which is what ends every probe loop.
  if (FStringUsed * 2 > FStrings.size()) GrowStrings();
  return TValue(s);
}

// Example: 64 slots holding 33 strings grow to 256, since 33*4 exceeds 64 and 128. With many
// tombstones and few strings the size can stay the same, and the rehash just drops the tombstones.
void THeap::GrowStrings() {
  std::vector<TString*> old;
  old.swap(FStrings);
  size_t size = old.size();
  while (FStringCount * 4 > size) size *= 2;
  FStrings.assign(size, nullptr);
  size_t mask = size - 1;
  for (TString* s : old) {
    if (!s || s == Tomb) continue;
    size_t pos = s->HashValue & mask;
    while (FStrings[pos]) pos = (pos + 1) & mask;
    FStrings[pos] = s;
  }
  FStringUsed = FStringCount;
}

// A tombstone rather than nullptr keeps later strings in the same probe chain reachable;
// FStringUsed stays, as the slot is still occupied.
void THeap::ForgetString(TString* s) {
  size_t mask = FStrings.size() - 1;
  for (size_t pos = s->HashValue & mask; FStrings[pos]; pos = (pos + 1) & mask) {
    if (FStrings[pos] == s) {
      FStrings[pos] = Tomb;
      --FStringCount;
      return;
    }
  }
}

}  // namespace Script
