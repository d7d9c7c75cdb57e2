// Centring a window over its owner; fitting a restored window to its screen.
#include "core/shell/WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

void CentreOver(QWidget& window, const QWidget* over) {
  // Only the top-level window of `over` counts, so passing a child widget centres on its dialog or
  // main window.
  const QWidget* owner = over ? over->window() : nullptr;
  const bool ownerShown = owner && owner->isVisible() && !owner->isMinimized();
  // A hidden or minimised owner gives no useful place, so the primary screen's available area is
  // the target instead.
  const QScreen* screen = ownerShown && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  QRect r(QPoint(), window.frameGeometry().size());
  r.moveCenter((ownerShown ? owner->frameGeometry() : available).center());
  // QRect::right() is inclusive, hence the + 1. With an available area of 0..1919 and width 800,
  // the left edge is kept within 0..1120.
  r.moveLeft(std::max(available.left(), std::min(r.left(), available.right() + 1 - r.width())));
  r.moveTop(std::max(available.top(), std::min(r.top(), available.bottom() + 1 - r.height())));
  window.move(r.topLeft());
}

void WhenFramed(QWidget& window, std::function<void()> then) {
  // The timer is a child of the window, so it goes away with the window if `then` never runs.
  auto* framing = new QTimer(&window);
  framing->setInterval(20);
  QObject::connect(framing, &QTimer::timeout, &window, [&window, framing, then = std::move(then), triesLeft = 100]() mutable {
    const QWindow* handle = window.windowHandle();
    // There are 100 tries at 20 ms each, about 2 s. An exposed handle ends the wait at the first
    // tick.
    if (--triesLeft > 0 && !(handle && handle->isExposed())) return;
    framing->stop();
    // The timer is deleted later because this lambda is running inside the timer's own timeout.
    framing->deleteLater();
    then();
  });
  framing->start();
}

QRect FitToScreen(const QRect& client, const QMargins& frame) {
  const QRect outer = client.marginsAdded(frame);
  const QScreen* screen = QGuiApplication::primaryScreen();
  long long largest = 0;
  for (const QScreen* s : QGuiApplication::screens()) {
    const QRect common = s->availableGeometry().intersected(outer);
    const long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
    // The screen with the largest overlap wins, and ties keep the earlier screen. With no overlap,
    // the primary screen stays selected.
    if (area > largest) largest = area, screen = s;
  }
  if (!screen) return client;
  const QRect available = screen->availableGeometry();
  // The size is capped to the available area first, then the rectangle is moved in, and finally
  // the frame is taken off again.
  QRect r(outer.topLeft(), QSize(std::min(outer.width(), available.width()), std::min(outer.height(), available.height())));
  r.moveLeft(std::max(available.left(), std::min(r.left(), available.right() + 1 - r.width())));
  r.moveTop(std::max(available.top(), std::min(r.top(), available.bottom() + 1 - r.height())));
  return r.marginsRemoved(frame);
}
