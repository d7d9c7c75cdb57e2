// What the route view and the map editor share: the zoom and view tool buttons, zoom steps,
// the map point under the mouse and the panels' bold captions.
#pragma once

#include "roadmap/Map.h"

#include <QPoint>
#include <QSize>

class QLabel;
class QToolBar;
class QToolButton;
class QWidget;

namespace RoadMap {

// Zoom factors of one step: a positive wheel turn and the zoom-out button shrink the map.
constexpr double ZoomOutFactor = 0.9;
constexpr double ZoomInFactor = 10.0 / 9.0;

class TMapViewControls {
 public:
  // Adds the three zoom buttons and the five view buttons to the tool bar.
  explicit TMapViewControls(QToolBar* toolBar);

  QToolButton* ZoomInToolBtn;
  QToolButton* ZoomOutToolBtn;
  QToolButton* ZoomAllToolBtn;
  QToolButton* ShowSubordinationToolBtn;
  QToolButton* ShowNormToolBtn;
  QToolButton* ShowSignsToolBtn;
  QToolButton* ShowObjectsToolBtn;
  QToolButton* ShowKmToolBtn;

  // Copies the view buttons' states into the map's view switches.
  void ApplyTo(TMap& map) const;
  // One of the two colouring buttons was clicked: it goes down and the other up.
  void ChooseColouring(QToolButton* clicked);
};

// The bold caption atop a panel of the map windows (a 1251 text).
QLabel* BoldCaption(const char* text, QWidget* parent);

// The map point under a position of a drawing area of the given size.
TMapPoint MapPointAt(const TMap& map, QPoint position, QSize area);
// Multiplies the map's scale by the factor, within the allowed range.
void Zoom(TMap& map, double factor);

}  // namespace RoadMap
