// StringTools: dates in words, the fixed date forms, sums in words (with num2words as the
// oracle), registration numbers, splitting, files and version numbers.
#include "core/StringTools.h"

#include "core/MathTools.h"
#include "platform/tests/RunCommand.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <optional>

#include <filesystem>
#include <limits>
#include <random>
#include <sstream>

namespace {

using namespace StringTools;

TEST(StringTools, FormatHasNoLengthLimit) {
  const std::string big(5000, 'x');
  // A 5000-character argument comes back whole, so Format has no fixed buffer.
  EXPECT_EQ(Format("<%s|%d>", big.c_str(), 7), "<" + big + "|7>");
  EXPECT_EQ(Format("%.2f", 1.5), "1.50");
}

TEST(StringTools, DatesInWords) {
  EXPECT_EQ(DateToText(EncodeDate(2024, 5, 3)), "3 мая 2024 г.");
  // The time of day (0.9) is dropped from the date in words.
  EXPECT_EQ(DateToText(EncodeDate(2023, 12, 31) + 0.9), "31 декабря 2023 г.");
  // Two blanks separate date and time, and the hour is not zero-padded.
  EXPECT_EQ(DateTimeToText(EncodeDate(2024, 1, 15) + EncodeTime(9, 5, 7, 0)), "15 января 2024 г.  9:05:07");
}

struct TParseCase {
  const char* format;
  const char* text;
  bool result;
  // out starts at -1 before each call, so -1 here means the call did not write it.
  double expected;  // -1: out unchanged
};

TEST(StringTools, ParseToDateTimeTable) {
  const double d = EncodeDate(2024, 2, 29);
  const double t = EncodeTime(13, 4, 5, 0);
  // In this table, text that does not match the format returns true and leaves out alone, and
  // empty text gives true and 0. false comes from a value out of range or from non-empty text
  // under an unknown format.
  const TParseCase cases[] = {
      {"yyyy-mm-dd", "2024-02-30", false, -1},
      {"YYYY-MM-DD", "hello", true, -1},
      {"YYYY-MM-DD", "", true, 0},
      {"unknown", "", true, 0},
      {"unknown", "2024-02-29", false, -1},
      {"YYYY-MM-DD", "2024-02-29", true, d},
      {"YYYY-MM-DD", "  2024-2-29xyz", true, d},  // blanks before numbers, tail ignored
      {"YYYY-MM-DD", "2024/02/29", true, -1},
      {"YYYY-MM-DD", "20240-02-29", true, -1},     // five-digit year does not fit
      {"YYYY-MM-DD", "2023-02-29", false, -1},
      {"HH:NN:SS", "13:04:05", true, t},
      {"hh:nn:ss", "24:00:00", false, -1},
      {"HH:NN:SS", "13:04", true, -1},
      {"YYYY-MM-DD HH:NN:SS", "2024-02-29 13:04:05", true, d + t},
      {"YYYY-MM-DD HH:NN:SS", "2024-02-2913:04:05", true, d + t},  // a blank matches none too
      {"YYYY-MM-DD HH:NN:SS", "2024-02-29   13:04:05", true, d + t},
      {"YYYY-MM-DD HH:NN:SS", "2024-02-29 13:60:05", false, -1},
      {"YYYY-MM-DD HH:NN:SS.zzz", "2024-02-29 13:04:05.250", true, d + t + 250 / MsPerDay},
      {"YYYY-MM-DD HH:NN:SS.zzz", "2024-02-29 13:04:05", true, -1},
      {"D HH:NN:SS", "1 д. 02:03:04", true, 1 + EncodeTime(2, 3, 4, 0)},
      {"D HH:NN:SS", "00:15:00", true, 0.25 / 24},
      {"D HH:NN:SS", "12 д. 00:00:01", true, 12 + 1 / 86400.0},
      {"d hh:nn:ss", "3 д. 25:00:00", false, -1},
  };
  for (const TParseCase& c : cases) {
    TDateTime out = -1;
    EXPECT_EQ(ParseToDateTime(c.format, c.text, out), c.result) << c.format << " / " << c.text;
    EXPECT_NEAR(out, c.expected, 1e-9) << c.format << " / " << c.text;
  }
  // ToDateTime gives 0 where the text does not parse.
  EXPECT_EQ(ToDateTime("YYYY-MM-DD", "hello"), 0);
  EXPECT_EQ(ToDateTime("YYYY-MM-DD", "2024-02-29"), d);
}

TEST(StringTools, SumToTextTable) {
  // %r/%s give rubles and their word, and %k/%c kopecks and theirs; %n/%m give the numbers, and %%
  // a percent sign. An unknown %x is kept. Each word written carries a leading blank.
  struct Case { double amount; const char* format; const char* expected; } cases[] = {
      {1121.05, "%r %s %k %c", " одна  тысяча  сто  двадцать  один  рубль  пять  копеек"},
      {20000, "%r %s", " двадцать  тысяч  рублей"},
      {0.5, "%n %s %m", "0  50"},
      {2.02, "%r%s%k%c", " два рубля две копейки"},
      {11.11, "%r%s|%k%c", " одиннадцать рублей| одиннадцать копеек"},
      {1000000, "%r%s", " один  миллион рублей"},
      {2000000000, "%r%s", " два  миллиарда рублей"},
      {5, "%r%s %k%c", " пять рублей  копеек"},
      {1.01, "%n руб. %m коп.", "1 руб. 1 коп."},
      {3, "100%% %x %", "100% %x "},
      {1.999, "%n %m", "2 0"},  // whole kopecks first: never 100 kopecks
      {1.995, "%n %m", "2 0"},
      {0.29, "%m", "29"},
      {-3.5, "%r%s %k%c", " три рубля  пятьдесят копеек"},
      // The largest sum that has words, and beyond it digits (never a crash or a wrong word).
      {999999999999.99, "%r%s %k%c",
       " девятьсот  девяносто  девять  миллиардов  девятьсот  девяносто  девять  миллионов"
       "  девятьсот  девяносто  девять  тысяч  девятьсот  девяносто  девять рублей"
       "  девяносто  девять копеек"},
      {1e12, "%r%s %k%c|%n|%m", " 1000000000000 рублей  копеек|1000000000000|0"},
      {1e20, "%n%s", "100000000000000000000 рублей"},
      {std::numeric_limits<double>::quiet_NaN(), "%n%r%s|%m%k%c", "0|0 копеек"},
      {std::numeric_limits<double>::infinity(), "%n%r%s|%m", "0|0"},
  };
  for (const Case& c : cases) EXPECT_EQ(SumToText(c.amount, c.format), c.expected) << c.amount;
}

// Joins the words with single blanks, so the spacing of both sides does not affect the comparison.
std::string Collapse(const std::string& s) {
  std::istringstream in(s);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

TEST(StringTools, SumToTextAgreesWithNum2words) {
  // A fixed seed gives the same amounts on every run.
  std::mt19937 rng(11);
  std::vector<double> amounts = {1.01, 2.02, 5.05, 11.11, 21.21, 101.99, 1000.10, 2001.02,
                                 5000.05, 11000.01, 1000000.01, 2147483647.99};
  for (int i = 0; i < 150; ++i) {
    // 1 to 10 digits with a non-zero lead, cut back to at most 2147483647; kopecks run from 1 to
    // 99.
    const int digits = 1 + int(rng() % 10);
    long long rubles = 1 + rng() % 9;
    for (int k = 1; k < digits; ++k) rubles = rubles * 10 + rng() % 10;
    if (rubles > 2147483647) rubles %= 2147483647;
    amounts.push_back(double(rubles) + (1 + rng() % 99) / 100.0);
  }
  std::ostringstream args;
  // Fifteen significant digits pass each amount to Python without change.
  args.precision(15);
  for (double a : amounts) args << a << ' ';
  // Python prints in cp1251 so its words compare byte for byte with SumToText's. The commas
  // num2words puts between groups are removed.
  const std::string out = RunCommand(
      "PYTHONIOENCODING=cp1251 /usr/bin/python3 -c \"import sys\n"
      "from num2words import lang_RU\n"
      "c = lang_RU.Num2Word_RU()\n"
      "for a in sys.argv[1:]:\n"
      "  print(c.to_currency(float(a), currency='RUB').replace(',', ''))\" " + args.str());
  std::istringstream in(out);
  for (double a : amounts) {
    std::string expected;
    // No output line means python3 or num2words is missing; the assert stops the test there.
    ASSERT_TRUE(std::getline(in, expected)) << "python3-num2words is needed";
    EXPECT_EQ(Collapse(SumToText(a, "%r %s %k %c")), Collapse(expected)) << Format("%.2f", a);
  }
}

TEST(StringTools, NormalizeRegNumber) {
  struct Case { const char* text; const char* expected; } cases[] = {
      {"а 123 вс 77", "A123BC77"},
      {"АВЕКМНОРСТУХ", "ABEKMHOPCTYX"},
      {"авекмнорстух", "ABEKMHOPCTYX"},
      {"ёЁ жЖ", "ЁЁЖЖ"},
      {"x-12 ab", "X-12AB"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeRegNumber(c.text), c.expected) << c.text;
}

TEST(StringTools, TrimTable) {
  struct Case { std::string_view Text, Expected; } cases[] = {
      {"", ""}, {"   ", ""}, {" a b ", "a b"}, {"\t\r\nтекст\r\n", "текст"}, {"\x01x\x1F", "x"}, {"\xA0x", "\xA0x"}};
  for (const auto& c : cases) EXPECT_EQ(StringTools::Trim(c.Text), c.Expected) << c.Text;
}

TEST(StringTools, SplitTable) {
  struct Case { const char* text; const char* sep; bool keep; std::vector<std::string> parts; } cases[] = {
      {"a,,b,", ",", false, {"a", "b"}},
      {"a,,b,", ",", true, {"a", "", "b"}},
      {",a", ",", true, {"", "a"}},
      {",a", ",", false, {"a"}},
      {"one", ",", false, {"one"}},
      {"", ",", true, {}},
      {"a::b", "::", false, {"a", "b"}},
  };
  for (const Case& c : cases) {
    // Split appends to the list, so the entry already there must survive.
    std::vector<std::string> list = {"kept"};
    Split(c.text, c.sep, list, c.keep);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.parts.begin(), c.parts.end());
    EXPECT_EQ(list, expected) << c.text << " keep=" << c.keep;
  }
}

TEST(StringTools, DigitsToInt) {
  // Non-digits are skipped, and leading zeros vanish in the number.
  EXPECT_EQ(DigitsToInt("12-34"), 1234);
  EXPECT_EQ(DigitsToInt("abc"), 0);
  EXPECT_EQ(DigitsToInt(" 0 07 "), 7);
}

TEST(StringTools, LoadTextFile) {
  TTestFolder dir;
  // The explicit length of 16 keeps the zero byte and tail in the file; reading stops at the zero.
  TTestFolder::Write(dir / "calc.nut", std::string("print(1);\r\n\0tail", 16));
  std::filesystem::permissions(dir / "calc.nut", std::filesystem::perms::owner_read);
  EXPECT_EQ(LoadTextFile(dir / "calc.nut"), "print(1);\r\n");  // read-only is fine
  EXPECT_EQ(LoadTextFile(dir / "missing.nut"), "");
  EXPECT_EQ(LoadTextFile(dir.Dir()), "");  // a folder
  // The file system holds UTF-8 names; the 1251 name is converted at the call.
  TTestFolder::Write(dir / "\xD0\xA1\xD0\xBA\xD1\x80\xD0\xB8\xD0\xBF\xD1\x82.nut", "x");
  EXPECT_EQ(LoadTextFile(dir.Dir() + "Скрипт.nut"), "x");
}

TEST(StringTools, LoadResourceText) {
  EXPECT_EQ(LoadResourceText("Sample", "txt"), "resource text\n");
  EXPECT_THROW(LoadResourceText("CalcBase", "missing"), EResNotFound);
  // The same missing resource also matches the Exception type.
  EXPECT_THROW(LoadResourceText("CalcBase", "missing"), Exception);
}

TEST(StringTools, CompareVersions) {
  // Parts compare as numbers, so leading zeros do not matter, and missing parts count as 0. An
  // empty version ranks lowest, and a letter suffix ranks after the number.
  struct Case { const char* a; const char* b; int expected; } cases[] = {
      {"4.2.17.0", "4.10.0.0", -1},
      {"4.10", "4.9", 1},
      {"4.2", "4.2.0.0", 0},
      {"4.2.0.1", "4.2", 1},
      {"4.02", "4.2", 0},
      {"4.3.0.0", "", 1},  // no minimum configured
      {"", "", 0},
      {"4.2b", "4.2a", 1},
      {"10.0", "9.99.99", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the arguments must negate the result.
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
  // The same cases through dpkg, as an outside oracle.
  for (const Case& c : cases) {
    // dpkg ranks a missing part below 0, and letters apart: only the plain unequal cases.
    if (c.expected == 0 || !*c.a || !*c.b || std::string(c.a).find_first_of("ab") != std::string::npos)
      continue;
    // dpkg exits with 0 only when a < b, so "lt" is printed only then.
    const std::string cmd = std::string("dpkg --compare-versions ") + c.a + " lt " + c.b + " && echo lt";
    EXPECT_EQ(RunCommand(cmd) == "lt\n", c.expected < 0) << c.a << " vs " << c.b;
  }
}

TEST(MathTools, RoundToDigits) {
  // In this table a half rounds up toward plus infinity: 2.5 gives 3, −2.5 gives −2, −1.25 gives
  // −1.2. A negative n rounds left of the point.
  struct Case { double x; int n; double expected; } cases[] = {
      {2.5, 0, 3}, {-2.5, 0, -2}, {1.2345, 2, 1.23}, {1.235, 1, 1.2}, {-1.25, 1, -1.2}, {1234.5, -2, 1200},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(RoundToDigits(c.x, c.n), c.expected) << c.x << ' ' << c.n;
}

TEST(MathTools, ThousandthsKeepEveryWrittenDecimal) {
  struct Case { double x; std::optional<int> expected; } cases[] = {
      {7.5, 7500}, {8.25, 8250}, {8.2049, 8204}, {1.001, 1001}, {1.3, 1300}, {0.4, 400}, {0, 0},
      {2147483.647, 2147483647}, {2147483.648, std::nullopt}, {std::numeric_limits<double>::infinity(), std::nullopt}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Thousandths(c.x), c.expected) << c.x;
  // Every weight written with three decimals up to 50 t comes out exact.
  int wrong = 0;
  // Weights in kilograms round-trip through kg/1000.0 with none lost to floating error.
  for (int kg = 0; kg <= 50000; ++kg) wrong += Thousandths(kg / 1000.0) != kg;
  EXPECT_EQ(wrong, 0);
}

}  // namespace
