// Money sums in words as printed documents show them: the words of StringTools::SumToText with
// single blanks between them and none around the text.
#pragma once

#include <string>
#include <string_view>

// SumToText of the amount with the format, every run of blanks made one, trimmed.
std::string MoneyWords(double amount, std::string_view format);
// The sum as an act writes it: roubles in words, the word for roubles, the kopecks in two digits
// and the word for kopecks ("пять тысяч сто двадцать пять рублей 00 копеек").
std::string MoneyWordsWithKopecks(double amount);
