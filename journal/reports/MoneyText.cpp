// Money sums in words for printed documents.
#include "journal/reports/MoneyText.h"

#include "core/StringTools.h"

namespace {

std::string SingleBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The format with the words SumToText leaves empty for a zero part written in: a legal document
// read "шестьсот двадцать пять рублей копеек" and, for a sum of 0, nothing at all.
std::string WithZeroWords(double amount, std::string_view format) {
  // SumToText's own rounding decides which part is zero (1.999 is 2 roubles 0 kopecks).
  const bool noRoubles = StringTools::SumToText(amount, "%n") == "0";
  const bool noKopecks = StringTools::SumToText(amount, "%m") == "0";
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    const char field = format[++i];
    if (noRoubles && field == 'r') out += " ноль";
    else if (noRoubles && field == 's') out += " рублей";
    else if (noKopecks && field == 'k') out += " ноль";
    else {  // the rest, "%%" too, as SumToText reads it
      out += '%';
      out += field;
    }
  }
  return out;
}

}  // namespace

std::string MoneyWords(double amount, std::string_view format) {
  return SingleBlanks(StringTools::SumToText(amount, WithZeroWords(amount, format)));
}
