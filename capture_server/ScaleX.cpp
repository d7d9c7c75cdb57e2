/*
 * Turns 96-dpi layout sizes into screen pixels; e.g. 6 at 144 dpi gives 6 * 144 / 96 = 9.
 */
#include "capture_server/ScaleX.h"

#include <QGuiApplication>
#include <QScreen>

int ScaleX(int value, int dpi) { return value * dpi / 96; }

int ScaleX(int value) {
  static const int dpi = [] {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
  }();
  return ScaleX(value, dpi);
}
