/*
 * Runs the reader program on one workbook and turns what happens into a sheet or an exception. The
 * child gets the file name as its only argument and nothing on its input. Its output is read in
 * full, bounded by MaxAnswerBytes and the timeout, then its exit is awaited with the same timeout.
 * Exit code 0 must come with a sheet answer. With code 2, a decoding error is passed on as a plain
 * TSheetError. Every other outcome is logged and thrown as TSheetReaderFailure through Fail.
 */
#include "database/imports/SheetReaderProcess.h"

#include <cerrno>

#include "core/Logger.h"
#include "core/StringTools.h"
#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace {

// A sheet of the largest size with long texts fits well below this.
constexpr size_t MaxAnswerBytes = size_t(256) << 20;
constexpr int RefusedExitCode = 2;
constexpr int SignalBase = 128;

[[noreturn]] void Fail(const std::string& text) {
  Logger.Error("spreadsheet reader: %s", text.c_str());
  throw TSheetReaderFailure(text);
}

// Codes above 128 are read as an end by signal, so 137 reports signal 9; a code of 128 itself is
// reported as a plain code.
std::string EndText(int exitCode) {
  if (exitCode > SignalBase)
    return StringTools::Format("Программа чтения документа завершилась аварийно (сигнал %d).", exitCode - SignalBase);
  return StringTools::Format("Программа чтения документа завершилась с кодом %d.", exitCode);
}

}  // namespace

// With no '/' in the path, find_last_of gives npos, npos + 1 wraps to 0, and the result is the
// bare program name.
std::string DefaultSheetReaderProgram() {
  const std::string self = platform::ProgramFilePath();
  return self.substr(0, self.find_last_of('/') + 1) + SheetReaderProgramName;
}

TSheet ReadFirstSheetInChild(const std::string& readerProgram, const std::string& fileName, int timeoutMs) {
  platform::TChildProcess child;
  if (!child.Start(readerProgram, {fileName})) {
    // errno is saved at once, before the logging inside Fail can change it.
    const int error = errno;
    Fail("Не удаётся запустить программу чтения документа " + readerProgram + ": " + platform::SystemErrorText(error));
  }
  child.CloseInput();
  std::string answer;
  switch (child.ReadOutput(answer, MaxAnswerBytes, timeoutMs)) {
    case platform::TChildProcess::TOutputEnd::Closed: break;
    case platform::TChildProcess::TOutputEnd::TimedOut:
      child.Kill();
      // (timeoutMs + 999) / 1000 rounds up, so 60000 shows 60 s and 1500 shows 2 s.
      Fail(StringTools::Format("Документ не прочитан за %d с: чтение остановлено.", (timeoutMs + 999) / 1000));
    case platform::TChildProcess::TOutputEnd::TooLarge:
      child.Kill();
      Fail("Программа чтения документа вернула слишком много данных.");
  }
  // The output is closed; the end follows at once unless the child hangs after it.
  const std::optional<int> exitCode = child.WaitExit(timeoutMs);
  if (!exitCode) {
    child.Kill();
    Fail(StringTools::Format("Документ не прочитан за %d с: чтение остановлено.", (timeoutMs + 999) / 1000));
  }
  if (*exitCode != 0 && *exitCode != RefusedExitCode) Fail(EndText(*exitCode));
  try {
    TSheet sheet = DecodeSheet(answer);
    if (*exitCode == 0) return sheet;
  } catch (const TSheetError&) {
    if (*exitCode == RefusedExitCode) throw;   // the reader's own refusal
  }
  Fail("Программа чтения документа вернула неверный ответ.");
}
