#include "database/legacy/LegacyHashing.h"

#include <cstdint>

#include "core/IniFile.h"
#include "core/MD5.h"
#include "core/Options.h"

// Interim home of two rules that the work-shift and user entities own: once those entities
// offer them, these functions call theirs.

std::string RowHashPrefix() {
  if (!ConfigIni) return std::string();
  return ConfigIni->ReadString("Session", "RowHashPrefix", "");
}

std::string LegacyShiftHash(const std::string& prefix, const std::string fields[18]) {
  std::string text = prefix;
  for (int i = 0; i < 18; ++i) text += fields[i];
  return TMD5Calculator::Hex(text);
}

std::string UserPasswordDigest(int id, const std::string& name, int role, const std::string& password) {
  std::string text = std::to_string(id) + name + std::to_string(role) + password;
  std::uint32_t state = static_cast<std::uint32_t>(id);
  auto draw = [&state] {
    state = state * 22695477u + 1u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  };
  draw();  // seeding draws one number that is thrown away
  for (int i = 0; i < 10; ++i) text += std::to_string(draw());
  return TMD5Calculator::Hex(text);
}
