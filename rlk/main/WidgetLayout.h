// Where the widget windows go while the operator has not arranged them by hand: the clock,
// the video, the scales and the traffic light in a column at the right edge, the photo and
// schema windows side by side along the bottom, the monitoring strip above them and the work
// area filling the rest at the top left. Everything is fitted into the area it is given (the
// main window's client area, or the desktop below the main window's strip): windows that can
// show less shrink, none overlaps another, and the work area keeps a usable height. Where the
// bottom row is too narrow for the windows' titles they go into two rows; a window too narrow
// for the column beside the work area (a second post's window beside the first) gets the
// column's windows in a row at the top, unless that leaves too little room below them (a weighing
// post's main window of 800 x 600), where the column stays beside the work area, narrower than its
// titles. The main window makes them anew for its client area at every start and resize.
#pragma once

#include <QRect>
#include <QSize>

#include <string>
#include <utility>
#include <vector>

// One container to place: its ini key, the outer size its widget was designed with, the
// smallest outer size it accepts, the width at which its title and its controls still show
// whole (kept wherever the area allows), and the width at which its title shows its first and
// last words (0: none asked).
struct TWidgetPlaceRequest {
  std::string Key;
  QSize Size;
  QSize MinimumSize;
  int ReadableWidth = 0;
  int ShortTitleWidth = 0;
};

// The work area is not made lower than this while the bottom windows can still shrink.
constexpr int UsableWorkAreaHeight = 360;

// Places every requested container; returns the same keys, in the same order, with their
// rectangles. Only an area smaller than the windows' minimum sizes makes them overlap.
std::vector<std::pair<std::string, QRect>> DefaultWidgetPlaces(const QRect& area,
                                                               const std::vector<TWidgetPlaceRequest>& widgets);

// A stored place made to lie inside the area: moved in, and cut (not below the minimum) only
// when larger than the area. A place already inside stays as it is.
QRect KeptInside(const QRect& place, const QRect& area, const QSize& minimum);

// A place for a window that has none of the operator's among windows the operator placed: the
// preferred place when it covers none of the taken ones, else the nearest place inside the area
// that covers none, at the preferred size or else at the minimum; without such room, the place at
// the minimum size that covers the least share of the taken ones, among those that leave every one
// of them its title bar in sight, else some of itself (never one hidden whole); the preferred place
// only when the area is smaller than the minimum.
QRect FreePlace(const QRect& preferred, const QRect& area, const QSize& minimum, const std::vector<QRect>& taken);
