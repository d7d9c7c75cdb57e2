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
