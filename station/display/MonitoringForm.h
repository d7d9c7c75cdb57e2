// The monitoring strip: every weighed vehicle drawn small in the colour of its result, with a
// bar per axle as long as its load in tonnes, driving across the strip and queueing behind the
// one before it; a vehicle that has left the strip by 1000 pixels is removed.
#pragma once

#include "station/display/BufferedForm.h"

#include <list>
#include <string>
#include <vector>

class QTimer;

class TMonitoringForm : public TBufferedForm {
  Q_OBJECT
 public:
  struct TVehicle {
    std::string VehicleType;       // type code
    int JournalType = 2;           // 3 overload, 2 norm
    int AxleCount = 0;
    std::vector<int> AxleWeights;  // kg, in axle order
  };
  struct TVehicleImage {
    QImage Bitmap;  // 200 x 80, white counts as transparent
    int X = 0;      // left edge on the strip, pixels
    int Width = 0;  // drawn length plus a 20-pixel gap
  };

  explicit TMonitoringForm(QWidget* parent = nullptr);

  void AddVehicle(const TVehicle& vehicle);
  void TimerTick();

  const std::list<TVehicleImage>& Vehicles() const { return FVehicles; }
  const QImage& Strip() const { return Bitmap(); }
  QTimer* Timer;

 protected:
  // The road and its verge with the vehicles where they stand.
  void Paint(QImage& bitmap, const QRect& client) override;

 private:
  std::list<TVehicleImage> FVehicles;  // oldest first
};
