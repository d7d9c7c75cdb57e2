// Writing a packet into the cache: base.tmp -> photos -> base.xml, every file 0600.
#include "station/packets/PacketTransmit.h"

#include <chrono>
#include <random>

#include "core/Logger.h"
#include "journal/record/Journal.h"
#include "platform/Files.h"
#include "platform/PrivateFiles.h"
#include "platform/Text1251.h"
#include "station/packets/PacketFormat.h"

namespace {

int RandomNumber() {
  static thread_local std::mt19937 engine(
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ std::random_device{}());
  return std::uniform_int_distribution<int>(0, 9999)(engine);
}

}  // namespace

bool PrepareCacheFolder(const std::string& cacheDir, std::string& error) {
  return platform::TightenPrivateFolder(cacheDir, error);
}

std::string TransmitPacketTo(const TDEJournal& record, const std::string& cacheDir) {
  return TransmitPacketTo(record, cacheDir, RandomNumber());
}

std::string TransmitPacketTo(const TDEJournal& record, const std::string& cacheDir, int randomNumber) {
  const std::string base = PacketBaseName(record, randomNumber);
  const std::string temp = cacheDir + base + ".tmp";
  if (!WriteMeasurementPacket(record, temp)) {
    Logger.Error("Пакет измерения %s не записан в %s", base.c_str(), cacheDir.c_str());
    return {};
  }
  for (int slot = 0; slot < 2; ++slot) {
    const std::string photo = cacheDir + base + PacketPhotoSuffixes[slot];
    record.Photos.SaveToFile(photo, slot);
    platform::KeepToOwner(platform::OsPath(photo));  // the writer keeps the umask's mode; the folder is 0700 meanwhile
  }
  if (!platform::RenameFile(temp, cacheDir + base + ".xml")) {
    // nothing of a packet that cannot be finished stays: its photos would wait in the cache for ever
    for (const char* suffix : PacketPhotoSuffixes) platform::DeleteFile(cacheDir + base + suffix);
    platform::DeleteFile(temp);
    Logger.Error("Пакет измерения %s не записан в %s", base.c_str(), cacheDir.c_str());
    return {};
  }
  return base;
}
