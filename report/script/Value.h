// A value of the report's expressions: nothing, a boolean, an integer, a float, a date-time
// (days since 1899-12-30) or a 1251 text, with the conversions the expressions use.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace Report {

struct TDate {
  double Days = 0;
  bool operator==(const TDate&) const = default;
};

class TValue {
 public:
  TValue() = default;
  TValue(bool v) : FData(v) {}
  TValue(int v) : FData(std::int64_t(v)) {}
  TValue(std::int64_t v) : FData(v) {}
  TValue(double v) : FData(v) {}
  TValue(TDate v) : FData(v) {}
  TValue(std::string v) : FData(std::move(v)) {}
  TValue(const char* v) : FData(std::string(v)) {}

  bool IsNull() const { return FData.index() == 0; }
  bool IsBool() const { return FData.index() == 1; }
  bool IsInt() const { return FData.index() == 2; }
  bool IsFloat() const { return FData.index() == 3; }
  bool IsDate() const { return FData.index() == 4; }
  bool IsText() const { return FData.index() == 5; }
  bool IsNumber() const { return IsInt() || IsFloat() || IsBool() || IsDate(); }

  // Text as a memo shows it: "" for nothing, True/False, integers in decimal, floats with up
  // to 15 significant digits and '.', dates as dd.mm.yyyy (with hh:nn:ss when there is a time).
  std::string ToText() const;
  // The number of a value; a text that is a whole number in the C form, else 0 (ok false).
  double ToNumber(bool* ok = nullptr) const;
  std::int64_t ToInt() const;
  bool ToBool() const;  // numbers: non-zero; texts: "true"/"1" in any case

  const std::string& Text() const { return std::get<std::string>(FData); }
  double DateDays() const { return std::get<TDate>(FData).Days; }

  bool operator==(const TValue&) const = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, TDate, std::string> FData;
};

}  // namespace Report
