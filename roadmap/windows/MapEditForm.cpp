#include "roadmap/windows/MapEditForm.h"

#include "core/Options.h"
#include "core/StringTools.h"
#include "core/shell/WindowPlace.h"
#include "platform/Files.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"
#include "roadmap/MapCanvas.h"
#include "roadmap/MapsFolder.h"
#include "roadmap/windows/MapImages.h"
#include "roadmap/windows/MapPaintBox.h"
#include "roadmap/windows/NodeForm.h"
#include "roadmap/windows/WayForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

// Modes, each chosen by its tool button [SetMode]; a mode change releases the current node:
//   Select: a click selects the node or way under it and starts dragging a node
//           [LeftButtonDown -> DragTo -> PaintBoxMouseUp / StopDragging]
//   AddNode: a click on empty ground adds a node
//   AddWay: a click adds a node (or takes the one there) joined by a way to the current node;
//           Esc ends the chain [keyPressEvent]
//   Delete: a click deletes the node (with its ways) or the way under it
//   MoveBackground, ScaleBackground: dragging moves or scales the background picture
// The right button pans in every mode. The node and way panels write their item back into
// the document whenever the current item changes, so every save, open, new map, mode change,
// season change and deletion sees what the panels show.

using namespace RoadMap;
using platform::FromQString;
using platform::ToQString;

namespace {

const char* const MapCaption = "Карта автодорог";
const char* const MapFilter = "карты автодорог (*.rlkmap)";
const char* const ImageFilter = "изображения (*.jpg *.jpeg *.bmp *.wmf *.emf)";

struct TModeButton {
  const char* Name;
  const char* Hint;
};

constexpr TModeButton ModeButtonSpecs[6] = {
    {"RegimeSelectToolBtn", "режим выбора объектов и перемещения пунктов"},
    {"RegimeAddNodeToolBtn", "режим добавления пунктов"},
    {"RegimeAddWayToolBtn", "режим добавления пунктов и дорог"},
    {"RegimeDeleteToolBtn", "режим удаления объектов"},
    {"RegimeBackgroundMoveToolBtn", "режим смещения подложки"},
    {"RegimeBackgroundScaleToolBtn", "режим масштабирования подложки"},
};

QCursor DeleteCursor() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QPen(Qt::red, 2));
  p.drawLine(3, 3, 12, 12);
  p.drawLine(12, 3, 3, 12);
  p.end();
  return QCursor(pixmap, 8, 8);
}

QCursor ModeCursor(TEditMode mode) {
  switch (mode) {
    case TEditMode::AddNode:
    case TEditMode::AddWay: return QCursor(Qt::CrossCursor);
    case TEditMode::Delete: return DeleteCursor();
    default: return QCursor(Qt::ArrowCursor);
  }
}

bool SameItem(const THotItem& a, const THotItem& b) { return a == b; }

}  // namespace

TMapEditForm::TMapEditForm(QWidget* parent) : QMainWindow(parent), EditedMap(std::make_unique<Map>()) {
  setObjectName("MapEditForm");
  CreateMenu();
  CreateToolBar();
  CreatePanels();
  ViewControls->ApplyTo(*EditedMap);
  NodeForm->OnChange = [this] { MapChanged(); };
  WayForm->OnChange = [this] { MapChanged(); };
  SetCurrentWay(nullptr);
  SetCurrentNode(nullptr);
  if (IniFile) MapsDir = IniFile->ReadString("roadmap", "MapsDir", "");
  NewMap();
  SetMode(TEditMode::Select);
  resize(1100, 750);
}

TMapEditForm::~TMapEditForm() = default;

void TMapEditForm::CreateMenu() {
  QMenu* mapMenu = menuBar()->addMenu(ToQString("Карта"));
  NewMI = mapMenu->addAction(ToQString("Создать новую"), this, &TMapEditForm::NewMIClick);
  OpenMI = mapMenu->addAction(ToQString("Открыть"), this, &TMapEditForm::OpenMIClick);
  SaveMI = mapMenu->addAction(ToQString("Сохранить"), this, [this] { SaveMIClick(); });
  SaveAsMI = mapMenu->addAction(ToQString("Сохранить как..."), this, [this] { SaveAsMIClick(); });
  QMenu* seasonMenu = menuBar()->addMenu(ToQString("Сезонные ограничения"));
  auto* seasons = new QActionGroup(this);
  Season0MI = seasonMenu->addAction(ToQString("Штатный режим"), this, [this] { SeasonMIClick(0); });
  Season1MI = seasonMenu->addAction(ToQString("Весенняя распутица"), this, [this] { SeasonMIClick(1); });
  for (QAction* item : {Season0MI, Season1MI}) {
    item->setCheckable(true);
    seasons->addAction(item);
  }
  Season0MI->setChecked(true);
  QMenu* backgroundMenu = menuBar()->addMenu(ToQString("Подложка"));
  LoadBackgroundMI = backgroundMenu->addAction(ToQString("Загрузить из файла..."), this, &TMapEditForm::LoadBackgroundMIClick);
  const std::pair<QAction*, const char*> names[] = {{NewMI, "NewMI"},         {OpenMI, "OpenMI"},
                                                    {SaveMI, "SaveMI"},       {SaveAsMI, "SaveAsMI"},
                                                    {Season0MI, "Season0MI"}, {Season1MI, "Season1MI"},
                                                    {LoadBackgroundMI, "LoadBackgroundMI"}};
  for (const auto& [item, name] : names) item->setObjectName(name);
}

void TMapEditForm::CreateToolBar() {
  QToolBar* toolBar = addToolBar(QString());
  toolBar->setMovable(false);
  ViewControls = std::make_unique<TMapViewControls>(toolBar);
  connect(ViewControls->ZoomInToolBtn, &QToolButton::clicked, this, [this] { ZoomBy(ZoomInFactor); });
  connect(ViewControls->ZoomOutToolBtn, &QToolButton::clicked, this, [this] { ZoomBy(ZoomOutFactor); });
  connect(ViewControls->ZoomAllToolBtn, &QToolButton::clicked, this, [this] {
    EditedMap->FitToView(PaintBox->width(), PaintBox->height());
    RepaintMap();
  });
  auto applyView = [this] {
    ViewControls->ApplyTo(*EditedMap);
    RepaintMap();
  };
  for (QToolButton* colouring : {ViewControls->ShowSubordinationToolBtn, ViewControls->ShowNormToolBtn}) {
    connect(colouring, &QToolButton::clicked, this, [this, colouring, applyView] {
      ViewControls->ChooseColouring(colouring);
      applyView();
    });
  }
  for (QToolButton* toggle : {ViewControls->ShowSignsToolBtn, ViewControls->ShowObjectsToolBtn, ViewControls->ShowKmToolBtn})
    connect(toggle, &QToolButton::clicked, this, applyView);
  toolBar->addSeparator();
  auto* modes = new QButtonGroup(this);
  for (int i = 0; i < 6; ++i) {
    auto* button = new QToolButton(toolBar);
    button->setObjectName(ModeButtonSpecs[i].Name);
    button->setToolTip(ToQString(ModeButtonSpecs[i].Hint));
    button->setIcon(MapImage(SelectModeImage + i));
    button->setCheckable(true);
    modes->addButton(button, i);
    toolBar->addWidget(button);
    ModeButtons[static_cast<std::size_t>(i)] = button;
    connect(button, &QToolButton::clicked, this, [this, i] { SetMode(static_cast<TEditMode>(i)); });
  }
}

void TMapEditForm::CreatePanels() {
  PaintBox = new TMapPaintBox;
  PaintBox->setObjectName("PaintBox");
  PaintBox->OnPaint = [this](QPainter& painter) { PaintBoxPaint(painter); };
  PaintBox->OnMouseDown = [this](QMouseEvent* event) { PaintBoxMouseDown(event); };
  PaintBox->OnMouseMove = [this](QMouseEvent* event) { PaintBoxMouseMove(event); };
  PaintBox->OnMouseUp = [this](QMouseEvent* event) { PaintBoxMouseUp(event); };
  PaintBox->OnMouseLeave = [this] { StopDragging(); };

  auto* side = new QWidget;
  QLabel* caption = BoldCaption(MapCaption, side);
  MapNameEdit = new QLineEdit;
  MapNameEdit->setObjectName("MapNameEdit");
  connect(MapNameEdit, &QLineEdit::textEdited, this, [this] { Modified = true; });
  PropertyPanel = new QWidget;
  PropertyPanel->setObjectName("PropertyPanel");
  NodeForm = new TNodeForm(PropertyPanel);
  WayForm = new TWayForm(PropertyPanel);
  auto* properties = new QVBoxLayout(PropertyPanel);
  properties->setContentsMargins(0, 0, 0, 0);
  properties->addWidget(NodeForm);
  properties->addWidget(WayForm);
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->addWidget(caption);
  sideLayout->addWidget(new QLabel(ToQString("наименование")));
  sideLayout->addWidget(MapNameEdit);
  sideLayout->addWidget(PropertyPanel, 1);
  // wide enough for the panels' lists to show their texts whole («капитального и облегченного типа»)
  const QMargins margins = sideLayout->contentsMargins();
  side->setFixedWidth(std::max({260, NodeForm->sizeHint().width() + margins.left() + margins.right(),
                                WayForm->sizeHint().width() + margins.left() + margins.right()}));

  auto* body = new QWidget;
  auto* layout = new QHBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(PaintBox, 1);
  layout->addWidget(side);
  setCentralWidget(body);
}

void TMapEditForm::SetCurrentNode(TNode* node) {
  for (auto& item : EditedMap->Nodes) item->Selected = item.get() == node;
  NodeForm->SetNode(node);
  CurrentNode = node;
}

void TMapEditForm::SetCurrentWay(TWay* way) {
  for (auto& item : EditedMap->Ways) item->Selected = item.get() == way;
  WayForm->SetWay(way);
  CurrentWay = way;
}

void TMapEditForm::SetMode(TEditMode mode) {
  Mode = mode;
  ModeButtons[static_cast<std::size_t>(mode)]->setChecked(true);
  PaintBox->setCursor(ModeCursor(mode));
  SetCurrentNode(nullptr);
  RepaintMap();
}

void TMapEditForm::SeasonMIClick(int season) {
  (season == 0 ? Season0MI : Season1MI)->setChecked(true);
  SetCurrentNode(nullptr);
  SetCurrentWay(nullptr);
  EditedMap->Season = season;
  RepaintMap();
}

// Asks before edits would be lost: Yes saves them (a failed or cancelled save keeps the map),
// No lets them go, Cancel keeps the map.
bool TMapEditForm::MayDiscardEdits() {
  if (!Modified && !NodeForm->Changed() && !WayForm->Changed()) return true;
  switch (platform::Ask(MapCaption, "Сохранить изменения карты?", this)) {
    case platform::TPromptAnswer::Yes: return SaveMIClick();
    case platform::TPromptAnswer::No: return true;
    case platform::TPromptAnswer::Cancel: return false;
  }
  return false;
}

void TMapEditForm::closeEvent(QCloseEvent* event) {
  if (!MayDiscardEdits()) {
    event->ignore();
    return;
  }
  if (Modified || NodeForm->Changed() || WayForm->Changed()) {
    // "No": the edits go now, not unseen when the program ends and frees the editor
    if (FileName.empty()) NewMap();
    else LoadMapFile(FileName);
  }
  event->accept();
}

void TMapEditForm::NewMIClick() {
  if (MayDiscardEdits()) NewMap();
}

void TMapEditForm::NewMap() {
  SetCurrentNode(nullptr);
  SetCurrentWay(nullptr);
  EditedMap->Clear();
  MapNameEdit->clear();
  RepaintMap();
  FileName.clear();
  Modified = false;
  UpdateCaption();
  FillJumpList();
}

void TMapEditForm::OpenMIClick() {
  if (!MayDiscardEdits()) return;
  auto file = platform::ChooseFile({platform::TFileDialogKind::Open, "", MapsDir, MapFilter, "rlkmap", this});
  if (file) LoadMapFile(*file);
}

// A file that does not load leaves a new, empty and unnamed map, so that "Сохранить" cannot
// write anything over the file that was open before.
void TMapEditForm::LoadMapFile(const std::string& fileName) {
  SetCurrentNode(nullptr);  // the panels write back before the items go
  SetCurrentWay(nullptr);
  if (!EditedMap->Load(fileName)) {
    platform::Information(MapCaption, "Сбой при загрузке карты", this);
    NewMap();
    return;
  }
  MapNameEdit->setText(ToQString(EditedMap->Name));
  EditedMap->FitToView(PaintBox->width(), PaintBox->height());
  FillJumpList();
  FileName = fileName;
  Modified = false;
  UpdateCaption();
  RepaintMap();
}

bool TMapEditForm::SaveMIClick() {
  if (FileName.empty()) return SaveAsMIClick();
  if (SaveMapFile(FileName)) return true;
  platform::Information(MapCaption, "Сбой при сохранении карты", this);
  return false;
}

bool TMapEditForm::SaveAsMIClick() {
  const std::string folder = IniFile ? IniFile->ReadString("roadmap", "MapsDir", "") : std::string();
  if (!folder.empty() && !platform::DirectoryExists(folder)) platform::CreateDirectories(folder);
  auto file = platform::ChooseFile({platform::TFileDialogKind::Save, "", folder, MapFilter, "rlkmap", this});
  if (!file) return false;
  if (!SaveMapFile(*file)) {
    platform::Information(MapCaption, "Сбой при сохранении карты", this);
    return false;
  }
  FileName = *file;
  UpdateCaption();
  return true;
}

bool TMapEditForm::SaveMapFile(const std::string& fileName) {
  SetCurrentNode(nullptr);
  SetCurrentWay(nullptr);
  EditedMap->Name = FromQString(MapNameEdit->text());
  if (!EditedMap->Save(fileName)) return false;
  Modified = false;
  return true;
}

void TMapEditForm::UpdateCaption() {
  std::string caption = "Редактор карт автодорог";
  if (!FileName.empty()) caption += " - " + FileName;
  setWindowTitle(ToQString(caption));
}

// The names of the other maps of the maps folder, for the node panel's jump list.
void TMapEditForm::FillJumpList() {
  std::set<std::string> seen;
  std::vector<std::string> names;
  Map other;
  for (const std::string& file : ListMapFiles(MapsFolder(MapsDir, Options.ExeDir))) {
    if (!other.Load(file)) continue;
    std::string name(StringTools::Trim(other.Name));
    if (!name.empty() && name != EditedMap->Name && seen.insert(name).second) names.push_back(name);
  }
  NodeForm->SetJumpList(names);
}

void TMapEditForm::LoadBackgroundMIClick() {
  auto file = platform::ChooseFile({platform::TFileDialogKind::Open, "", "", ImageFilter, "", this});
  if (!file) return;
  EditedMap->SetBackground(*file);
  Modified = true;
  RepaintMap();
}

void TMapEditForm::MapChanged() {
  Modified = true;
  RepaintMap();
}

void TMapEditForm::RepaintMap() { PaintBox->update(); }

QPoint TMapEditForm::ScreenPoint(double x, double y) const {
  TMapPoint p = EditedMap->MapToScreen(x, y);
  return {ToPixel(p.X) + PaintBox->width() / 2, ToPixel(p.Y) + PaintBox->height() / 2};
}

void TMapEditForm::PaintBoxPaint(QPainter& painter) {
  EditedMap->Draw(painter, QRect(0, 0, PaintBox->width(), PaintBox->height()));
  if (Mode == TEditMode::AddWay && CurrentNode) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawLine(ScreenPoint(CurrentNode->X, CurrentNode->Y), FLastMouse);
  }
}

void TMapEditForm::PaintBoxMouseDown(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    FPanning.Start(position, *EditedMap);
  } else if (event->button() == Qt::LeftButton) {
    LeftButtonDown(MapPointAt(*EditedMap, position, PaintBox->size()), position);
  }
  RepaintMap();
}

void TMapEditForm::LeftButtonDown(TMapPoint m, QPoint position) {
  switch (Mode) {
    case TEditMode::Select: {
      TNode* node = EditedMap->NodeAt(m.X, m.Y);
      TWay* way = node ? nullptr : EditedMap->WayAt(m.X, m.Y);
      if (node != CurrentNode || way != CurrentWay) {
        SetCurrentNode(node);
        SetCurrentWay(way);
      }
      if (CurrentNode) {
        FDraggingNode = true;
        FDragStart = m;
        FItemStart = {CurrentNode->X, CurrentNode->Y};
      }
      break;
    }
    case TEditMode::AddNode:
      if (EditedMap->NodeAt(m.X, m.Y)) break;
      SetCurrentWay(nullptr);
      SetCurrentNode(EditedMap->AddNode(m.X, m.Y));
      Modified = true;
      break;
    case TEditMode::AddWay: {
      TNode* node = EditedMap->NodeAt(m.X, m.Y);
      if (!node) node = EditedMap->AddNode(m.X, m.Y);
      if (CurrentNode && CurrentNode != node) EditedMap->AddWay(CurrentNode, node);
      if (node != CurrentNode) Modified = true;
      SetCurrentNode(node);
      break;
    }
    case TEditMode::Delete: {
      TNode* node = EditedMap->NodeAt(m.X, m.Y);
      TWay* way = node ? nullptr : EditedMap->WayAt(m.X, m.Y);
      if (!node && !way) break;
      SetCurrentNode(nullptr);
      SetCurrentWay(nullptr);
      if (node) EditedMap->DeleteNode(node);
      if (way) EditedMap->DeleteWay(way);
      Modified = true;
      break;
    }
    case TEditMode::MoveBackground:
    case TEditMode::ScaleBackground:
      FDraggingBackground = true;
      FDragStart = m;
      FDragStartY = position.y();
      FItemStart = Mode == TEditMode::MoveBackground ? TMapPoint{EditedMap->BgX, EditedMap->BgY}
                                                     : TMapPoint{EditedMap->BgWidth, EditedMap->BgHeight};
      break;
  }
}

void TMapEditForm::PaintBoxMouseMove(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  FLastMouse = position;
  bool changed = FPanning.Move(position, *EditedMap);
  const TMapPoint m = MapPointAt(*EditedMap, position, PaintBox->size());
  changed = DragTo(m, position) || changed;
  changed = (Mode == TEditMode::AddWay && CurrentNode) || changed;
  changed = UpdateHot(m) || changed;
  if (changed) RepaintMap();
}

// Moves the dragged node or background with the mouse; false when nothing is dragged.
bool TMapEditForm::DragTo(TMapPoint m, QPoint position) {
  if (FDraggingNode && CurrentNode) {
    NodeForm->SetPosition(m.X + FItemStart.X - FDragStart.X, m.Y + FItemStart.Y - FDragStart.Y);
    EditedMap->UpdateWays(CurrentNode);
    Modified = true;
    return true;
  }
  if (!FDraggingBackground) return false;
  if (Mode == TEditMode::MoveBackground) {
    EditedMap->BgX = m.X + FItemStart.X - FDragStart.X;
    EditedMap->BgY = m.Y + FItemStart.Y - FDragStart.Y;
  } else {
    const double k = static_cast<double>(position.y() - FDragStartY) / std::max(1, PaintBox->height()) + 1;
    EditedMap->BgWidth = FItemStart.X * k;
    EditedMap->BgHeight = FItemStart.Y * k;
  }
  Modified = true;
  return true;
}

// The item under the mouse becomes the map's hot item; true when that changed.
bool TMapEditForm::UpdateHot(TMapPoint m) {
  THotItem hot;
  if (TNode* node = EditedMap->NodeAt(m.X, m.Y)) {
    hot = node;
  } else if (TWay* way = EditedMap->WayAt(m.X, m.Y)) {
    hot = way;
  }
  if (SameItem(hot, EditedMap->Hot)) return false;
  EditedMap->Hot = hot;
  return true;
}

void TMapEditForm::PaintBoxMouseUp(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) FPanning.Stop();
  if (event->button() != Qt::LeftButton) return;
  if (FDraggingNode && CurrentNode) EditedMap->UpdateWays(CurrentNode);
  FDraggingNode = false;
  FDraggingBackground = false;
}

void TMapEditForm::StopDragging() {
  FDraggingNode = false;
  FPanning.Stop();
}

void TMapEditForm::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta != 0) ZoomBy(delta > 0 ? ZoomOutFactor : ZoomInFactor);
}

void TMapEditForm::ZoomBy(double factor) {
  Zoom(*EditedMap, factor);
  RepaintMap();
}

void TMapEditForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && Mode == TEditMode::AddWay && CurrentNode) {
    SetCurrentNode(nullptr);
    RepaintMap();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void ShowMapEditor() {
  static QPointer<TMapEditForm> editor;
  if (!editor) {
    editor = new TMapEditForm;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, editor, &QObject::deleteLater);
    CentreOver(*editor, QApplication::activeWindow());
  }
  editor->show();
  editor->raise();
  editor->activateWindow();
}
