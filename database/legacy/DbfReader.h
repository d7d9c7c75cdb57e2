// Record reader of one table file of the older software: the fields of the table and the
// values of the current record. TDbf (Dbf.h) reads dBASE files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TDbfField {
  std::string Name;      // as stored, at most 10 (or 31) bytes, no terminator
  char Type = 0;         // C, D, F, N, L or another letter
  int Length = 0;        // bytes in the record
  int Decimals = 0;
  // The current value.
  bool IsNull = true;    // empty or unreadable
  std::string Text;      // at most 255 bytes
  std::int64_t IntValue = 0;
  double FloatValue = 0.0;
};

class TDbfReader {
 public:
  virtual ~TDbfReader() = default;
  // False when the file cannot be read as a table; Problem() then says why. A table that
  // opens may still have no fields (an unknown layout), which Problem() says too.
  virtual bool Open(const std::string& path1251) = 0;
  // The next live record, skipping deleted ones; false at the end of the table.
  virtual bool Next() = 0;
  virtual void Close() = 0;

  std::vector<TDbfField> Fields;
  std::uint32_t RecordCount = 0;  // as the header says; not trusted for reading
  const std::string& Problem() const { return FProblem; }

 protected:
  std::string FProblem;
};

// A dBASE reader; the caller owns it.
TDbfReader* NewDbfReader();
