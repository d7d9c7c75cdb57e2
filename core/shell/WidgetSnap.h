// The arithmetic of the widget containers, free of any window system: where the cursor is on
// a container (drag zones), how a drag moves or resizes it with its edges snapping to the
// snap points of the main window, the task bar and the other containers, how stored
// geometry is brought back inside the widget area and onto a screen, and where the task bar
// is. Coordinates are those of the containers (screen or main-window client).
#pragma once

#include <optional>
#include <vector>

// A corner that other containers' edges snap to.
struct TSnapPoint {
  int X = 0;
  int Y = 0;
  bool Enabled = true;
  const void* Owner = nullptr;  // the container it belongs to, or none
};

// A rectangle by its edges (right and bottom exclusive, as window rectangles are given).
struct TEdges {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TEdges&) const = default;
};

// A container's bounds.
struct TBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TBounds&) const = default;
};

namespace WidgetSnap {

// Drag zones: edge bits (corners combine two), or the title bar.
enum : int { ZoneTop = 1, ZoneBottom = 2, ZoneLeft = 4, ZoneRight = 8, ZoneMove = 16 };
constexpr int FrameWidth = 8;   // the sizing frame around the widget
constexpr int TitleBottom = 26;  // the title bar runs from y 8 to 26
constexpr int SnapReach = 7;     // an edge snaps to a coordinate at most this far away

enum class TCursorShape { Arrow, SizeVertical, SizeHorizontal, SizeTopLeft, SizeTopRight, Move };

// The zone under client point (x, y) of a container of size w x h; 0 when locked.
int DragZoneAt(int x, int y, int w, int h, bool locked);
TCursorShape CursorFor(int zone);

// A drag step: the container was at `down` when the button went down and is at `current`
// now; the cursor moved dx, dy since. Edges within reach of a snap point (enabled, not the
// container's own) take its coordinate, the later point in the list winning; the result stays
// inside the area. A move keeps the size, and a snap of its top or left edge wins over one of
// its bottom or right edge.
TBounds Drag(int zone, const TBounds& down, const TBounds& current, int dx, int dy, const TEdges& area,
             const std::vector<TSnapPoint>& points, const void* self);

// Stored geometry made usable: top and left outside the area go to the area's top and left,
// a size larger than the area is cut to it, a size below the minimum is raised to it, and
// bounds that touch none of the screens (when screens are given) move to the primary screen's
// top-left corner.
TBounds PlaceStored(TBounds stored, const TEdges& area, int minWidth, int minHeight,
                    const std::vector<TEdges>& screens, const TEdges& primary);

// The part of the desktop the containers may use in separate mode: all of it but the band of the
// main window's strip (its frame, window manager's title bar included), so the menu and the
// tool bar are never covered. A strip in the upper half of its screen keeps the band above
// its bottom; one lower down keeps the band below its top.
TEdges AreaBesideStrip(const TEdges& desktop, const TEdges& strip, const TEdges& stripScreen);

// A container moved and cut (not below its minimum height) so its top and bottom lie in the area.
TBounds KeepInArea(TBounds b, const TEdges& area, int minHeight);

// The task bar's rectangle: the strip of the screen that its available part leaves out;
// none when the whole screen is available.
std::optional<TEdges> TaskbarEdges(const TEdges& screen, const TEdges& available);

}  // namespace WidgetSnap
