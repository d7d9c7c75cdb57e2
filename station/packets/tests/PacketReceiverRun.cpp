// A receiving post without windows: imports packets from a folder into a journal database, one
// after another, until killed (the kill test stops it at random moments), or with --drain until
// the folder holds no packet.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "core/Logger.h"
#include "core/Options.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "journal/record/WorkContext.h"
#include "journal/record/tests/RecordFixture.h"
#include "station/packets/PacketReceiver.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: packet_receiver_run DATABASE RECEIVE_DIR/ CONFIG_INI [--drain]\n");
    return 2;
  }
  QCoreApplication app(argc, argv);  // image plugins for the photos
  const bool drain = argc > 4 && std::string(argv[4]) == "--drain";
  ConfigIni = std::make_unique<TIniFile>(argv[3]);
  Logger.SetFileName(std::string(argv[1]) + "-log");
  CppSQLite3DB db;
  db.OpenFile(argv[1], false);
  db.SetBusyWait(5000);
  TDBCursor::DefaultDatabase = &db;
  TFixedCalculator calculator;
  calculator.Result = FixedResult(5, false);
  TWorkContext context;
  context.Calculator = &calculator;
  TWorkContextScope installed(context);
  TPacketReceiver receiver(argv[2], &db);
  for (;;) {
    if (receiver.ImportNext()) continue;
    if (drain) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
