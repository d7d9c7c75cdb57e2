// The sending post's packet mover alone: moves packets with their photos from CACHE/ into
// EXCHANGE/, scan after scan as the mover thread does, until killed (the kill test stops it at
// random moments), or with --drain until the cache is empty.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/Logger.h"
#include "platform/Files.h"
#include "station/packets/NetThread.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: packet_mover_run CACHE/ EXCHANGE/ [--drain]\n");
    return 2;
  }
  const std::string cache = argv[1];
  const bool drain = argc > 3 && std::string(argv[3]) == "--drain";
  Logger.SetFileName(cache.substr(0, cache.size() - 1) + "-mover");
  TNetThread mover(cache, argv[2], TNetThread::TNoStart{});
  for (;;) {
    mover.Scan();
    if (drain && platform::FileNamesIn(cache).empty()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}
