// The first-start arrangement of the widget windows on common screens: every window inside
// the area and none on another.
#include "rlk/main/WidgetLayout.h"

#include <gtest/gtest.h>

TEST(WidgetLayout, FirstStartPlacesEveryWindowInsideTheAreaWithoutOverlaps) {
  const std::vector<std::pair<std::string, QSize>> all = {
      {"DateTimeForm", {247, 78}},          {"VideoForm", {368, 322}},
      {"MeasuringForm", {416, 214}},        {"WorkForm", {656, 514}},
      {"MonitoringForm", {755, 87}},        {"LastVehicleSchemaForm", {257, 238}},
      {"LastViolationVehicleSchemaForm", {257, 238}}, {"PhotoForm", {357, 260}},
      {"ViolationPhotoForm", {357, 260}},   {"SvetoforForm", {136, 94}},
  };
  // Video is off by default; a 1280 x 1024 screen holds everything else, a wider one video too.
  struct TCase {
    QRect Area;
    bool Video;
  };
  for (const TCase& c : {TCase{QRect(0, 60, 1280, 964), false}, TCase{QRect(0, 60, 1920, 1020), true},
                         TCase{QRect(1280, 40, 1680, 1010), true}}) {
    const QRect area = c.Area;
    std::vector<std::pair<std::string, QSize>> sizes = all;
    if (!c.Video) sizes.erase(sizes.begin() + 1);
    const auto places = DefaultWidgetPlaces(area, sizes);
    ASSERT_EQ(places.size(), sizes.size());
    for (size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(places[i].first, sizes[i].first);
      EXPECT_TRUE(area.contains(places[i].second)) << places[i].first << " in " << area.width();
      EXPECT_GE(places[i].second.width(), sizes[i].second.width()) << places[i].first;
      for (size_t j = 0; j < i; ++j)
        EXPECT_FALSE(places[i].second.intersects(places[j].second))
            << places[i].first << " on " << places[j].first << " in " << area.width();
    }
  }
}

TEST(WidgetLayout, OnlyTheNewWindowsArePlaced) {
  const auto places = DefaultWidgetPlaces(QRect(0, 0, 1280, 1024), {{"PhotoForm", {357, 260}}});
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].second.bottom(), 1023);
  EXPECT_EQ(places[0].second.left(), 0);
}
