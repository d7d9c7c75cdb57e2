/*
 * Implements the route dialog. Left clicks on nodes build a route from adjacent ways,
 * right-dragging pans, and the wheel and tool buttons zoom; a side panel lists the route node by
 * node with each way's facts and sums its kilometres by significance and norm. Every route change
 * (TakeNode, StepBack, ResetRoute) runs UpdateNeighbours, which marks the nodes one way from
 * CurrentNode as Reachable or Forbidden, and BuildRouteTree, which rebuilds RouteParts,
 * RouteObjects and both trees. RouteTreeView keeps an editable opening item first and a closing
 * item last, and OkBtnClick joins their texts with the kept node names into RouteText.
 */
#include "roadmap/windows/MapViewForm.h"

#include "core/Options.h"
#include "core/StringTools.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"
#include "roadmap/MapCanvas.h"
#include "roadmap/MapColors.h"
#include "roadmap/MapsFolder.h"
#include "roadmap/RoadObject.h"
#include "roadmap/windows/MapImages.h"
#include "roadmap/windows/MapPaintBox.h"
#include "roadmap/windows/Roadnorms.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

// A route grows by clicks on reachable nodes, shrinks by "Назад", is emptied by "Новый
// маршрут" and ends with "Выбрать" (accept) or "Отмена" (reject):
//   no route -> route in progress [PaintBoxMouseDown on any node]
//   route in progress -> longer route [PaintBoxMouseDown on a reachable node], shorter [StepBack]
//   any -> no route [ResetRoute, StepBack of the last node]
// RouteWays.size() + 1 == RouteNodes.size() while a route is in progress; CurrentNode is the
// last of RouteNodes (or the node standing for it on another map after a jump).

using namespace RoadMap;
using platform::FromQString;
using platform::ToQString;

namespace RoadMap {

// Significance 1..5 picks entry significance - 1, so 2 gives the second text. Any other value
// gives an empty string, which AddWayFacts still adds as an empty child row.
std::string SignificanceText(int significance) {
  static const char* const texts[] = {"федерального значения", "регионального значения", "межмуниципального значения",
                                      "местного значения", "частная дорога"};
  return significance >= 1 && significance <= 5 ? texts[significance - 1] : "";
}

// Used as the group caption in the length tree. Because KmItem finds rows by caption, all
// out-of-range significances add up in one "-" group.
std::string SignificanceGroupText(int significance) {
  static const char* const texts[] = {"федеральные", "региональные", "межмуниципальные", "местные", "частные"};
  return significance >= 1 && significance <= 5 ? texts[significance - 1] : "-";
}

}  // namespace RoadMap

namespace {

// ImageRole and ColorRole share one role number; this works only because each is read on a
// different tree.
constexpr int ImageRole = Qt::UserRole;      // route tree: the item's picture index
constexpr int ColorRole = Qt::UserRole;      // length tree: TColor of the row
constexpr int KmRole = Qt::UserRole + 1;     // length tree: kilometres

const char* const ForbiddenText =
    "Внимание!\nОграничения на данном участке дороги\nзапрещают движение выбранного транспортного средства.";
const char* const ForbiddenCaption = "Нарушение правил дорожного движения";

// The index is stored next to the icon so that ImageOf can tell the item's kind later;
// RouteTreePress and OkBtnClick decide by this index, not by the icon.
void SetImage(QTreeWidgetItem* item, int image) {
  item->setData(0, ImageRole, image);
  item->setIcon(0, MapImage(image));
}

int ImageOf(const QTreeWidgetItem* item) { return item->data(0, ImageRole).toInt(); }

// Only the tree captions are trimmed; AddRoutePart joins the untrimmed names.
std::string TrimmedName(const TNode* node) { return std::string(StringTools::Trim(node->Name)); }

// Rows of the length tree: the text on the left, the kilometres on the right, in the row's
// colour; the heading row on grey with "км".
class TKmItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The heading row is recognised only by its colour clSilver, which BuildRouteTree sets; it is
  // drawn on gray with "км" in place of a number. Top-level rows (heading and total) are bold, and
  // both texts share one rect with opposite alignment.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TColor color = index.data(ColorRole).toUInt();
    const bool heading = color == clSilver;
    QFont font = option.font;
    font.setBold(!index.parent().isValid());
    painter->save();
    painter->setFont(font);
    painter->fillRect(option.rect, ToQColor(heading ? clGray : clWhite));
    painter->setPen(ToQColor(color));
    const QString right = heading ? ToQString("км") : QString::number(index.data(KmRole).toInt());
    const QRect rect = option.rect.adjusted(2, 1, -2, 0);
    painter->drawText(rect, Qt::AlignRight | Qt::AlignTop, right);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
    painter->restore();
  }
};

}  // namespace

// The controls must exist before LoadMaps, which fills MapsMI and calls SetMap, and before
// ResetRoute, which uses JumpMI and the trees. Without IniFile both settings stay empty, and
// LoadMaps keeps the first loaded map.
TMapViewForm::TMapViewForm(QWidget* parent) : QDialog(parent) {
  setObjectName("MapViewForm");
  CreateControls();
  if (IniFile) {
    MapsDir = IniFile->ReadString("roadmap", "MapsDir", "");
    StartMapName = IniFile->ReadString("roadmap", "StartMapName", "");
  }
  LoadMaps();
  ResetRoute();
}

TMapViewForm::~TMapViewForm() = default;

void TMapViewForm::CreateControls() {
  auto* menuBar = new QMenuBar(this);
  MapsMI = menuBar->addMenu(ToQString("Карта"));
  MapsMI->setObjectName("MapsMI");
  JumpMI = menuBar->addAction(ToQString("Перейти на смежную карту"));
  JumpMI->setObjectName("JumpMI");
  connect(JumpMI, &QAction::triggered, this, &TMapViewForm::JumpMIClick);

  auto* toolBar = new QToolBar(this);
  ViewControls = std::make_unique<TMapViewControls>(toolBar);
  // The two lambdas differ only in the factor handed to ZoomBy, which also turns AutoFit off.
  connect(ViewControls->ZoomInToolBtn, &QToolButton::clicked, this, [this] { ZoomBy(ZoomInFactor); });
  connect(ViewControls->ZoomOutToolBtn, &QToolButton::clicked, this, [this] { ZoomBy(ZoomOutFactor); });
  connect(ViewControls->ZoomAllToolBtn, &QToolButton::clicked, this, &TMapViewForm::ZoomAllClick);
  // ChooseColouring runs before ViewButtonClick so that ApplyTo already sees the newly chosen
  // colouring.
  for (QToolButton* colouring : {ViewControls->ShowSubordinationToolBtn, ViewControls->ShowNormToolBtn}) {
    connect(colouring, &QToolButton::clicked, this, [this, colouring] {
      ViewControls->ChooseColouring(colouring);
      ViewButtonClick();
    });
  }
  for (QToolButton* toggle : {ViewControls->ShowSignsToolBtn, ViewControls->ShowObjectsToolBtn, ViewControls->ShowKmToolBtn})
    connect(toggle, &QToolButton::clicked, this, &TMapViewForm::ViewButtonClick);

  PaintBox = new TMapPaintBox(this);
  PaintBox->setObjectName("PaintBox");
  PaintBox->OnPaint = [this](QPainter& painter) { PaintBoxPaint(painter); };
  PaintBox->OnMouseDown = [this](QMouseEvent* event) { PaintBoxMouseDown(event); };
  PaintBox->OnMouseMove = [this](QMouseEvent* event) { PaintBoxMouseMove(event); };
  // Only a right-button release ends panning, matching the right press that starts it; leaving the
  // box also ends it, so a release outside cannot leave panning on.
  PaintBox->OnMouseUp = [this](QMouseEvent* event) {
    if (event->button() == Qt::RightButton) FPanning.Stop();
  };
  PaintBox->OnMouseLeave = [this] { FPanning.Stop(); };
  PaintBox->OnResize = [this] { PaintBoxResize(); };

  ResetRouteBtn = new QPushButton(ToQString("Новый маршрут"), this);
  ResetRouteBtn->setObjectName("ResetRouteBtn");
  BackButton = new QPushButton(ToQString("Назад"), this);
  BackButton->setObjectName("BackButton");
  BackButton->setToolTip(ToQString("Вернуться на один пункт назад"));
  connect(ResetRouteBtn, &QPushButton::clicked, this, &TMapViewForm::ResetRoute);
  connect(BackButton, &QPushButton::clicked, this, &TMapViewForm::StepBack);

  RouteTreeView = new QTreeWidget(this);
  RouteTreeView->setObjectName("RouteTreeView");
  RouteTreeView->setHeaderHidden(true);
  RouteTreeView->setEditTriggers(QAbstractItemView::EditKeyPressed);
  // The viewport filter catches mouse presses on items, and the tree filter catches F2 (see
  // eventFilter).
  RouteTreeView->viewport()->installEventFilter(this);
  RouteTreeView->installEventFilter(this);
  // The opening and closing items are made once here; BuildRouteTree only adds or removes node
  // items between them.
  for (int image : {OpeningTextImage, ClosingTextImage}) {
    auto* item = new QTreeWidgetItem(RouteTreeView);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    SetImage(item, image);
  }
  KmTreeView = new QTreeWidget(this);
  KmTreeView->setObjectName("KmTreeView");
  KmTreeView->setHeaderHidden(true);
  KmTreeView->setItemDelegate(new TKmItemDelegate(KmTreeView));

  OkBtn = new QPushButton(ToQString("Выбрать"), this);
  OkBtn->setObjectName("OkBtn");
  CancelBtn = new QPushButton(ToQString("Отмена"), this);
  CancelBtn->setObjectName("CancelBtn");
  connect(OkBtn, &QPushButton::clicked, this, &TMapViewForm::OkBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(RouteTreeView);
  splitter->addWidget(KmTreeView);
  auto* side = new QVBoxLayout;
  auto* routeButtons = new QHBoxLayout;
  routeButtons->addWidget(ResetRouteBtn);
  routeButtons->addWidget(BackButton);
  side->addLayout(routeButtons);
  side->addWidget(splitter, 1);
  auto* closeButtons = new QHBoxLayout;
  closeButtons->addWidget(OkBtn);
  closeButtons->addWidget(CancelBtn);
  side->addLayout(closeButtons);
  auto* body = new QHBoxLayout;
  body->addWidget(PaintBox, 1);
  body->addLayout(side);
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menuBar);
  layout->addWidget(toolBar);
  layout->addLayout(body, 1);
  resize(1000, 700);
}

// Files whose Load fails are skipped. The first loaded map becomes current unless a later one is
// named StartMapName. Action i of MapsMI and Maps[i] are appended in the same order, and SetMap
// relies on that to set the check marks.
void TMapViewForm::LoadMaps() {
  const std::string folder = MapsFolder(MapsDir, Options.ExeDir);
  for (const std::string& file : ListMapFiles(folder)) {
    auto map = std::make_unique<Map>();
    if (!map->Load(file)) continue;
    TMap* loaded = map.get();
    QAction* item = MapsMI->addAction(ToQString(loaded->Name.empty() ? "<без имени>" : loaded->Name));
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, [this, loaded] { SetMap(loaded); });
    Maps.push_back(std::move(map));
    if (!CurrentMap || (loaded->Name == StartMapName)) CurrentMap = loaded;
  }
  // With no map loaded, an empty map is added so that CurrentMap is never null. The disabled
  // MapsMI is the sign PaintBoxPaint uses to show the no-maps text.
  if (Maps.empty()) {
    Maps.push_back(std::make_unique<Map>());
    CurrentMap = Maps.back().get();
    MapsMI->setEnabled(false);
  }
  SetMap(CurrentMap);
}

// While a route is in progress, this looks on the target map for the first node with the current
// node's name whose Jump names the map being left. That node becomes CurrentNode and is selected
// and centred. Example: node "X" on map A jumps to B, and node "X" on B with Jump "A" matches.
// RouteNodes is not changed. If nothing matches, CurrentNode stays as it was.
void TMapViewForm::SetMap(TMap* map) {
  if (CurrentNode && CurrentMap) {
    for (auto& node : map->Nodes) {
      if (node->Name != CurrentNode->Name || node->Jump != CurrentMap->Name) continue;
      CurrentNode = node.get();
      CurrentNode->Selected = true;
      FollowJump();
      map->CenterX = node->X;
      map->CenterY = node->Y;
      break;
    }
  }
  CurrentMap = map;
  // The season is set before ApplyTo and the repaint; PaintBoxPaint sets it again on every paint.
  CurrentMap->Season = SeasonMode ? 1 : 0;
  ViewControls->ApplyTo(*CurrentMap);
  // With only the placeholder map there are no actions, so the second bound ends the loop at once.
  const QList<QAction*> items = MapsMI->actions();
  for (std::size_t i = 0; i < Maps.size() && i < static_cast<std::size_t>(items.size()); ++i)
    items[static_cast<qsizetype>(i)]->setChecked(Maps[i].get() == CurrentMap);
  setWindowTitle(ToQString("Выбор маршрута (" + CurrentMap->Name + ")"));
  UpdateNeighbours();
  RepaintMap();
}

// The jump command is enabled only when the current node names a target map, and its tooltip shows
// that name.
void TMapViewForm::FollowJump() {
  const bool canJump = CurrentNode && !CurrentNode->Jump.empty();
  JumpMI->setEnabled(canJump);
  JumpMI->setToolTip(CurrentNode ? ToQString(CurrentNode->Jump) : QString());
}

// The map is found by name, and no match does nothing. SetMap then moves CurrentNode onto the
// counterpart node.
void TMapViewForm::JumpMIClick() {
  if (!CurrentNode) return;
  for (auto& map : Maps) {
    if (map->Name == CurrentNode->Jump) {
      SetMap(map.get());
      return;
    }
  }
}

// MapToScreen gives a point relative to the box centre, and half the box size is added. Example:
// (10, -5) on an 800×600 box gives (410, 295).
QPoint TMapViewForm::ScreenPoint(double x, double y) const {
  TMapPoint p = CurrentMap->MapToScreen(x, y);
  return {ToPixel(p.X) + PaintBox->width() / 2, ToPixel(p.Y) + PaintBox->height() / 2};
}

void TMapViewForm::PaintBoxPaint(QPainter& painter) {
  const QRect area(0, 0, PaintBox->width(), PaintBox->height());
  // A disabled MapsMI means that only the placeholder map exists.
  if (!MapsMI->isEnabled()) {
    painter.fillRect(area, ToQColor(clSilver));
    const QString text = ToQString("Не найдено ни одной карты.");
    const QFontMetrics metrics = painter.fontMetrics();
    painter.setPen(Qt::black);
    // The text is centred: x is half the width minus half the text width, and the baseline is the
    // vertical middle minus half the line height plus the ascent.
    painter.drawText(area.width() / 2 - metrics.horizontalAdvance(text) / 2,
                     area.height() / 2 - metrics.height() / 2 + metrics.ascent(), text);
    return;
  }
  CurrentMap->Season = SeasonMode ? 1 : 0;
  CurrentMap->Draw(painter, area);
  DrawRouteMarks(painter);
}

// Rings round the nodes that may be clicked next and flags on the route's first and last node.
void TMapViewForm::DrawRouteMarks(QPainter& painter) {
  // A ring spans 31 pixels around the node, from -16 to +14. The hover node is lime and other
  // reachable nodes are aqua, and red for Forbidden overrides both. The flag pole rises 32 pixels
  // with its triangle at the top. When one node is both start and current, the red current flag is
  // drawn.
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const auto& item : CurrentMap->Nodes) {
    const TNode* node = item.get();
    const QPoint p = ScreenPoint(node->X, node->Y);
    if (node->Reachable || node == HoverNode) {
      TColor color = node == HoverNode ? clLime : clAqua;
      if (node->Forbidden) color = clRed;
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(ToQColor(color), 1));
      painter.drawEllipse(QRect(p.x() - 16, p.y() - 16, 31, 31));
    }
    if (node == StartNode || node == CurrentNode) {
      const QPoint flag[] = {{p.x(), p.y() - 16}, {p.x() + 16, p.y() - 24}, {p.x(), p.y() - 32}};
      painter.setPen(QPen(Qt::black, 1));
      painter.setBrush(ToQColor(node == CurrentNode ? clRed : clBlue));
      painter.drawPolygon(flag, 3);
      painter.drawLine(p.x(), p.y() - 32, p.x(), p.y());
    }
  }
}

// Right press starts panning, left press picks the node under the cursor, and other buttons are
// ignored; a press off every node changes nothing.
void TMapViewForm::PaintBoxMouseDown(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    FPanning.Start(event->position().toPoint(), *CurrentMap);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  const TMapPoint m = MapPointAt(*CurrentMap, event->position().toPoint(), PaintBox->size());
  TNode* node = CurrentMap->NodeAt(m.X, m.Y);
  if (!node) return;
  TakeNode(node);
  RepaintMap();
}

// The first node starts the route without a way. Each later node must be Reachable and joined to
// CurrentNode by a way that FindWay returns, otherwise the click is ignored. A Forbidden node is
// still taken: the warning comes after it has been added. UpdateNeighbours runs last to recompute
// the rings from the new CurrentNode.
void TMapViewForm::TakeNode(TNode* node) {
  if (CurrentNode) {
    TWay* way = node->Reachable ? CurrentMap->FindWay(CurrentNode, node) : nullptr;
    if (!way) return;
    way->Selected = true;
    RouteWays.push_back(way);
  } else {
    StartNode = node;
  }
  CurrentNode = node;
  node->Selected = true;
  RouteNodes.push_back(node);
  if (node->Forbidden)
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, ForbiddenCaption, ForbiddenText, this});
  FollowJump();
  BuildRouteTree();
  UpdateNeighbours();
}

// Moving the map by panning turns AutoFit off, so a later resize does not refit it.
void TMapViewForm::PaintBoxMouseMove(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  if (FPanning.Move(position, *CurrentMap)) {
    AutoFit = false;
    RepaintMap();
  }
  const TMapPoint m = MapPointAt(*CurrentMap, position, PaintBox->size());
  TNode* node = CurrentMap->NodeAt(m.X, m.Y);
  if (node == HoverNode) return;
  // While a route is in progress, the hover moves only onto reachable nodes or onto empty space.
  // Example: the cursor moves from reachable B onto unreachable C, and HoverNode stays B.
  if (!CurrentNode || !node || node->Reachable) HoverNode = node;
  CurrentMap->Hot = HoverNode ? THotItem(HoverNode) : THotItem();
  RepaintMap();
}

// A positive vertical delta applies ZoomOutFactor and a negative one ZoomInFactor; scrolls with no
// vertical part are ignored.
void TMapViewForm::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  AutoFit = false;
  Zoom(*CurrentMap, delta > 0 ? ZoomOutFactor : ZoomInFactor);
  RepaintMap();
}

void TMapViewForm::ZoomBy(double factor) {
  AutoFit = false;
  Zoom(*CurrentMap, factor);
  RepaintMap();
}

// AutoFit is turned back on, so later resizes keep the whole map fitted.
void TMapViewForm::ZoomAllClick() {
  AutoFit = true;
  CurrentMap->FitToView(PaintBox->width(), PaintBox->height());
  RepaintMap();
}

void TMapViewForm::PaintBoxResize() {
  if (AutoFit && CurrentMap) CurrentMap->FitToView(PaintBox->width(), PaintBox->height());
}

void TMapViewForm::ViewButtonClick() {
  ViewControls->ApplyTo(*CurrentMap);
  RepaintMap();
}

// Both flags are cleared on every node of the current map. Then, for each way touching
// CurrentNode, the far end is marked Reachable, and also Forbidden if any object on that way is
// impassable for VehicleParams. The flag belongs to the node, so a node joined by two ways where
// only one is impassable still shows as Forbidden.
void TMapViewForm::UpdateNeighbours() {
  for (auto& node : CurrentMap->Nodes) node->Reachable = node->Forbidden = false;
  if (!CurrentNode) return;
  for (const auto& way : CurrentMap->Ways) {
    TNode* other = way->Node1 == CurrentNode ? way->Node2 : way->Node2 == CurrentNode ? way->Node1 : nullptr;
    if (!other) continue;
    other->Reachable = true;
    for (const TRoadObject& object : way->Objects)
      if (!IsRoadObjectPassable(object, VehicleParams)) other->Forbidden = true;
  }
}

void TMapViewForm::ClearKmTree() { KmTreeView->clear(); }

// A row is found by caption or created, so ways of the same group or norm add up on one row; a new
// row starts at 0 km.
QTreeWidgetItem* TMapViewForm::KmItem(QTreeWidgetItem* parent, const std::string& text, TColor color) {
  const QString caption = ToQString(text);
  for (int i = 0; i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == caption) return parent->child(i);
  auto* item = new QTreeWidgetItem(parent, QStringList(caption));
  item->setData(0, ColorRole, color);
  item->setData(0, KmRole, 0);
  return item;
}

void TMapViewForm::AddKm(QTreeWidgetItem* item, int km) { item->setData(0, KmRole, item->data(0, KmRole).toInt() + km); }

// Both trees are rebuilt from RouteNodes and RouteWays on each call. Node items are reused and
// only their count is adjusted, so the picture of a reused item, and with it any left-out mark, is
// not reset.
void TMapViewForm::BuildRouteTree() {
  RouteParts.clear();
  RouteObjects.clear();
  RouteTreeView->setUpdatesEnabled(false);
  // Node items lie between the opening item (first) and the closing item (last).
  const int nodes = static_cast<int>(RouteNodes.size());
  // The item just before the closing one is the last node item. Example: 5 items (opening, 3
  // nodes, closing) with 2 nodes removes index 3 once.
  while (RouteTreeView->topLevelItemCount() - 2 > nodes)
    delete RouteTreeView->takeTopLevelItem(RouteTreeView->topLevelItemCount() - 2);
  while (RouteTreeView->topLevelItemCount() - 2 < nodes) {
    auto* item = new QTreeWidgetItem;
    SetImage(item, RouteNodeImage);
    // Inserting before the closing item keeps it last.
    RouteTreeView->insertTopLevelItem(RouteTreeView->topLevelItemCount() - 1, item);
  }
  // The node at index i sits at top-level index i + 1 because the opening item is at index 0.
  auto nodeItem = [this](std::size_t i) { return RouteTreeView->topLevelItem(static_cast<int>(i) + 1); };
  // The loop names only the nodes at i + 1, so the first node is named here.
  if (nodes > 0) nodeItem(0)->setText(0, ToQString(TrimmedName(RouteNodes[0])));

  ClearKmTree();
  auto* heading = new QTreeWidgetItem(KmTreeView, QStringList(ToQString("Протяженность")));
  heading->setData(0, ColorRole, clSilver);
  heading->setData(0, KmRole, 0);
  auto* total = new QTreeWidgetItem(KmTreeView, QStringList(ToQString("Общая")));
  total->setData(0, ColorRole, clBlack);
  total->setData(0, KmRole, 0);

  // Both bounds make sure that RouteNodes[i + 1] exists for way i.
  for (std::size_t i = 0; i < RouteWays.size() && i + 1 < RouteNodes.size(); ++i) {
    const TWay& way = *RouteWays[i];
    const int32_t norm = SeasonMode ? way.NormSeason : way.Norm;
    AddWayFacts(nodeItem(i), way, norm);
    AddKm(total, way.Km);
    // Each way's kilometres are added at three levels: total, significance group and norm within
    // the group. Example: 12 km and 8 km of significance 2 with different norms give total 20,
    // group 20 and norm rows 12 and 8.
    QTreeWidgetItem* group = KmItem(total, SignificanceGroupText(way.Significance), SignificanceColor(way.Significance));
    AddKm(group, way.Km);
    AddKm(KmItem(group, RoadnormName(norm), SignificanceColor(way.Significance)), way.Km);
    AddRoutePart(way, *RouteNodes[i], *RouteNodes[i + 1], norm);
    nodeItem(i + 1)->setText(0, ToQString(TrimmedName(RouteNodes[i + 1])));
  }
  // The last node has no outgoing way, so facts left on it from an earlier, longer route are
  // removed.
  if (nodes > 0) qDeleteAll(nodeItem(static_cast<std::size_t>(nodes) - 1)->takeChildren());
  RouteTreeView->setUpdatesEnabled(true);
  total->setExpanded(true);
}

// The facts of a way under the item of the node it starts from: length, significance, norm
// and its road objects, those the vehicle may not pass marked.
void TMapViewForm::AddWayFacts(QTreeWidgetItem* item, const TWay& way, int32_t norm) {
  // An item that already had facts keeps the operator's expand state, and a new item opens
  // expanded.
  const bool expand = item->isExpanded() || item->childCount() == 0;
  qDeleteAll(item->takeChildren());
  for (const std::string& text : {std::to_string(way.Km) + " км", SignificanceText(way.Significance), RoadnormName(norm)})
    new QTreeWidgetItem(item, QStringList(ToQString(text)));
  for (const TRoadObject& object : way.Objects) {
    auto* child = new QTreeWidgetItem(item, QStringList(ToQString(GetRoadObjectText(object))));
    if (!IsRoadObjectPassable(object, VehicleParams)) SetImage(child, ImpassableImage);
    // RouteObjects collects every object on every way, passable or not.
    RouteObjects.push_back(object);
  }
  item->setExpanded(expand);
}

// Ways of the same norm, significance and pavement in a row make one part.
void TMapViewForm::AddRoutePart(const TWay& way, const TNode& from, const TNode& to, int32_t norm) {
  // Example: A-B and B-C with the same norm, significance and pavement merge into "A - B - C" with
  // summed kilometres.
  if (!RouteParts.empty()) {
    TRoutePart& last = RouteParts.back();
    if (last.Roadnorm == norm && last.Significance == way.Significance && last.Pavement == way.Pavement) {
      last.Name += " - " + to.Name;
      last.Km += way.Km;
      return;
    }
  }
  RouteParts.push_back({from.Name + " - " + to.Name, way.Significance, way.Pavement, norm, way.Km});
}

// The last way and then the last node are removed and unselected. With one node there is no way,
// so only the node goes, and StartNode is cleared. On an empty route nothing is removed, but the
// views are still refreshed.
void TMapViewForm::StepBack() {
  if (!RouteWays.empty()) {
    RouteWays.back()->Selected = false;
    RouteWays.pop_back();
  }
  if (!RouteNodes.empty()) {
    RouteNodes.back()->Selected = false;
    RouteNodes.pop_back();
  }
  CurrentNode = RouteNodes.empty() ? nullptr : RouteNodes.back();
  if (!CurrentNode) StartNode = nullptr;
  FollowJump();
  UpdateNeighbours();
  BuildRouteTree();
  RepaintMap();
}

// Selection is cleared on every map, because after a jump the route spans more than one map. This
// also sets up the empty trees when called from the constructor.
void TMapViewForm::ResetRoute() {
  StartNode = CurrentNode = nullptr;
  RouteNodes.clear();
  RouteWays.clear();
  RouteParts.clear();
  RouteObjects.clear();
  RouteText.clear();
  for (auto& map : Maps) map->ClearSelection();
  JumpMI->setEnabled(false);
  JumpMI->setToolTip(QString());
  BuildRouteTree();
  UpdateNeighbours();
  RepaintMap();
}

// The trimmed texts of all top-level items, except left-out and empty ones, are joined with " - ".
// Example: empty opening, nodes A, B (left out) and C, and closing "depot" give "A - C - depot".
// RouteParts and RouteObjects come from the last BuildRouteTree.
void TMapViewForm::OkBtnClick() {
  std::vector<std::string> texts;
  for (int i = 0; i < RouteTreeView->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = RouteTreeView->topLevelItem(i);
    std::string text(StringTools::Trim(FromQString(item->text(0))));
    if (ImageOf(item) != LeftOutNodeImage && !text.empty()) texts.push_back(std::move(text));
  }
  RouteText.clear();
  for (std::size_t i = 0; i < texts.size(); ++i) RouteText += (i ? " - " : "") + texts[i];
  accept();
}

// A press on the opening or closing item edits its text; a press on the picture of a node item
// takes the node into the route text or leaves it out.
void TMapViewForm::RouteTreePress(QTreeWidgetItem* item, QPoint position) {
  // The opening and closing items go into editing on a press anywhere in their row. A node item
  // toggles between kept and left out only when the press lands on its picture.
  const int image = ImageOf(item);
  if (image == OpeningTextImage || image == ClosingTextImage) {
    RouteTreeView->editItem(item);
    return;
  }
  if (image != RouteNodeImage && image != LeftOutNodeImage) return;
  const QRect row = RouteTreeView->visualItemRect(item);
  // Example: a row starting at x 30 toggles on presses from x 30 to x 50.
  const int iconRight = row.left() + 16 + 4;  // the pictures are 16 pixels wide
  if (position.x() >= row.left() && position.x() <= iconRight)
    SetImage(item, image == RouteNodeImage ? LeftOutNodeImage : RouteNodeImage);
}

// The mouse press is handled and then passed on, so the tree still selects the item. F2 on the
// tree is always consumed, so only the opening and closing items can be edited with it.
bool TMapViewForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == RouteTreeView->viewport() && event->type() == QEvent::MouseButtonPress) {
    const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (QTreeWidgetItem* item = RouteTreeView->itemAt(position)) RouteTreePress(item, position);
  }
  if (watched == RouteTreeView && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {  // while an edit is under way its editor has the keys
    if (QTreeWidgetItem* item = RouteTreeView->currentItem()) {
      const int image = ImageOf(item);
      if (image == OpeningTextImage || image == ClosingTextImage) RouteTreeView->editItem(item);
    }
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// update() schedules a repaint instead of painting at once, so several calls in one handler give
// one paint.
void TMapViewForm::RepaintMap() { PaintBox->update(); }
