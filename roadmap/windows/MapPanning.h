// Moving a map with the right mouse button held, in the route view and the map editor.
#pragma once

#include "roadmap/Map.h"

#include <QPoint>

namespace RoadMap {

// Moving the map with the right mouse button held.
class TMapPanning {
 public:
  void Start(QPoint position, const TMap& map);
  // Moves the map's centre with the mouse; false when no panning is under way.
  bool Move(QPoint position, TMap& map) const;
  void Stop() { FActive = false; }
  bool Active() const { return FActive; }

 private:
  bool FActive = false;
  QPoint FStart;
  double FCenterX = 0;
  double FCenterY = 0;
};

}  // namespace RoadMap
