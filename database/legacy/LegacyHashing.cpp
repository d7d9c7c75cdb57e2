#include "database/legacy/LegacyHashing.h"

#include "core/IniFile.h"
#include "core/MD5.h"
#include "core/Options.h"
#include "database/entities/dictionaries/DEUser.h"

// The shift rule is an interim home: once the work-shift entity offers its row hash, this
// calls it. The password digest is the user entity's own.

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
  TDEUser user;
  user.Id = id;
  user.Name.Value = name;
  user.Role.Value = role;
  user.Password.Value = password;
  return user.PasswordHash();
}
