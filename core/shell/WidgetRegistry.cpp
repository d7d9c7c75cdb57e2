// The widget registry: containers, snap points, area and lock flag.
#include "core/shell/WidgetRegistry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "core/Options.h"
#include "core/shell/WidgetContainerForm.h"

namespace {

// Right is left plus width, one past QRect::right(): x 0 and width 800 give Right 800, where
// QRect::right() is 799.
TEdges EdgesOf(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace

TWidgetRegistry::~TWidgetRegistry() {
  // The program's registry dies after the application object; windows cannot be freed then.
  if (QCoreApplication::instance()) FreeWidgets();
}

TWidgetContainerForm* TWidgetRegistry::RegisterWidget(QWidget* widget, const std::string& key,
                                                      const std::string& caption) {
  auto* container = new TWidgetContainerForm(widget, key, *this);
  container->SetCaption(caption);
  FContainers.push_back(container);
  return container;
}

void TWidgetRegistry::FreeWidgets() {
  std::vector<TWidgetContainerForm*> containers;
  // The list is swapped out first because each delete runs the container's destructor, which calls
  // RemoveContainer and erases from FContainers; the loop walks the local copy instead, and each
  // geometry is saved before its delete.
  containers.swap(FContainers);
  for (TWidgetContainerForm* c : containers) {
    c->SaveGeometry();
    delete c;
  }
}

void TWidgetRegistry::SetWidgetArea(int left, int top, int right, int bottom) {
  // The main window's two points are made on the first call only and have no owner, so
  // RemoveContainer never drops them; later calls overwrite them in place.
  if (!FMainTopLeft) {
    FMainTopLeft = AddSnapPoint(nullptr);
    FMainBottomRight = AddSnapPoint(nullptr);
  }
  *FMainTopLeft = {left, top, true, nullptr};
  *FMainBottomRight = {right, bottom, true, nullptr};
  UpdateTaskbarSnapPoints();
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return;
  // The corner form of QRect is inclusive, hence the minus one: left 0 and right 800 give a strip
  // 800 wide. Its centre picks the main window's screen, else the primary one.
  const QRect strip(QPoint(left, top), QPoint(right - 1, bottom - 1));
  const QScreen* screen = QGuiApplication::screenAt(strip.center());
  FArea = WidgetSnap::AreaBesideStrip(EdgesOf(primary->virtualGeometry()), {left, top, right, bottom},
                                      EdgesOf((screen ? screen : primary)->geometry()));
  KeepContainersInArea();
}

bool TWidgetRegistry::IsCovered(const TWidgetContainerForm* container) const {
  if (container->isHidden()) return false;
  // Children are ordered by their place in the parent's child list; windows of their own by
  // StackedAt, the count taken when they last came to the front.
  const QWidget* parent = container->isWindow() ? nullptr : container->parentWidget();
  const auto above = [&](const TWidgetContainerForm* other) {
    if (!parent) return other->StackedAt > container->StackedAt;
    const QObjectList& order = parent->children();   // a raise puts a child last
    return order.indexOf(other) > order.indexOf(container);
  };
  for (const TWidgetContainerForm* other : FContainers) {
    if (other == container || other->isHidden() || !above(other)) continue;
    // one lying wholly inside it stays in front of it (under it, it would be hidden whole)
    if (container->geometry().contains(other->geometry())) continue;
    if (LiesOver(other->geometry(), container->geometry())) return true;
  }
  return false;
}

bool TWidgetRegistry::LiesOver(const QRect& a, const QRect& b) {
  const QRect over = a.intersected(b);
  // Both sides of the overlap must exceed FrameWidth: an overlap only FrameWidth units deep,
  // however long, does not count.
  return !over.isEmpty() && std::min(over.width(), over.height()) > WidgetSnap::FrameWidth;
}

void TWidgetRegistry::BringToFront(TWidgetContainerForm* container) {
  container->raise();
  // Each contained container is raised after the container itself, so it ends up above it; among
  // themselves they stack in registration order.
  for (TWidgetContainerForm* other : FContainers)
    if (other != container && !other->isHidden() && container->geometry().contains(other->geometry())) other->raise();
}

void TWidgetRegistry::KeepContainersInArea() {
  for (TWidgetContainerForm* c : FContainers) {
    // Only windows of their own are kept in the area; children are skipped. setGeometry runs only
    // when KeepInArea changed the bounds.
    if (!c->isWindow()) continue;
    const QRect g = c->geometry();
    const TBounds kept = WidgetSnap::KeepInArea({g.x(), g.y(), g.width(), g.height()}, FArea, c->minimumHeight());
    if (kept != TBounds{g.x(), g.y(), g.width(), g.height()}) c->setGeometry(kept.Left, kept.Top, kept.Width, kept.Height);
  }
}

void TWidgetRegistry::SetWidgetParent(QWidget* parent) { FParent = parent; }

void TWidgetRegistry::SetWidgetBounds(int left, int top, int right, int bottom) { FArea = {left, top, right, bottom}; }

void TWidgetRegistry::UpdateTaskbarSnapPoints() {
  if (!FTaskbarTopLeft) {
    FTaskbarTopLeft = AddSnapPoint(nullptr);
    FTaskbarBottomRight = AddSnapPoint(nullptr);
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const auto bar = WidgetSnap::TaskbarEdges(EdgesOf(screen->geometry()), EdgesOf(screen->availableGeometry()));
  if (!bar) return;
  FTaskbarTopLeft->X = bar->Left;
  FTaskbarTopLeft->Y = bar->Top;
  FTaskbarBottomRight->X = bar->Right;
  FTaskbarBottomRight->Y = bar->Bottom;
}

void TWidgetRegistry::SetWidgetsLocked(bool locked) {
  // The flag is set before the containers are told, since their painting reads it back through
  // Locked().
  FLocked = locked;
  for (TWidgetContainerForm* c : FContainers) c->ApplyLock(locked);
}

std::vector<TSnapPoint> TWidgetRegistry::SnapPoints() const { return {FPoints.begin(), FPoints.end()}; }

TIniFile* TWidgetRegistry::Ini() const { return FIni ? FIni : ::IniFile.get(); }

TSnapPoint* TWidgetRegistry::AddSnapPoint(const void* owner) {
  FPoints.push_back({0, 0, true, owner});
  // std::list keeps element addresses stable on push_back and on removal of other elements, so
  // this pointer stays valid until its own point is removed.
  return &FPoints.back();
}

void TWidgetRegistry::RemoveContainer(TWidgetContainerForm* container) {
  // Only points whose Owner is this container go; the main window's and task bar's points have no
  // owner and stay.
  FPoints.remove_if([container](const TSnapPoint& p) { return p.Owner == container; });
  FContainers.erase(std::remove(FContainers.begin(), FContainers.end(), container), FContainers.end());
}

TWidgetRegistry& WidgetRegistry() {
  // Made on the first call and destroyed after main returns, so the application object may already
  // be gone when its destructor runs.
  static TWidgetRegistry registry;
  return registry;
}

TWidgetContainerForm* RegisterWidget(QWidget* widget, const std::string& key, const std::string& caption) {
  return WidgetRegistry().RegisterWidget(widget, key, caption);
}
void FreeWidgets() { WidgetRegistry().FreeWidgets(); }
void SetWidgetArea(int left, int top, int right, int bottom) { WidgetRegistry().SetWidgetArea(left, top, right, bottom); }
void SetWidgetParent(QWidget* parent) { WidgetRegistry().SetWidgetParent(parent); }
void SetWidgetBounds(int left, int top, int right, int bottom) { WidgetRegistry().SetWidgetBounds(left, top, right, bottom); }
void UpdateTaskbarSnapPoints() { WidgetRegistry().UpdateTaskbarSnapPoints(); }
void SetWidgetsLocked(bool locked) { WidgetRegistry().SetWidgetsLocked(locked); }
bool AreWidgetsLocked() { return WidgetRegistry().AreWidgetsLocked(); }
