// Money sums in words for printed documents.
#include "journal/reports/MoneyText.h"

#include <cstdio>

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

}  // namespace

std::string MoneyWords(double amount, std::string_view format) {
  return SingleBlanks(StringTools::SumToText(amount, format));
}

std::string MoneyWordsWithKopecks(double amount) {
  // "%m" is the kopecks without a leading zero; an act writes both digits, "00" for whole roubles.
  const std::string kopecks = StringTools::SumToText(amount, "%m");
  const std::string digits = kopecks.size() < 2 ? "0" + kopecks : kopecks;
  return MoneyWords(amount, "%r %s " + digits + " %c");
}
