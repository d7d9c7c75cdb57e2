// The player of truck traffic on the scales stand-in.
#include "tools/scales_sim/TrafficPlayer.h"

#include "platform/Text1251.h"
#include "tools/scales_sim/ScalesSim.h"

#include <chrono>

namespace pelosim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint8_t DynamicRegime = 2;
constexpr int StepMs = 20;   // the longest sleep, so that a stop is seen

}  // namespace

TTrafficPlayer::TTrafficPlayer(TScalesSimulator& sim, TTrafficScript script, std::unique_ptr<TCrossingBoard> board,
                               std::function<void(const std::string&)> say)
    : FSim(sim), FScript(std::move(script)), FBoard(std::move(board)), FSay(std::move(say)) {
  // Started last, after every member that Run reads has been set; FThread is also the last member
  // declared.
  FThread = std::thread([this] { Run(); });
}

TTrafficPlayer::~TTrafficPlayer() {
  // Run sees this flag within one StepMs sleep and returns, so the join does not wait for the
  // script to finish.
  FStop = true;
  FThread.join();
}

bool TTrafficPlayer::SleepUntil(Clock::time_point at) {
  while (!FStop) {
    const auto now = Clock::now();
    if (now >= at) return true;
    // Sleeping in slices of at most StepMs keeps the stop flag checked every 20 ms, even while a
    // far event is awaited.
    std::this_thread::sleep_for(std::min<Clock::duration>(at - now, std::chrono::milliseconds(StepMs)));
  }
  return false;
}

void TTrafficPlayer::Publish(const TRolledTruck& t, int64_t wallStartMs) {
  ++FTrucks;
  if (FSay)
    FSay("truck " + std::to_string(t.Number) + " " + platform::Cp1251ToUtf8(t.Plate1251) + " " + t.TypeCode);
  if (!FBoard) return;
  // Script times are offsets from the traffic start; adding wallStartMs, read at that same moment,
  // puts them on the WallClockMs scale for the board.
  TCrossing c{t.Number, t.Plate1251, t.TypeCode, t.SpeedKmh, wallStartMs + t.InViewMs, wallStartMs + t.ArriveMs,
              wallStartMs + t.LeaveMs, t.LoadsKg, t.SpacingsMm};
  if (!FBoard->Publish(c) && FSay) FSay("truck " + std::to_string(t.Number) + " could not be published");
}

void TTrafficPlayer::Run() {
  // Polls the reported regime every StepMs; the traffic clock starts only once it is dynamic, and
  // a stop while waiting plays nothing.
  while (FSim.Regime() != DynamicRegime)
    if (!SleepUntil(Clock::now() + std::chrono::milliseconds(StepMs))) return;
  const auto start = Clock::now();
  const int64_t wallStartMs = WallClockMs();
  if (FSay) FSay("dynamic regime: the traffic starts");
  TTrafficState state;
  const int rounds = FScript.Options.Repeat;
  // A Repeat of 0 plays rounds without end, until stopped.
  for (int r = 0; rounds == 0 || r < rounds; ++r) {
    // state carries truck numbers, the random stream and the last truck's timing from one round
    // into the next.
    const TTrafficRound round = RollRound(FScript, state);
    for (const TTrafficEvent& e : round.Events) {
      // Times count from start, not from the previous event, so a late wake-up does not push later
      // events back.
      if (!SleepUntil(start + std::chrono::milliseconds(e.AtMs))) return;
      switch (e.Kind) {
        case TTrafficEventKind::InView: Publish(round.Trucks[static_cast<size_t>(e.Truck)], wallStartMs); break;
        case TTrafficEventKind::Axle:
          // The regime is read again for each axle, because it may have left dynamic since the
          // traffic started.
          if (FSim.Regime() == DynamicRegime) FSim.PushAxle({static_cast<double>(e.WeightKg), e.T1, e.T2, e.Flags});
          else ++FMissed;
          break;
        case TTrafficEventKind::End: FSim.PushVehicleEnd(); break;
      }
    }
  }
  FDone = true;
  if (FSay)
    FSay("traffic played: " + std::to_string(FTrucks) + " trucks, " + std::to_string(FMissed) +
         " axles missed outside the dynamic regime");
}

}  // namespace pelosim
