// A sending post without windows: the measuring window's exchange made from the given settings
// ([config] NetTransmit, NetTransmitDir), then COUNT saved vehicles with photos written through
// TransmitPacket (their spacings those of their times, as the measuring window makes them; the
// vehicles from the FIRST, 0 when not given, each of its own moment), then a wait of at most
// WAIT_MS for the mover to empty the cache.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "core/Logger.h"
#include "core/Options.h"
#include "journal/record/tests/RecordFixture.h"
#include "platform/Files.h"
#include "station/packets/MeasurementPacket.h"
#include "station/packets/PacketExchange.h"
#include "station/packets/tests/AxleTimes.h"

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: packet_sender_run PROGRAM_DIR/ RLK_INI CONFIG_INI COUNT WAIT_MS [FIRST]\n");
    return 2;
  }
  QCoreApplication app(argc, argv);  // image plugins for the photos
  Options.ExeDir = argv[1];
  IniFile = std::make_unique<TIniFile>(argv[2]);
  ConfigIni = std::make_unique<TIniFile>(argv[3]);
  Logger.SetFileName(Options.ExeDir + "sender");
  TPacketExchange exchange(Options.ExeDir, nullptr);
  const int count = std::atoi(argv[4]), first = argc > 6 ? std::atoi(argv[6]) : 0;
  for (int i = first; i < first + count; ++i) {
    TDEJournal j;
    FillWeighed(j, 2 + i % 3, 46000.5 + i / 24.0, true);
    for (size_t a = 0; a < j.FirstMeasurement.Axles.size(); ++a) {
      j.FirstMeasurement.Axles[a].PlatformTime = 250;
      j.FirstMeasurement.Axles[a].SpacingTime = a == 0 ? 0 : 400;
    }
    MakeSpacingsOfTimes(j, 12);
    TransmitPacket(j);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[5]));
  while (!platform::FileNamesIn(Options.ExeDir + "Cache/").empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return 0;
}
