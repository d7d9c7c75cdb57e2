// The first-start arrangement of the widget windows on common screens, for a post with scales,
// video and traffic light and for a receiving post: every window inside the main window's
// client area, none on another, none below its minimum, and a work area of usable height.
#include "rlk/main/WidgetLayout.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The containers' outer sizes as the program makes them (designed widget size plus the frame,
// at least as wide as the caption), their minimum sizes, and the widths at which their titles
// and controls show whole.
const std::vector<TWidgetPlaceRequest> PostWithScalesAndVideo = {
    {"DateTimeForm", {247, 78}, {16, 34}, 140},
    {"VideoForm", {368, 322}, {122, 98}, 120},
    {"MeasuringForm", {446, 234}, {176, 234}, 395},
    {"WorkForm", {656, 514}, {416, 234}, 150},
    {"MonitoringForm", {755, 87}, {16, 34}, 160},
    {"LastVehicleSchemaForm", {257, 238}, {16, 34}, 189},
    {"LastViolationVehicleSchemaForm", {285, 238}, {16, 34}, 285},
    {"PhotoForm", {357, 260}, {16, 34}, 185},
    {"ViolationPhotoForm", {357, 260}, {16, 34}, 278},
    {"SvetoforForm", {162, 205}, {16, 34}, 120},
};

// A post that only receives measurements: no video, no traffic light.
std::vector<TWidgetPlaceRequest> ReceivingPost() {
  std::vector<TWidgetPlaceRequest> widgets;
  for (const TWidgetPlaceRequest& w : PostWithScalesAndVideo)
    if (w.Key != "VideoForm" && w.Key != "SvetoforForm") widgets.push_back(w);
  return widgets;
}

// The client area of a maximised main window on a screen: below the window manager's title bar,
// the menu and the tool bar (embedded widgets); or the desktop below the main window's strip
// (separate widgets).
QRect ClientArea(QSize screen, bool separate) {
  constexpr int TitleBar = 30, MenuBar = 26, ToolBar = 38;
  if (separate) return QRect(0, TitleBar + MenuBar + ToolBar, screen.width(), screen.height() - TitleBar - MenuBar - ToolBar);
  return QRect(0, ToolBar, screen.width(), screen.height() - TitleBar - MenuBar - ToolBar);
}

std::map<std::string, QRect> ByKey(const std::vector<std::pair<std::string, QRect>>& places) {
  return {places.begin(), places.end()};
}

}  // namespace

TEST(WidgetLayout, EveryWindowLiesInsideTheClientAreaWithoutOverlapsOnCommonScreens) {
  const QSize screens[] = {{1280, 800}, {1280, 1024}, {1366, 768}, {1600, 1000}, {1920, 1080}};
  for (const bool receiving : {false, true})
    for (const bool separate : {false, true})
      for (const QSize screen : screens) {
        const QRect area = ClientArea(screen, separate);
        const std::vector<TWidgetPlaceRequest> widgets = receiving ? ReceivingPost() : PostWithScalesAndVideo;
        SCOPED_TRACE(testing::Message() << (receiving ? "receiving post " : "post with scales and video ")
                                        << (separate ? "separate " : "embedded ") << screen.width() << "x"
                                        << screen.height());
        const auto places = DefaultWidgetPlaces(area, widgets);
        ASSERT_EQ(places.size(), widgets.size());
        for (size_t i = 0; i < places.size(); ++i) {
          const auto& [key, r] = places[i];
          EXPECT_EQ(key, widgets[i].Key);
          EXPECT_TRUE(area.contains(r)) << key << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
          EXPECT_GE(r.width(), widgets[i].MinimumSize.width()) << key;
          EXPECT_GE(r.height(), widgets[i].MinimumSize.height()) << key;
          for (size_t j = 0; j < i; ++j) EXPECT_FALSE(r.intersects(places[j].second)) << key << " on " << places[j].first;
          // Titles and controls whole wherever the row has room for them all.
          if (receiving || screen.width() >= 1600) EXPECT_GE(r.width(), widgets[i].ReadableWidth) << key;
        }
        const auto at = ByKey(places);
        EXPECT_GE(at.at("WorkForm").height(), UsableWorkAreaHeight);
        // Nothing is left unused at the bottom and the right edge.
        EXPECT_EQ(at.at("ViolationPhotoForm").bottom(), area.bottom());
        EXPECT_EQ(at.at("MeasuringForm").right(), area.right());
        if (receiving) {
          // Nothing is kept free for the windows a receiving post has not: the bottom row spans
          // the whole width, and its windows keep their designed widths.
          EXPECT_EQ(at.at("LastVehicleSchemaForm").left(), area.left());
          EXPECT_EQ(at.at("ViolationPhotoForm").right(), area.right());
          EXPECT_GE(at.at("PhotoForm").width(), 357);
          EXPECT_GE(at.at("LastViolationVehicleSchemaForm").width(), 285);
        } else {
          EXPECT_GE(at.at("VideoForm").height(), 120) << "the video keeps a picture one can see";
        }
      }
}

TEST(WidgetLayout, WindowsKeepTheirDesignedSizesWhereTheAreaAllows) {
  const auto at = ByKey(DefaultWidgetPlaces(QRect(0, 40, 1920, 1000), PostWithScalesAndVideo));
  for (const TWidgetPlaceRequest& w : PostWithScalesAndVideo) {
    EXPECT_GE(at.at(w.Key).width(), w.Size.width()) << w.Key;
    if (w.Key != "WorkForm") EXPECT_GE(at.at(w.Key).height(), w.Size.height()) << w.Key;
  }
}

TEST(WidgetLayout, OnlyTheNewWindowsArePlaced) {
  const auto places = DefaultWidgetPlaces(QRect(0, 0, 1280, 1024), {{"PhotoForm", {357, 260}, {16, 34}, 185}});
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].second.bottom(), 1023);
  EXPECT_EQ(places[0].second.left(), 0);
}

TEST(WidgetLayout, StoredPlacesStayUnlessOutsideTheWindow) {
  const QRect area(0, 38, 1280, 700);
  struct TCase {
    const char* What;
    QRect Stored;
    QRect Kept;
  } cases[] = {
      {"inside", {100, 100, 300, 200}, {100, 100, 300, 200}},
      {"touching the edges", {980, 538, 300, 200}, {980, 538, 300, 200}},
      {"beyond the right edge", {1200, 100, 300, 200}, {980, 100, 300, 200}},
      {"below the bottom", {100, 900, 300, 200}, {100, 538, 300, 200}},
      {"above the top (over the tool bar)", {100, 0, 300, 200}, {100, 38, 300, 200}},
      {"larger than the window", {-50, 0, 1500, 900}, {0, 38, 1280, 700}},
  };
  for (const TCase& c : cases) EXPECT_EQ(KeptInside(c.Stored, area, {16, 34}), c.Kept) << c.What;
  EXPECT_EQ(KeptInside({0, 38, 1500, 900}, area, {1400, 34}).width(), 1400) << "never below the minimum";
}
