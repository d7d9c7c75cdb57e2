// The import of vehicle models from the first sheet of a spreadsheet workbook: rows 1 to 3 are
// headings, one model per row from row 4 until a row whose cells A to K are all empty. Every
// cell is checked; a bad row is listed and skipped, a valid new model is added to the model
// dictionary (and its brand to the brands). The workbook is read whole, in a child process,
// before anything is written, so a damaged workbook imports nothing and cannot end the program.
#pragma once

#include <functional>
#include <string>

#include "database/imports/SheetReader.h"
#include "database/imports/SheetReaderProcess.h"

class CppSQLite3DB;

class TExcelImport {
 public:
  explicit TExcelImport(CppSQLite3DB& db) : FDb(db) {}

  // Reads the workbook and imports its models; a workbook that cannot be read only explains
  // itself in Details. Throws on an SQL error.
  void ImportModels(const std::string& fileName);
  // The import of an already read sheet.
  void ImportSheet(const TSheet& sheet);

  std::string Details;
  std::string Author;  // written into the added models
  int Added = 0;
  int Identical = 0;
  int Invalid = 0;
  int Processed = 0;
  // Called after each row with the rows processed so far (the window repaints its count).
  std::function<void(int)> OnRow;
  // The workbook is read by this program in a child process, given this long.
  std::string ReaderProgram = DefaultSheetReaderProgram();
  int ReaderTimeoutMs = SheetReaderTimeoutMs;

 private:
  CppSQLite3DB& FDb;
};
