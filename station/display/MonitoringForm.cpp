// The monitoring strip (see the header). Each vehicle is drawn once into its own bitmap when
// it arrives; a tick only fills the strip and copies the bitmaps at their new places.
#include "station/display/MonitoringForm.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "core/Options.h"
#include "database/vehicles/VehicleDrawer.h"
#include "platform/QtText.h"

namespace {

// Each vehicle bitmap is 200 x 80: the vehicle is drawn above the road line at y = 40, and its
// axle bars hang below it.
constexpr int ImageWidth = 200, ImageHeight = 80, RoadY = 40;

// White is the transparent colour of the vehicle bitmaps.
QImage WithoutWhite(const QImage& image) {
  QImage result = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x)
      if ((line[x] & 0xFFFFFF) == 0xFFFFFF) line[x] = 0;
  }
  return result;
}

}  // namespace

TMonitoringForm::TMonitoringForm(QWidget* parent) : TBufferedForm(parent) {
  setObjectName("MonitoringForm");
  setWindowTitle(platform::ToQString("Мониторинг потока"));
  resize(739, 53);
  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setInterval(100);
  connect(Timer, &QTimer::timeout, this, &TMonitoringForm::TimerTick);
  Render();
}

void TMonitoringForm::AddVehicle(const TVehicle& vehicle) {
  // With VoiceSide set, the vehicle is drawn mirrored, starts just off the left edge and moves
  // right; otherwise it starts at the right edge and moves left.
  const bool fromLeft = Options.VoiceSide;
  QImage bitmap(ImageWidth, ImageHeight, QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  QPainter painter(&bitmap);
  TGdiCanvas canvas(painter);
  TVehicleDrawer drawer;
  drawer.SetType(vehicle.VehicleType);
  drawer.SetAxleColor(vehicle.JournalType == 3 ? 0x0000FF : vehicle.JournalType == 2 ? 0x00FF00 : 0x00FFFF);
  drawer.SetMirrored(fromLeft);
  drawer.Layout();
  drawer.Draw(canvas, TRect{0, 0, ImageWidth, RoadY});

  TVehicleImage image;
  image.X = fromLeft ? -ImageWidth : width();
  // This is the index of the last axle both given and laid out; with none it is -1, and the length
  // then counts from x = 0.
  const int last = std::min<int>(vehicle.AxleCount, drawer.Axles.size()) - 1;
  const int a = last >= 0 ? drawer.Axles[last].X : 0;
  // Width spans from the entry side to the last axle, plus a 20-pixel gap: an axle at x = 150, not
  // mirrored, gives 170.
  image.Width = (fromLeft ? ImageWidth - a : a) + 20;
  if (!FVehicles.empty()) {
    const TVehicleImage& newest = FVehicles.back();
    // The newcomer queues behind the newest vehicle: if that one stands at 739 and is 170 wide,
    // the newcomer starts at 909.
    image.X = fromLeft ? std::min(image.X, newest.X - newest.Width) : std::max(image.X, newest.X + newest.Width);
  }
  canvas.Pen.Color = 0x000000;
  canvas.Brush.Color = 0xFFFFFF;
  for (int i = 0; i <= last && i < static_cast<int>(vehicle.AxleWeights.size()); ++i) {
    const int x = drawer.Axles[i].X;
    // Integer tonnes: 999 kg gives 0 and no bar, while 12000 kg gives a bar from y = 41 to 52.
    if (vehicle.AxleWeights[i] / 1000 <= 0) continue;  // under a tonne: no bar
    canvas.Rectangle(x - 2, RoadY + 1, x + 4, RoadY + vehicle.AxleWeights[i] / 1000);
  }
  // The painter must end before the bitmap is converted and copied.
  painter.end();
  image.Bitmap = WithoutWhite(bitmap);
  FVehicles.push_back(std::move(image));
  Timer->start();
}

void TMonitoringForm::TimerTick() {
  const int step = Options.MonitoringSpeed;
  for (TVehicleImage& image : FVehicles) image.X += Options.VoiceSide ? step : -step;
  Render();
  // All vehicles move together, so the oldest leaves first, and at most one is removed per tick.
  if (!FVehicles.empty() && (FVehicles.front().X > width() + 1000 || FVehicles.front().X < -1000)) {
    FVehicles.pop_front();
    if (FVehicles.empty()) Timer->stop();
  }
  update();
}

void TMonitoringForm::Paint(QImage& bitmap, const QRect& client) {
  QPainter painter(&bitmap);
  // Above the road the background colour from Render remains, and white in the vehicle bitmaps
  // lets it show through.
  painter.fillRect(0, RoadY, client.width(), client.height() - RoadY, QColor(0xC0, 0xC0, 0xC0));
  for (const TVehicleImage& image : FVehicles) painter.drawImage(image.X, 0, image.Bitmap);
}
