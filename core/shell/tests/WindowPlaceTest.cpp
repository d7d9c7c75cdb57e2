// Where dialogs and windows of their own open: centred over their owner's window, on the screen
// without one, kept on the screen, always at a place of their own (one a window manager keeps).
#include "core/shell/WindowPlace.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "core/shell/tests/ShellTestSupport.h"

TEST(WindowPlace, CentredOverTheOwnerOrTheScreenAndKeptOnIt) {
  EnsureShellApp();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget owner;
  owner.setGeometry(screen.left() + 40, screen.top() + 30, 400, 300);
  owner.show();
  QWidget hidden;
  hidden.setGeometry(screen.left(), screen.top(), 100, 100);
  struct TCase {
    const char* What;
    const QWidget* Over;
    QSize Size;
    QPoint Centre;  // of the window; unset: kept at the screen's top-left corner
    bool AtCorner;
  } cases[] = {
      {"over its owner", &owner, {200, 100}, owner.frameGeometry().center(), false},
      {"over the owner of a child", owner.window(), {100, 60}, owner.frameGeometry().center(), false},
      {"without an owner", nullptr, {200, 100}, screen.center(), false},
      {"over a hidden owner", &hidden, {200, 100}, screen.center(), false},
      {"larger than the screen", &owner, screen.size() + QSize(100, 100), {}, true},
  };
  for (const TCase& c : cases) {
    QWidget window;
    window.resize(c.Size);
    CentreOver(window, c.Over);
    EXPECT_TRUE(window.testAttribute(Qt::WA_Moved)) << c.What << ": a place of its own";
    if (c.AtCorner) {
      EXPECT_EQ(window.pos(), screen.topLeft()) << c.What;
    } else {
      const QPoint offset = window.frameGeometry().center() - c.Centre;
      EXPECT_LE(offset.manhattanLength(), 2) << c.What << ": " << offset.x() << "," << offset.y();
    }
  }
}
