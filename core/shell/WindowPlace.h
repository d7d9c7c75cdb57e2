// Where a dialog or a window of its own opens: centred over the window it belongs to (a
// maximised main window: the middle of the screen), or on the screen when it belongs to none.
#pragma once

#include <QMargins>
#include <QRect>

#include <functional>

class QWidget;

// Moves `window` (not yet shown) so that it is centred over `over`'s window, kept inside that
// screen's available area. The place is an explicit one, so a window manager keeps it rather
// than putting the window where it puts new windows (the top-left corner, for many).
void CentreOver(QWidget& window, const QWidget* over);

// Calls `then` once the shown `window` has been framed by the window manager (its title bar and
// borders known), at once without one, and after 2 s at the latest. Placing a window by its frame
// is right only then; before, Qt guesses the frame.
void WhenFramed(QWidget& window, std::function<void()> then);

// A window's client area `client`, restored from a stored place, fitted to the available area of
// the screen that holds most of it (the primary screen when none does): no larger than that area
// with the window manager's frame `frame` around it, and moved in so that it is whole on it. A
// place stored on a larger screen, or at another scale, would otherwise open partly off screen.
QRect FitToScreen(const QRect& client, const QMargins& frame = {});
