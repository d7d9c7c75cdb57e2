// The one offscreen application of the road map tests; widgets need a QApplication.
#pragma once

#include <QApplication>

inline void EnsureApplication() {
  static int argc = 1;
  static char name[] = "roadmap_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}
