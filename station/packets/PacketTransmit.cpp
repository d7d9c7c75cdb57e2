// Writing a packet into the cache: base.tmp -> photos -> base.xml.
#include "station/packets/PacketTransmit.h"

#include <chrono>
#include <random>

#include "core/Logger.h"
#include "journal/record/Journal.h"
#include "platform/Files.h"
#include "station/packets/PacketFormat.h"

namespace {

int RandomNumber() {
  static thread_local std::mt19937 engine(
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ std::random_device{}());
  return std::uniform_int_distribution<int>(0, 9999)(engine);
}

}  // namespace

std::string TransmitPacketTo(const TDEJournal& record, const std::string& cacheDir) {
  const std::string base = PacketBaseName(record, RandomNumber());
  const std::string temp = cacheDir + base + ".tmp";
  if (!WriteMeasurementPacket(record, temp)) {
    Logger.Error("Пакет измерения %s не записан в %s", base.c_str(), cacheDir.c_str());
    return {};
  }
  record.Photos.SaveToFile(cacheDir + base + "_1.jpg", 0);
  record.Photos.SaveToFile(cacheDir + base + "_2.jpg", 1);
  if (!platform::RenameFile(temp, cacheDir + base + ".xml")) {
    platform::DeleteFile(temp);
    Logger.Error("Пакет измерения %s не записан в %s", base.c_str(), cacheDir.c_str());
    return {};
  }
  return base;
}
