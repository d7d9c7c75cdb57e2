// Money sums in words as printed documents show them: the words of StringTools::SumToText with
// single blanks between them and none around the text, and a part of the sum that is zero said
// as "ноль", so that a whole sum and a sum of 0 read as sums.
#pragma once

#include <string>
#include <string_view>

// SumToText of the amount with the format, every run of blanks made one, trimmed; "%r" and "%s"
// of a sum below one rouble give "ноль" and "рублей", "%k" of whole roubles gives "ноль".
std::string MoneyWords(double amount, std::string_view format);
