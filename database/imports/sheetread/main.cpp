// SheetRead: reads the first sheet of one workbook and writes it to standard output in the
// answer format of database/imports/SheetReader.h. The importer runs it as a child, so that a
// library fault on a hostile workbook ends this process and never the operator's program.
// Exit codes: 0 a sheet, 2 a refusal with its reason, 64 a wrong call.
#include <cstdio>
#include <exception>
#include <string>

#include "database/imports/SheetReader.h"
#include "platform/Text1251.h"

namespace {

bool WriteAll(const std::string& answer) {
  return std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size() && std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: SheetRead <workbook>\n");
    return 64;
  }
  std::string answer;
  int code = 0;
  try {
    answer = EncodeSheet(ReadFirstSheet(platform::FromOsPath(argv[1])));
  } catch (const std::exception& e) {   // a refusal, or memory running out on a huge sheet
    answer = EncodeSheetRefusal(e.what());
    code = 2;
  }
  return WriteAll(answer) ? code : 1;
}
