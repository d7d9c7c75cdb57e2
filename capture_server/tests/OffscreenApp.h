// The one QApplication of a window test program, made on first use.
#pragma once

#include <QApplication>

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "capture_ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}
