#include "scales_server/Settings.h"

#include <algorithm>
#include <cstdlib>

namespace pelo {

TServerSettings LoadServerSettings(const TIniFile& ini) {
  TServerSettings s;
  TScalesSettings& p = s.Scales;
  p.COM = static_cast<uint16_t>(ini.ReadInteger("param", "COM", 0));
  // a negative pause means none, as for the times below (not a wait of 49 days)
  p.Sleep = std::max(0, ini.ReadInteger("param", "Sleep", 10));
  p.Timeout = ini.ReadInteger("param", "Timeout", 5000);
  p.SynhTimeout = ini.ReadInteger("param", "SynhTimeout", 1000);
  p.ByteTimeout = ini.ReadInteger("param", "ByteTimeout", 200);
  // minutes in the file; a hand-edited huge value means "practically never", not an overflow
  const long long minutes = ini.ReadInteger("param", "AutoCorrectZeroTimeout", 0);
  p.AutoCorrectZeroTimeout = static_cast<int>(std::clamp(minutes * 60000, 0LL, 2147483647LL));
  p.PlatformWidth = static_cast<uint16_t>(ini.ReadInteger("param", "PlatformWidth", 600));
  // a step of 0 or less means no rounding; wrapped into 16 bits it would round to some 65 tonnes
  auto step = [&](const char* key) {
    return static_cast<uint16_t>(std::clamp(ini.ReadInteger("param", key, 10), 0, 0xFFFF));
  };
  p.StaticDiscrecity = step("StaticDiscrecity");
  p.DynamicDiscrecity = step("DynamicDiscrecity");
  p.DoubleAxle = ini.ReadBool("param", "DoubleAxle", false);
  // compared unsigned with the axle times: a negative one would merge nearly every axle
  p.DoubleAxleT1 = std::max(0, ini.ReadInteger("param", "DoubleAxleT1", 80));
  p.DoubleAxleT2 = std::max(0, ini.ReadInteger("param", "DoubleAxleT2", 120));
  s.Level = static_cast<int8_t>(ini.ReadInteger("debug", "level", 0));
  return s;
}

void SaveServerSettings(TIniFile& ini, const TServerSettings& s) {
  ini.WriteInteger("param", "COM", s.Scales.COM);
  ini.WriteInteger("param", "Sleep", s.Scales.Sleep);
  ini.WriteBool("param", "DoubleAxle", s.Scales.DoubleAxle);
  ini.WriteInteger("param", "DoubleAxleT1", s.Scales.DoubleAxleT1);
  ini.WriteInteger("param", "DoubleAxleT2", s.Scales.DoubleAxleT2);
  ini.WriteInteger("debug", "level", s.Level);
  ini.UpdateFile();
}

std::map<int, std::string> LoadPortMap(const TIniFile& ini) {
  std::map<int, std::string> ports;
  for (auto& [key, value] : ini.ReadSectionValues("ports")) {
    char* end = nullptr;
    long n = std::strtol(key.c_str(), &end, 10);
    if (*end == '\0' && n > 0 && n <= 0xFFFF && !value.empty()) ports[static_cast<int>(n)] = value;
  }
  return ports;
}

}  // namespace pelo
