// The route view: the operator picks a vehicle's route on the road maps node by node, sees its
// length by road significance and norm and a warning for every way the vehicle may not use,
// may continue on an adjacent map, and confirms the route with its parts and road objects.
#pragma once

#include "core/PaintTools.h"
#include "roadmap/Map.h"
#include "roadmap/RoadMapTypes.h"
#include "roadmap/windows/MapPanning.h"
#include "roadmap/windows/MapViewControls.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMapPaintBox;

class TMapViewForm : public QDialog {
  Q_OBJECT

 public:
  // Reads the maps folder and the start map from the settings and loads every map there.
  explicit TMapViewForm(QWidget* parent = nullptr);
  ~TMapViewForm() override;

  std::string MapsDir;
  std::string StartMapName;
  std::vector<std::unique_ptr<RoadMap::TMap>> Maps;
  RoadMap::TMap* CurrentMap = nullptr;
  RoadMap::TNode* StartNode = nullptr;
  RoadMap::TNode* CurrentNode = nullptr;
  RoadMap::TNode* HoverNode = nullptr;
  std::vector<RoadMap::TNode*> RouteNodes;
  std::vector<RoadMap::TWay*> RouteWays;  // way i joins node i and node i + 1
  std::string RouteText;
  std::vector<RoadMap::TRoutePart> RouteParts;
  std::vector<RoadMap::TRoadObject> RouteObjects;
  RoadMap::TVehicleParams VehicleParams;
  bool SeasonMode = false;
  bool AutoFit = true;

  QMenu* MapsMI;
  QAction* JumpMI;
  std::unique_ptr<RoadMap::TMapViewControls> ViewControls;
  TMapPaintBox* PaintBox;
  QPushButton* ResetRouteBtn;
  QPushButton* BackButton;
  QTreeWidget* RouteTreeView;
  QTreeWidget* KmTreeView;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;

  void SetMap(RoadMap::TMap* map);
  void ResetRoute();
  void StepBack();
  void BuildRouteTree();
  void UpdateNeighbours();
  // The screen point of a map point on the paint box.
  QPoint ScreenPoint(double x, double y) const;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void LoadMaps();
  void JumpMIClick();
  void PaintBoxPaint(QPainter& painter);
  void DrawRouteMarks(QPainter& painter);
  void PaintBoxMouseDown(QMouseEvent* event);
  void PaintBoxMouseMove(QMouseEvent* event);
  void TakeNode(RoadMap::TNode* node);
  void PaintBoxResize();
  void ViewButtonClick();
  void ZoomBy(double factor);
  void ZoomAllClick();
  void OkBtnClick();
  void FollowJump();
  void ClearKmTree();
  QTreeWidgetItem* KmItem(QTreeWidgetItem* parent, const std::string& text, TColor color);
  void AddKm(QTreeWidgetItem* item, int km);
  void AddWayFacts(QTreeWidgetItem* item, const RoadMap::TWay& way, int32_t norm);
  void AddRoutePart(const RoadMap::TWay& way, const RoadMap::TNode& from, const RoadMap::TNode& to, int32_t norm);
  void RouteTreePress(QTreeWidgetItem* item, QPoint position);
  void RepaintMap();

  RoadMap::TMapPanning FPanning;
};

namespace RoadMap {
// Significance texts of the route tree ("федерального значения" ...) and of the length groups
// ("федеральные" ...), empty and "-" for other values.
std::string SignificanceText(int significance);
std::string SignificanceGroupText(int significance);
}  // namespace RoadMap
