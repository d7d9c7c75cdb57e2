// The dBASE reader of the older software's tables: header, field descriptors (32- or 48-byte
// layout) and records read one at a time. Everything read from the file is checked before use.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "database/legacy/DbfReader.h"

class TDbf : public TDbfReader {
 public:
  TDbf() = default;
  TDbf(const TDbf&) = delete;
  TDbf& operator=(const TDbf&) = delete;
  ~TDbf() override;

  bool Open(const std::string& path1251) override;
  // Reads a table from an open stream, which the reader then owns (tests and the fuzzer).
  bool OpenStream(std::FILE* stream);
  bool Next() override;
  void Close() override;

  static constexpr int MaxFields = 255;
  static constexpr int MaxTextLength = 255;
  static constexpr unsigned char LanguageDriverCp866 = 0x26;
  unsigned char LanguageDriver() const { return FLanguageDriver; }

 private:
  bool Fail(const char* problem);
  bool ReadDescriptors(int layout, long headerLength);
  void ParseField(TDbfField& field, const unsigned char* bytes);

  std::FILE* FFile = nullptr;
  std::vector<unsigned char> FRecord;
  std::vector<char> FStreamBuffer;
  unsigned char FLanguageDriver = 0;
};
