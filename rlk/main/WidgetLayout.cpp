// The first-start arrangement of the widget windows (see the header).
//
// The column's windows keep their designed heights where the area allows; when it does not,
// the video gives way first (to a picture one can still make out), then the traffic light, the
// scales, the video and the clock, never below their minimum. The bottom windows span the whole width when the column ends above them (a post
// without video or traffic light), else the width beside the column; in one row they are scaled
// together to that width, and lowered further only to leave the work area a usable height. Where
// one row would cut their titles they go into two rows (or more), which share the height with the
// work area. A single row beside the column too narrow for each title's telling form takes the
// column's last window (the traffic light) in at its right end, where that window has width to
// spare. A window too narrow for the column beside the work area gets the column's windows
// in a row across the top instead.
#include "rlk/main/WidgetLayout.h"

#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>

#include "core/shell/WidgetSnap.h"

namespace {

enum class TPart { Column, Strip, Work, Band };

TPart PartOf(const std::string& key) {
  if (key == "DateTimeForm" || key == "VideoForm" || key == "MeasuringForm" || key == "SvetoforForm")
    return TPart::Column;
  if (key == "MonitoringForm") return TPart::Strip;
  if (key == "WorkForm") return TPart::Work;
  return TPart::Band;
}

// The column's order from the top (or from the left, in a row across the top): the clock, the
// video, the scales, the traffic light, whatever order the windows were made in.
int ColumnRank(const std::string& key) {
  if (key == "DateTimeForm") return 0;
  if (key == "VideoForm") return 1;
  if (key == "MeasuringForm") return 2;
  return 3;
}

// The height a column window gives way to at each step when the column is too tall, in the order
// of the steps: the video first, but only to a picture one can still make out (it had shrunk to its
// title bar while the traffic light kept its full size); then the traffic light, the scales, the
// video and the clock to their minimum.
constexpr int UsableVideoHeight = 120;
int FloorAtStep(const TWidgetPlaceRequest& w, int step) {
  const int least = w.MinimumSize.height();
  const int keep = std::numeric_limits<int>::max();
  switch (step) {
    case 0: return w.Key == "VideoForm" ? std::max(least, UsableVideoHeight) : keep;
    case 1: return w.Key == "SvetoforForm" ? least : keep;
    case 2: return w.Key == "MeasuringForm" ? least : keep;
    case 3: return w.Key == "VideoForm" ? least : keep;
    default: return least;
  }
}
constexpr int ShrinkSteps = 5;

// The heights of the column's windows in `height`: shrunk step by step when too tall; what is
// left over goes to the video, or else to the last window, so the column reaches its bottom.
std::vector<int> FitColumn(const std::vector<const TWidgetPlaceRequest*>& column, int height) {
  std::vector<int> heights;
  int total = 0;
  for (const TWidgetPlaceRequest* w : column) {
    heights.push_back(std::max(w->Size.height(), w->MinimumSize.height()));
    total += heights.back();
  }
  for (int step = 0; step < ShrinkSteps && total > height; ++step)
    for (size_t i = 0; i < column.size() && total > height; ++i) {
      const int cut = std::min(total - height, heights[i] - FloorAtStep(*column[i], step));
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

int ReadableWidth(const std::vector<const TWidgetPlaceRequest*>& row) {
  int width = 0;
  for (const TWidgetPlaceRequest* w : row) width += Readable(*w);
  return width;
}

// The widths of the row's windows scaled by `scale`, none below its floor.
std::vector<int> ScaledWidths(const std::vector<const TWidgetPlaceRequest*>& band, double scale,
                              const std::vector<int>& floors) {
  std::vector<int> widths;
  for (size_t i = 0; i < band.size(); ++i) widths.push_back(std::max(floors[i], int(std::floor(band[i]->Size.width() * scale))));
  return widths;
}

int Sum(const std::vector<int>& values) {
  int sum = 0;
  for (int v : values) sum += v;
  return sum;
}

// The least width of each window of a row in `width`: what its title and controls need where the
// row holds them all; else its minimum, widened to show its title's first and last words where
// that takes no more than an even share of the row («Фото … ТС» beside «Фото…», where both read
// «Фото…» at 800 x 600), the shortest titles first, as long as the row holds the floors.
std::vector<int> Floors(const std::vector<const TWidgetPlaceRequest*>& band, int width) {
  std::vector<int> floors;
  const bool readable = ReadableWidth(band) <= width;
  for (const TWidgetPlaceRequest* w : band) floors.push_back(readable ? Readable(*w) : w->MinimumSize.width());
  if (readable || band.empty()) return floors;
  std::vector<size_t> order(band.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&band](size_t a, size_t b) { return band[a]->ShortTitleWidth < band[b]->ShortTitleWidth; });
  const int share = width / int(band.size());
  int sum = Sum(floors);
  for (size_t i : order) {
    const int more = std::max(0, band[i]->ShortTitleWidth - floors[i]);
    if (band[i]->ShortTitleWidth <= share && sum + more <= width) floors[i] += more, sum += more;
  }
  return floors;
}

// A window of the row narrower than its title's shortest telling form (ShortTitleWidth).
bool ShortTitleCut(const std::vector<const TWidgetPlaceRequest*>& band, const std::vector<int>& widths) {
  for (size_t i = 0; i < band.size(); ++i)
    if (widths[i] < band[i]->ShortTitleWidth) return true;
  return false;
}

// One row of windows in `width`: the windows scaled alike (their proportions kept) when the row is
// too narrow for their designed widths, none narrower than leastWidths where given, else than its
// title and controls need while the row holds them all (Floors); the spare width shared out.
TBandPlan PlanBand(const std::vector<const TWidgetPlaceRequest*>& band, int width,
                   const std::vector<int>* leastWidths = nullptr) {
  TBandPlan plan;
  if (band.empty()) return plan;
  int designedHeight = 0;
  for (const TWidgetPlaceRequest* w : band) {
    designedHeight = std::max(designedHeight, w->Size.height());
    plan.MinimumHeight = std::max(plan.MinimumHeight, w->MinimumSize.height());
  }
  const std::vector<int> floors = leastWidths ? *leastWidths : Floors(band, width);
  double scale = 1.0;
  if (Sum(ScaledWidths(band, 1.0, floors)) > width) {
    double low = 0.0, high = 1.0;  // the largest scale whose row fits
    for (int i = 0; i < 30; ++i) {
      const double middle = (low + high) / 2;
      (Sum(ScaledWidths(band, middle, floors)) <= width ? low : high) = middle;
    }
    scale = low;
  }
  plan.Widths = ScaledWidths(band, scale, floors);
  // As high as the row's designed proportions give for the width it fills (windows kept wider than
  // their scale for their titles make the row no lower).
  int designedWidth = 0;
  for (const TWidgetPlaceRequest* w : band) designedWidth += w->Size.width();
  const double filled = std::min(1.0, double(std::min(width, Sum(plan.Widths))) / std::max(1, designedWidth));
  plan.Height = std::max(plan.MinimumHeight, int(std::floor(designedHeight * std::max(scale, filled))));
  const int spare = std::max(0, width - Sum(plan.Widths));
  const int count = int(band.size());
  for (int i = 0; i < count; ++i) plan.Widths[i] += spare / count + (i == count - 1 ? spare % count : 0);
  return plan;
}

// A photo or a schema lower than this shows nothing one can make out: the bottom windows are not
// put into rows that low to show their titles whole.
constexpr int WrappedRowMinimumHeight = 100;

// The bottom windows in rows of `width`, above each other, and their plans.
struct TBottom {
  std::vector<std::vector<const TWidgetPlaceRequest*>> Rows;
  std::vector<TBandPlan> Plans;
  int Height() const {
    int height = 0;
    for (const TBandPlan& p : Plans) height += p.Height;
    return height;
  }
};

// The fewest rows (the windows kept in order) in which every title shows whole in `width`, their
// widest row as narrow as can be, so that the rows look alike; none when a window alone is too wide.
std::vector<std::vector<const TWidgetPlaceRequest*>> BalancedRows(const std::vector<const TWidgetPlaceRequest*>& band,
                                                                  int width) {
  const size_t n = band.size();
  for (size_t count = 2; count <= n; ++count) {
    // widest[i][k]: the narrowest widest row of the first i windows in k rows; cut[i][k]: where its last row starts.
    constexpr int None = std::numeric_limits<int>::max();
    std::vector<std::vector<int>> widest(n + 1, std::vector<int>(count + 1, None));
    std::vector<std::vector<size_t>> cut(n + 1, std::vector<size_t>(count + 1, 0));
    widest[0][0] = 0;
    for (size_t k = 1; k <= count; ++k)
      for (size_t i = 1; i <= n; ++i)
        for (size_t j = k - 1; j < i; ++j) {
          if (widest[j][k - 1] == None) continue;
          const int last = ReadableWidth({band.begin() + j, band.begin() + i});
          const int candidate = std::max(widest[j][k - 1], last);
          if (last <= width && candidate < widest[i][k]) widest[i][k] = candidate, cut[i][k] = j;
        }
    if (widest[n][count] == None) continue;
    std::vector<std::vector<const TWidgetPlaceRequest*>> rows(count);
    for (size_t i = n, k = count; k > 0; i = cut[i][k], --k) rows[k - 1].assign(band.begin() + cut[i][k], band.begin() + i);
    return rows;
  }
  return {};
}

// The bottom windows in `width`, with `room` the height they share with the work area (which
// keeps at least `workMinimum`). One row when it shows every title whole; else as few rows as
// the titles need, as long as the rows together are no higher than the work area and each still
// shows a picture; else one row of narrowed windows.
TBottom PlanBottom(const std::vector<const TWidgetPlaceRequest*>& band, int width, int room, int workMinimum,
                   int workFloor) {
  TBottom one{{band}, {PlanBand(band, width)}};
  if (band.empty() || ReadableWidth(band) <= width) return one;
  TBottom rows{BalancedRows(band, width), {}};
  if (rows.Rows.empty()) return one;
  for (const auto& row : rows.Rows) rows.Plans.push_back(PlanBand(row, width));
  const int limit = std::min(room - workMinimum, room / 2);
  const int designed = rows.Height();
  if (designed > limit) {
    int left = limit;
    for (size_t i = 0; i < rows.Plans.size(); ++i) {
      TBandPlan& p = rows.Plans[i];
      p.Height = i + 1 == rows.Plans.size() ? left : int(std::floor(double(p.Height) * limit / designed));
      p.Height = std::max(p.Height, p.MinimumHeight);
      left -= p.Height;
    }
  }
  // Rows too low for a picture: in a narrow window (a second post's) one row would leave every
  // window a sliver with a cut title, so the rows take the height a picture needs from the work
  // area, down to the work area's own minimum.
  int needed = 0;
  bool low = false;
  for (const TBandPlan& p : rows.Plans) {
    low = low || p.Height < WrappedRowMinimumHeight;
    needed += std::max(p.MinimumHeight, WrappedRowMinimumHeight);
  }
  if (!low) return rows;
  if (room - needed < workFloor) return one;
  for (TBandPlan& p : rows.Plans) p.Height = std::max(p.MinimumHeight, WrappedRowMinimumHeight);
  return rows;
}

}  // namespace

std::vector<std::pair<std::string, QRect>> DefaultWidgetPlaces(const QRect& whole,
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
  std::stable_sort(column.begin(), column.end(), [](const TWidgetPlaceRequest* a, const TWidgetPlaceRequest* b) {
    return ColumnRank(a->Key) < ColumnRank(b->Key);
  });
  std::map<const TWidgetPlaceRequest*, QRect> placed;

  // The column is as wide as its widest window, as long as the work area keeps its minimum,
  // and never narrower than its windows' titles and controls need.
  int columnWidth = 0, columnMinimum = 0, columnLeast = 0;
  for (const TWidgetPlaceRequest* w : column) {
    columnWidth = std::max(columnWidth, w->Size.width());
    columnMinimum = std::max(columnMinimum, Readable(*w));
    columnLeast = std::max(columnLeast, w->MinimumSize.width());
  }
  const int leftMinimum = work ? work->MinimumSize.width() : 0;
  QRect area = whole;
  if (!column.empty() && area.width() < leftMinimum + columnMinimum) {
    const TBandPlan top = PlanBand(column, area.width());
    // Below a row across the top there must still be room for the work area, the strip and a row
    // of the bottom windows at their least; else (a small main window of a post with scales and
    // video, 800 x 600) the column stays beside the work area, narrower than its titles.
    int below = work ? work->MinimumSize.height() : 0;
    if (strip) below += std::max(strip->Size.height(), strip->MinimumSize.height());
    int bandLeast = 0;
    for (const TWidgetPlaceRequest* w : band) bandLeast = std::max(bandLeast, w->MinimumSize.height());
    below += bandLeast;
    if (area.height() - top.Height >= below || area.width() < leftMinimum + columnLeast) {
      // Too narrow a window for the column beside the work area: the column's windows go into a
      // row across the top, the rest below them across the whole width.
      int x = area.left();
      for (size_t i = 0; i < column.size(); ++i) {
        placed[column[i]] = QRect(x, area.top(), top.Widths[i], top.Height);
        x += top.Widths[i];
      }
      area.setTop(area.top() + top.Height);
      column.clear();
      columnWidth = columnMinimum = 0;
    } else {
      columnMinimum = area.width() - leftMinimum;
    }
  }
  columnWidth = std::max(columnMinimum, std::min(columnWidth, area.width() - leftMinimum));
  const int stripHeight = strip ? std::max(strip->Size.height(), strip->MinimumSize.height()) : 0;
  const int workFloor = work ? work->MinimumSize.height() : 0;
  const int workMinimum = std::max(workFloor, UsableWorkAreaHeight);
  const int room = area.height() - stripHeight;

  // The bottom windows across the whole width when the column (at its designed heights) ends above them.
  int columnDesigned = 0;
  for (const TWidgetPlaceRequest* w : column) columnDesigned += std::max(w->Size.height(), w->MinimumSize.height());
  TBottom bottom = PlanBottom(band, area.width(), room, workMinimum, workFloor);
  const bool fullWidth = columnDesigned <= room - bottom.Height();
  if (!fullWidth) {
    // Beside the column: the column gives way (down to what its own windows need) where that lets
    // the bottom windows show their titles whole in one row.
    const int readable = ReadableWidth(band);
    if (readable > area.width() - columnWidth && readable <= area.width() - columnMinimum)
      columnWidth = area.width() - readable;
    bottom = PlanBottom(band, area.width() - columnWidth, room, workMinimum, workFloor);
  }
  const int leftWidth = area.width() - columnWidth;
  const int bottomWidth = fullWidth ? area.width() : leftWidth;
  // Lower a single row (not below its minimum) while the work area is not usable; but a row of
  // pictures is never lower than one can make out while the work area keeps its own minimum (post
  // B's photos and schemas shrank to their titles beside its scales, post A's to 55 units at 800 x 600).
  if (bottom.Plans.size() == 1) {
    TBandPlan& row = bottom.Plans[0];
    if (row.Height > room - workMinimum) row.Height = std::max(row.MinimumHeight, room - workMinimum);
    row.Height = std::max(row.Height, std::min(WrappedRowMinimumHeight, room - workFloor));
  }
  // A single row beside the column that still cuts a title below its shortest telling form (at
  // 800 x 600 the overload photo read «Фото…», like the other photo): the column's last window,
  // where its title and controls leave it room to spare (the traffic light), joins the row at its
  // right end and gives the row the few units those titles need; the column then ends above the
  // row. Nothing changes where the column's last window has no such room (the scales) or the
  // windows above it would go below their minimum heights.
  const TWidgetPlaceRequest* joined = nullptr;
  int rowWidth = bottomWidth;
  if (!fullWidth && bottom.Plans.size() == 1 && !column.empty() && ShortTitleCut(band, bottom.Plans[0].Widths)) {
    const TWidgetPlaceRequest* last = column.back();
    std::vector<int> least;
    for (const TWidgetPlaceRequest* w : band) least.push_back(std::max(w->MinimumSize.width(), w->ShortTitleWidth));
    const int width = std::max(leftWidth, Sum(least));
    TBandPlan row = PlanBand(band, width, &least);
    if (row.Height > room - workMinimum) row.Height = std::max(row.MinimumHeight, room - workMinimum);
    row.Height = std::max(row.Height, std::min(WrappedRowMinimumHeight, room - workFloor));
    int above = 0;
    for (size_t i = 0; i + 1 < column.size(); ++i) above += column[i]->MinimumSize.height();
    if (width <= area.width() - Readable(*last) && row.Height >= last->MinimumSize.height() &&
        above <= area.height() - row.Height && room - row.Height >= workFloor) {
      joined = last;
      column.pop_back();
      rowWidth = width;
      bottom = TBottom{{band}, {row}};
    }
  }
  const int workHeight = room - bottom.Height();
  const std::vector<int> columnHeights =
      FitColumn(column, fullWidth ? workHeight : joined ? area.height() - bottom.Height() : area.height());

  const int columnLeft = area.left() + leftWidth;
  const int stripTop = area.top() + workHeight;
  int columnY = area.top();
  for (size_t i = 0; i < column.size(); ++i) {
    placed[column[i]] = QRect(columnLeft, columnY, columnWidth, columnHeights[i]);
    columnY += columnHeights[i];
  }
  if (strip) placed[strip] = QRect(area.left(), stripTop, bottomWidth, stripHeight);
  if (work) placed[work] = QRect(area.left(), area.top(), leftWidth, workHeight);
  int rowTop = stripTop + stripHeight;
  if (joined) placed[joined] = QRect(area.left() + rowWidth, rowTop, area.width() - rowWidth, bottom.Plans[0].Height);
  for (size_t r = 0; r < bottom.Rows.size(); ++r) {
    int x = area.left();
    for (size_t i = 0; i < bottom.Rows[r].size(); ++i) {
      placed[bottom.Rows[r][i]] = QRect(x, rowTop, bottom.Plans[r].Widths[i], bottom.Plans[r].Height);
      x += bottom.Plans[r].Widths[i];
    }
    rowTop += bottom.Plans[r].Height;
  }

  std::vector<std::pair<std::string, QRect>> places;
  for (const TWidgetPlaceRequest& w : widgets) places.emplace_back(w.Key, placed[&w]);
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

namespace {

// Where a window of `size` may stand inside the area: touching the area's edges or the taken
// windows (a free place, if any, can be moved until it does).
std::vector<QRect> CandidatePlaces(QSize size, const QRect& area, const std::vector<QRect>& taken) {
  std::vector<int> xs{area.left(), area.right() + 1 - size.width()}, ys{area.top(), area.bottom() + 1 - size.height()};
  for (const QRect& t : taken) {
    xs.insert(xs.end(), {t.right() + 1, t.left() - size.width()});
    ys.insert(ys.end(), {t.bottom() + 1, t.top() - size.height()});
    // over half of it, the other half left in sight (where no place is free)
    xs.insert(xs.end(), {t.left() + t.width() / 2, t.left() + t.width() / 2 - size.width()});
    ys.insert(ys.end(), {t.top() + t.height() / 2, t.top() + t.height() / 2 - size.height()});
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<QRect> places;
  for (const int x : xs)
    for (const int y : ys)
      if (const QRect r(QPoint(x, y), size); area.contains(r)) places.push_back(r);
  return places;
}

// How much of the taken windows the place covers: the sum of the shares of each it covers, so
// that a small window (the scales' with its buttons) weighs more than as much of a large one.
double CoveredShare(const QRect& r, const std::vector<QRect>& taken) {
  double covered = 0;
  for (const QRect& t : taken)
    if (const QRect common = t.intersected(r); !common.isEmpty())
      covered += double(common.width()) * common.height() / (double(t.width()) * t.height());
  return covered;
}

// How much a place over the taken windows leaves of them in sight, whatever lies on top: 0 every
// one keeps some of its title bar (it can still be taken by it), 1 every one keeps some of itself,
// 2 one of them is hidden whole (its button then seemed to do nothing).
int Hiding(const QRect& r, const std::vector<QRect>& taken) {
  int worst = 0;
  for (size_t i = 0; i < taken.size(); ++i) {
    const QRect& t = taken[i];
    if (!t.intersects(r)) continue;
    QRegion left = QRegion(t).subtracted(QRegion(r));
    for (size_t j = 0; j < taken.size(); ++j)
      if (j != i && taken[j].intersects(t)) left = left.subtracted(QRegion(taken[j]));
    if (left.isEmpty()) return 2;
    if (!left.intersects(QRect(t.left(), t.top(), t.width(), WidgetSnap::TitleBottom))) worst = 1;
  }
  return worst;
}

}  // namespace

QRect FreePlace(const QRect& preferred, const QRect& area, const QSize& minimum, const std::vector<QRect>& taken) {
  if (area.contains(preferred) && CoveredShare(preferred, taken) == 0) return preferred;
  const auto distance = [&](const QRect& r) {
    return std::llabs(static_cast<long long>(r.left()) - preferred.left()) +
           std::llabs(static_cast<long long>(r.top()) - preferred.top());
  };
  // The place covering least of the taken windows (none: a free one), nearest to the preferred;
  // at the preferred size when a free place has it, else at the minimum. A place that hides a
  // window whole, or its title bar, goes last whatever share it covers: the sum of shares made
  // covering one window whole the least.
  const QSize sizes[] = {preferred.size(), minimum.expandedTo(QSize(1, 1))};
  for (const QSize size : sizes) {
    std::optional<QRect> best;
    int bestHiding = 0;
    double bestCovered = 0;
    long long bestDistance = 0;
    for (const QRect& r : CandidatePlaces(size, area, taken)) {
      const int hiding = Hiding(r, taken);
      const double covered = CoveredShare(r, taken);
      if (best && (hiding > bestHiding || (hiding == bestHiding && covered > bestCovered) ||
                   (hiding == bestHiding && covered == bestCovered && distance(r) >= bestDistance)))
        continue;
      best = r, bestHiding = hiding, bestCovered = covered, bestDistance = distance(r);
    }
    if (best && (bestCovered == 0 || size == sizes[1])) return *best;
  }
  return preferred;
}
