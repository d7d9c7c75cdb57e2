// Test stand-in of the outside "ПОТОК" software that fills the shared area: reads records from
// its standard input, one a line, tab-separated:
//   INDEX  TIME  PLATE  CONFIDENCE  PICTURE_SIZE  [JPEG_FILE]
// Usage: rossipotok_writer [MUTEX_NAME MEMORY_NAME] (other names for tests running side by side).
// TIME and PLATE are written cut to their fields (a text as long as its field keeps no
// terminator); PLATE is UTF-8 and written in 1251; PICTURE_SIZE is written as given, whatever
// the file holds, so that a writer's wrong sizes can be played. Exit status 0 when all lines
// were written, 2 on a bad line, 3 when the area or the mutex cannot be had.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"
#include "platform/Text1251.h"
#include "station/ocr/RossiPotokShared.h"

namespace rp = rossipotok;

int main(int argc, char** argv) {
  const std::string mutexName = argc == 3 ? argv[1] : rp::MutexName;
  const std::string memoryName = argc == 3 ? argv[2] : rp::MemoryName;
  auto mutex = platform::TNamedMutex::Open(mutexName);
  if (!mutex) return 3;
  platform::TWaitResult wait = mutex->Wait(2000);
  if (wait == platform::TWaitResult::Abandoned) wait = mutex->Wait(2000);
  if (wait != platform::TWaitResult::Signalled) return 3;
  auto memory = platform::TSharedMemory::Open(memoryName, rp::MemorySize);
  if (!memory) {
    mutex->Release();
    return 3;
  }
  int status = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string part; std::getline(in, part, '\t');) f.push_back(part);
    if (f.size() < 5) {
      status = 2;
      break;
    }
    const int index = std::stoi(f[0]);
    if (index < 0 || index >= rp::RecordCount) {
      status = 2;
      break;
    }
    std::uint8_t* record = rp::Record(memory->Data(), index);
    rp::SetTextField(record, rp::TimeOffset, rp::TimeSize, f[1]);
    rp::SetTextField(record, rp::PlateOffset, rp::PlateSize, platform::Utf8ToCp1251(f[2]));
    rp::SetIntField(record, rp::ConfidenceOffset, std::stoi(f[3]));
    rp::SetIntField(record, rp::PictureSizeOffset, std::stoi(f[4]));
    std::memset(record + rp::PictureOffset, 0, rp::PictureCapacity);
    if (f.size() > 5 && !f[5].empty()) {
      std::ifstream jpeg(f[5], std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(jpeg)), std::istreambuf_iterator<char>());
      std::memcpy(record + rp::PictureOffset, bytes.data(), std::min(bytes.size(), rp::PictureCapacity));
    }
  }
  // RP_WRITER_HOLD_MS: keep the mutex that long after writing, telling the caller "holding".
  if (const char* hold = std::getenv("RP_WRITER_HOLD_MS")) {
    std::printf("holding\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold)));
  }
  mutex->Release();
  return status;
}
