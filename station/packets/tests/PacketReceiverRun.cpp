// A receiving post without windows: imports packets from a folder into a journal database, one
// after another, until killed (the kill test stops it at random moments), with --drain until
// the folder holds no packet, or with --step one tick for each line on standard input, each
// answered on standard output with what the tick did ("read N stored M"); those two wait for a
// packet's photos.
#include <chrono>
#include <cstdio>
#include <iostream>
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
    std::fprintf(stderr, "usage: packet_receiver_run DATABASE RECEIVE_DIR/ CONFIG_INI [--drain | --step]\n");
    return 2;
  }
  QCoreApplication app(argc, argv);  // image plugins for the photos
  const std::string mode = argc > 4 ? argv[4] : "";
  const bool drain = mode == "--drain";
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
  // A drain or a step ends only once its packet's photos are decoded, however busy the machine:
  // a tick that went on without them would end a drain early or shift a step's answer.
  if (mode == "--drain" || mode == "--step") receiver.PhotoWaitMs = 60000;
  if (mode == "--step") {
    int stored = 0;
    receiver.Imported = [&](TDEJournal&) { ++stored; };
    for (std::string line; std::getline(std::cin, line);) {
      stored = 0;
      receiver.ImportNext();
      std::printf("read %zu stored %d\n", receiver.PacketsRead(), stored);
      std::fflush(stdout);
    }
    return 0;
  }
  for (;;) {
    if (receiver.ImportNext()) continue;
    if (drain) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
