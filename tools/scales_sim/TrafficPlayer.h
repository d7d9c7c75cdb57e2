// Plays a truck traffic script on the scales stand-in: rolls its rounds, hands each axle and
// vehicle end to the simulator at its time and publishes each truck as it comes into view.
//
// Waiting --hardware first reports the dynamic regime--> Playing --last round played--> Done
// The traffic clock starts at that first dynamic regime, so that no truck is lost while the
// post starts and connects. An axle that falls due while the hardware is in another regime is
// not reported (real scales do not weigh axles then) and is counted as missed.
#pragma once

#include "tools/scales_sim/CrossingBoard.h"
#include "tools/scales_sim/TrafficScript.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace pelosim {

class TScalesSimulator;

class TTrafficPlayer {
public:
  // board may be null (nothing published). say gets one line (UTF-8) per truck and at the end.
  TTrafficPlayer(TScalesSimulator& sim, TTrafficScript script, std::unique_ptr<TCrossingBoard> board,
                 std::function<void(const std::string&)> say = {});
  ~TTrafficPlayer();   // stops and joins
  bool Done() const { return FDone; }
  int TrucksRolled() const { return FTrucks; }
  int AxlesMissed() const { return FMissed; }

private:
  void Run();
  bool SleepUntil(std::chrono::steady_clock::time_point at);   // false when stopped
  void Publish(const TRolledTruck& truck, int64_t wallStartMs);

  TScalesSimulator& FSim;
  const TTrafficScript FScript;
  std::unique_ptr<TCrossingBoard> FBoard;
  std::function<void(const std::string&)> FSay;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FDone{false};
  std::atomic<int> FTrucks{0};
  std::atomic<int> FMissed{0};
  std::thread FThread;
};

}  // namespace pelosim
