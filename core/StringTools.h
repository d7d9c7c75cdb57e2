// Shared text functions of the main program: formatting, dates and sums in Russian words,
// the fixed date-time forms of the database, registration numbers, files, splitting and
// version numbers. Texts are 1251 bytes.
#pragma once

#include "core/DateTime.h"
#include "core/Exception.h"

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

namespace StringTools {

// printf-style formatting of any length (numbers in the C locale).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);
// The whole text as a number with '.' as the decimal point, whatever the locale; false
// (out unchanged) when it is empty, has blanks in front or anything after the number.
bool TextToFloatC(std::string_view text, double& out);

// "3 мая 2024 г."
std::string DateToText(TDateTime date);
// "3 мая 2024 г.  9:05:07" (two blanks; the time as H:MM:SS)
std::string DateTimeToText(TDateTime date);

// Reads text in one of the fixed forms "HH:NN:SS", "YYYY-MM-DD", "YYYY-MM-DD HH:NN:SS",
// "YYYY-MM-DD HH:NN:SS.zzz", "D HH:NN:SS" (format names without regard to case).
// Empty text: out = 0, true. Text that does not fit the form: out unchanged, true.
// A field out of range or an unknown form name: out unchanged, false. Never throws.
bool ParseToDateTime(std::string_view format, std::string_view text, TDateTime& out);
// The same, giving the value (0 when nothing was read).
TDateTime ToDateTime(std::string_view format, std::string_view text);

// A money amount in words. Format: %r rubles in words, %s the ruble word, %n rubles in
// digits, %k kopecks in words, %c the kopeck word, %m kopecks in digits, %% a '%'.
// Every word begins with a blank. A negative amount is written as its magnitude.
std::string SumToText(double amount, std::string_view format);

// The decimal digits of the text as one number ("12-34" gives 1234).
int DigitsToInt(std::string_view text);

// The whole file up to its first zero byte; empty on any failure.
std::string LoadTextFile(const std::string& fileName);

// A resource built into the program (Qt resource ":/<type>/<name>").
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};
// Throws EResNotFound when the program has no such resource.
std::string LoadResourceText(const std::string& name, const std::string& type);

// The text without leading and trailing blanks and control characters (bytes up to ' ').
std::string_view Trim(std::string_view text);

// Appends the parts of text between separators to list. Empty parts only when keepEmpty;
// a trailing separator never yields an empty last part.
void Split(std::string_view text, std::string_view separator, std::vector<std::string>& list,
           bool keepEmpty);

// Comparison form of a registration number: upper case, the Cyrillic letters that look like
// Latin ones as Latin letters, no blanks.
std::string NormalizeRegNumber(std::string_view text);
// The same written into out, which holds at least text.size() bytes (the form is never longer);
// returns its length. For callers on a hot path that must not allocate.
size_t NormalizeRegNumber(std::string_view text, char* out);

// Dotted version numbers compared part by part as numbers (4.2 < 4.10; a missing part is 0;
// parts that are not numbers are compared as texts): <0, 0, >0.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace StringTools
