// Test helpers: the offscreen application and painted images.
#include "TestImage.h"

#include <QApplication>
#include <QPainter>

void EnsureQtApp() {
  // argc and argv stay static because QApplication holds onto them for its whole life.
  static int argc = 1;
  static char name[] = "vehicle_schema_tests";
  static char* argv[] = {name, nullptr};
  // Offscreen is chosen only when the run names no platform, and it must be set before the
  // application is built.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Built on the first call and kept for the whole run.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

QImage PaintImage(int width, int height, const std::function<void(TGdiCanvas&)>& paint) {
  EnsureQtApp();
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  TGdiCanvas canvas(painter);
  paint(canvas);
  return image;
}

TColor PixelAt(const QImage& image, int x, int y) { return ToTColor(image.pixelColor(x, y)); }
