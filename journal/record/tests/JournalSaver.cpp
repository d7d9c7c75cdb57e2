// Saves weighed vehicles in a loop into a journal database and prints the id of every record
// whose transaction committed, one a line, flushed; the kill test stops it at random moments.
#include <cstdio>
#include <string>

#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "journal/record/WorkContext.h"
#include "journal/record/tests/RecordFixture.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: journal_saver DATABASE [COUNT]\n");
    return 2;
  }
  const int count = argc > 2 ? std::stoi(argv[2]) : 1000000;
  CppSQLite3DB db;
  db.OpenFile(argv[1], false);
  db.SetBusyWait(5000);
  TDBCursor::DefaultDatabase = &db;
  TFixedCalculator calculator;
  calculator.Result = FixedResult(5, true);
  TWorkContext context;
  context.Calculator = &calculator;
  TWorkContextScope installed(context);
  for (int i = 0; i < count; ++i) {
    TDEJournal j;
    FillWeighed(j, 5, 46000.5 + i / 86400.0, true, 32);
    db.Execute("BEGIN");
    j.InsertMeasured();
    db.Execute("COMMIT");
    std::printf("%d\n", j.Id);
    std::fflush(stdout);
  }
  return 0;
}
