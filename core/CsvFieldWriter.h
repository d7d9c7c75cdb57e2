// The CSV files of this system (the CSV report and the CSV export): code page 1251 text, every
// field in double quotes with inner quotes doubled, line breaks kept inside the quotes, lines
// ending in CR LF. Failures to open, write or close the file raise with the system's reason.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The text as one quoted field: "text" with every inner quote doubled.
std::string QuoteCsvField(std::string_view text);

class TCsvFieldWriter {
 public:
  enum class TMode { Replace, Append };

  // Opens (creating when missing) the file of a 1251 name, emptied or for appending; throws
  // std::runtime_error naming the file and the system's reason when it cannot.
  TCsvFieldWriter(std::string fileName1251, TMode mode);
  // Closes without a check: an unfinished export keeps what reached the file.
  ~TCsvFieldWriter();
  TCsvFieldWriter(const TCsvFieldWriter&) = delete;
  TCsvFieldWriter& operator=(const TCsvFieldWriter&) = delete;

  // One field followed by ';', as every field here, the last of a line too.
  void Field(std::string_view text);
  // Ends the line (CR LF) and hands it to the file; throws when the write fails.
  void EndLine();
  // Flushes and closes; throws when the data did not reach the file.
  void Close();

 private:
  [[noreturn]] void Fail(const char* what, int error);

  std::string FFileName;
  std::FILE* FFile = nullptr;  // owned; null once closed
  std::string FLine;
};
