// The map editor: the operator places nodes, joins them by ways, moves and deletes them, edits
// the current node or way in the side panel, underlays a picture that can be moved and scaled,
// switches between the normal and the seasonal norms, and opens and saves map files.
#pragma once

#include "roadmap/Map.h"
#include "roadmap/windows/MapPanning.h"
#include "roadmap/windows/MapViewControls.h"

#include <QMainWindow>
#include <QPoint>

#include <array>
#include <memory>
#include <string>

class QAction;
class QLineEdit;
class QToolButton;
class QWidget;
class TMapPaintBox;
class TNodeForm;
class TWayForm;

// Editing modes, one tool button each.
enum class TEditMode : int {
  Select = 0,          // select and move nodes
  AddNode = 1,
  AddWay = 2,          // add nodes joined by a chain of ways
  Delete = 3,
  MoveBackground = 4,
  ScaleBackground = 5,
};

class TMapEditForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMapEditForm(QWidget* parent = nullptr);
  ~TMapEditForm() override;

  std::unique_ptr<RoadMap::Map> EditedMap;
  std::string FileName;  // empty for a new map
  std::string MapsDir;
  TEditMode Mode = TEditMode::Select;
  RoadMap::TNode* CurrentNode = nullptr;
  RoadMap::TWay* CurrentWay = nullptr;
  bool Modified = false;  // edits made since the map was made, opened or saved

  QAction* NewMI;
  QAction* OpenMI;
  QAction* SaveMI;
  QAction* SaveAsMI;
  QAction* Season0MI;
  QAction* Season1MI;
  QAction* LoadBackgroundMI;
  std::unique_ptr<RoadMap::TMapViewControls> ViewControls;
  std::array<QToolButton*, 6> ModeButtons{};  // by TEditMode
  TMapPaintBox* PaintBox;
  QLineEdit* MapNameEdit;
  QWidget* PropertyPanel;
  TNodeForm* NodeForm;
  TWayForm* WayForm;

  void SetCurrentNode(RoadMap::TNode* node);
  void SetCurrentWay(RoadMap::TWay* way);
  void SetMode(TEditMode mode);
  void NewMap();
  void LoadMapFile(const std::string& fileName);
  bool SaveMapFile(const std::string& fileName);
  void FillJumpList();
  void UpdateCaption();
  void RepaintMap();
  // The screen point of a map point on the paint box.
  QPoint ScreenPoint(double x, double y) const;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Closing asks about unsaved edits as New and Open do: Yes saves (a failed or cancelled save
  // keeps the window open), No drops the edits (back to the file, or a new map), Cancel keeps
  // the window open.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateMenu();
  void CreateToolBar();
  void CreatePanels();
  void NewMIClick();
  void OpenMIClick();
  bool SaveMIClick();
  bool SaveAsMIClick();
  void SeasonMIClick(int season);
  void LoadBackgroundMIClick();
  bool MayDiscardEdits();
  void MapChanged();
  void PaintBoxPaint(QPainter& painter);
  void PaintBoxMouseDown(QMouseEvent* event);
  void LeftButtonDown(RoadMap::TMapPoint m, QPoint position);
  void PaintBoxMouseMove(QMouseEvent* event);
  bool DragTo(RoadMap::TMapPoint m, QPoint position);
  bool UpdateHot(RoadMap::TMapPoint m);
  void PaintBoxMouseUp(QMouseEvent* event);
  void StopDragging();
  void ZoomBy(double factor);

  RoadMap::TMapPanning FPanning;
  bool FDraggingNode = false;
  bool FDraggingBackground = false;
  RoadMap::TMapPoint FDragStart;      // the map point where the drag began
  RoadMap::TMapPoint FItemStart;      // the node's position, or the background's position or size
  int FDragStartY = 0;
  QPoint FLastMouse;                  // the end of the rubber band
};

// Shows the map editor, making it at the first call; closing it only hides it.
void ShowMapEditor();
