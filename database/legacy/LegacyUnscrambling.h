// The older software's rule for unscrambling the blocks of its Paradox users table and the
// password field of its user rows. The rule is not known to this program: it is one
// replaceable setting, empty until someone installs it (tests inject one). While it is empty
// the users table is not read and the legacy accounts are not carried over.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct TLegacyUnscrambling {
  // Unscrambles one data block (numbered from 1) in place.
  std::function<void(unsigned char* block, int size, int blockNumber)> Block;
  // The plain password of a user row: its stored field and the row's own key; same length.
  std::function<std::string(const std::string& stored, int key)> Password;
};

void SetLegacyUnscrambling(std::optional<TLegacyUnscrambling> rule);
bool HasLegacyUnscrambling();
// The plain password, or nullopt while no rule is installed.
std::optional<std::string> DecryptOldDatabasePassword(const std::string& stored, int key);
// Unscrambles a block in place; false while no rule is installed.
bool UnscrambleParadoxBlock(unsigned char* block, int size, int blockNumber);
