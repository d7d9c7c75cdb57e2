// Latency from the simulator's reply carrying an axle to the client's receipt of
// WM_PELO_AXLE through the real pelosrv, over 1,000 axles: median and 99th percentile,
// beside one bare window-message hop. Goal: median under 2 ms.
#include "platform/WinMsg.h"
#include "platform/tests/RuntimeNamespace.h"
#include "platform/tests/TestFolder.h"
#include "scales_server/Protocol.h"
#include "scales_server/ServerCore.h"
#include "tools/scales_sim/ScalesSim.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

// posix_spawn below passes this environment on to pelosrv, including the QT_QPA_PLATFORM set in
// BM_AxleToClient.
extern char** environ;

using namespace pelo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<size_t>(q * (v.size() - 1))];
}

// Both sides of the hop live in this thread: the time runs from posting to the handler's call,
// found by pumping until a message is dispatched.
void BM_WindowMessageHop(benchmark::State& state) {
  platform::TMsgQueue queue;
  Clock::time_point got;
  platform::TMsgWindow window(queue, [&](uint32_t, uint32_t, uint32_t) {
    got = Clock::now();
    return 0u;
  });
  std::vector<double> ms;
  for (auto _ : state) {
    auto sent = Clock::now();
    platform::PostMessage(window.Handle(), 1, 0, 0);
    while (queue.Pump(100) == 0) {
    }
    ms.push_back(std::chrono::duration<double, std::milli>(got - sent).count());
    // Manual time reports only the measured latency, converted from ms to seconds.
    state.SetIterationTime(ms.back() / 1000);
  }
  state.counters["median_ms"] = Percentile(ms, 0.5);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
}
BENCHMARK(BM_WindowMessageHop)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_AxleToClient(benchmark::State& state) {
  // A namespace named after the pid keeps concurrent runs from sharing a server.
  TRuntimeNamespace ns("bench" + std::to_string(getpid()));  // removes the server's lock file at the end
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const fs::path folder = MakeTestFolder("pelo-bench");
  fs::copy_file(PELOSRV_PATH, folder / "pelosrv", fs::copy_options::overwrite_existing);
  pelosim::TPtyPair pty;
  // The ini below maps COM 7 to this link, so the server opens the simulator's pty.
  pty.LinkAs((folder / "scales").string());
  pelosim::TScalesSimulator sim(pty.MasterFd());
  sim.SetRegime(kRegimeDynamic);
  std::ofstream(folder / "pelosrv.ini") << "[param]\nCOM=7\nSleep=1\n[ports]\n7=" << (folder / "scales").string() << "\n";
  std::string exe = (folder / "pelosrv").string();
  char* argv[] = {exe.data(), const_cast<char*>("-start"), nullptr};
  pid_t pid = -1;
  posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ);

  platform::TMsgQueue queue;
  std::vector<Clock::time_point> received;
  int state1 = 0;
  // Each axle's arrival time is recorded. A state message with w == 1 is counted as the sign that
  // the server is connected.
  platform::TMsgWindow client(queue, [&](uint32_t m, uint32_t w, uint32_t) {
    if (m == WM_PELO_AXLE) received.push_back(Clock::now());
    if (m == WM_PELO_STATE && w == 1) ++state1;
    return 0u;
  });
  platform::THandle server = 0;
  for (int i = 0; i < 250 && !server; ++i) {
    server = platform::FindWindowByCaption(kServerCaption, 200);
    if (!server) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After login, connect and regime change, pumping for up to 500 × 20 ms waits for the first
  // state-1 message.
  platform::PostMessage(server, WM_PELO_LOGIN, client.Handle(), 0);
  platform::PostMessage(server, WM_PELO_CONNECT, client.Handle(), 0);
  platform::PostMessage(server, WM_PELO_CHANGE_REGIME, client.Handle(), 1);
  for (int i = 0; i < 500 && state1 == 0; ++i) queue.Pump(20);
  std::vector<double> ms;
  for (auto _ : state) {
    pelosim::TAxleEvent a;
    a.Weight = 8000;
    a.T1 = 900;
    a.T2 = 300;
    a.Flags = 1;
    size_t before = received.size();
    sim.PushAxle(a);
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (received.size() == before && Clock::now() < deadline) queue.Pump(20);
    // Latency runs from the simulator's last reply carrying an event to the last axle received, so
    // each iteration measures only its own axle.
    auto times = sim.EventReplyTimes();
    if (received.size() == before || times.empty()) {
      std::fprintf(stderr, "server %u, connected %d, received %zu, replies with events %zu\n", server, state1,
                   received.size(), times.size());
      state.SkipWithError("no axle arrived");
      break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(received.back() - times.back()).count());
    state.SetIterationTime(ms.back() / 1000);
  }
  state.counters["median_ms"] = Percentile(ms, 0.5);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
  // A median of 1.4 ms gives 0.7, and values below 1 meet the goal.
  state.counters["ratio_to_2ms_goal"] = Percentile(ms, 0.5) / 2.0;
  platform::PostMessage(server, WM_PELO_LOGOUT, client.Handle(), 0);
  int status;
  // After logout the server gets up to 200 × 10 ms to exit before it is killed.
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (pid > 0) {   // a spawn that failed leaves -1, which would signal every process
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_AxleToClient)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The key must match the run name that the iteration count and manual time produce. Without a
  // recorded ratio, main returns 1.
  const auto& ratios = reporter.CounterRuns["BM_AxleToClient/iterations:1000/manual_time"]["ratio_to_2ms_goal"];
  if (ratios.empty()) return 1;
  PrintRatioLine("scales_axle_latency_bench: median axle latency / 2 ms", ratios.back(), {false, 1.0});
  return 0;
}
