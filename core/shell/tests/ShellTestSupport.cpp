// The one offscreen QApplication of the shell tests.
#include "core/shell/tests/ShellTestSupport.h"

#include <QApplication>

void EnsureShellApp() {
  static int argc = 1;
  static char name[] = "rlk_shell_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}
