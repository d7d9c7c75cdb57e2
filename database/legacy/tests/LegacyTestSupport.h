// Helpers of the legacy tests: dBASE files built byte by byte, for the damaged cases that no
// writer produces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TDbfFieldSpec {
  std::string Name;
  char Type;
  int Length;
  int Decimals = 0;
};

// A dBASE III table (32-byte descriptors) with the given records (each the flag byte and the
// fields' bytes); languageDriver 0x26 marks code page 866.
std::string BuildDbf(const std::vector<TDbfFieldSpec>& fields, const std::vector<std::string>& records,
                     unsigned char languageDriver = 0);
// A record of live fields, each padded with blanks to its length.
std::string DbfRecord(const std::vector<TDbfFieldSpec>& fields, const std::vector<std::string>& values,
                      char flag = ' ');
void WriteFile(const std::string& path, const std::string& bytes);

// The tests' stand-in for the older software's block rule: each byte XORed with the block
// number and its offset (its own inverse).
void ScrambleParadoxBlock(unsigned char* block, int size, int blockNumber);
// A users.db: the header block, then one data block per group of users, scrambled.
struct TParadoxUser {
  int Id;
  std::string Name;
  int Right;
  std::string Password;
  int Key;
};
std::string ParadoxUsersFile(const std::vector<std::vector<TParadoxUser>>& blocks);
// Writes a 16-bit Paradox integer (big-endian, top bit flipped) at a position.
void PutParadoxShort(std::string& s, size_t at, int v);
