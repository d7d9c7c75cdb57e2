// calc_run [--script FILE]: reads calculation inputs from standard input, one JSON text a
// line, runs each through the calculator with the built-in script (or the named one) and
// writes one line per input: the result JSON, or "false" when the call failed. The script's
// error reports go to standard error.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "core/JsonTools.h"
#include "journal/calc/Calculator.h"
#include "platform/Files.h"
#include "resources/CalcBaseResource.h"

int main(int argc, char** argv) {
  std::string text(CalcBaseResource());
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
      const std::optional<std::string> file = platform::ReadWholeFile(argv[++i]);
      if (!file) {
        std::fprintf(stderr, "calc_run: cannot read %s\n", argv[i]);
        return 1;
      }
      text = *file;
    } else {
      std::fprintf(stderr, "usage: calc_run [--script FILE] < inputs > results\n");
      return 2;
    }
  }
  TCalculator calculator(std::string(DefaultScriptSalt),
                         [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  if (!calculator.Load(text)) {
    std::fprintf(stderr, "calc_run: %s\n", calculator.ErrorText.c_str());
    return 1;
  }
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    Json::Value in;
    Json::Value out;
    if (StringToJson(line, in) && calculator.Calculate(in, out)) std::cout << JsonToString(out);
    else std::cout << "false\n";
  }
  return 0;
}
