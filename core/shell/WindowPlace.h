// Where a dialog or a window of its own opens: centred over the window it belongs to (a
// maximised main window: the middle of the screen), or on the screen when it belongs to none.
#pragma once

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
