// Reading the first sheet of a spreadsheet workbook (".xlsx" or ".xls") into memory as text
// cells. Workbooks come from outside, so reading is bounded: a file whose parts are too large,
// whose sheet is too large or whose structure is broken is refused with a TSheetError and
// nothing of it is returned.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

struct TSheetError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The cells of one sheet, text in Windows-1251; numbers as the shortest text that reads back.
class TSheet {
 public:
  // 1-based row and column (A = 1); empty text for a cell that is not there.
  std::string Cell(int row, int column) const;
  void Set(int row, int column, std::string text);
  size_t Size() const { return FCells.size(); }
  const std::map<std::pair<int, int>, std::string>& Cells() const { return FCells; }

  // Bounds of what a workbook may hold.
  static constexpr int MaxRows = 65536;
  static constexpr int MaxColumns = 256;
  static constexpr size_t MaxCells = 1000000;
  static constexpr size_t MaxPartBytes = 32u << 20;  // one unpacked part of an ".xlsx"
  static constexpr uintmax_t MaxXlsBytes = 64u << 20;  // a whole ".xls"

 private:
  std::map<std::pair<int, int>, std::string> FCells;
};

// The reader program's answer on its standard output, so that the library faults of a hostile
// workbook stay in that process: a sheet, or the text of a refusal.
std::string EncodeSheet(const TSheet& sheet);
std::string EncodeSheetRefusal(const std::string& reason);
// Throws TSheetError for a refusal (its reason) and for an answer that is not well formed.
TSheet DecodeSheet(std::string_view answer);

// Reads the first sheet of the workbook; the format follows the name's extension.
TSheet ReadFirstSheet(const std::string& fileName);
TSheet ReadXlsxFirstSheet(const std::string& fileName);
TSheet ReadXlsFirstSheet(const std::string& fileName);
