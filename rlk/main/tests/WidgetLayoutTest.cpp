// The first-start arrangement of the widget windows on common screens, for a post with scales,
// video and traffic light and for a receiving post: every window inside the main window's
// client area, none on another, none below its minimum, and a work area of usable height.
#include "rlk/main/WidgetLayout.h"

#include <QRegion>

#include "core/shell/WidgetSnap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// The containers' outer sizes as the program makes them (designed widget size plus the frame,
// at least as wide as the caption), their minimum sizes, and the widths at which their titles
// and controls show whole (as measured in the demo's post under Xvfb).
const std::vector<TWidgetPlaceRequest> PostWithScalesAndVideo = {
    {"DateTimeForm", {247, 78}, {16, 34}, 255},
    {"VideoForm", {368, 322}, {122, 98}, 127},
    {"MeasuringForm", {416, 234}, {176, 234}, 395},
    {"WorkForm", {656, 514}, {416, 234}, 162},
    {"MonitoringForm", {755, 87}, {16, 34}, 145},
    {"LastVehicleSchemaForm", {257, 238}, {16, 34}, 189},
    {"LastViolationVehicleSchemaForm", {285, 238}, {16, 34}, 285},
    {"PhotoForm", {357, 260}, {16, 34}, 182},
    {"ViolationPhotoForm", {357, 260}, {16, 34}, 278},
    {"SvetoforForm", {162, 205}, {16, 34}, 108},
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
constexpr int TitleBar = 30, MenuBar = 26, ToolBar = 38;
QRect ClientArea(QSize screen, bool separate) {
  if (separate) return QRect(0, TitleBar + MenuBar + ToolBar, screen.width(), screen.height() - TitleBar - MenuBar - ToolBar);
  return QRect(0, ToolBar, screen.width(), screen.height() - TitleBar - MenuBar - ToolBar);
}

std::map<std::string, QRect> ByKey(const std::vector<std::pair<std::string, QRect>>& places) {
  return {places.begin(), places.end()};
}

// Every window inside the area, none on another, none below its minimum, every title and control
// whole, a usable work area and nothing left unused at the bottom and the right edge.
void ExpectAWellFilledArea(const QRect& area, const std::vector<TWidgetPlaceRequest>& widgets,
                           const std::vector<std::pair<std::string, QRect>>& places) {
  ASSERT_EQ(places.size(), widgets.size());
  for (size_t i = 0; i < places.size(); ++i) {
    const auto& [key, r] = places[i];
    EXPECT_EQ(key, widgets[i].Key);
    EXPECT_TRUE(area.contains(r)) << key << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    EXPECT_GE(r.width(), widgets[i].MinimumSize.width()) << key;
    EXPECT_GE(r.height(), widgets[i].MinimumSize.height()) << key;
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(r.intersects(places[j].second)) << key << " on " << places[j].first;
    EXPECT_GE(r.width(), widgets[i].ReadableWidth) << key << ": its title and controls whole";
  }
  const auto at = ByKey(places);
  EXPECT_GE(at.at("WorkForm").height(), UsableWorkAreaHeight);
  EXPECT_EQ(at.at("ViolationPhotoForm").bottom(), area.bottom());
  EXPECT_EQ(at.at(at.count("MeasuringForm") ? "MeasuringForm" : "DateTimeForm").right(), area.right());
  // The photos and schemas still show a picture.
  for (const char* key : {"LastVehicleSchemaForm", "LastViolationVehicleSchemaForm", "PhotoForm", "ViolationPhotoForm"})
    EXPECT_GE(at.at(key).height(), 100) << key;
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
        ExpectAWellFilledArea(area, widgets, places);
        const auto at = ByKey(places);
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

// Two posts' main windows side by side on one screen (the demo's), each narrower than the screen:
// the post with scales and video beside the receiving post, whose operator closed its scales
// window (it has no scales). Where a bottom row would cut the titles the windows go into two rows;
// a window too narrow for the column beside the journal has the column's windows in a row at the top.
TEST(WidgetLayout, WindowsSideBySideKeepEveryWindowWholeAndApart) {
  enum TPost { Scales, Receiving, ReceivingWithoutScales };
  struct TCase {
    TPost Post;
    QSize Window;  // the main window's client size
    bool ColumnOnTop;
  } cases[] = {
      {Scales, {1000, 968}, false}, {ReceivingWithoutScales, {600, 968}, true},   // 1600 x 1000
      {Scales, {1320, 1048}, false}, {ReceivingWithoutScales, {600, 1048}, true}, // 1920 x 1080
      {Scales, {1000, 992}, false}, {ReceivingWithoutScales, {600, 992}, true},   // 1280 x 1024, overlapping
      {Scales, {900, 968}, false},  {Receiving, {680, 968}, true},
  };
  for (const TCase& c : cases) {
    std::vector<TWidgetPlaceRequest> widgets = c.Post == Scales ? PostWithScalesAndVideo : ReceivingPost();
    if (c.Post == ReceivingWithoutScales)
      widgets.erase(std::find_if(widgets.begin(), widgets.end(), [](const auto& w) { return w.Key == "MeasuringForm"; }));
    const QRect area(0, ToolBar, c.Window.width(), c.Window.height() - MenuBar - ToolBar);
    SCOPED_TRACE(testing::Message() << "post " << c.Post << " " << c.Window.width() << "x" << c.Window.height());
    const auto places = DefaultWidgetPlaces(area, widgets);
    ExpectAWellFilledArea(area, widgets, places);
    const auto at = ByKey(places);
    const QRect top = at.at(c.Post == ReceivingWithoutScales ? "DateTimeForm" : "MeasuringForm");
    EXPECT_EQ(at.at("DateTimeForm").top(), area.top());
    EXPECT_EQ(at.at("WorkForm").left(), area.left());
    // The photos below the schemas, the bottom rows on the window's left edge.
    EXPECT_EQ(at.at("PhotoForm").left(), area.left());
    EXPECT_EQ(at.at("PhotoForm").top(), at.at("LastVehicleSchemaForm").bottom() + 1);
    if (c.ColumnOnTop) {
      EXPECT_EQ(at.at("WorkForm").top(), top.bottom() + 1);
      EXPECT_EQ(at.at("WorkForm").width(), area.width());
    } else {
      EXPECT_EQ(top.left(), at.at("WorkForm").right() + 1);
      EXPECT_GE(at.at("VideoForm").height(), 120) << "the video keeps a picture one can see";
    }
  }
}

// The right column from the top: the clock, the video, the scales, the traffic light, whatever
// order the windows were made in; in a window too narrow for the column, the same from the left.
TEST(WidgetLayout, TheColumnKeepsItsOrder) {
  const std::vector<std::string> expected = {"DateTimeForm", "VideoForm", "MeasuringForm", "SvetoforForm"};
  std::vector<TWidgetPlaceRequest> made = PostWithScalesAndVideo;
  std::reverse(made.begin(), made.end());  // the traffic light first, the clock last
  for (const auto& widgets : {PostWithScalesAndVideo, made})
    for (const int width : {1920, 1280, 600}) {
      SCOPED_TRACE(testing::Message() << width << (widgets[0].Key == "SvetoforForm" ? ", made backwards" : ""));
      const auto at = ByKey(DefaultWidgetPlaces(QRect(0, 38, width, 960), widgets));
      std::vector<std::string> column = expected;
      std::stable_sort(column.begin(), column.end(), [&at, width](const std::string& a, const std::string& b) {
        return width == 600 ? at.at(a).left() < at.at(b).left() : at.at(a).top() < at.at(b).top();
      });
      EXPECT_EQ(column, expected);
      for (size_t i = 1; i < expected.size(); ++i) {
        const QRect above = at.at(expected[i - 1]), below = at.at(expected[i]);
        if (width == 600) {
          EXPECT_EQ(below.left(), above.right() + 1) << expected[i];
        } else {
          EXPECT_EQ(below.top(), above.bottom() + 1) << expected[i];
        }
      }
    }
}

// The receiving post of the demo at 1366 x 768: a main window 600 pixels wide beside post A's,
// its scales window closed. Its four bottom windows in one row were 110 pixels wide with cut
// titles; they go into two rows high enough for a picture, and the work area keeps its own minimum.
TEST(WidgetLayout, ANarrowPostsBottomWindowsGoIntoTwoRows) {
  for (const int height : {736, 700}) {
    SCOPED_TRACE(height);
    const QRect area(0, ToolBar, 600, height - MenuBar - ToolBar);
    std::vector<TWidgetPlaceRequest> widgets = ReceivingPost();
    widgets.erase(std::find_if(widgets.begin(), widgets.end(), [](const auto& w) { return w.Key == "MeasuringForm"; }));
    const auto places = DefaultWidgetPlaces(area, widgets);
    const auto at = ByKey(places);
    for (size_t i = 0; i < places.size(); ++i) {
      EXPECT_TRUE(area.contains(places[i].second)) << places[i].first;
      for (size_t j = 0; j < i; ++j) EXPECT_FALSE(places[i].second.intersects(places[j].second)) << places[i].first;
    }
    for (const char* key : {"LastVehicleSchemaForm", "LastViolationVehicleSchemaForm", "PhotoForm", "ViolationPhotoForm"}) {
      const auto request = std::find_if(widgets.begin(), widgets.end(), [key](const auto& w) { return w.Key == key; });
      EXPECT_GE(at.at(key).width(), request->ReadableWidth) << key << ": its title whole";
      EXPECT_GE(at.at(key).height(), 100) << key << ": a picture one can make out";
    }
    EXPECT_EQ(at.at("PhotoForm").top(), at.at("LastVehicleSchemaForm").bottom() + 1);
    EXPECT_EQ(at.at("ViolationPhotoForm").bottom(), area.bottom());
    EXPECT_GE(at.at("WorkForm").height(), 234);
  }
}

// Main windows smaller than the first arrangement was made for, down to the 800 x 600 the program
// asks for at least: every window still inside the client area, none on another and none below its
// minimum. At 800 x 600 a post with video, scales and traffic light had its work area forced over
// the column's row across the top and its bottom windows cut to their title bars.
TEST(WidgetLayout, SmallWindowsKeepEveryWindowWholeAndApart) {
  const QSize windows[] = {{800, 600}, {800, 640}, {900, 600}, {1024, 600}, {1024, 768}};
  for (const bool receiving : {false, true})
    for (const QSize window : windows) {
      const std::vector<TWidgetPlaceRequest> widgets = receiving ? ReceivingPost() : PostWithScalesAndVideo;
      const QRect area(0, ToolBar, window.width(), window.height() - MenuBar - ToolBar);
      SCOPED_TRACE(testing::Message() << (receiving ? "receiving post " : "post with scales and video ") << window.width()
                                      << "x" << window.height());
      const auto places = DefaultWidgetPlaces(area, widgets);
      ASSERT_EQ(places.size(), widgets.size());
      for (size_t i = 0; i < places.size(); ++i) {
        const auto& [key, r] = places[i];
        EXPECT_TRUE(area.contains(r)) << key << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_GE(r.width(), widgets[i].MinimumSize.width()) << key;
        EXPECT_GE(r.height(), widgets[i].MinimumSize.height()) << key;
        for (size_t j = 0; j < i; ++j) EXPECT_FALSE(r.intersects(places[j].second)) << key << " on " << places[j].first;
      }
      // The video had shrunk to its title bar while the traffic light kept its full height.
      if (!receiving) {
        EXPECT_GE(ByKey(places).at("VideoForm").height(), 120) << "the video keeps a picture one can see";
      }
    }
}

TEST(WidgetLayout, WindowsKeepTheirDesignedSizesWhereTheAreaAllows) {
  const auto at = ByKey(DefaultWidgetPlaces(QRect(0, 40, 1920, 1000), PostWithScalesAndVideo));
  for (const TWidgetPlaceRequest& w : PostWithScalesAndVideo) {
    EXPECT_GE(at.at(w.Key).width(), w.Size.width()) << w.Key;
    if (w.Key != "WorkForm") {
      EXPECT_GE(at.at(w.Key).height(), w.Size.height()) << w.Key;
    }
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

namespace {

// Whether a place lies inside the area and covers none of `apart`.
bool ClearOf(const QRect& place, const QRect& area, const std::vector<QRect>& apart) {
  return area.contains(place) &&
         std::none_of(apart.begin(), apart.end(), [&](const QRect& t) { return t.intersects(place); });
}

}  // namespace

// A window without a place of its own among the operator's: where it covers none of theirs, and
// when their windows leave no room, where it covers the least of them, never the scales' window
// at its program's place (it hid the scales' «сохранить»).
TEST(WidgetLayout, ANewWindowCoversNoneOfTheOperatorsOrTheLeastOfThem) {
  const QRect area(0, 0, 1000, 600);
  const QRect top(0, 0, 1000, 300), scales(600, 300, 400, 300), work(0, 300, 600, 300);
  const QRect preferred(600, 300, 300, 200);  // the program's place: over the scales' window
  const QSize minimum(150, 100);
  struct TCase {
    const char* What;
    std::vector<QRect> Taken;
    QRect Expected;              // empty: any place clear of Apart
    std::vector<QRect> Apart;
  } cases[] = {
      {"the preferred place is free", {top}, preferred, {}},
      {"free room beside the scales at the preferred size", {top, scales}, QRect(300, 300, 300, 200), {}},
      {"free room only at the minimum size", {top, scales, QRect(0, 300, 450, 300)}, QRect(450, 300, 150, 100), {}},
      {"no free room: over the large window, not the scales'", {top, scales, work}, QRect(), {scales}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const QRect place = FreePlace(preferred, area, minimum, c.Taken);
    EXPECT_TRUE(area.contains(place)) << place.x() << "," << place.y() << " " << place.width() << "x" << place.height();
    if (!c.Expected.isEmpty()) {
      EXPECT_EQ(place, c.Expected);
    } else {
      EXPECT_TRUE(ClearOf(place, area, c.Apart)) << place.x() << "," << place.y() << " " << place.width() << "x"
                                                 << place.height();
    }
    EXPECT_GE(place.width(), minimum.width());
    EXPECT_GE(place.height(), minimum.height());
  }
}

// Measured as a sum of shares, covering one window whole was the least (the journal came back over
// the video and hid it). Without free room a window goes where every window keeps its title bar in
// sight, else some of itself, however much more of them it covers.
TEST(WidgetLayout, ANewWindowWithoutRoomHidesNoneWhole) {
  const QRect area(0, 0, 200, 100);
  const QRect upper(0, 0, 100, 50), lower(0, 50, 100, 50), right(100, 0, 100, 100);
  const std::vector<QRect> taken{upper, lower, right};
  for (const QRect& preferred : {QRect(100, 0, 100, 100), QRect(0, 0, 100, 100)}) {
    const QRect place = FreePlace(preferred, area, preferred.size(), taken);
    SCOPED_TRACE(testing::Message() << place.x() << "," << place.y() << " " << place.width() << "x" << place.height());
    EXPECT_TRUE(area.contains(place));
    EXPECT_EQ(place.size(), preferred.size());
    for (const QRect& t : taken) {
      QRegion left = QRegion(t).subtracted(QRegion(place));
      for (const QRect& other : taken)
        if (other != t) left = left.subtracted(QRegion(other));
      EXPECT_TRUE(left.intersects(QRect(t.left(), t.top(), t.width(), WidgetSnap::TitleBottom)))
          << t.x() << "," << t.y() << " without its title bar in sight";
    }
  }
}

// At 800 x 600 the bottom row is too narrow for whole titles, and the two photo windows (86 units)
// both read «Фото…». A window of such a row is kept wide enough for its title's first and last
// words where that takes no more than an even share of the row, the others scaled alike in the
// rest; nothing changes for a window that asks for none, nor where the row shows whole titles.
TEST(WidgetLayout, ARowTooNarrowForWholeTitlesKeepsTheirFirstAndLastWordsWhereAShareAllows) {
  const std::map<std::string, int> shortTitles = {{"LastVehicleSchemaForm", 100}, {"LastViolationVehicleSchemaForm", 147},
                                                  {"PhotoForm", 94}, {"ViolationPhotoForm", 141}};
  std::vector<TWidgetPlaceRequest> plain, asked;
  for (const TWidgetPlaceRequest& w : ReceivingPost()) {
    plain.push_back(w);
    asked.push_back(w);
    if (shortTitles.count(w.Key)) asked.back().ShortTitleWidth = shortTitles.at(w.Key);
  }
  // (the area's width, whether the row scales a window below its first and last words)
  const struct {
    int Width;
    bool Narrow;
  } cases[] = {{415, true}, {440, true}, {1366, false}, {1920, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Width);
    const QRect area(0, 0, c.Width, 900);
    const auto before = ByKey(DefaultWidgetPlaces(area, plain));
    const auto after = ByKey(DefaultWidgetPlaces(area, asked));
    int row = 0, rowBefore = 0;
    bool widened = false;
    for (const auto& [key, width] : shortTitles) {
      row += after.at(key).width(), rowBefore += before.at(key).width();
      widened = widened || before.at(key).width() < std::min(width, c.Width / 4);
    }
    EXPECT_EQ(row, rowBefore) << "the same row";
    EXPECT_EQ(widened, c.Narrow) << "a row where it matters";
    if (!c.Narrow) {
      EXPECT_EQ(after, before);
      continue;
    }
    for (const auto& [key, width] : shortTitles)
      if (width <= row / 4) {
        EXPECT_GE(after.at(key).width(), width) << key << ": its first and last words";
      } else {
        EXPECT_LE(after.at(key).width(), before.at(key).width()) << key << ": scaled with the others";
      }
  }
}

// At 800 x 600 the bottom row beside the column gave the overload photo 90 units, «Фото…», while
// the traffic light below the scales kept 380 for a title of 108. Where a single row beside the
// column cuts a title below its shortest telling form, the column's last window joins the row at
// its right end and gives it the width those titles need, its own title and controls whole; the
// column's other windows end above the row. Nothing changes where the last window has no such
// room (the scales of a receiving post) nor where the row's titles fit.
TEST(WidgetLayout, TheTrafficLightJoinsARowBesideTheColumnThatCutsATitleBelowItsTellingForm) {
  const std::map<std::string, int> shortTitles = {{"LastVehicleSchemaForm", 100}, {"LastViolationVehicleSchemaForm", 110},
                                                  {"PhotoForm", 94}, {"ViolationPhotoForm", 141}};
  const auto withShortTitles = [&shortTitles](std::vector<TWidgetPlaceRequest> widgets, bool asked) {
    for (TWidgetPlaceRequest& w : widgets) {
      if (w.Key.find("Schema") != std::string::npos) w.MinimumSize.setWidth(116);  // its speed and total
      if (asked && shortTitles.count(w.Key)) w.ShortTitleWidth = shortTitles.at(w.Key);
    }
    return widgets;
  };
  // (the area, the post, whether the light joins the row)
  const struct {
    QRect Area;
    bool Receiving;
    bool Joins;
  } cases[] = {{{0, 31, 796, 546}, false, true},
               {{0, 63, 600, 486}, true, false},
               {ClientArea({1366, 768}, false), false, false},
               {ClientArea({1920, 1080}, false), false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Area.width()) + (c.Receiving ? " receiving" : ""));
    const auto post = c.Receiving ? ReceivingPost() : PostWithScalesAndVideo;
    const auto before = ByKey(DefaultWidgetPlaces(c.Area, withShortTitles(post, false)));
    const auto asked = withShortTitles(post, true);
    const auto places = DefaultWidgetPlaces(c.Area, asked);
    const auto after = ByKey(places);
    if (!c.Joins) {  // the column as it was
      for (const char* key : {"DateTimeForm", "VideoForm", "MeasuringForm", "SvetoforForm", "WorkForm"})
        if (before.count(key)) {
          EXPECT_EQ(after.at(key), before.at(key)) << key;
        }
      continue;
    }
    for (size_t i = 0; i < places.size(); ++i) {
      EXPECT_TRUE(c.Area.contains(places[i].second)) << places[i].first;
      EXPECT_GE(places[i].second.width(), asked[i].MinimumSize.width()) << places[i].first;
      EXPECT_GE(places[i].second.width(), asked[i].ShortTitleWidth) << places[i].first << ": its telling title";
      for (size_t j = 0; j < i; ++j) EXPECT_FALSE(places[i].second.intersects(places[j].second)) << places[i].first << " on " << places[j].first;
    }
    const QRect light = after.at("SvetoforForm"), photo = after.at("ViolationPhotoForm"), scales = after.at("MeasuringForm");
    EXPECT_EQ(light.top(), photo.top()) << "in the row";
    EXPECT_EQ(light.left(), photo.right() + 1);
    EXPECT_EQ(light.right(), c.Area.right());
    EXPECT_EQ(light.bottom(), c.Area.bottom());
    EXPECT_GE(light.width(), 108) << "its title whole";
    EXPECT_EQ(scales.bottom() + 1, light.top()) << "the column ends above the row";
    EXPECT_EQ(after.at("WorkForm"), before.at("WorkForm"));
    EXPECT_EQ(after.at("DateTimeForm").width(), before.at("DateTimeForm").width()) << "the column as wide as it was";
  }
}
