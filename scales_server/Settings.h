// "pelosrv.ini": the weighing settings, the log level and the serial port map.
#pragma once

#include "core/IniFile.h"
#include "scales_server/Scales.h"

#include <map>
#include <string>

namespace pelo {

struct TServerSettings {
  TScalesSettings Scales;
  int Level = 0;
};

TServerSettings LoadServerSettings(const TIniFile& ini);
// Writes only what the settings window changes: [param] COM, Sleep, DoubleAxle,
// DoubleAxleT1, DoubleAxleT2 and [debug] level; every other key stays as it was.
void SaveServerSettings(TIniFile& ini, const TServerSettings& settings);
// [ports] N=device path.
std::map<int, std::string> LoadPortMap(const TIniFile& ini);

}  // namespace pelo
