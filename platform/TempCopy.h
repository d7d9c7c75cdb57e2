// A private temporary copy of a file, for work that must never change the original (a
// database of another post opened for an import).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Copies the file into a new file of mode 0600 in the temp folder, named after prefix; returns
// the copy's name (1251). Throws std::runtime_error with the reason when it cannot; a copy
// begun is removed.
std::string MakeTempCopy(std::string_view fileName1251, std::string_view prefix);

}  // namespace platform
