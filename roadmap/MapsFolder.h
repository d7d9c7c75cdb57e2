// The folder of map files and its listing. Names are 1251 texts.
#pragma once

#include <string>
#include <vector>

namespace RoadMap {

// The maps folder of a setting: an empty setting gives the program's folder followed by "Map";
// the result ends with a path separator, so file names can be appended to it.
std::string MapsFolder(const std::string& setting, const std::string& programDir);
// Full names of the "*.rlkmap" files of the folder (extension in any case), by name, so the
// first map is the same on every start.
std::vector<std::string> ListMapFiles(const std::string& folder);

constexpr const char* MapFileExt = ".rlkmap";

}  // namespace RoadMap
