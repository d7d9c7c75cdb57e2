// Reading the first sheet of a spreadsheet workbook (".xlsx" or ".xls") into memory as text
// cells. Workbooks come from outside, so reading is bounded: a file whose parts are too large,
// whose sheet is too large or whose structure is broken is refused with a TSheetError and
// nothing of it is returned.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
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

  // Bounds of what a workbook may hold.
  static constexpr int MaxRows = 65536;
  static constexpr int MaxColumns = 256;
  static constexpr size_t MaxCells = 1000000;
  static constexpr size_t MaxPartBytes = 32u << 20;  // one unpacked part of an ".xlsx"
  static constexpr uintmax_t MaxXlsBytes = 64u << 20;  // a whole ".xls"

 private:
  std::map<std::pair<int, int>, std::string> FCells;
};

// Reads the first sheet of the workbook; the format follows the name's extension.
TSheet ReadFirstSheet(const std::string& fileName);
TSheet ReadXlsxFirstSheet(const std::string& fileName);
TSheet ReadXlsFirstSheet(const std::string& fileName);
