// A receiving post without windows: imports packets from a folder into a journal database, one
// after another, until killed (the kill test stops it at random moments), with --drain until
// the folder holds no packet, or with --step one tick for each line on standard input, each
// answered on standard output with what the tick did ("read N stored M looks L reads R cpu_us
// C listed D remembered K waiting W examined E forgotten F watching G pass_read P", C the window
// thread's processor time in the tick, D the names it listed, K the names it remembers, W the
// packets waiting, E the new names it examined, F the names and digests it forgot, G 1 while it
// watches the folder, P the names the listing under way has read); those two wait for a packet's
// photos. After the mode, "names_held=N", "own_names_held=N", "looks=N", "reads=N",
// "listing_page=N", "forgets=N", "slice_names=N" and "slice_ms=N" set the receiver's bounds of
// work. Between two steps the program handles its events as the window's event loop does (the
// folder watch's reader, and the slices of a listing that looks for names the watch lost, among
// them), unless "events_between_ticks=0" says it stands still, as a window held busy; then a
// line "events N" lets it handle them, N turns of its event loop at most, until the watch has no
// event waiting and no slice is due, answered with what the slices did since the last step
// ("slices S listed L examined E most M finding F waiting W": M the most names one slice listed,
// F 1 while lost names are still looked for).
// A step's clock moves on by the number of milliseconds its line holds, by the receive timer's
// 2000 ms when it holds none, and stands still within the tick: a step never runs out of time,
// so what it does is decided by its bounds of work and the order of its steps, however busy the
// machine (what a tick costs in time is measured by bench/packets). Run until killed, it says
// "started" on standard error once it has started.
#include <poll.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "station/packets/tests/UnhurriedReceiver.h"

namespace {

constexpr std::uint32_t TimerIntervalMs = 2000;

long long ThreadCpuUs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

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
  // A drain or a step ends only once its packet's photos are decoded, and a step's tick never
  // runs out of time, however busy the machine: a tick that went on without them would end a
  // drain early or shift a step's answer. Run until killed, the receiver keeps its own bounds.
  if (drain || mode == "--step") GiveTimeToSpare(receiver);
  bool eventsBetweenTicks = true;
  for (int i = 5; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t value = std::strtoul(arg.c_str() + arg.find('=') + 1, nullptr, 10);
    if (arg.starts_with("names_held=")) receiver.NamesHeld = value;
    else if (arg.starts_with("own_names_held=")) receiver.OwnNamesHeld = value;
    else if (arg.starts_with("looks=")) receiver.LooksPerTick = value;
    else if (arg.starts_with("reads=")) receiver.ReadsPerTick = value;
    else if (arg.starts_with("listing_page=")) receiver.ListingPage = value;
    else if (arg.starts_with("forgets=")) receiver.ForgetsPerTick = value;
    else if (arg.starts_with("slice_names=")) receiver.SliceNames = value;
    else if (arg.starts_with("slice_ms=")) receiver.SliceMs = static_cast<std::uint32_t>(value);
    else if (arg.starts_with("events_between_ticks=")) eventsBetweenTicks = value != 0;
  }
  if (mode.empty()) std::fprintf(stderr, "started\n");  // for the test that kills it at random moments of its work
  if (mode == "--step") {
    int stored = 0;
    receiver.Imported = [&](TDEJournal&) { ++stored; };
    std::uint32_t stepped = 0;
    receiver.Ticks = [&] { return stepped; };
    // The next step's line; the events that come meanwhile are handled (one line at most is ever
    // waiting: the test waits for each answer).
    const auto nextLine = [&](std::string& line) {
      for (pollfd input{0, POLLIN, 0}; eventsBetweenTicks && ::poll(&input, 1, 0) == 0; input.revents = 0) {
        QCoreApplication::processEvents();
        input.revents = 0;
        ::poll(&input, 1, 2);
      }
      return static_cast<bool>(std::getline(std::cin, line));
    };
    for (std::string line; nextLine(line);) {
      if (line.starts_with("events")) {
        const unsigned long turns = std::strtoul(line.c_str() + 6, nullptr, 10);
        for (unsigned long turn = 0; turn < turns && (receiver.WatchEventsWaiting() || receiver.FindingLostNames()); ++turn)
          QCoreApplication::processEvents();
        const TPacketReceiver::TSliceWork& slices = receiver.BetweenTicks();
        std::printf("slices %zu listed %zu examined %zu most %zu finding %d waiting %zu\n", slices.Slices, slices.Listed,
                    slices.Examined, slices.MostListed, receiver.FindingLostNames() ? 1 : 0, receiver.Waiting());
        std::fflush(stdout);
        continue;
      }
      stepped += line.empty() ? TimerIntervalMs : static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
      stored = 0;
      const long long cpuBefore = ThreadCpuUs();
      receiver.ImportNext();
      const long long cpuUs = ThreadCpuUs() - cpuBefore;
      std::printf("read %zu stored %d looks %zu reads %zu cpu_us %lld listed %zu remembered %zu waiting %zu examined %zu "
                  "forgotten %zu watching %d pass_read %zu\n",
                  receiver.PacketsRead(), stored, receiver.Looks(), receiver.Reads(), cpuUs, receiver.Listed(),
                  receiver.Remembered(), receiver.Waiting(), receiver.Examined(), receiver.Forgotten(),
                  receiver.Watching() ? 1 : 0, receiver.PassRead());
      std::fflush(stdout);
    }
    return 0;
  }
  for (;;) {
    if (receiver.ImportNext() || receiver.HasWork()) continue;
    if (drain) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
