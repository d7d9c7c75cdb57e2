// Reading a workbook through the reader program "SheetRead" in a child process: the spreadsheet
// libraries meet outside files there, so their crash or hang ends the child, and the importer
// gets an error it can show.
#pragma once

#include <string>

#include "database/imports/SheetReader.h"

// The child failed (could not start, crashed, hung, answered nonsense): what() is a text for the
// operator. A workbook the reader refuses is a plain TSheetError.
struct TSheetReaderFailure : TSheetError {
  using TSheetError::TSheetError;
};

constexpr int SheetReaderTimeoutMs = 60000;
constexpr const char* SheetReaderProgramName = "SheetRead";

// Runs readerProgram (an absolute path) on the workbook, waits at most timeoutMs, reaps it.
TSheet ReadFirstSheetInChild(const std::string& readerProgram, const std::string& fileName,
                             int timeoutMs = SheetReaderTimeoutMs);
// The reader beside the running program.
std::string DefaultSheetReaderProgram();
