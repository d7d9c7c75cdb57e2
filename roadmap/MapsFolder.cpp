#include "roadmap/MapsFolder.h"

#include "platform/Files.h"
#include "platform/Text1251.h"

#include <algorithm>

namespace RoadMap {
namespace {

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

}  // namespace

std::string MapsFolder(const std::string& setting, const std::string& programDir) {
  std::string folder = setting;
  if (folder.empty()) {
    folder = programDir;
    if (!folder.empty() && !EndsWithSeparator(folder)) folder += '/';
    folder += "Map";
  }
  if (!EndsWithSeparator(folder)) folder += '/';
  folder.back() = '/';  // a setting written on Windows ends with a backslash
  return folder;
}

std::vector<std::string> ListMapFiles(const std::string& folder) {
  const std::string ext = MapFileExt;
  std::vector<std::string> names;
  for (std::string& name : platform::FileNamesIn(folder)) {
    if (name.size() > ext.size() && platform::LowerCase1251(name.substr(name.size() - ext.size())) == ext)
      names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  for (std::string& name : names) name = folder + name;
  return names;
}

}  // namespace RoadMap
