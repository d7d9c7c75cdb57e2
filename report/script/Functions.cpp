// Built-in functions, named constants and the Delphi-style number format.
#include "report/script/Functions.h"

#include "core/DateTime.h"
#include "core/StringTools.h"
#include "platform/Text1251.h"
#include "report/script/Expression.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace Report {
namespace {

using TArgs = std::vector<TValue>;

// The argument count range is inclusive and checked by CallBuiltIn before Call runs, so each Call
// may index a[0] up to a[MinArgs - 1] without checks.
struct TFunction {
  int MinArgs, MaxArgs;
  TValue (*Call)(const std::vector<TValue>& a);
};

// Pascal-style 1-based copy of bytes: Copy('Hello', 2, 3) gives substr(1, 3) = "ell"; a start
// below 1 counts as 1, a negative count as 0, and a start past the end gives an empty text.
TValue Copy(const std::vector<TValue>& a) {
  std::string s = a[0].ToText();
  std::int64_t from = std::max<std::int64_t>(1, a[1].ToInt()), count = std::max<std::int64_t>(0, a[2].ToInt());
  if (from > std::int64_t(s.size())) return std::string();
  return s.substr(std::size_t(from - 1), std::size_t(std::min<std::int64_t>(count, s.size())));
}

// With one argument the result is an integer rounded by llround, halves away from zero (2.5 gives
// 3); with two, the decimals are clamped to 0..15 and a double is returned: Round(1.25, 1) is
// round(12.5) / 10 = 1.3.
TValue Round(const std::vector<TValue>& a) {
  double v = a[0].ToNumber();
  if (a.size() < 2) return std::int64_t(std::llround(v));
  double scale = std::pow(10.0, double(std::clamp<std::int64_t>(a[1].ToInt(), 0, 15)));
  return std::round(v * scale) / scale;
}

// The table is built once, on the first call, as a function-local static; its keys are upper-cased
// to match the names CallBuiltIn receives.
const std::map<std::string, TFunction>& Functions() {
  static const std::map<std::string, TFunction> table = {
      {"FORMATFLOAT", {2, 2, [](const TArgs& a) -> TValue { return TValue(FormatFloat(a[0].ToText(), a[1].ToNumber())); }}},
      {"FORMATDATETIME", {2, 2, [](const TArgs& a) -> TValue { return TValue(FormatDateTime(a[0].ToText(), a[1].ToNumber())); }}},
      {"COPY", {3, 3, Copy}},
      {"POS", {2, 2, [](const TArgs& a) -> TValue {
         // The argument order is substring first, and the result is 1-based, 0 when the substring
         // is absent: Pos('l', 'Hello') finds byte 2 and returns 3.
         auto at = a[1].ToText().find(a[0].ToText());
         return TValue(std::int64_t(at == std::string::npos ? 0 : at + 1));
       }}},
      {"LENGTH", {1, 1, [](const TArgs& a) -> TValue { return TValue(std::int64_t(a[0].ToText().size())); }}},
      {"TRIM", {1, 1, [](const TArgs& a) -> TValue { return TValue(std::string(StringTools::Trim(a[0].ToText()))); }}},
      {"UPPERCASE", {1, 1, [](const TArgs& a) -> TValue { return TValue(platform::UpperCase1251(a[0].ToText())); }}},
      {"LOWERCASE", {1, 1, [](const TArgs& a) -> TValue { return TValue(platform::LowerCase1251(a[0].ToText())); }}},
      {"STR", {1, 1, [](const TArgs& a) -> TValue { return TValue(a[0].ToText()); }}},
      {"ROUND", {1, 2, Round}},
      {"TRUNC", {1, 1, [](const TArgs& a) -> TValue { return TValue(std::int64_t(std::trunc(a[0].ToNumber()))); }}},
      {"ABS", {1, 1, [](const TArgs& a) -> TValue { return a[0].IsInt() ? TValue(std::int64_t(std::llabs(a[0].ToInt()))) : TValue(std::fabs(a[0].ToNumber())); }}},
      {"MAX", {2, 2, [](const TArgs& a) -> TValue { return a[0].ToNumber() >= a[1].ToNumber() ? a[0] : a[1]; }}},
      {"MIN", {2, 2, [](const TArgs& a) -> TValue { return a[0].ToNumber() <= a[1].ToNumber() ? a[0] : a[1]; }}},
  };
  return table;
}

struct TConstant {
  const char* Name;
  std::int64_t Value;
};
// Windows colour values (0x00BBGGRR) and font style bits, as the scripts name them.
constexpr TConstant Constants[] = {
    {"CLBLACK", 0x000000},  {"CLMAROON", 0x000080}, {"CLGREEN", 0x008000},   {"CLOLIVE", 0x008080},
    {"CLNAVY", 0x800000},   {"CLPURPLE", 0x800080}, {"CLTEAL", 0x808000},    {"CLGRAY", 0x808080},
    {"CLSILVER", 0xC0C0C0}, {"CLRED", 0x0000FF},    {"CLLIME", 0x00FF00},    {"CLYELLOW", 0x00FFFF},
    {"CLBLUE", 0xFF0000},   {"CLFUCHSIA", 0xFF00FF}, {"CLAQUA", 0xFFFF00},   {"CLWHITE", 0xFFFFFF},
    {"CLLTGRAY", 0xC0C0C0}, {"CLDKGRAY", 0x808080}, {"CLNONE", 0x1FFFFFFF},  {"FSBOLD", 1},
    {"FSITALIC", 2},        {"FSUNDERLINE", 4},     {"FSSTRIKEOUT", 8},
};

// One section of a number format: the digits before and after the point and the decoration.
std::string FormatSection(std::string_view format, double value) {
  // One pass splits the section into the text before the first digit placeholder (prefix), the
  // text after the digits (suffix) and the digit counts: "#,##0.00" gives grouping, minInt 1,
  // minFrac 2 and maxFrac 2.
  std::string prefix, suffix;
  int minInt = 0, minFrac = 0, maxFrac = 0;
  bool thousands = false, inDigits = false, afterPoint = false, digitsDone = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A quoted literal is copied without its quotes; an unclosed quote takes the rest of the
    // format.
    if (c == '\'' || c == '"') {
      std::size_t close = format.find(c, i + 1);
      std::string_view literal = format.substr(i + 1, (close == std::string_view::npos ? format.size() : close) - i - 1);
      (inDigits || digitsDone ? suffix : prefix) += literal;
      if (inDigits) digitsDone = true, inDigits = false;
      i = close == std::string_view::npos ? format.size() : close;
    } else if ((c == '0' || c == '#') && !digitsDone) {
      inDigits = true;
      if (afterPoint) {
        ++maxFrac;
        // minFrac becomes the place of the last '0' after the point: "0.0#" gives maxFrac 2 and
        // minFrac 1.
        if (c == '0') minFrac = maxFrac;
      } else if (c == '0') {
        ++minInt;
      }
    } else if (c == '.' && !digitsDone && !afterPoint) {
      afterPoint = inDigits = true;
    } else if (c == ',' && !digitsDone && !afterPoint) {
      // A comma anywhere before the point turns on grouping; where it stands does not matter.
      thousands = true;
    } else {
      // Any other character ends the digit run and goes to the prefix or, after the digits, to the
      // suffix.
      if (inDigits) digitsDone = true, inDigits = false;
      (digitsDone ? suffix : prefix) += c;
    }
  }
  const bool negative = value < 0;
  const double scale = std::pow(10.0, maxFrac);  // halves round away from zero, as Delphi does
  // Values of 1e15 and more are printed unscaled, since scaling them would not change their
  // rounding to maxFrac places.
  const double rounded = std::fabs(value) < 1e15 ? std::round(std::fabs(value) * scale) / scale : std::fabs(value);
  // For 1234.5 with "#,##0.00" the digits are "1234.50", so whole is "1234" and frac "50".
  std::string digits = StringTools::Format("%.*f", maxFrac, rounded);
  std::string whole = digits.substr(0, digits.find('.'));
  std::string frac = maxFrac ? digits.substr(digits.find('.') + 1) : "";
  while (int(frac.size()) > minFrac && frac.back() == '0') frac.pop_back();
  // With no required integer digit a zero whole part disappears: "#.##" of 0.5 gives ".5".
  if (whole == "0" && minInt == 0) whole.clear();
  while (int(whole.size()) < minInt) whole.insert(0, "0");
  if (thousands)
    for (int at = int(whole.size()) - 3; at > 0; at -= 3) whole.insert(std::size_t(at), " ");
  std::string number = whole + (frac.empty() ? "" : "." + frac);
  // A format of only '#' still shows "0" for a value that rounds to zero.
  if (number.empty()) number = "0";
  // A value that rounds to all zeros gets no sign: -0.001 with "0.00" gives "0.00", not "-0.00".
  bool zero = number.find_first_not_of("0. ") == std::string::npos;
  return (negative && !zero ? "-" : "") + prefix + number + suffix;
}

}  // namespace

// The message reads, for example, "ROUND takes 1 or 2 arguments"; position is whatever the caller
// passes, since the arguments carry none.
bool CallBuiltIn(const std::string& upperName, const std::vector<TValue>& args, TValue& result, int position) {
  auto it = Functions().find(upperName);
  if (it == Functions().end()) return false;
  const TFunction& f = it->second;
  if (int(args.size()) < f.MinArgs || int(args.size()) > f.MaxArgs)
    throw TExprError(upperName + " takes " + std::to_string(f.MinArgs) +
                         (f.MaxArgs > f.MinArgs ? " or " + std::to_string(f.MaxArgs) : "") + " arguments",
                     position);
  result = f.Call(args);
  return true;
}

bool FindConstant(const std::string& name, TValue& out) {
  // The longest constant names have 11 characters (FSUNDERLINE, FSSTRIKEOUT), so longer names are
  // rejected without upper-casing.
  if (name.size() > 11) return false;
  std::string upper = platform::UpperCase1251(name);
  // TRUE and FALSE yield booleans; every other constant yields an integer.
  if (upper == "TRUE" || upper == "FALSE") return out = upper == "TRUE", true;
  for (const TConstant& c : Constants)
    if (upper == c.Name) return out = c.Value, true;
  return false;
}

// Sections "positive;negative;zero" as in Delphi; the negative section shows no sign itself.
std::string FormatFloat(std::string_view format, double value) {
  // NaN and infinities bypass the format and are shown as plain value text.
  if (!std::isfinite(value)) return TValue(value).ToText();
  std::vector<std::string_view> sections;
  // Splits at every ';' and keeps empty sections, so "0;;" gives three sections, the last two
  // empty.
  for (std::size_t start = 0;;) {
    std::size_t semi = format.find(';', start);
    sections.push_back(format.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  // An empty format still yields one empty section, so it is answered here as plain value text.
  if (format.empty()) return TValue(value).ToText();
  // The zero section is used only when a third section exists and is not empty.
  if (value == 0 && sections.size() > 2 && !sections[2].empty()) return FormatSection(sections[2], 0);
  // The negative section formats the absolute value and adds no sign of its own: "0;(0)" of -5
  // gives "(5)".
  if (value < 0 && sections.size() > 1 && !sections[1].empty()) return FormatSection(sections[1], -value);
  // The first section adds '-' itself for a negative value.
  return FormatSection(sections[0], value);
}

}  // namespace Report
