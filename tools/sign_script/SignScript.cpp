// sign_script [--salt TEXT | --config FILE] IN OUT: copies a calculation script with its Key
// line signed. A post that sets its own salt ([config] ScriptSalt of "config.ini") signs its
// "calc.nut" with that salt here.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/IniFile.h"
#include "journal/calc/ScriptSignature.h"

int main(int argc, char** argv) {
  std::string salt(DefaultScriptSalt);
  int arg = 1;
  if (argc > 2 && std::strcmp(argv[1], "--salt") == 0) {
    salt = argv[2];
    arg = 3;
  } else if (argc > 2 && std::strcmp(argv[1], "--config") == 0) {
    const TIniFile config(argv[2]);
    salt = ConfiguredScriptSalt(&config);
    arg = 3;
  }
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: sign_script [--salt TEXT | --config FILE] IN OUT\n");
    return 2;
  }
  std::ifstream in(argv[arg], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "sign_script: cannot read %s\n", argv[arg]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.find('\0') != std::string::npos) {
    std::fprintf(stderr, "sign_script: %s holds a zero byte and cannot be signed\n", argv[arg]);
    return 1;
  }
  std::ofstream out(argv[arg + 1], std::ios::binary | std::ios::trunc);
  out << SignScript(text, salt);
  if (!out.flush()) {
    std::fprintf(stderr, "sign_script: cannot write %s\n", argv[arg + 1]);
    return 1;
  }
  return 0;
}
