// The space left on a file system, for telling the operator why a write failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Bytes an unprivileged user can still write on the file system that holds the path (a 1251
// name); nullopt when it cannot be asked.
std::optional<std::uintmax_t> FreeSpace(std::string_view path);

}  // namespace platform
