#include "core/StringTools.h"

#include "platform/Files.h"
#include "platform/Text1251.h"

#include <QFile>

#include <array>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <locale.h>

namespace StringTools {

namespace {

// Numbers of files, logs and the database use '.' whatever locale Qt or a library set.
locale_t CLocale() {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// Switches the calling thread to the C locale for its lifetime.
class TCLocaleScope {
 public:
  TCLocaleScope() : FOld(::uselocale(CLocale())) {}
  ~TCLocaleScope() { ::uselocale(FOld); }
  TCLocaleScope(const TCLocaleScope&) = delete;
  TCLocaleScope& operator=(const TCLocaleScope&) = delete;

 private:
  locale_t FOld;
};

}  // namespace

std::string FormatV(const char* format, va_list args) {
  if (!format) return {};
  const TCLocaleScope cLocale;
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

bool TextToFloatC(std::string_view text, double& out) {
  if (text.empty() || text.front() == ' ' || text.front() == '\t') return false;
  const std::string s(text);
  char* end = nullptr;
  const locale_t c = CLocale();
  const double value = c ? ::strtod_l(s.c_str(), &end, c) : std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0') return false;
  out = value;
  return true;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatV(format, args);
  va_end(args);
  return out;
}

namespace {

const char* const MonthsGenitive[12] = {"января", "февраля", "марта",    "апреля",
                                        "мая",    "июня",    "июля",     "августа",
                                        "сентября", "октября", "ноября", "декабря"};

}  // namespace

std::string DateToText(TDateTime date) {
  const TDateParts p = DecodeDateTime(date);
  return Format("%d %s %d г.", p.Day, MonthsGenitive[p.Month - 1], p.Year);
}

std::string DateTimeToText(TDateTime date) {
  const TDateParts p = DecodeDateTime(date);
  return Format("%d %s %d г.  %d:%02d:%02d", p.Day, MonthsGenitive[p.Month - 1], p.Year, p.Hour,
                p.Minute, p.Second);
}

// ---- ParseToDateTime -------------------------------------------------------------------

namespace {

// Reads the fixed forms: numbers of limited width, blanks that match any run of blanks,
// and literal separators.
class TFieldReader {
 public:
  explicit TFieldReader(std::string_view text) : FText(text) {}

  bool Number(int maxDigits, int& out) {
    SkipBlanks();
    int n = 0;
    long long value = 0;
    while (n < maxDigits && FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') {
      value = value * 10 + (FText[FPos++] - '0');
      ++n;
    }
    out = static_cast<int>(value);
    return n > 0;
  }
  // A blank in the pattern matches any run of blanks; other characters must be there.
  bool Literal(std::string_view pattern) {
    for (char c : pattern) {
      if (c == ' ') {
        SkipBlanks();
      } else {
        if (FPos >= FText.size() || FText[FPos] != c) return false;
        ++FPos;
      }
    }
    return true;
  }
  size_t Pos() const { return FPos; }
  void Rewind(size_t pos) { FPos = pos; }

 private:
  void SkipBlanks() {
    while (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
  }
  std::string_view FText;
  size_t FPos = 0;
};

enum class TParse { NoFit, OutOfRange, Ok };

TParse ReadTime(TFieldReader& r, bool withMs, TDateTime& out) {
  int h = 0, n = 0, s = 0, ms = 0;
  if (!r.Number(2, h) || !r.Literal(":") || !r.Number(2, n) || !r.Literal(":") || !r.Number(2, s))
    return TParse::NoFit;
  if (withMs && (!r.Literal(".") || !r.Number(3, ms))) return TParse::NoFit;
  return TryEncodeTime(h, n, s, ms, out) ? TParse::Ok : TParse::OutOfRange;
}

TParse ReadDate(TFieldReader& r, TDateTime& out) {
  int y = 0, m = 0, d = 0;
  if (!r.Number(4, y) || !r.Literal("-") || !r.Number(2, m) || !r.Literal("-") || !r.Number(2, d))
    return TParse::NoFit;
  return TryEncodeDate(y, m, d, out) ? TParse::Ok : TParse::OutOfRange;
}

TParse ReadDateTime(TFieldReader& r, bool withMs, TDateTime& out) {
  TDateTime date = 0, time = 0;
  TParse result = ReadDate(r, date);
  if (result == TParse::NoFit) return result;
  if (!r.Literal(" ")) return TParse::NoFit;
  const TParse timeResult = ReadTime(r, withMs, time);
  if (timeResult == TParse::NoFit) return timeResult;
  if (result == TParse::Ok && timeResult == TParse::Ok) out = date + time;
  return result == TParse::Ok ? timeResult : result;
}

// "[days д. ]HH:NN:SS", as durations are written.
TParse ReadDuration(TFieldReader& r, TDateTime& out) {
  int days = 0;
  const size_t start = r.Pos();
  if (!(r.Number(9, days) && r.Literal(" д. "))) {
    days = 0;
    r.Rewind(start);
  }
  TDateTime time = 0;
  const TParse result = ReadTime(r, false, time);
  if (result == TParse::Ok) out = days + time;
  return result;
}

}  // namespace

bool ParseToDateTime(std::string_view format, std::string_view text, TDateTime& out) {
  if (text.empty()) {
    out = 0;
    return true;
  }
  auto is = [format](const char* name) { return platform::CompareNoCase1251(format, name) == 0; };
  TFieldReader reader(text);
  TDateTime value = 0;
  TParse result;
  if (is("HH:NN:SS")) result = ReadTime(reader, false, value);
  else if (is("YYYY-MM-DD")) result = ReadDate(reader, value);
  else if (is("YYYY-MM-DD HH:NN:SS")) result = ReadDateTime(reader, false, value);
  else if (is("YYYY-MM-DD HH:NN:SS.zzz")) result = ReadDateTime(reader, true, value);
  else if (is("D HH:NN:SS")) result = ReadDuration(reader, value);
  else return false;
  if (result == TParse::Ok) out = value;
  return result != TParse::OutOfRange;
}

TDateTime ToDateTime(std::string_view format, std::string_view text) {
  TDateTime out = 0;
  ParseToDateTime(format, text, out);
  return out;
}

// ---- SumToText -------------------------------------------------------------------------

namespace {

const char* const UnitsMale[10] = {"", " один", " два", " три", " четыре", " пять", " шесть",
                                   " семь", " восемь", " девять"};
const char* const UnitsFemale[10] = {"", " одна", " две", " три", " четыре", " пять", " шесть",
                                     " семь", " восемь", " девять"};
const char* const Teens[10] = {" десять", " одиннадцать", " двенадцать", " тринадцать",
                               " четырнадцать", " пятнадцать", " шестнадцать", " семнадцать",
                               " восемнадцать", " девятнадцать"};
const char* const Tens[10] = {"", " десять", " двадцать", " тридцать", " сорок", " пятьдесят",
                              " шестьдесят", " семьдесят", " восемьдесят", " девяносто"};
const char* const Hundreds[10] = {"", " сто", " двести", " триста", " четыреста", " пятьсот",
                                  " шестьсот", " семьсот", " восемьсот", " девятьсот"};
// Forms after 1, after 2..4, after the rest.
const char* const Orders[5][3] = {{" рубль", " рубля", " рублей"},
                                  {" тысяча", " тысячи", " тысяч"},
                                  {" миллион", " миллиона", " миллионов"},
                                  {" миллиард", " миллиарда", " миллиардов"},
                                  {" копейка", " копейки", " копеек"}};
constexpr bool GroupFemale[4] = {false, true, false, false};

std::string Join(const std::string& a, const std::string& b) {
  if (!a.empty() && !b.empty()) return a + " " + b;
  return a.empty() ? b : a;
}

// Words of a group of three digits; form: 0 for 0, 1 after 1, 2 after 2..4, 3 otherwise.
std::string GroupWords(int v, bool female, int& form) {
  const int h = v / 100, t = v / 10 % 10, u = v % 10;
  std::string words = Hundreds[h];
  if (t == 1) {
    words = Join(words, Teens[v % 100 - 10]);
  } else {
    words = Join(words, Tens[t]);
    words = Join(words, female ? UnitsFemale[u] : UnitsMale[u]);
  }
  if (v == 0) form = 0;
  else if (t == 1) form = 3;
  else if (u == 1) form = 1;
  else if (u >= 2 && u <= 4) form = 2;
  else form = 3;
  return words;
}

}  // namespace

std::string SumToText(double amount, std::string_view format) {
  // The order words end with billions: larger sums (and values that are no number at all)
  // cannot be named; their rubles are written in digits instead of words.
  constexpr double MaxNamedKopecks = 1e14;  // 999 999 999 999.99 rubles
  const double magnitude = std::isfinite(amount) ? std::fabs(amount) : 0.0;
  const bool named = magnitude * 100.0 < MaxNamedKopecks - 0.5;
  // Rounded to whole kopecks first, so 1.996 is 2 rubles 0 kopecks, never "100 kopecks".
  long long rubles = 0;
  int kopecks = 0;
  if (named) {
    const long long totalKopecks = std::llround(magnitude * 100.0);
    rubles = totalKopecks / 100;
    kopecks = static_cast<int>(totalKopecks % 100);
  }

  std::string rubleWords;
  int rubleForm = 0;
  long long rest = rubles;
  for (int group = 0; group < 4; ++group) {
    int form = 0;
    std::string words = GroupWords(static_cast<int>(rest % 1000), GroupFemale[group], form);
    if (group == 0) rubleForm = form;
    else if (form > 0) words = Join(words, Orders[group][form - 1]);
    rubleWords = Join(words, rubleWords);
    rest /= 1000;
  }
  std::string rubleDigits = std::to_string(rubles);
  if (!named) {
    rubleDigits = Format("%.0f", std::floor(magnitude));
    rubleWords = " " + rubleDigits;
    rubleForm = 3;
  }
  std::string rubleWord;
  if (rubleForm > 0) rubleWord = Orders[0][rubleForm - 1];
  else if (rubles != 0) rubleWord = Orders[0][2];
  int kopeckForm = 0;
  const std::string kopeckWords = GroupWords(kopecks, true, kopeckForm);
  const std::string kopeckWord = Orders[4][kopeckForm >= 1 && kopeckForm <= 2 ? kopeckForm - 1 : 2];

  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i == format.size()) break;  // a '%' at the end is dropped
    switch (format[i]) {
      case 'r': out += rubleWords; break;
      case 's': out += rubleWord; break;
      case 'n': out += rubleDigits; break;
      case 'k': out += kopeckWords; break;
      case 'c': out += kopeckWord; break;
      case 'm': out += std::to_string(kopecks); break;
      case '%': out += '%'; break;
      default: out += '%'; out += format[i]; break;
    }
  }
  return out;
}

// ---- small tools -----------------------------------------------------------------------

int DigitsToInt(std::string_view text) {
  unsigned value = 0;
  for (char c : text)
    if (c >= '0' && c <= '9') value = value * 10 + static_cast<unsigned>(c - '0');
  return static_cast<int>(value);
}

std::string LoadTextFile(const std::string& fileName) {
  // Read-only: an installed, write-protected file is a normal case.
  std::optional<std::string> data = platform::ReadWholeFile(fileName);
  if (!data) return {};
  const size_t zero = data->find('\0');
  if (zero != std::string::npos) data->resize(zero);
  return *data;
}

std::string LoadResourceText(const std::string& name, const std::string& type) {
  QFile file(QString::fromStdString(":/" + platform::Cp1251ToUtf8(type) + "/" +
                                    platform::Cp1251ToUtf8(name)));
  if (!file.open(QIODevice::ReadOnly))
    throw EResNotFound(Format("Resource %s of type %s not found", name.c_str(), type.c_str()));
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void Split(std::string_view text, std::string_view separator, std::vector<std::string>& list,
           bool keepEmpty) {
  if (separator.empty()) {
    if (!text.empty()) list.emplace_back(text);
    return;
  }
  while (!text.empty()) {
    const size_t p = text.find(separator);
    if (p == std::string_view::npos) {
      list.emplace_back(text);
      return;
    }
    if (p > 0 || keepEmpty) list.emplace_back(text.substr(0, p));
    text.remove_prefix(p + separator.size());
  }
}

std::string_view Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

namespace {

// Each byte's comparison form, or -1 for a blank, which is dropped: built once from the rule.
const std::array<short, 256>& RegNumberForms() {
  static const std::array<short, 256> forms = [] {
    // Cyrillic capitals А В Е К М Н О Р С Т У Х read as the Latin letters they look like.
    static const std::string_view Cyrillic = "АВЕКМНОРСТУХ";
    static const std::string_view Latin = "ABEKMHOPCTYX";
    std::array<short, 256> f{};
    for (int b = 0; b < 256; ++b) {
      const char c = platform::UpperCase1251(static_cast<char>(b));  // also ё -> Ё
      const size_t k = Cyrillic.find(c);
      f[b] = c == ' ' ? -1 : static_cast<unsigned char>(k == std::string_view::npos ? c : Latin[k]);
    }
    return f;
  }();
  return forms;
}

}  // namespace

size_t NormalizeRegNumber(std::string_view text, char* out) {
  const std::array<short, 256>& forms = RegNumberForms();
  size_t n = 0;
  for (const char c : text) {
    const short form = forms[static_cast<unsigned char>(c)];
    out[n] = static_cast<char>(form);
    n += form >= 0;  // a blank is overwritten by the next byte
  }
  return n;
}

std::string NormalizeRegNumber(std::string_view text) {
  std::string out(text.size(), '\0');
  out.resize(NormalizeRegNumber(text, out.data()));
  return out;
}

int CompareVersions(std::string_view a, std::string_view b) {
  auto isNumber = [](std::string_view s) {
    if (s.empty()) return true;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  auto next = [](std::string_view& s) {
    const size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    return part;
  };
  while (!a.empty() || !b.empty()) {
    std::string_view pa = next(a), pb = next(b);
    if (isNumber(pa) && isNumber(pb)) {
      while (!pa.empty() && pa.front() == '0') pa.remove_prefix(1);
      while (!pb.empty() && pb.front() == '0') pb.remove_prefix(1);
      if (pa.size() != pb.size()) return pa.size() < pb.size() ? -1 : 1;
    }
    if (const int c = pa.compare(pb); c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

}  // namespace StringTools
