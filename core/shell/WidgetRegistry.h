// The registry of the widget containers: the containers in registration order, the snap
// points (main window, task bar, then two per container), the widget area that containers
// are kept in, the lock flag and the window that new containers become children of.
// The program has one (WidgetRegistry()); tests make their own.
#pragma once

#include <QPointer>
#include <QWidget>

#include <list>
#include <string>
#include <vector>

#include "core/shell/WidgetSnap.h"

class TIniFile;
class TWidgetContainerForm;

class TWidgetRegistry {
 public:
  TWidgetRegistry() = default;
  TWidgetRegistry(const TWidgetRegistry&) = delete;
  TWidgetRegistry& operator=(const TWidgetRegistry&) = delete;
  ~TWidgetRegistry();

  // Puts the widget into a new container with its ini key and caption; the registry owns it
  // until FreeWidgets.
  TWidgetContainerForm* RegisterWidget(QWidget* widget, const std::string& key, const std::string& caption);
  // Saves every container's geometry and deletes the containers, in registration order.
  void FreeWidgets();

  // Separate mode: the main window's rectangle (its frame) becomes a snap target (with the task
  // bar's), and containers are kept on the virtual desktop beside it, never over the menu and
  // the tool bar: those already there move out of its way.
  void SetWidgetArea(int left, int top, int right, int bottom);
  // Embedded mode: containers made from now on are children of this window.
  void SetWidgetParent(QWidget* parent);
  // Separate mode: containers made from now on stay windows of their own but belong to this
  // window (no task-bar entries, minimised with it). A container deleted with it leaves the
  // registry by itself.
  void SetWindowOwner(QWidget* owner) { FOwner = owner; }
  // Embedded mode: the rectangle containers are kept in (the parent's client coordinates).
  void SetWidgetBounds(int left, int top, int right, int bottom);
  // Creates the task bar's points on first use and moves them to the task bar of the primary
  // screen; they keep their place when the task bar cannot be found.
  void UpdateTaskbarSnapPoints();
  void SetWidgetsLocked(bool locked);
  bool AreWidgetsLocked() const { return FLocked; }
  // Separate mode: moves (and if need be shortens) every container into the area.
  void KeepContainersInArea();

  const std::vector<TWidgetContainerForm*>& Containers() const { return FContainers; }
  const TEdges& Area() const { return FArea; }
  QWidget* WidgetParent() const { return FParent; }
  QWidget* WindowOwner() const { return FOwner; }
  // A copy of the snap points in list order.
  std::vector<TSnapPoint> SnapPoints() const;

  // The settings file of the geometry: the program's "rlk.ini" unless one is set here.
  TIniFile* Ini() const;
  void SetIni(TIniFile* ini) { FIni = ini; }

  // Whether one place lies over the other deeper than a frame (neighbours' frames may meet by a
  // few units: that hides nothing).
  static bool LiesOver(const QRect& a, const QRect& b);
  // The container shown lies under another shown one that hides more of it than a frame's depth
  // (children: their order; windows of their own: the order they came to the front in); one that
  // lies wholly inside it does not count.
  bool IsCovered(const TWidgetContainerForm* container) const;
  // Brings the container to the front, and in front of it the containers shown wholly inside it.
  void BringToFront(TWidgetContainerForm* container);
  unsigned long long NextStacking() { return ++FStacking; }

  // For the containers: their two corners, appended to the list, and their removal.
  TSnapPoint* AddSnapPoint(const void* owner);
  void RemoveContainer(TWidgetContainerForm* container);

 private:
  std::vector<TWidgetContainerForm*> FContainers;  // owned (deleted by FreeWidgets)
  std::list<TSnapPoint> FPoints;                   // a list: containers keep pointers into it
  TSnapPoint* FMainTopLeft = nullptr;
  TSnapPoint* FMainBottomRight = nullptr;
  TSnapPoint* FTaskbarTopLeft = nullptr;
  TSnapPoint* FTaskbarBottomRight = nullptr;
  TEdges FArea;
  bool FLocked = false;
  QPointer<QWidget> FParent;
  QPointer<QWidget> FOwner;
  TIniFile* FIni = nullptr;  // not owned
  unsigned long long FStacking = 0;
};

// The program's registry and the operations of the main window on it.
TWidgetRegistry& WidgetRegistry();
TWidgetContainerForm* RegisterWidget(QWidget* widget, const std::string& key, const std::string& caption);
void FreeWidgets();
void SetWidgetArea(int left, int top, int right, int bottom);
void SetWidgetParent(QWidget* parent);
void SetWidgetBounds(int left, int top, int right, int bottom);
void UpdateTaskbarSnapPoints();
void SetWidgetsLocked(bool locked);
bool AreWidgetsLocked();
