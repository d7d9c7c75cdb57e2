// Weighs vehicles in a loop (five axles each through the axle path, closed by the detector's
// timer) and saves each with two photos into a journal database; prints the journal id of
// every vehicle whose save returned, one a line, flushed. The kill test stops it at random.
#include <cstdio>
#include <string>

#include <QImage>

#include "core/Clock.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "journal/record/Journal.h"
#include "journal/record/WorkContext.h"
#include "journal/record/tests/RecordFixture.h"
#include "scales_server/PeloMessages.h"
#include "station/weighing/AxlePath.h"
#include "station/weighing/VehicleSave.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vehicle_saver DATABASE [COUNT]\n");
    return 2;
  }
  const int count = argc > 2 ? std::stoi(argv[2]) : 1000000;
  CppSQLite3DB db;
  db.OpenFile(argv[1], false);
  db.SetBusyWait(5000);
  TDBCursor::DefaultDatabase = &db;
  TFixedCalculator calculator;
  calculator.Result = FixedResult(5, true);
  TManualClock clock(46000.5, 1000);
  TWorkContext context;
  context.Calculator = &calculator;
  context.Clock = &clock;
  TWorkContextScope installed(context);
  QImage picture(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) picture.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 13) & 255, (x ^ y) & 255));

  TAxlePath path(clock, Detector::CreateDetector());
  path.Detector().PreparePatterns();
  path.Settings.PlatformWidth = 600;
  path.Settings.ScalesType = 2;
  path.SetMinDistance(10000);
  path.VehicleClosed = [&](TClosedVehicle& vehicle) {
    TDEJournal record;
    FillDynamicRecord(record, vehicle);
    record.Photos.SetBitmap(0, &picture);
    record.Photos.SetBitmap(1, &picture);
    StoreWeighedRecord(record);
    std::printf("%d\n", record.Id);
    std::fflush(stdout);
  };
  for (int i = 0; i < count; ++i) {
    for (int a = 0; a < 5; ++a) {
      clock.AdvanceMs(a ? 1500 : 20000);
      const pelo::TAxleParams p = pelo::PackAxle(8000 + 100 * a, 300, a ? 1500 : 0, 1);
      path.OnAxle(p.WParam, p.LParam);
    }
    path.DetectorTimerTick();   // the wait is over: the vehicle closes
  }
  return 0;
}
