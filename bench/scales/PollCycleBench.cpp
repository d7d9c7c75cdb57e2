// One GET_STATE poll cycle over a pty with the simulator paced at 19200 baud, beside the
// line time of the same bytes. Prints ratio = measured / (line time + byte delay); goal <= 1.2.
#include "scales_server/Protocol.h"
#include "tools/scales_sim/ScalesSim.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace pelo;

namespace {

constexpr double kByteSeconds = 10.0 / 19200;   // 8N1: ten bit times

// Bytes the simulator sends per cycle: the acknowledgement of GET_STATE and the dynamic
// reply frame (11 + 33 bytes, no escapes for an empty reply).
constexpr int kDeviceBytes = 1 + 11 + kDynamicReplySize;
// Bytes the server sends: the command frame and its acknowledgement of the reply.
constexpr int kServerBytes = 12 + 1;

void BM_LineTimeOfOneCycle(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime((kDeviceBytes + kServerBytes) * kByteSeconds + 0.001);
  state.counters["line_ms"] = ((kDeviceBytes + kServerBytes) * kByteSeconds + 0.001) * 1000;
}
BENCHMARK(BM_LineTimeOfOneCycle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PollCycleOverPty(benchmark::State& state) {
  pelosim::TPtyPair pty;
  pelosim::TScalesSimulator sim(pty.MasterFd());
  sim.SetRegime(kRegimeDynamic);
  sim.SetThrottle(true);   // only the device's bytes are paced: a pty carries the server's at once
  TProtocol p;
  p.Addressed = true;
  p.SetPortMap({{1, pty.SlaveName()}});
  if (!p.Open(1) || !p.Configure(19200, 0, 0) || !p.SetReadTimeout(200)) {
    state.SkipWithError("cannot open the pty");
    return;
  }
  uint8_t buffer[kReplyCapacity];
  double total = 0;
  int cycles = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    uint8_t cmd = kCmdGetState;
    bool ok = p.SendFrame(&cmd, 1, kHardwareAddress) && p.ReceiveFrame(buffer, kReplyCapacity, 1000);
    if (!ok) {
      state.SkipWithError("poll failed");
      return;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++cycles;
  }
  double anchor = kDeviceBytes * kByteSeconds + p.ByteDelay / 1000.0;
  state.counters["anchor_ms"] = anchor * 1000;
  state.counters["ratio"] = total / cycles / anchor;
}
BENCHMARK(BM_PollCycleOverPty)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& ratios = reporter.CounterRuns["BM_PollCycleOverPty/iterations:40"]["ratio"];
  if (ratios.empty()) return 1;
  PrintRatioLine("scales_poll_bench: poll cycle / line time", ratios.back(), {false, 1.2});
  return 0;
}
