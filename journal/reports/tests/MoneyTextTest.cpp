// Money sums in words as the printed documents take them: single blanks, and a part of the sum
// that is zero said as "ноль" (roubles of a sum below one rouble, kopecks of a whole sum).
#include "journal/reports/MoneyText.h"

#include <gtest/gtest.h>

namespace {

TEST(MoneyWordsTest, EveryFieldOfTheDocumentsFormatsWithZeroPartsSaid) {
  const struct {
    double Amount;
    const char* Whole;   // "%r %s %k %c"
    const char* Roubles, *RoubleWord, *Kopecks, *KopeckWord;
  } cases[] = {
      {0.0, "ноль рублей ноль копеек", "ноль", "рублей", "ноль", "копеек"},
      {0.5, "ноль рублей пятьдесят копеек", "ноль", "рублей", "пятьдесят", "копеек"},
      {1.0, "один рубль ноль копеек", "один", "рубль", "ноль", "копеек"},
      {21.02, "двадцать один рубль две копейки", "двадцать один", "рубль", "две", "копейки"},
      {625.0, "шестьсот двадцать пять рублей ноль копеек", "шестьсот двадцать пять", "рублей", "ноль", "копеек"},
      {1121.05, "одна тысяча сто двадцать один рубль пять копеек", "одна тысяча сто двадцать один", "рубль", "пять",
       "копеек"},
      {1999.999, "две тысячи рублей ноль копеек", "две тысячи", "рублей", "ноль", "копеек"},   // rounded to whole roubles
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Amount);
    EXPECT_EQ(MoneyWords(c.Amount, "%r %s %k %c"), c.Whole);
    EXPECT_EQ(MoneyWords(c.Amount, "%r"), c.Roubles);
    EXPECT_EQ(MoneyWords(c.Amount, "%s"), c.RoubleWord);
    EXPECT_EQ(MoneyWords(c.Amount, "%k"), c.Kopecks);
    EXPECT_EQ(MoneyWords(c.Amount, "%c"), c.KopeckWord);
  }
  EXPECT_EQ(MoneyWords(625.0, "%n руб. %m коп."), "625 руб. 0 коп.") << "digits stay digits";
}

}  // namespace
