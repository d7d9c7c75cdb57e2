// The base library, the math library and the default delegates of every type.
// Constructs the language does not offer here (threads, weak references, delegates of
// tables, compiling text at run time) exist as names that fail with a clear message.
#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "script/Vm.h"

namespace Script {

namespace {

using TArgs = const TValue*;

// Failures are reported at vm.NativeLine, the script line of the native call in progress.
[[noreturn]] void Fail(TVm& vm, const std::string& message) { vm.Fail(vm.NativeLine, message); }

// No type check here: the self value comes through its type's delegate, and parameters are checked
// by the callers before they reach this.
TArray& ArrayOf(const TValue& v) { return *v.As<TArray>(); }

// Charges data-dependent work in units: one a value touched, one per 16 bytes.
void Work(TVm& vm, size_t elements) { vm.Charge(elements, vm.NativeLine); }
// Worked example: a 40-byte string costs 2 units, and any string under 16 bytes costs 0.
size_t Bytes(const std::string& s) { return s.size() / 16; }
const std::string& TextOf(const TValue& v) { return v.As<TString>()->Text; }

// Float to a 32-bit integer by truncation; values beyond the range wrap like a 64-bit cast would.
int32_t FloatToInt(double d) {
  // NaN gives 0, and magnitudes near or beyond the int64 range give INT32_MIN. Anything else is
  // truncated toward zero and keeps its low 32 bits. For example, -2.7 gives -2, and 3e9 gives
  // -1294967296.
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18 || d <= -9.2e18) return INT32_MIN;
  return int32_t(uint32_t(uint64_t(int64_t(d))));
}

// Floats are accepted and truncated (2.9 gives 2). Any other type fails with a message naming the
// parameter's type.
int32_t IntArg(TVm& vm, const TValue& v, const char* what) {
  if (v.Type() == TType::Int) return v.AsInt();
  if (v.Type() == TType::Float) return FloatToInt(v.AsFloat());
  Fail(vm, std::string(what) + ": an integer parameter expected, got '" + TypeName(v.Type()) + "'");
}

double FloatArg(TVm& vm, const TValue& v, const char* what) {
  if (v.IsNumber()) return v.ToDouble();
  Fail(vm, std::string(what) + ": a number parameter expected, got '" + TypeName(v.Type()) + "'");
}

// Always throws. The TValue return type lets the callers write return Unsupported(...).
TValue Unsupported(TVm& vm, const char* what) { Fail(vm, std::string(what) + " is not supported"); }

void AddNative(TVm& vm, TTable& t, const char* name, TNativeFn fn, int minArgs, int maxArgs) {
  // Each native gets its own TNative on vm.Heap, and name serves both as the slot key and as the
  // native's own name.
  t.NewSlot(vm.Str(name), TValue(new TNative(vm.Heap, name, fn, minArgs, maxArgs)));
}

struct TNativeDef {
  const char* Name;
  TNativeFn Fn;
  int MinArgs, MaxArgs;
};

void AddNatives(TVm& vm, TTable& t, std::initializer_list<TNativeDef> defs) {
  for (const TNativeDef& d : defs) AddNative(vm, t, d.Name, d.Fn, d.MinArgs, d.MaxArgs);
}

// Resolves slice bounds: negative counts from the end; fails when outside [0, size].
void SliceBounds(TVm& vm, int argc, TArgs args, size_t size, size_t& from, size_t& to) {
  // The bounds are held in int64 so that adding size can't overflow. With size 5, slice(-2) covers
  // 3..5, slice(1, -1) covers 1..4, and slice(4, 2) fails.
  int64_t start = argc > 0 ? IntArg(vm, args[0], "slice") : 0;
  int64_t end = argc > 1 ? IntArg(vm, args[1], "slice") : int64_t(size);
  if (start < 0) start += int64_t(size);
  if (end < 0) end += int64_t(size);
  if (start < 0 || end < start || end > int64_t(size)) Fail(vm, "slice out of range");
  from = size_t(start);
  to = size_t(end);
}

// ---- base library ----

TValue BasePrint(TVm& vm, const TValue&, TArgs args, int) {
  // The text is charged before the handler is called. With no PrintHandler set, the text is
  // dropped but the work is still charged.
  Work(vm, Bytes(vm.ToString(args[0])));
  if (vm.PrintHandler) vm.PrintHandler(vm.ToString(args[0]));
  return {};
}

TValue BaseError(TVm& vm, const TValue&, TArgs args, int) {
  Work(vm, Bytes(vm.ToString(args[0])));
  if (vm.ErrorHandler) vm.ErrorHandler(vm.ToString(args[0]));
  return {};
}

TValue BaseArray(TVm& vm, const TValue&, TArgs args, int argc) {
  // CheckArraySize runs before the charge and the allocation. A second argument is copied into
  // every element; without it the elements are whatever NewArray makes.
  int32_t n = IntArg(vm, args[0], "array");
  if (n < 0) Fail(vm, "array: negative size");
  vm.CheckArraySize(size_t(n), vm.NativeLine);
  Work(vm, size_t(n));
  TValue a = vm.NewArray(size_t(n));
  if (argc > 1) std::fill(ArrayOf(a).Items.begin(), ArrayOf(a).Items.end(), args[1]);
  return a;
}

TValue BaseType(TVm& vm, const TValue&, TArgs args, int) { return vm.Str(TypeName(args[0].Type())); }

TValue BaseAssert(TVm& vm, const TValue&, TArgs args, int argc) {
  // Truthy decides. A second argument is converted with ToString and appended to the message.
  if (!args[0].Truthy()) Fail(vm, argc > 1 ? "assertion failed: " + vm.ToString(args[1]) : "assertion failed");
  return {};
}

TValue BaseRootTable(TVm& vm, const TValue&, TArgs, int) { return vm.Root(); }

TValue BaseCallee(TVm& vm, const TValue&, TArgs, int) {
  // Top is null when no script frame is running, and the result is then null; otherwise it is the
  // current frame's closure.
  if (!vm.Top) return {};
  return TValue(const_cast<TClosure*>(vm.Top->Closure));
}

TValue BaseSetRootTable(TVm& vm, const TValue&, TArgs, int) { return Unsupported(vm, "setroottable"); }
TValue BaseSetConstTable(TVm& vm, const TValue&, TArgs, int) { return Unsupported(vm, "setconsttable"); }
TValue BaseGetStackInfos(TVm& vm, const TValue&, TArgs, int) { return Unsupported(vm, "debug information (getstackinfos)"); }
TValue BaseSetErrorHandler(TVm& vm, const TValue&, TArgs, int) { return Unsupported(vm, "seterrorhandler"); }
// Returns the count that CollectCycles reports, as an integer.
TValue BaseCollectGarbage(TVm& vm, const TValue&, TArgs, int) { return TValue::Int(int32_t(vm.Heap.CollectCycles())); }
TValue BaseNewThread(TVm& vm, const TValue&, TArgs, int) { return Unsupported(vm, "threads (newthread)"); }
TValue BaseSuspend(TVm& vm, const TValue&, TArgs, int) { return Unsupported(vm, "threads (suspend)"); }
TValue BaseCompileString(TVm& vm, const TValue&, TArgs, int) { return Unsupported(vm, "compilestring"); }
TValue BaseSetDebugHook(TVm& vm, const TValue&, TArgs, int) { return Unsupported(vm, "debug hooks (setdebughook)"); }
TValue BaseEnableDebugInfo(TVm& vm, const TValue&, TArgs, int) { return Unsupported(vm, "debug hooks (enabledebuginfo)"); }
TValue WeakRef(TVm& vm, const TValue&, TArgs, int) { return Unsupported(vm, "weak references (weakref)"); }
TValue SetDelegate(TVm& vm, const TValue&, TArgs, int) { return Unsupported(vm, "delegates and metamethods (setdelegate)"); }

// ---- math ----

template <double (*F)(double)>
TValue MathUnary(TVm& vm, const TValue&, TArgs args, int) { return TValue::Float(F(FloatArg(vm, args[0], "math"))); }

TValue MathAbs(TVm& vm, const TValue&, TArgs args, int) {
  int32_t v = IntArg(vm, args[0], "abs");
  // The negation is done in uint32_t, so abs(INT32_MIN) stays INT32_MIN instead of overflowing. A
  // float argument is truncated first: abs(-2.7) is 2.
  return TValue::Int(v < 0 ? int32_t(0u - uint32_t(v)) : v);
}
// The result is always a float, even for integer arguments: pow(2, 3) is 8.0.
TValue MathPow(TVm& vm, const TValue&, TArgs args, int) { return TValue::Float(std::pow(FloatArg(vm, args[0], "pow"), FloatArg(vm, args[1], "pow"))); }
TValue MathAtan2(TVm& vm, const TValue&, TArgs args, int) { return TValue::Float(std::atan2(FloatArg(vm, args[0], "atan2"), FloatArg(vm, args[1], "atan2"))); }

constexpr int32_t RandMax = 32767;
// The seed is stored as given; a negative integer wraps to its unsigned value.
TValue MathSrand(TVm& vm, const TValue&, TArgs args, int) { vm.RandSeed = uint32_t(IntArg(vm, args[0], "srand")); return {}; }
TValue MathRand(TVm& vm, const TValue&, TArgs, int) {
  // the classic C library generator, so that a seeded sequence is the one scripts expect
  vm.RandSeed = vm.RandSeed * 214013u + 2531011u;
  // Worked example: from seed 0, one step gives 2531011, and 2531011 >> 16 is 38. The mask keeps
  // the result in 0..RandMax.
  return TValue::Int(int32_t((vm.RandSeed >> 16) & 0x7fff));
}

// ---- numbers and bools ----

TValue NumToInteger(TVm&, const TValue& self, TArgs, int) {
  // Registered only on Int, Float and Bool; any other type gives null.
  switch (self.Type()) {
    case TType::Int: return self;
    case TType::Float: return TValue::Int(FloatToInt(self.AsFloat()));
    case TType::Bool: return TValue::Int(self.AsBool() ? 1 : 0);
    default: return {};
  }
}
TValue NumToFloat(TVm&, const TValue& self, TArgs, int) {
  switch (self.Type()) {
    case TType::Int: return TValue::Float(self.AsInt());
    case TType::Float: return self;
    case TType::Bool: return TValue::Float(self.AsBool() ? 1 : 0);
    default: return {};
  }
}
TValue AnyToString(TVm& vm, const TValue& self, TArgs, int) {
  if (self.Type() == TType::String) Work(vm, Bytes(TextOf(self)));
  return vm.Str(vm.ToString(self));
}
TValue NumToChar(TVm& vm, const TValue& self, TArgs, int) {
  int32_t c = self.Type() == TType::Float ? FloatToInt(self.AsFloat()) : self.AsInt();
  // char(c) keeps the low 8 bits, so 321 gives byte 65, 'A'. A Float is truncated first.
  char ch = char(c);
  return vm.Str(std::string_view(&ch, 1));
}

// ---- strings ----

TValue StrLen(TVm&, const TValue& self, TArgs, int) { return TValue::Int(int32_t(TextOf(self).size())); }
// Offsets count bytes, and the work is charged before the bounds are checked.
TValue StrSlice(TVm& vm, const TValue& self, TArgs args, int argc) {
  Work(vm, Bytes(TextOf(self)));
  size_t from, to;
  SliceBounds(vm, argc, args, TextOf(self).size(), from, to);
  return vm.Str(std::string_view(TextOf(self)).substr(from, to - from));
}
TValue StrFind(TVm& vm, const TValue& self, TArgs args, int argc) {
  // The charge is the haystack's 16-byte units times the needle's length. It is taken before the
  // type check, so a non-string parameter fails without being charged.
  if (args[0].Type() == TType::String) Work(vm, Bytes(TextOf(self)) * std::max<size_t>(1, TextOf(args[0]).size()));
  if (args[0].Type() != TType::String) Fail(vm, "find: a string parameter expected");
  int32_t start = argc > 1 ? IntArg(vm, args[1], "find") : 0;
  const std::string& s = TextOf(self);
  // start may equal the length: "abc".find("", 3) gives 3.
  if (start < 0 || size_t(start) > s.size()) Fail(vm, "find: start index out of range");
  size_t pos = s.find(TextOf(args[0]), size_t(start));
  // A missing substring gives null, not -1.
  return pos == std::string::npos ? TValue() : TValue::Int(int32_t(pos));
}
TValue StrToLower(TVm& vm, const TValue& self, TArgs, int) {
  Work(vm, Bytes(TextOf(self)));
  std::string s = TextOf(self);
  // Only ASCII A–Z change; every other byte, including those of 0x80 and above, is kept as is.
  // StrToUpper mirrors this for a–z.
  for (char& c : s) if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return vm.Str(s);
}
TValue StrToUpper(TVm& vm, const TValue& self, TArgs, int) {
  Work(vm, Bytes(TextOf(self)));
  std::string s = TextOf(self);
  for (char& c : s) if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return vm.Str(s);
}

// The power of ten of a decimal number's first significant digit ("123.4" 2, "0.05" -2, "1e3" 3).
int64_t DecimalExponent(std::string_view number) {
  // Traces: for "123.4", point is 3 and first is 0, giving 2. For "0.05", point is 1 and first is
  // 3, giving -(3 - 1) = -2. For "1e3", the mantissa position is 0 and the exponent 3, giving 3.
  size_t end = std::min(number.size(), number.find_first_of("eE"));
  std::string_view mantissa = number.substr(0, end);
  size_t point = std::min(mantissa.size(), mantissa.find('.'));
  size_t first = mantissa.find_first_of("123456789");
  // A zero mantissa returns INT64_MIN, so the caller's > 0 test treats it as an underflow to 0.0.
  if (first == std::string_view::npos) return INT64_MIN;  // zero
  int64_t position = first < point ? int64_t(point - first) - 1 : -int64_t(first - point);
  int64_t exponent = 0;
  for (size_t k = end + 1; k < number.size(); ++k)
    if (number[k] >= '0' && number[k] <= '9') exponent = std::min<int64_t>(exponent * 10 + (number[k] - '0'), 1 << 30);
  // Only a '-' directly after the exponent letter makes the exponent negative.
  if (end + 1 < number.size() && number[end + 1] == '-') exponent = -exponent;
  return position + exponent;
}

// Reads a string as the language's C conversion does: white space, then the longest decimal
// prefix ("12abc" is 12, "5.5\r" is 5.5, "0x10" is 0). A '.' or an exponent letter anywhere in
// the text makes it a float read, else an integer read that saturates at the 32-bit range as a
// 32-bit strtol does. No hexadecimal, "nan" or "inf". False when no digit starts the number.
bool ParseNumber(std::string_view s, bool wantFloat, TValue& out) {
  // Reading stops at the first null byte, so "12\0 34" reads as 12.
  s = s.substr(0, std::min(s.size(), s.find('\0')));
  // The whole text decides the mode: "12 apples" holds an 'e', so it takes the float read, gives
  // 12.0, and then 12 for an integer request.
  bool floatRead = s.find_first_of(".eE") != std::string_view::npos;
  size_t i = 0;
  auto digitAt = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t mantissa = i;
  if (!floatRead) {
    if (!digitAt(i)) return false;
    int64_t v = 0;
    // Clamping at 2^32 while digits build up keeps long digit runs from overflowing int64.
    // Saturation follows: "99999999999" gives INT32_MAX and "-99999999999" gives INT32_MIN, while
    // "-2147483648" is exact.
    for (; digitAt(i); ++i) v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t(1) << 32);
    v = negative ? std::max<int64_t>(-v, INT32_MIN) : std::min<int64_t>(v, INT32_MAX);
    out = wantFloat ? TValue::Float(double(v)) : TValue::Int(int32_t(v));
    return true;
  }
  size_t intDigits = 0, fracDigits = 0;
  for (; digitAt(i); ++i) ++intDigits;
  if (i < s.size() && s[i] == '.')
    for (++i; digitAt(i); ++i) ++fracDigits;
  // At least one digit is needed on either side of the point: ".5" parses, while "." and "-e5"
  // fail.
  if (intDigits + fracDigits == 0) return false;
  // The exponent is consumed only when digits follow it, so "5e" and "5e+" both read as 5. The i
  // += 2 skips the letter and either the sign or the first exponent digit.
  if ((s.size() > i && (s[i] == 'e' || s[i] == 'E')) &&
      (digitAt(i + 1) || (i + 2 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-') && digitAt(i + 2)))) {
    i += 2;
    while (digitAt(i)) ++i;
  }
  // The sign is kept out of number, because from_chars doesn't accept a leading '+'; a '-' is
  // applied afterwards.
  std::string_view number = s.substr(mantissa, i - mantissa);
  double d = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), d, std::chars_format::general).ec ==
      std::errc::result_out_of_range) {
    // "1e400" has a decimal exponent of 400 and becomes HUGE_VAL; "1e-400" becomes 0.0. A leading
    // '-' turns the first into -HUGE_VAL.
    d = DecimalExponent(number) > 0 ? HUGE_VAL : 0.0;  // beyond the double range
  }
  if (negative) d = -d;
  // An integer request on a float read truncates: "3.9" gives 3. "1e10" wraps to 1410065408,
  // unlike the saturation of the integer read.
  out = wantFloat ? TValue::Float(d) : TValue::Int(FloatToInt(d));
  return true;
}
TValue StrToInteger(TVm& vm, const TValue& self, TArgs, int) {
  Work(vm, Bytes(TextOf(self)));
  TValue out;
  // The failure message quotes the whole string as given.
  if (!ParseNumber(TextOf(self), false, out)) Fail(vm, "cannot convert the string '" + TextOf(self) + "' to an integer");
  return out;
}
TValue StrToFloat(TVm& vm, const TValue& self, TArgs, int) {
  Work(vm, Bytes(TextOf(self)));
  TValue out;
  if (!ParseNumber(TextOf(self), true, out)) Fail(vm, "cannot convert the string '" + TextOf(self) + "' to a float");
  return out;
}

// ---- arrays ----

TValue ArrLen(TVm&, const TValue& self, TArgs, int) { return TValue::Int(int32_t(ArrayOf(self).Items.size())); }
TValue ArrAppend(TVm& vm, const TValue& self, TArgs args, int) {
  TArray& a = ArrayOf(self);
  // The size check runs before push_back, so a failure leaves the array unchanged.
  vm.CheckArraySize(a.Items.size() + 1, vm.NativeLine);
  a.Items.push_back(args[0]);
  a.Sync();
  return self;
}
TValue ArrPop(TVm& vm, const TValue& self, TArgs, int) {
  TArray& a = ArrayOf(self);
  if (a.Items.empty()) Fail(vm, "pop on an empty array");
  // The last value is moved out before pop_back drops the slot.
  TValue v = std::move(a.Items.back());
  a.Items.pop_back();
  return v;
}
TValue ArrTop(TVm& vm, const TValue& self, TArgs, int) {
  TArray& a = ArrayOf(self);
  if (a.Items.empty()) Fail(vm, "top on an empty array");
  return a.Items.back();
}
TValue ArrInsert(TVm& vm, const TValue& self, TArgs args, int) {
  Work(vm, ArrayOf(self).Items.size());
  TArray& a = ArrayOf(self);
  int32_t i = IntArg(vm, args[0], "insert");
  // i may equal the size, which appends; anything below 0 or past the end fails.
  if (i < 0 || size_t(i) > a.Items.size()) Fail(vm, "insert: index out of range");
  vm.CheckArraySize(a.Items.size() + 1, vm.NativeLine);
  a.Items.insert(a.Items.begin() + i, args[1]);
  a.Sync();
  return self;
}
TValue ArrRemove(TVm& vm, const TValue& self, TArgs args, int) {
  Work(vm, ArrayOf(self).Items.size());
  TArray& a = ArrayOf(self);
  int32_t i = IntArg(vm, args[0], "remove");
  // Here the index must be strictly below the size.
  if (i < 0 || size_t(i) >= a.Items.size()) Fail(vm, "remove: index out of range");
  TValue v = a.Items[size_t(i)];
  a.Items.erase(a.Items.begin() + i);
  return v;
}
TValue ArrResize(TVm& vm, const TValue& self, TArgs args, int argc) {
  // The charge counts both the old and the new size. A negative request is clamped to 0 for the
  // charge only; it then fails below.
  Work(vm, ArrayOf(self).Items.size() + size_t(std::max(0, IntArg(vm, args[0], "resize"))));
  TArray& a = ArrayOf(self);
  int32_t n = IntArg(vm, args[0], "resize");
  if (n < 0) Fail(vm, "resize: negative size");
  vm.CheckArraySize(size_t(n), vm.NativeLine);
  // New slots get args[1], or null when absent; shrinking drops the tail.
  a.Items.resize(size_t(n), argc > 1 ? args[1] : TValue());
  a.Sync();
  return self;
}
TValue ArrReverse(TVm& vm, const TValue& self, TArgs, int) {
  Work(vm, ArrayOf(self).Items.size());
  std::reverse(ArrayOf(self).Items.begin(), ArrayOf(self).Items.end());
  return self;
}
TValue ArrSlice(TVm& vm, const TValue& self, TArgs args, int argc) {
  Work(vm, ArrayOf(self).Items.size());
  TArray& a = ArrayOf(self);
  size_t from, to;
  SliceBounds(vm, argc, args, a.Items.size(), from, to);
  TValue r = vm.NewArray();
  // Copies [from, to) into a new array and leaves self unchanged.
  ArrayOf(r).Items.assign(a.Items.begin() + long(from), a.Items.begin() + long(to));
  ArrayOf(r).Sync();
  return r;
}
TValue ArrExtend(TVm& vm, const TValue& self, TArgs args, int) {
  if (args[0].Type() == TType::Array) Work(vm, ArrayOf(args[0]).Items.size());
  if (args[0].Type() != TType::Array) Fail(vm, "extend: an array parameter expected");
  TArray& a = ArrayOf(self);
  // The source is copied first because vector::insert may not take a range from the same vector.
  // With the copy, [1,2].extend(the same array) gives [1,2,1,2].
  std::vector<TValue> add = ArrayOf(args[0]).Items;
  vm.CheckArraySize(a.Items.size() + add.size(), vm.NativeLine);
  a.Items.insert(a.Items.end(), add.begin(), add.end());
  a.Sync();
  return self;
}
TValue ArrClear(TVm& vm, const TValue& self, TArgs, int) {
  Work(vm, ArrayOf(self).Items.size());
  std::vector<TValue> old;
  // The old values are released when old leaves scope, after Items is already empty and Sync has
  // run.
  old.swap(ArrayOf(self).Items);
  ArrayOf(self).Sync();
  return self;
}
TValue ArrFind(TVm& vm, const TValue& self, TArgs args, int) {
  Work(vm, ArrayOf(self).Items.size());
  auto& items = ArrayOf(self).Items;
  for (size_t i = 0; i < items.size(); ++i)
    if (vm.Equals(items[i], args[0])) return TValue::Int(int32_t(i));
  return {};
}

int CompareWith(TVm& vm, const TValue& fn, const TValue& a, const TValue& b) {
  // Without a function, vm.Compare orders the values. Otherwise the function is called with the
  // root table as this.
  if (fn.IsNull()) return vm.Compare(a, b, vm.NativeLine);
  TValue pair[2] = {a, b};
  TValue r = vm.CallValue(fn, vm.Root(), pair, 2, vm.NativeLine);
  if (r.Type() == TType::Int) return r.AsInt();
  // A float result counts by its sign: -0.5 gives -1, and NaN gives 0.
  if (r.Type() == TType::Float) return r.AsFloat() < 0 ? -1 : (r.AsFloat() > 0 ? 1 : 0);
  Fail(vm, "sort: the compare function must return an integer");
}

// Stable merge sort on a copy: an inconsistent compare function gives some order, never harm.
TValue ArrSort(TVm& vm, const TValue& self, TArgs args, int argc) {
  Work(vm, ArrayOf(self).Items.size() * 24);  // n log n compares for any size below 2^24
  TValue fn = argc > 0 ? args[0] : TValue();
  // The sort works on a copy, and self's Items is replaced only at the end. Changes a compare
  // function makes to the array are overwritten, and a failing compare leaves self as it was.
  std::vector<TValue> items = ArrayOf(self).Items;
  std::vector<TValue> tmp(items.size());
  int line = vm.NativeLine;
  // A bottom-up merge: runs of width 1, 2, 4 and so on are merged in pairs. With 5 elements the
  // widths are 1, 2 and 4, so there are three passes.
  for (size_t width = 1; width < items.size(); width *= 2) {
    for (size_t lo = 0; lo < items.size(); lo += 2 * width) {
      // The last run may be short, and its right half may be empty.
      size_t mid = std::min(lo + width, items.size()), hi = std::min(lo + 2 * width, items.size());
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // NativeLine is set back to the sort's own line before every compare, whatever the
        // previous compare function left in it.
        vm.NativeLine = line;
        // The right element is taken only when it compares strictly less than the left one, so
        // equal elements keep their order.
        tmp[k++] = CompareWith(vm, fn, items[j], items[i]) < 0 ? items[j++] : items[i++];
      }
      while (i < mid) tmp[k++] = items[i++];
      while (j < hi) tmp[k++] = items[j++];
    }
    // The lo loop covers every index, so tmp is fully written on each pass; the swap makes it the
    // input of the next pass.
    items.swap(tmp);
  }
  ArrayOf(self).Items = std::move(items);
  ArrayOf(self).Sync();
  return self;
}

TValue ArrMap(TVm& vm, const TValue& self, TArgs args, int) {
  Work(vm, ArrayOf(self).Items.size());
  // The callback sees only the elements present when map began, and runs with the root table as
  // this.
  std::vector<TValue> items = ArrayOf(self).Items;
  TValue r = vm.NewArray();
  int line = vm.NativeLine;
  for (auto& v : items) {
    TValue mapped = vm.CallValue(args[0], vm.Root(), &v, 1, line);
    ArrayOf(r).Items.push_back(std::move(mapped));
  }
  ArrayOf(r).Sync();
  return r;
}
TValue ArrApply(TVm& vm, const TValue& self, TArgs args, int) {
  int line = vm.NativeLine;
  // Walks the live array and reads its size again each step: elements appended by the callback are
  // visited too. The index check below skips the write when the callback shrank the array below i.
  for (size_t i = 0; i < ArrayOf(self).Items.size(); ++i) {
    TValue v = ArrayOf(self).Items[i];
    TValue mapped = vm.CallValue(args[0], vm.Root(), &v, 1, line);
    if (i < ArrayOf(self).Items.size()) ArrayOf(self).Items[i] = std::move(mapped);
  }
  return self;
}
TValue ArrReduce(TVm& vm, const TValue& self, TArgs args, int) {
  Work(vm, ArrayOf(self).Items.size());
  std::vector<TValue> items = ArrayOf(self).Items;
  // An empty array gives null without calling the function, and a single element is returned as
  // is.
  if (items.empty()) return {};
  TValue acc = items[0];
  int line = vm.NativeLine;
  for (size_t i = 1; i < items.size(); ++i) {
    TValue pair[2] = {acc, items[i]};
    // Worked example: [1,2,3] with a sum function calls (1,2), giving 3, then (3,3), giving 6.
    acc = vm.CallValue(args[0], vm.Root(), pair, 2, line);
  }
  return acc;
}
TValue ArrFilter(TVm& vm, const TValue& self, TArgs args, int) {
  Work(vm, ArrayOf(self).Items.size());
  std::vector<TValue> items = ArrayOf(self).Items;
  TValue r = vm.NewArray();
  int line = vm.NativeLine;
  for (size_t i = 0; i < items.size(); ++i) {
    // The callback gets (index, value), unlike map's single value; kept elements are the original
    // values.
    TValue pair[2] = {TValue::Int(int32_t(i)), items[i]};
    if (vm.CallValue(args[0], vm.Root(), pair, 2, line).Truthy()) ArrayOf(r).Items.push_back(items[i]);
  }
  ArrayOf(r).Sync();
  return r;
}

// ---- tables ----

TValue TabLen(TVm&, const TValue& self, TArgs, int) { return TValue::Int(int32_t(self.As<TTable>()->Count())); }
TValue TabRawGet(TVm& vm, const TValue& self, TArgs args, int) {
  if (self.Type() == TType::Table) {
    // Tables are read with a direct Get. Classes and instances go through vm.TryGet. A missing key
    // fails instead of giving null.
    if (const TValue* v = self.As<TTable>()->Get(args[0])) return *v;
  } else {
    TValue out;
    if (vm.TryGet(self, args[0], out)) return out;
  }
  Fail(vm, "the index '" + vm.ToString(args[0]) + "' does not exist");
}
TValue TabRawSet(TVm& vm, const TValue& self, TArgs args, int) {
  // Returns self so that calls can be chained.
  vm.Set(self, args[0], args[1], vm.NativeLine, true);
  return self;
}
TValue TabRawIn(TVm&, const TValue& self, TArgs args, int) {
  switch (self.Type()) {
    case TType::Table: return TValue::Bool(self.As<TTable>()->Find(args[0]) >= 0);
    case TType::Class: return TValue::Bool(self.As<TClass>()->MemberTable().Find(args[0]) >= 0);
    // An instance is answered from its class's member table.
    case TType::Instance: return TValue::Bool(self.As<TInstance>()->Cls().MemberTable().Find(args[0]) >= 0);
    // Any other type answers false.
    default: return TValue::Bool(false);
  }
}
TValue TabRawDelete(TVm&, const TValue& self, TArgs args, int) {
  // removed stays null when the key is absent, so deleting a missing key gives null.
  TValue removed;
  self.As<TTable>()->Remove(args[0], &removed);
  return removed;
}
TValue TabClear(TVm& vm, const TValue& self, TArgs, int) {
  Work(vm, self.As<TTable>()->EntryCount());
  self.As<TTable>()->Clear();
  return self;
}

TValue TabKeys(TVm& vm, const TValue& self, TArgs, int) {
  Work(vm, self.As<TTable>()->EntryCount());
  TTable& t = *self.As<TTable>();
  TValue r = vm.NewArray();
  // Next(-1) gives the first index and a negative result ends the walk. The order is the table's
  // own iteration order; TabValues walks the same order.
  for (int i = t.Next(-1); i >= 0; i = t.Next(i)) ArrayOf(r).Items.push_back(t.KeyAt(i));
  ArrayOf(r).Sync();
  return r;
}
TValue TabValues(TVm& vm, const TValue& self, TArgs, int) {
  Work(vm, self.As<TTable>()->EntryCount());
  TTable& t = *self.As<TTable>();
  TValue r = vm.NewArray();
  for (int i = t.Next(-1); i >= 0; i = t.Next(i)) ArrayOf(r).Items.push_back(t.ValueAt(i));
  ArrayOf(r).Sync();
  return r;
}
// filter(function(key, value)) -> a new table of the slots for which the function is true
TValue TabFilter(TVm& vm, const TValue& self, TArgs args, int) {
  Work(vm, self.As<TTable>()->EntryCount());
  TTable& t = *self.As<TTable>();
  std::vector<std::pair<TValue, TValue>> slots;
  // The slots are copied first, so callbacks may change the table without disturbing the walk.
  // Kept slots go into a new table.
  for (int i = t.Next(-1); i >= 0; i = t.Next(i)) slots.emplace_back(t.KeyAt(i), t.ValueAt(i));
  TValue r = vm.NewTable();
  int line = vm.NativeLine;
  for (auto& [k, v] : slots) {
    TValue pair[2] = {k, v};
    if (vm.CallValue(args[0], vm.Root(), pair, 2, line).Truthy()) r.As<TTable>()->NewSlot(k, v);
  }
  return r;
}

// ---- functions ----

TValue FnCall(TVm& vm, const TValue& self, TArgs args, int argc) {
  // args[0] is this, and the rest are the parameters: f.call(obj, 1, 2) calls f with this = obj
  // and the parameters (1, 2). MinArgs 1 keeps argc - 1 at 0 or more.
  return vm.CallValue(self, args[0], args + 1, argc - 1, vm.NativeLine);
}
TValue FnPCall(TVm& vm, const TValue& self, TArgs args, int argc) {
  try {
    return vm.CallValue(self, args[0], args + 1, argc - 1, vm.NativeLine);
  } catch (const TScriptError& e) {
    // Fatal errors still propagate; non-fatal script errors become a null result.
    if (e.IsFatal) throw;
    return {};
  }
}
TValue FnACall(TVm& vm, const TValue& self, TArgs args, int) {
  if (args[0].Type() == TType::Array) Work(vm, ArrayOf(args[0]).Items.size());
  // The array must hold at least this: f.acall([obj, 1, 2]) calls f with this = obj and the
  // parameters (1, 2).
  if (args[0].Type() != TType::Array || ArrayOf(args[0]).Items.empty())
    Fail(vm, "acall: an array holding `this` and the parameters expected");
  // The copy keeps the parameters stable even if the callee changes the array it was given.
  std::vector<TValue> items = ArrayOf(args[0]).Items;
  return vm.CallValue(self, items[0], items.data() + 1, int(items.size() - 1), vm.NativeLine);
}
TValue FnPACall(TVm& vm, const TValue& self, TArgs args, int argc) {
  try {
    return FnACall(vm, self, args, argc);
  } catch (const TScriptError& e) {
    if (e.IsFatal) throw;
    return {};
  }
}
TValue FnBindEnv(TVm& vm, const TValue& self, TArgs args, int) {
  // Natives and any other non-closure come back unchanged.
  if (self.Type() != TType::Closure) return self;
  const TClosure& src = *self.As<TClosure>();
  // The new closure shares Proto and copies Outers, Defaults and Owner from the source; only Env
  // differs. The original closure is unchanged.
  auto* cl = new TClosure(vm.Heap, src.Proto);
  TValue r(cl);
  cl->Outers = src.Outers;
  cl->Defaults = src.Defaults;
  cl->Owner = src.Owner;
  cl->Env = args[0];
  return r;
}

// ---- classes and instances ----

TValue InstGetClass(TVm&, const TValue& self, TArgs, int) { return self.As<TInstance>()->Class; }
// Returns the class's Base field as stored.
TValue ClassGetBase(TVm&, const TValue& self, TArgs, int) { return self.As<TClass>()->Base; }
// Creates an instance with no constructor arguments.
TValue ClassInstance(TVm& vm, const TValue& self, TArgs, int) { return vm.Instantiate(self, nullptr, 0, vm.NativeLine); }
TValue ClassNewMember(TVm& vm, const TValue& self, TArgs args, int argc) {
  // Up to four arguments are accepted but only the name and value are used, and a missing value
  // becomes null. rawnewmember runs the same code.
  vm.Set(self, args[0], argc > 1 ? args[1] : TValue(), vm.NativeLine, true);
  return {};
}
TValue ClassAttributes(TVm& vm, const TValue&, TArgs, int) { return Unsupported(vm, "class attributes"); }

}  // namespace

// delegates is indexed by size_t(TType), so the caller's array needs a slot for every type set up
// here.
void RegisterBaseLibrary(TVm& vm, TValue* delegates) {
  TTable& root = vm.RootTable();
  AddNatives(vm, root, {
      {"print", BasePrint, 1, 1},
      {"error", BaseError, 1, 1},
      {"array", BaseArray, 1, 2},
      {"type", BaseType, 1, 1},
      {"assert", BaseAssert, 1, 2},
      {"getroottable", BaseRootTable, 0, 0},
      {"callee", BaseCallee, 0, 0},
      {"collectgarbage", BaseCollectGarbage, 0, 0},
      {"newthread", BaseNewThread, 0, -1},
      {"suspend", BaseSuspend, 0, -1},
      {"compilestring", BaseCompileString, 0, -1},
      {"setdebughook", BaseSetDebugHook, 0, -1},
      {"enabledebuginfo", BaseEnableDebugInfo, 0, -1},
      {"setroottable", BaseSetRootTable, 0, -1},
      {"setconsttable", BaseSetConstTable, 0, -1},
      {"getstackinfos", BaseGetStackInfos, 0, -1},
      {"seterrorhandler", BaseSetErrorHandler, 0, -1},
      // math
      {"abs", MathAbs, 1, 1},
      {"fabs", MathUnary<std::fabs>, 1, 1},
      {"sqrt", MathUnary<std::sqrt>, 1, 1},
      {"exp", MathUnary<std::exp>, 1, 1},
      {"log", MathUnary<std::log>, 1, 1},
      {"log10", MathUnary<std::log10>, 1, 1},
      {"floor", MathUnary<std::floor>, 1, 1},
      {"ceil", MathUnary<std::ceil>, 1, 1},
      {"sin", MathUnary<std::sin>, 1, 1},
      {"cos", MathUnary<std::cos>, 1, 1},
      {"tan", MathUnary<std::tan>, 1, 1},
      {"asin", MathUnary<std::asin>, 1, 1},
      {"acos", MathUnary<std::acos>, 1, 1},
      {"atan", MathUnary<std::atan>, 1, 1},
      {"pow", MathPow, 2, 2},
      {"atan2", MathAtan2, 2, 2},
      {"rand", MathRand, 0, 0},
      {"srand", MathSrand, 1, 1},
  });
  // The library also adds PI and RAND_MAX; RAND_MAX matches the top of MathRand's range.
  root.NewSlot(vm.Str("PI"), TValue::Float(3.14159265358979323846));
  root.NewSlot(vm.Str("RAND_MAX"), TValue::Int(RandMax));

  // Every type's delegate also answers tostring and weakref.
  auto delegate = [&](TType type, std::initializer_list<TNativeDef> defs) {
    // Each call puts a fresh table into the type's slot. The type's own natives go in first, then
    // the shared tostring and weakref entries.
    delegates[size_t(type)] = vm.NewTable();
    TTable& d = *delegates[size_t(type)].As<TTable>();
    AddNatives(vm, d, defs);
    AddNatives(vm, d, {{"tostring", AnyToString, 0, 0}, {"weakref", WeakRef, 0, 0}});
    return &d;
  };
  // Int, Float and Bool each get their own table with the same converters; only the two number
  // types also get tochar.
  for (TType type : {TType::Int, TType::Float, TType::Bool}) {
    TTable* d = delegate(type, {{"tointeger", NumToInteger, 0, 0}, {"tofloat", NumToFloat, 0, 0}});
    if (type != TType::Bool) AddNative(vm, *d, "tochar", NumToChar, 0, 0);
  }
  delegate(TType::String, {
      {"len", StrLen, 0, 0},
      {"slice", StrSlice, 1, 2},
      {"find", StrFind, 1, 2},
      {"tolower", StrToLower, 0, 0},
      {"toupper", StrToUpper, 0, 0},
      {"tointeger", StrToInteger, 0, 0},
      {"tofloat", StrToFloat, 0, 0},
  });
  delegate(TType::Array, {
      {"len", ArrLen, 0, 0},
      {"append", ArrAppend, 1, 1},
      {"push", ArrAppend, 1, 1},
      {"pop", ArrPop, 0, 0},
      {"top", ArrTop, 0, 0},
      {"insert", ArrInsert, 2, 2},
      {"remove", ArrRemove, 1, 1},
      {"resize", ArrResize, 1, 2},
      {"sort", ArrSort, 0, 1},
      {"reverse", ArrReverse, 0, 0},
      {"slice", ArrSlice, 1, 2},
      {"extend", ArrExtend, 1, 1},
      {"clear", ArrClear, 0, 0},
      {"find", ArrFind, 1, 1},
      {"map", ArrMap, 1, 1},
      {"apply", ArrApply, 1, 1},
      {"reduce", ArrReduce, 1, 1},
      {"filter", ArrFilter, 1, 1},
  });
  delegate(TType::Table, {
      {"len", TabLen, 0, 0},
      {"rawget", TabRawGet, 1, 1},
      {"rawset", TabRawSet, 2, 2},
      {"rawin", TabRawIn, 1, 1},
      {"rawdelete", TabRawDelete, 1, 1},
      {"clear", TabClear, 0, 0},
      {"keys", TabKeys, 0, 0},
      {"values", TabValues, 0, 0},
      {"filter", TabFilter, 1, 1},
      {"setdelegate", SetDelegate, 0, -1},
      {"getdelegate", SetDelegate, 0, -1},
  });
  // Closures and natives get separate tables with the same five entries.
  for (TType type : {TType::Closure, TType::Native})
    delegate(type, {
        {"call", FnCall, 1, -1},
        {"pcall", FnPCall, 1, -1},
        {"acall", FnACall, 1, 1},
        {"pacall", FnPACall, 1, 1},
        {"bindenv", FnBindEnv, 1, 1},
    });
  // One list of raw-access natives, added to both the Class and the Instance delegates after their
  // own entries.
  const std::initializer_list<TNativeDef> rawAccess = {
      {"rawin", TabRawIn, 1, 1}, {"rawget", TabRawGet, 1, 1}, {"rawset", TabRawSet, 2, 2}};
  TTable* cls = delegate(TType::Class, {
      {"getbase", ClassGetBase, 0, 0},
      {"instance", ClassInstance, 0, 0},
      {"newmember", ClassNewMember, 1, 4},
      {"rawnewmember", ClassNewMember, 1, 4},
      {"getattributes", ClassAttributes, 0, -1},
      {"setattributes", ClassAttributes, 0, -1},
  });
  AddNatives(vm, *cls, rawAccess);
  TTable* inst = delegate(TType::Instance, {{"getclass", InstGetClass, 0, 0}});
  AddNatives(vm, *inst, rawAccess);
}

}  // namespace Script
