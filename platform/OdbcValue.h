// One value that crosses the ODBC edge: a parameter to bind or a column read from a row.
// Texts here are the system's 1251 texts; the wrapper converts them to and from UTF-8.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <variant>

namespace platform {

struct TOdbcTimestamp {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0;
  std::uint32_t FractionNs = 0;  // billionths of a second
  auto operator<=>(const TOdbcTimestamp&) const = default;
};

// std::monostate is SQL NULL.
using TOdbcValue = std::variant<std::monostate, std::string, std::int64_t, double, TOdbcTimestamp>;

}  // namespace platform
