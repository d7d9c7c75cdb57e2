/*
 * Start keeps a snapshot of the mouse position and the map centre, and Move always works from that
 * snapshot.
 */
#include "roadmap/windows/MapPanning.h"

namespace RoadMap {

void TMapPanning::Start(QPoint position, const TMap& map) {
  FActive = true;
  FStart = position;
  FCenterX = map.CenterX;
  FCenterY = map.CenterY;
}

bool TMapPanning::Move(QPoint position, TMap& map) const {
  if (!FActive) return false;
  // The offset is in pixels, divided by Scale: at Scale 2, a 10 pixel drag to the right lowers
  // CenterX by 5.
  map.CenterX = FCenterX + (FStart.x() - position.x()) / map.Scale;
  map.CenterY = FCenterY + (FStart.y() - position.y()) / map.Scale;
  return true;
}

}  // namespace RoadMap
