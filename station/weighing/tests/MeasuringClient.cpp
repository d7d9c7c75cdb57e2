// The measuring window in a process of its own, for tests that stop the whole program: attached
// to pelosrv from the program folder given, connected in the dynamic regime, it prints "ready"
// and then one line for each vehicle the axle path closes:
//   vehicle <axles> <type> <total kg> <time, days> <weights, comma-separated>
// It ends, logging out, when its standard input closes.
#include <QApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/Logger.h"
#include "core/Options.h"
#include "station/weighing/MeasuringForm.h"
#include "station/weighing/MeasuringHost.h"
#include "station/tests/EventPump.h"

namespace {

class TAllRights : public TMeasuringHost {
 public:
  bool HasRight(int) const override { return true; }
  TDESession* Session() const override { return nullptr; }
  TDECondition* Condition() const override { return nullptr; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: measuring_client PROGRAM_FOLDER/ DISTANCE_M\n");
    return 2;
  }
  QApplication app(argc, argv);
  if (!LoadOptions(argv[1])) return 3;
  Options.PlatformWidth = 600;
  Options.AlwaysShowIsTC = false;
  Logger.SetFileName(std::string(argv[1]) + "rlk");
  IniFile->WriteInteger("param", "VehicleDistance", std::stoi(argv[2]));
  TAllRights host;
  int code = 0;
  {
    TMeasuringForm form(&host);
    if (!form.IsServerAttached()) return 4;
    form.ConnectScales();
    if (!PumpUntil([&] { return form.IsScalesConnected(); }, 20000)) return 5;
    form.RequestRegime(1);
    if (form.GetRegime() != 1) return 6;
    form.SaveClosedVehicle = [](TClosedVehicle& v) {
      std::string weights;
      for (const TAxle& a : v.Axles) weights += (weights.empty() ? "" : ",") + std::to_string(a.Weight);
      std::printf("vehicle %d %s %d %.10f %s\n", v.AxleCount, v.TypeCode.c_str(), v.TotalWeight, v.Time, weights.c_str());
      std::fflush(stdout);
    };
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
      char c;
      if (read(0, &c, 1) <= 0) QApplication::quit();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    code = QApplication::exec();
  }
  FreeOptions();
  return code;
}
