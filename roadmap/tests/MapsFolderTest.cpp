#include "roadmap/MapsFolder.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

namespace {

using namespace RoadMap;

TEST(MapsFolderTest, SettingOrTheProgramsMapFolderEndingInASeparator) {
  struct Case {
    const char* Setting;
    const char* ProgramDir;
    const char* Expected;
  } cases[] = {
      {"", "/opt/rlk/", "/opt/rlk/Map/"},
      {"", "/opt/rlk", "/opt/rlk/Map/"},
      {"/srv/maps", "/opt/rlk/", "/srv/maps/"},
      {"/srv/maps/", "/opt/rlk/", "/srv/maps/"},
      {"/srv/maps\\", "/opt/rlk/", "/srv/maps/"},
  };
  for (const Case& c : cases) EXPECT_EQ(MapsFolder(c.Setting, c.ProgramDir), c.Expected) << c.Setting;
}

TEST(MapsFolderTest, ListsMapFilesOfAnyCaseByName) {
  TTempFolder folder;
  for (const char* name : {"b.rlkmap", "A.RLKMAP", "c.rlkmap.bak", "notes.txt", ".rlkmap"}) WriteBytes(folder.File(name), "x");
  const std::string prefix = folder.Path().string() + "/";
  EXPECT_EQ(ListMapFiles(prefix), (std::vector<std::string>{prefix + "A.RLKMAP", prefix + "b.rlkmap"}));
  EXPECT_TRUE(ListMapFiles(prefix + "missing/").empty());
}

}  // namespace
