// Conversions of expression values.
#include "report/script/Value.h"

#include "core/DateTime.h"
#include "core/StringTools.h"
#include "platform/Text1251.h"

#include <cmath>

namespace Report {

// The switch goes by variant index in declaration order: 0 nothing, 1 bool, 2 int64, 3 double, 4
// TDate, 5 text.
std::string TValue::ToText() const {
  switch (FData.index()) {
    case 0: return {};
    case 1: return std::get<bool>(FData) ? "True" : "False";
    case 2: return std::to_string(std::get<std::int64_t>(FData));
    case 3: {
      double v = std::get<double>(FData);
      // Non-finite floats print as NAN, INF or -INF and never reach the %.15g format.
      if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
      return StringTools::Format("%.15g", v);
    }
    case 4: {
      double days = std::get<TDate>(FData).Days;
      // A fraction of more than 1e-9 day counts as a time, so 45000.5 shows 15.03.2023 12:00:00
      // while 45000 shows only the date.
      bool hasTime = std::fabs(days - std::floor(days)) > 1e-9;
      return FormatDateTime(hasTime ? "dd.mm.yyyy hh:nn:ss" : "dd.mm.yyyy", days);
    }
    default: return std::get<std::string>(FData);
  }
}

// ok is optional; callers passing nullptr get 0 for nothing and for unparsable texts without
// knowing which.
double TValue::ToNumber(bool* ok) const {
  if (ok) *ok = true;
  switch (FData.index()) {
    case 1: return std::get<bool>(FData) ? 1 : 0;
    case 2: return double(std::get<std::int64_t>(FData));
    case 3: return std::get<double>(FData);
    case 4: return std::get<TDate>(FData).Days;
    case 5: {
      double v = 0;
      std::string_view trimmed = StringTools::Trim(std::get<std::string>(FData));
      // The text is trimmed first, so " 12.5 " gives 12.5.
      if (StringTools::TextToFloatC(trimmed, v)) return v;
      break;
    }
    default: break;
  }
  if (ok) *ok = false;
  return 0;
}

std::int64_t TValue::ToInt() const {
  if (IsInt()) return std::get<std::int64_t>(FData);
  double v = ToNumber();
  // The negated range test also catches NaN, whose comparisons are all false, so NaN and values
  // beyond about ±9.2e18 give 0 instead of reaching llround.
  if (!(v > -9.2e18 && v < 9.2e18)) return 0;
  return std::int64_t(std::llround(v));
}

bool TValue::ToBool() const {
  if (IsText()) {
    // Only the trimmed, upper-cased text TRUE or 1 is true; "yes" or "2" is false.
    std::string t = platform::UpperCase1251(StringTools::Trim(Text()));
    return t == "TRUE" || t == "1";
  }
  return ToNumber() != 0;
}

}  // namespace Report
