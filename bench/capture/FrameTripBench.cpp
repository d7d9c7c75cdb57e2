// A frame's trip from a capture thread to a procbus reader in another process: four cameras
// of 640x480 YUY2 test sources at 25 frames per second run through the camera list, and a
// child process reads every frame on its event and takes the time since the frame was made
// (stamped into its first bytes, on the machine-wide monotonic clock). The anchor is the same
// channel fed without capture threads: a plain thread writes each camera's frame and its
// event the moment it is due. Prints median and p99 of both and their ratio.
#include "capture_server/CameraList.h"
#include "capture_server/TestSourceCatalog.h"
#include "core/IniFile.h"
#include "ipc/Procbus.h"
#include "platform/WinMsg.h"
#include "platform/tests/TestFolder.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int Cameras = 4;
constexpr int FramesPerSecond = 25;
constexpr int Width = 640, Height = 480;
constexpr auto RunTime = std::chrono::seconds(4);
const char* const SourceName = "TestSource 640x480 YUY2 25";

std::uint16_t BenchChannel() { return static_cast<std::uint16_t>(0x7C00 + ::getpid() % 0x100); }

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct TTrip {
  std::int64_t Frames = 0;
  double MedianMs = 0;
  double P99Ms = 0;
};

// Child: reads each frame on its event until told to stop by the pipe closing; writes a TTrip.
[[noreturn]] void RunReader(std::uint16_t channel, int stopFd, int resultFd) {
  std::unique_ptr<TClientIPC> client(CreateClientIPC());
  while (!client->Connect(channel, "")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  platform::TMsgQueue queue;
  std::vector<std::uint8_t> frame(Width * Height * 3);
  std::vector<double> trips;
  platform::TMsgWindow window(queue, [&](std::uint32_t, std::uint32_t wParam, std::uint32_t) {
    const std::uint16_t event = wParam & 0xFFFF;
    if (event < 100 || event >= 100 + Cameras) return 0u;
    std::uint32_t size = static_cast<std::uint32_t>(frame.size());
    if (!client->Read(frame.data(), &size, event) || size < 16) return 0u;
    std::int64_t made;
    std::memcpy(&made, frame.data() + 8, 8);
    trips.push_back((NowNs() - made) / 1e6);
    return 0u;
  });
  for (int n = 0; n < Cameras; ++n) client->Subscribe(window.Handle(), static_cast<std::uint16_t>(100 + n));
  char ready = 1;
  (void)!::write(resultFd, &ready, 1);
  for (;;) {
    queue.Pump(10);
    pollfd p{stopFd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) break;
  }
  TTrip result;
  result.Frames = static_cast<std::int64_t>(trips.size());
  if (!trips.empty()) {
    std::sort(trips.begin(), trips.end());
    result.MedianMs = trips[trips.size() / 2];
    result.P99Ms = trips[std::min(trips.size() - 1, trips.size() * 99 / 100)];
  }
  (void)!::write(resultFd, &result, sizeof result);
  client->Disconnect();
  ::_exit(0);
}

// The anchor's publisher: each camera's frame written with its event the moment it is due.
void PublishDirectly(TServerIPC& server, std::chrono::steady_clock::time_point end) {
  std::vector<std::uint8_t> frame(Width * Height * 3, 0x40);
  const auto period = std::chrono::microseconds(1000000 / FramesPerSecond);
  std::uint64_t number = 0;
  for (auto due = std::chrono::steady_clock::now(); due < end; due += period) {
    std::this_thread::sleep_until(due);
    for (int n = 0; n < Cameras; ++n) {
      ++number;
      const std::int64_t made = NowNs();
      std::memcpy(frame.data(), &number, 8);
      std::memcpy(frame.data() + 8, &made, 8);
      server.Write(frame.data(), static_cast<std::uint32_t>(frame.size()), static_cast<std::uint16_t>(100 + n));
      server.Notify(static_cast<std::uint16_t>(100 + n), 0);
    }
  }
}

TTrip MeasureTrip(bool throughCaptureThreads) {
  const std::uint16_t channel = BenchChannel();
  int stopPipe[2], resultPipe[2];
  if (::pipe(stopPipe) != 0 || ::pipe(resultPipe) != 0) std::abort();
  const pid_t reader = ::fork();  // while this process has a single thread
  if (reader == 0) {
    ::close(stopPipe[1]);
    RunReader(channel, stopPipe[0], resultPipe[1]);
  }
  ::close(stopPipe[0]);
  std::unique_ptr<TServerIPC> server(CreateServerIPC());
  if (!server->StartServer(channel, 1)) std::abort();
  char ready;
  (void)!::read(resultPipe[0], &ready, 1);

  const auto end = std::chrono::steady_clock::now() + RunTime;
  if (throughCaptureThreads) {
    const std::filesystem::path folder = MakeTestFolder("frametrip");
    TIniFile ini((folder / "FrameHost.ini").string());
    ini.WriteInteger("Cameras", "Count", Cameras);
    for (int n = 1; n <= Cameras; ++n) ini.WriteString("Cameras", "Camera" + std::to_string(n), SourceName);
    ini.UpdateFile();
    TTestSourceCatalog catalog;
    TCaptureThreadFactory factory(catalog);
    {
      TCameraList cameras(*server, folder.string() + "/", catalog, factory);
      std::this_thread::sleep_until(end);
    }
    std::filesystem::remove_all(folder);
  } else {
    PublishDirectly(*server, end);
  }
  ::close(stopPipe[1]);
  TTrip trip;
  (void)!::read(resultPipe[0], &trip, sizeof trip);
  ::waitpid(reader, nullptr, 0);
  ::close(resultPipe[0]);
  ::close(resultPipe[1]);
  return trip;
}

TTrip Ours, Anchor;

void Report(benchmark::State& state, const TTrip& trip) {
  state.counters["frames"] = static_cast<double>(trip.Frames);
  state.counters["median_ms"] = trip.MedianMs;
  state.counters["p99_ms"] = trip.P99Ms;
}

void BM_TripThroughCaptureThreads(benchmark::State& state) {
  for (auto _ : state) Ours = MeasureTrip(true);
  Report(state, Ours);
}

void BM_TripDirect(benchmark::State& state) {
  for (auto _ : state) Anchor = MeasureTrip(false);
  Report(state, Anchor);
}

BENCHMARK(BM_TripThroughCaptureThreads)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_TripDirect)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("frame trip, %d cameras %dx%d at %d fps: capture threads median %.2f ms p99 %.2f ms (%lld frames); "
              "direct median %.2f ms p99 %.2f ms (%lld frames); ratio of medians %.1f, of p99 %.1f\n",
              Cameras, Width, Height, FramesPerSecond, Ours.MedianMs, Ours.P99Ms, static_cast<long long>(Ours.Frames),
              Anchor.MedianMs, Anchor.P99Ms, static_cast<long long>(Anchor.Frames),
              Anchor.MedianMs > 0 ? Ours.MedianMs / Anchor.MedianMs : 0, Anchor.P99Ms > 0 ? Ours.P99Ms / Anchor.P99Ms : 0);
  if (Anchor.MedianMs > 0) PrintRatioLine("frame trip through the capture threads / direct, median", Ours.MedianMs / Anchor.MedianMs);
  benchmark::Shutdown();
  return 0;
}
