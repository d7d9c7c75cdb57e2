// The first-start arrangement of the widget windows (see the header).
//
// The column's windows keep their designed heights where the area allows; when it does not,
// the video gives way first, then the scales, the traffic light and the clock, never below
// their minimum. The bottom row spans the whole width when the column ends above it (a post
// without video or traffic light), else the width beside the column; its windows are scaled
// together to that width, and lowered further only to leave the work area a usable height.
#include "rlk/main/WidgetLayout.h"

#include <algorithm>
#include <cmath>

namespace {

enum class TPart { Column, Strip, Work, Band };

TPart PartOf(const std::string& key) {
  if (key == "DateTimeForm" || key == "VideoForm" || key == "MeasuringForm" || key == "SvetoforForm")
    return TPart::Column;
  if (key == "MonitoringForm") return TPart::Strip;
  if (key == "WorkForm") return TPart::Work;
  return TPart::Band;
}

// Which column window gives way first when the column is too tall (lower first).
int ShrinkRank(const std::string& key) {
  if (key == "VideoForm") return 0;
  if (key == "MeasuringForm") return 1;
  if (key == "SvetoforForm") return 2;
  return 3;
}

// The heights of the column's windows in `height`: shrunk in rank order when too tall; what is
// left over goes to the video, or else to the last window, so the column reaches its bottom.
std::vector<int> FitColumn(const std::vector<const TWidgetPlaceRequest*>& column, int height) {
  std::vector<int> heights;
  int total = 0;
  for (const TWidgetPlaceRequest* w : column) {
    heights.push_back(std::max(w->Size.height(), w->MinimumSize.height()));
    total += heights.back();
  }
  for (int rank = 0; rank <= 3 && total > height; ++rank)
    for (size_t i = 0; i < column.size() && total > height; ++i)
      if (ShrinkRank(column[i]->Key) == rank) {
        const int cut = std::min(total - height, heights[i] - column[i]->MinimumSize.height());
        if (cut > 0) heights[i] -= cut, total -= cut;
      }
  if (total < height && !column.empty()) {
    size_t grows = column.size() - 1;
    for (size_t i = 0; i < column.size(); ++i)
      if (column[i]->Key == "VideoForm") grows = i;
    heights[grows] += height - total;
  }
  return heights;
}

struct TBandPlan {
  std::vector<int> Widths;
  int Height = 0;
  int MinimumHeight = 0;
};

int Readable(const TWidgetPlaceRequest& w) { return std::max(w.MinimumSize.width(), w.ReadableWidth); }

// The widths of the row's windows scaled by `scale`, none below its floor.
std::vector<int> ScaledWidths(const std::vector<const TWidgetPlaceRequest*>& band, double scale, bool readable) {
  std::vector<int> widths;
  for (const TWidgetPlaceRequest* w : band)
    widths.push_back(std::max(readable ? Readable(*w) : w->MinimumSize.width(), int(std::floor(w->Size.width() * scale))));
  return widths;
}

int Sum(const std::vector<int>& values) {
  int sum = 0;
  for (int v : values) sum += v;
  return sum;
}

// The bottom row in `width`: the windows scaled alike (their proportions kept) when the row is
// too narrow for their designed widths, none narrower than its title and controls need while
// the row holds them all; the spare width shared out.
TBandPlan PlanBand(const std::vector<const TWidgetPlaceRequest*>& band, int width) {
  TBandPlan plan;
  if (band.empty()) return plan;
  int designedHeight = 0, readableWidth = 0;
  for (const TWidgetPlaceRequest* w : band) {
    designedHeight = std::max(designedHeight, w->Size.height());
    plan.MinimumHeight = std::max(plan.MinimumHeight, w->MinimumSize.height());
    readableWidth += Readable(*w);
  }
  const bool readable = readableWidth <= width;
  double scale = 1.0;
  if (Sum(ScaledWidths(band, 1.0, readable)) > width) {
    double low = 0.0, high = 1.0;  // the largest scale whose row fits
    for (int i = 0; i < 30; ++i) {
      const double middle = (low + high) / 2;
      (Sum(ScaledWidths(band, middle, readable)) <= width ? low : high) = middle;
    }
    scale = low;
  }
  plan.Widths = ScaledWidths(band, scale, readable);
  plan.Height = std::max(plan.MinimumHeight, int(std::floor(designedHeight * scale)));
  const int spare = std::max(0, width - Sum(plan.Widths));
  const int count = int(band.size());
  for (int i = 0; i < count; ++i) plan.Widths[i] += spare / count + (i == count - 1 ? spare % count : 0);
  return plan;
}

}  // namespace

std::vector<std::pair<std::string, QRect>> DefaultWidgetPlaces(const QRect& area,
                                                               const std::vector<TWidgetPlaceRequest>& widgets) {
  std::vector<const TWidgetPlaceRequest*> column, band;
  const TWidgetPlaceRequest* strip = nullptr;
  const TWidgetPlaceRequest* work = nullptr;
  for (const TWidgetPlaceRequest& w : widgets) switch (PartOf(w.Key)) {
      case TPart::Column: column.push_back(&w); break;
      case TPart::Strip: strip = &w; break;
      case TPart::Work: work = &w; break;
      case TPart::Band: band.push_back(&w); break;
    }

  // The column is as wide as its widest window, as long as the work area keeps its minimum,
  // and never narrower than its windows' titles and controls need.
  int columnWidth = 0, columnMinimum = 0;
  for (const TWidgetPlaceRequest* w : column) {
    columnWidth = std::max(columnWidth, w->Size.width());
    columnMinimum = std::max(columnMinimum, Readable(*w));
  }
  const int leftMinimum = work ? work->MinimumSize.width() : 0;
  columnWidth = std::max(columnMinimum, std::min(columnWidth, area.width() - leftMinimum));
  const int leftWidth = area.width() - columnWidth;
  const int stripHeight = strip ? std::max(strip->Size.height(), strip->MinimumSize.height()) : 0;

  // The bottom row across the whole width when the column (at its designed heights) ends above it.
  int columnDesigned = 0;
  for (const TWidgetPlaceRequest* w : column) columnDesigned += std::max(w->Size.height(), w->MinimumSize.height());
  TBandPlan plan = PlanBand(band, area.width());
  const bool fullWidth = columnDesigned <= area.height() - plan.Height - stripHeight;
  const int bottomWidth = fullWidth ? area.width() : leftWidth;
  if (!fullWidth) plan = PlanBand(band, bottomWidth);
  // Lower the row (not below its minimum) while the work area is not usable.
  const int workMinimum = std::max(work ? work->MinimumSize.height() : 0, UsableWorkAreaHeight);
  const int room = area.height() - stripHeight - workMinimum;
  if (plan.Height > room) plan.Height = std::max(plan.MinimumHeight, room);
  const int workHeight = area.height() - stripHeight - plan.Height;
  const std::vector<int> columnHeights =
      FitColumn(column, fullWidth ? area.height() - stripHeight - plan.Height : area.height());

  std::vector<std::pair<std::string, QRect>> places;
  int columnY = area.top(), bandX = area.left(), columnIndex = 0, bandIndex = 0;
  const int columnLeft = area.left() + leftWidth;
  const int stripTop = area.top() + workHeight;
  for (const TWidgetPlaceRequest& w : widgets) {
    QRect r;
    switch (PartOf(w.Key)) {
      case TPart::Column:
        r = QRect(columnLeft, columnY, columnWidth, columnHeights[columnIndex++]);
        columnY += r.height();
        break;
      case TPart::Strip: r = QRect(area.left(), stripTop, bottomWidth, stripHeight); break;
      case TPart::Work: r = QRect(area.left(), area.top(), leftWidth, workHeight); break;
      case TPart::Band:
        r = QRect(bandX, stripTop + stripHeight, plan.Widths[bandIndex++], plan.Height);
        bandX += r.width();
        break;
    }
    places.emplace_back(w.Key, r);
  }
  return places;
}

QRect KeptInside(const QRect& place, const QRect& area, const QSize& minimum) {
  if (area.contains(place)) return place;
  QRect r = place;
  r.setWidth(std::max(minimum.width(), std::min(r.width(), area.width())));
  r.setHeight(std::max(minimum.height(), std::min(r.height(), area.height())));
  r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() + 1 - r.width())));
  r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() + 1 - r.height())));
  return r;
}
