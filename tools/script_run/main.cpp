// script_run FILE: compiles a script file, runs its top level once with the base and math
// libraries under the engine's limits, and writes what the script prints to standard output
// unchanged. An uncaught error goes to standard error as the log report ("AN ERROR HAS
// OCCURRED [...]" and the call stack) with exit code 1; a clean run writes nothing there.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/FileIO.h"
#include "platform/Text1251.h"
#include "script/Error.h"
#include "script/Vm.h"

namespace {

constexpr int ExitScriptError = 1;
constexpr int ExitUsage = 2;
constexpr std::size_t MaxScriptBytes = 64u << 20;

struct TOptions {
  std::string FileName;  // as given on the command line (UTF-8, the terminal's text)
  int64_t Steps = Script::TLimits().Steps;
};

int Usage(const char* message) {
  std::fprintf(stderr,
               "script_run: %s\n"
               "usage: script_run [--steps N] FILE\n"
               "  Runs the top level of the script FILE once; print() goes to standard output,\n"
               "  error() and an uncaught error to standard error (exit code 1).\n"
               "  --steps N  the step budget of the run (default %lld)\n",
               message, static_cast<long long>(Script::TLimits().Steps));
  return ExitUsage;
}

// Reads the arguments; false with the reason in `error` when they are not usable.
bool ParseArguments(int argc, char** argv, TOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--steps") {
      if (i + 1 >= argc) { error = "--steps needs a number"; return false; }
      char* end = nullptr;
      errno = 0;
      long long steps = std::strtoll(argv[++i], &end, 10);
      if (errno != 0 || *end != '\0' || end == argv[i] || steps <= 0) {
        error = std::string("not a positive step count: ") + argv[i];
        return false;
      }
      options.Steps = steps;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else if (options.FileName.empty()) {
      options.FileName = arg;
    } else {
      error = "only one script file can be run";
      return false;
    }
  }
  if (options.FileName.empty()) { error = "no script file given"; return false; }
  return true;
}

// Standard output is flushed before anything goes to standard error, so the two keep their order
// on a terminal.
void Write(std::FILE* stream, const std::string& text) {
  if (stream == stderr) std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stream);
  if (stream == stderr) std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  std::string error;
  if (!ParseArguments(argc, argv, options, error)) return Usage(error.c_str());

  // Script texts and file names are 1251 inside; the command line speaks UTF-8.
  std::string fileName1251 = platform::Utf8ToCp1251(options.FileName);
  std::optional<std::string> text = platform::ReadFileUpTo(fileName1251, MaxScriptBytes, error);
  if (!text) {
    std::fprintf(stderr, "script_run: cannot read %s: %s\n", options.FileName.c_str(),
                 platform::Cp1251ToUtf8(error).c_str());
    return ExitUsage;
  }

  Script::TLimits limits;
  limits.Steps = options.Steps;
  Script::TVm vm(limits);
  vm.PrintHandler = [](const std::string& s) { Write(stdout, s); };
  vm.ErrorHandler = [](const std::string& s) { Write(stderr, s); };
  try {
    Script::TValue main = vm.Compile(*text, fileName1251);
    vm.Call(main, vm.Root(), nullptr, 0);
  } catch (const Script::TScriptError& e) {
    std::string report = e.Report();
    if (report.empty() || report.back() != '\n') report += '\n';
    Write(stderr, report);
    return ExitScriptError;
  }
  return 0;
}
