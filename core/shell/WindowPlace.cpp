// Centring a window over its owner.
#include "core/shell/WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void CentreOver(QWidget& window, const QWidget* over) {
  const QWidget* owner = over ? over->window() : nullptr;
  const bool ownerShown = owner && owner->isVisible() && !owner->isMinimized();
  const QScreen* screen = ownerShown && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  QRect r(QPoint(), window.frameGeometry().size());
  r.moveCenter((ownerShown ? owner->frameGeometry() : available).center());
  r.moveLeft(std::max(available.left(), std::min(r.left(), available.right() + 1 - r.width())));
  r.moveTop(std::max(available.top(), std::min(r.top(), available.bottom() + 1 - r.height())));
  window.move(r.topLeft());
}
