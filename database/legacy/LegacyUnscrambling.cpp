#include "database/legacy/LegacyUnscrambling.h"

#include <mutex>

namespace {

std::mutex RuleLock;  // guards Rule: set on the window thread, read by the conversion task
std::optional<TLegacyUnscrambling> Rule;

std::optional<TLegacyUnscrambling> CurrentRule() {
  std::lock_guard<std::mutex> lock(RuleLock);
  return Rule;
}

}  // namespace

void SetLegacyUnscrambling(std::optional<TLegacyUnscrambling> rule) {
  std::lock_guard<std::mutex> lock(RuleLock);
  Rule = std::move(rule);
}

bool HasLegacyUnscrambling() { return CurrentRule().has_value(); }

std::optional<std::string> DecryptOldDatabasePassword(const std::string& stored, int key) {
  auto rule = CurrentRule();
  if (!rule || !rule->Password) return std::nullopt;
  std::string plain = rule->Password(stored, key);
  plain.resize(stored.size(), '\0');  // the rule keeps the length; never trust it to
  return plain;
}

bool UnscrambleParadoxBlock(unsigned char* block, int size, int blockNumber) {
  auto rule = CurrentRule();
  if (!rule || !rule->Block) return false;
  rule->Block(block, size, blockNumber);
  return true;
}
