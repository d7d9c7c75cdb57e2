// The program rlk from its entry: the application with its exception handler, the main window's
// start-up and the message loop.
#pragma once

#include <QApplication>
#include <QPalette>

#include <string>

#include "rlk/main/CoreServices.h"

// The palette with disabled texts dark enough to read on the window, button and list colours.
QPalette WithReadableDisabledText(QPalette palette);

// The application whose event dispatch hands any exception escaping a handler to the main
// window's exception handler.
class TRlkApplication : public QApplication {
 public:
  TRlkApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Creates the main window, runs its start-up and then the message loop; the exit code: the
// loop's, or 0 for a second instance or a login left, or 1 for a refused start-up (the reason
// goes to standard error too). An exception during the start-up is logged, shown with an OK
// button and ends the program with 1.
int RunMainWindow(const TCoreServices& services, const std::string& exeDir = {});
