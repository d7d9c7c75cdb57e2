// Drag zones, snapping and placement of the widget containers.
#include "core/shell/WidgetSnap.h"

#include <algorithm>

namespace WidgetSnap {

namespace {

// The raw value, or the coordinate of the last candidate point within reach of it.
template <typename Coordinate>
int Snapped(int raw, int start, const std::vector<TSnapPoint>& points, const void* self, Coordinate coordinate) {
  // The result starts at `start`, so the caller's fallback comes back when no point is within
  // reach. A later point in reach overwrites an earlier match.
  int result = start;
  for (const TSnapPoint& p : points) {
    // Disabled points are skipped, and so are points whose owner is `self`, so a container never
    // snaps to its own corners.
    if (!p.Enabled || p.Owner == self) continue;
    const int c = coordinate(p);
    // Both bounds are strict, so with SnapReach 7 the test is c - 8 < raw < c + 8. For c = 100, a
    // raw value from 93 to 107 becomes 100, while 92 and 108 stay as they are.
    if (c - (SnapReach + 1) < raw && raw < c + SnapReach + 1) result = c;
  }
  return result;
}

int SnapX(int raw, int start, const std::vector<TSnapPoint>& points, const void* self) {
  return Snapped(raw, start, points, self, [](const TSnapPoint& p) { return p.X; });
}

int SnapY(int raw, int start, const std::vector<TSnapPoint>& points, const void* self) {
  return Snapped(raw, start, points, self, [](const TSnapPoint& p) { return p.Y; });
}

// A dragged edge: its raw position snapped, or the area's edge when the raw position lies
// beyond it (far: the right or bottom side).
template <typename Snap>
int Edge(int raw, int areaEdge, bool far, const std::vector<TSnapPoint>& points, const void* self, Snap snap) {
  // Past the area the edge is pinned to the area's edge and no snapping happens. For example, a
  // right edge raw 1030 with an area edge at 1024 gives 1024.
  if (far ? raw > areaEdge : raw < areaEdge) return areaEdge;
  // The fallback is the raw position itself, so an edge with no point in reach follows the cursor
  // exactly.
  return snap(raw, raw, points, self);
}

bool Touches(const TBounds& b, const TEdges& e) {
  // Overlap is half-open: e's Right and Bottom are exclusive. A box with Left + Width == e.Left
  // does not count as touching.
  return b.Left < e.Right && e.Left < b.Left + b.Width && b.Top < e.Bottom && e.Top < b.Top + b.Height;
}

}  // namespace

int DragZoneAt(int x, int y, int w, int h, bool locked) {
  // A locked container has zone 0, which CursorFor maps to the arrow.
  if (locked) return 0;
  int zone = 0;
  // Edge bits add up. Near a corner two bits are set: x 3, y 3 gives ZoneTop | ZoneLeft.
  if (y < FrameWidth) zone |= ZoneTop;
  if (y > h - FrameWidth) zone |= ZoneBottom;
  if (x < FrameWidth) zone |= ZoneLeft;
  if (x > w - FrameWidth) zone |= ZoneRight;
  // Inside the frame, rows 8 to 25 are the title strip, and ZoneMove replaces any edge bits found
  // there. On a 200-wide container, (50, 10) gives ZoneMove, and x = 192 still counts as title
  // because ZoneRight needs x > 192.
  if (y >= FrameWidth && y < TitleBottom && x >= FrameWidth && x <= w - FrameWidth) zone = ZoneMove;
  return zone;
}

TCursorShape CursorFor(int zone) {
  // Zone values not listed here, such as 0 or top plus bottom on a very small container, fall to
  // the arrow.
  switch (zone) {
    case ZoneTop:
    case ZoneBottom: return TCursorShape::SizeVertical;
    case ZoneLeft:
    case ZoneRight: return TCursorShape::SizeHorizontal;
    case ZoneTop | ZoneLeft:
    case ZoneBottom | ZoneRight: return TCursorShape::SizeTopLeft;
    case ZoneTop | ZoneRight:
    case ZoneBottom | ZoneLeft: return TCursorShape::SizeTopRight;
    case ZoneMove: return TCursorShape::Move;
    default: return TCursorShape::Arrow;
  }
}

TBounds Drag(int zone, const TBounds& down, const TBounds& current, int dx, int dy, const TEdges& area,
             const std::vector<TSnapPoint>& points, const void* self) {
  TBounds b = current;
  if (zone & ZoneRight)
    b.Width = Edge(down.Left + down.Width + dx, area.Right, true, points, self, SnapX) - b.Left;
  if (zone & ZoneLeft) {
    b.Left = Edge(down.Left + dx, area.Left, false, points, self, SnapX);
    // The right edge stays where it was at button-down, so the width takes up the whole shift of
    // the left edge.
    b.Width = down.Left + down.Width - b.Left;
  }
  if (zone & ZoneBottom)
    b.Height = Edge(down.Top + down.Height + dy, area.Bottom, true, points, self, SnapY) - b.Top;
  if (zone & ZoneTop) {
    b.Top = Edge(down.Top + dy, area.Top, false, points, self, SnapY);
    b.Height = down.Top + down.Height - b.Top;
  }
  if (zone & ZoneMove) {
    const int t0 = down.Top + dy;
    const int l0 = down.Left + dx;
    // The bottom and right of the moved box are snapped first, each falling back to its own raw
    // value.
    const int bottom = SnapY(t0 + b.Height, t0 + b.Height, points, self);
    const int right = SnapX(l0 + b.Width, l0 + b.Width, points, self);
    // The fallback top is the snapped bottom minus the height. With t0 100, Height 50 and the
    // bottom snapped to 155, the top becomes 105. A Y point at 98 would instead make the top 98.
    b.Top = SnapY(t0, bottom - b.Height, points, self);  // a top snap wins over a bottom one
    b.Left = SnapX(l0, right - b.Width, points, self);
    // Clamping tests the snapped bottom and right from above rather than the final top and left.
    if (bottom > area.Bottom) b.Top = area.Bottom - b.Height;
    if (right > area.Right) b.Left = area.Right - b.Width;
    // Top and left are clamped last, so a container larger than the area ends at its top-left.
    if (b.Top < area.Top) b.Top = area.Top;
    if (b.Left < area.Left) b.Left = area.Left;
  }
  return b;
}

TBounds PlaceStored(TBounds stored, const TEdges& area, int minWidth, int minHeight,
                    const std::vector<TEdges>& screens, const TEdges& primary) {
  TBounds b = stored;
  if (b.Top < area.Top || b.Top > area.Bottom) b.Top = area.Top;
  if (b.Left < area.Left || b.Left > area.Right) b.Left = area.Left;
  b.Width = std::max(std::min(b.Width, area.Right - area.Left), minWidth);
  b.Height = std::max(std::min(b.Height, area.Bottom - area.Top), minHeight);
  if (!screens.empty() && std::none_of(screens.begin(), screens.end(), [&](const TEdges& s) { return Touches(b, s); })) {
    b.Left = primary.Left;
    b.Top = primary.Top;
  }
  return b;
}

TEdges AreaBesideStrip(const TEdges& desktop, const TEdges& strip, const TEdges& stripScreen) {
  TEdges area = desktop;
  const int middle = stripScreen.Top + (stripScreen.Bottom - stripScreen.Top) / 2;
  if (strip.Top < middle) area.Top = std::max(area.Top, strip.Bottom);
  else area.Bottom = std::min(area.Bottom, strip.Top);
  if (area.Bottom <= area.Top) return desktop;  // a strip as tall as the desktop leaves no room
  return area;
}

TBounds KeepInArea(TBounds b, const TEdges& area, int minHeight) {
  if (b.Top < area.Top) b.Top = area.Top;
  if (b.Top + b.Height > area.Bottom) {
    b.Height = std::max(minHeight, area.Bottom - b.Top);
    if (b.Top + b.Height > area.Bottom) b.Top = std::max(area.Top, area.Bottom - b.Height);
  }
  return b;
}

std::optional<TEdges> TaskbarEdges(const TEdges& s, const TEdges& a) {
  if (a.Top > s.Top) return TEdges{s.Left, s.Top, s.Right, a.Top};
  if (a.Bottom < s.Bottom) return TEdges{s.Left, a.Bottom, s.Right, s.Bottom};
  if (a.Left > s.Left) return TEdges{s.Left, s.Top, a.Left, s.Bottom};
  if (a.Right < s.Right) return TEdges{a.Right, s.Top, s.Right, s.Bottom};
  return std::nullopt;
}

}  // namespace WidgetSnap
