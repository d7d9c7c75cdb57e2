// Which Qt platform the main program's windows use. The widget containers are frameless
// windows moved in screen coordinates, which X11 (XWayland included) allows and Wayland does
// not; so the program asks for X11 unless the user chose a platform or no X display is there.
#pragma once

#include <functional>
#include <string>

struct TDisplayChoice {
  std::string Platform;  // value for QT_QPA_PLATFORM; empty: leave it as it is
  std::string LogLine;   // what to tell the log; empty: nothing
};

// qpa and display are the environment's QT_QPA_PLATFORM and DISPLAY (null when unset);
// socketExists answers whether a local X server's socket file is there.
TDisplayChoice ChooseDisplayPlatform(const char* qpa, const char* display,
                                     const std::function<bool(const std::string&)>& socketExists);
// Applies the choice to this process's environment and logs it; call before the QApplication.
void SelectDisplayPlatform();
