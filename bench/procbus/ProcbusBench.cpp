// A video frame through procbus between two processes (Write here, Read in a child process)
// beside the anchor: two plain memcpy calls of the same size in one process. Prints the median
// procbus/memcpy throughput ratio per frame size with its spread over the repetitions
// (goal: median >= 0.5).
// What made the figure swing between runs, and what holds it still:
// - placement of the two processes: the scheduler moved them between CPUs, so a run found its
//   frame in another core's cache, or one of them waited for a CPU another program held for a
//   whole time slice. Measured on a busy 8-core machine (load 6 to 15), free runs spread from
//   0.08 to 0.96 of the anchor, and runs pinned to two busy CPUs sat at 0.1. Both processes are
//   now pinned to the writer's CPU, where the anchor runs too, so both measure the copies on one
//   core with the same share of it: runs spread 0.72 to 1.05 at the same load.
//   RLK_BENCH_TWO_CPUS=1 pins the reader to another CPU instead, for the cross-core figure,
//   which is only stable on an idle machine;
// - the hand-over spun on a shared word in both processes; when the two landed on one CPU, or
//   another program took the reader's CPU, the spinning writer burnt the slice the reader needed.
//   Each side now yields while it spins and sleeps on a futex after 2 ms, so a peer on the same
//   CPU or a descheduled one costs a wake-up, not a slice;
// - a frame during which another program held the reader's or the writer's CPU costs a whole
//   time slice, and a mean over the frames of a run carries it: each frame is timed and a run
//   gives its median frame;
// - a single run per size took whatever the machine did at that moment: each size runs in
//   several repetitions, ours and the anchor interleaved at random, and the ratio is taken of
//   the medians of the runs;
// - first touches of a new block mapping fall into the first iterations of each size: a warm-up
//   frame of each size is written and read before the timing starts.
#include "ipc/IPCImpl.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t FrameSizes[] = {921600, 2764800, 6220800};  // 640x480, 1280x720, 1920x1080 RGB
constexpr std::uint32_t MaxFrame = 6220800;

constexpr int Repetitions = 7;

// Shared between the two processes: the size to read (0 = stop) under a request number, the
// number of the last request answered and whether its read failed.
struct THandOver {
  std::atomic<std::uint32_t> Request{0};
  std::atomic<std::uint32_t> Size{0};
  std::atomic<std::uint32_t> Answered{0};
  std::atomic<std::uint32_t> Failed{0};
};
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

// Waits until `word` differs from `old`. Spins for up to 2 ms, longer than the copy of the largest
// frame, so that a running peer is answered at once; yields on the way, so that a peer sharing this
// CPU gets it; then sleeps on the futex, so that a peer waiting for a CPU is not kept from it.
std::uint32_t WaitChange(std::atomic<std::uint32_t>& word, std::uint32_t old) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
  for (int i = 1;; ++i) {
    const std::uint32_t now = word.load(std::memory_order_acquire);
    if (now != old) return now;
    __builtin_ia32_pause();
    if (i % 256 == 0) {
      ::sched_yield();
      if (std::chrono::steady_clock::now() > deadline) break;
    }
  }
  for (;;) {
    const std::uint32_t now = word.load(std::memory_order_acquire);
    if (now != old) return now;
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, old, nullptr, nullptr, 0);
  }
}

void Wake(std::atomic<std::uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

THandOver* HandOver = nullptr;
pid_t ReaderPid = -1;

std::uint16_t BenchChannel() { return static_cast<std::uint16_t>(0x7A00 + ::getpid() % 0x100); }

// Child: reads the block at each request and answers when the copy is done.
[[noreturn]] void RunReader(std::uint16_t channel) {
  TIPCImpl client;
  std::vector<unsigned char> frame(MaxFrame);
  const bool opened = client.OpenMap(channel);
  std::uint32_t seen = 0;
  for (;;) {
    const std::uint32_t request = WaitChange(HandOver->Request, seen);
    seen = request;
    const std::uint32_t size = HandOver->Size.load(std::memory_order_relaxed);
    if (size == 0) break;
    std::uint32_t got = MaxFrame;
    const bool ok = opened && client.Read(frame.data(), &got, 1) && got == size;
    benchmark::DoNotOptimize(frame.data());
    if (!ok) HandOver->Failed.store(1, std::memory_order_relaxed);
    HandOver->Answered.store(request, std::memory_order_release);
    Wake(HandOver->Answered);
  }
  ::_exit(0);
}

// The CPUs the writer and the reader are pinned to: both on the writer's current one when
// RLK_BENCH_TWO_CPUS is not set, else that one and the next one it may use.
std::pair<int, int> PickCpus() {
  const int writer = ::sched_getcpu();
  if (!std::getenv("RLK_BENCH_TWO_CPUS")) return {writer, writer};
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ::sched_getaffinity(0, sizeof allowed, &allowed);
  for (int step = 1; step < CPU_SETSIZE; ++step) {
    const int cpu = (writer + step) % CPU_SETSIZE;
    if (CPU_ISSET(cpu, &allowed)) return {writer, cpu};
  }
  return {writer, writer};
}

void PinTo(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ::sched_setaffinity(0, sizeof one, &one);
}

void StartReader(std::uint16_t channel) {
  const auto [writerCpu, readerCpu] = PickCpus();
  PinTo(writerCpu);
  std::printf("writer on CPU %d, reader on CPU %d\n", writerCpu, readerCpu);
  void* shared = ::mmap(nullptr, sizeof(THandOver), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) std::abort();
  HandOver = new (shared) THandOver;
  ReaderPid = ::fork();
  if (ReaderPid == 0) {
    PinTo(readerCpu);
    RunReader(channel);
  }
}

// Asks the reader to read `size` bytes (0: to stop); true when it read them.
bool ReadInReader(std::uint32_t size) {
  HandOver->Size.store(size, std::memory_order_relaxed);
  const std::uint32_t request = HandOver->Request.load(std::memory_order_relaxed) + 1;
  HandOver->Request.store(request, std::memory_order_release);
  Wake(HandOver->Request);
  if (size == 0) return true;
  while (WaitChange(HandOver->Answered, request - 1) != request) {
  }
  return HandOver->Failed.load(std::memory_order_relaxed) == 0;
}

void StopReader() {
  ReadInReader(0);
  ::waitpid(ReaderPid, nullptr, 0);
}

TIPCImpl* Server = nullptr;

// Times each frame, and gives the throughput of the median frame as the counter "median_Bps":
// a frame during which another program held one of the CPUs costs a whole time slice and moves
// the mean, not the median.
class TFrameTimes {
 public:
  explicit TFrameTimes(benchmark::State& state) : FState(state) {}
  void Start() { FStart = std::chrono::steady_clock::now(); }
  void Stop() { FSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count()); }
  ~TFrameTimes() {
    const auto size = static_cast<double>(FState.range(0));
    FState.SetBytesProcessed(static_cast<int64_t>(FState.iterations()) * FState.range(0));
    const double median = Median(FSeconds);
    if (median > 0) FState.counters["median_Bps"] = size / median;
  }

 private:
  benchmark::State& FState;
  std::chrono::steady_clock::time_point FStart;
  std::vector<double> FSeconds;
};

void BM_ProcbusWriteRead(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  std::vector<unsigned char> frame(size, 0x5A);
  TFrameTimes times(state);
  for (auto _ : state) {
    frame[0]++;
    times.Start();
    if (!Server->Write(frame.data(), size, 1)) state.SkipWithError("write failed");
    if (!ReadInReader(size)) {
      state.SkipWithError("read failed");
      break;
    }
    times.Stop();
  }
}

void BM_TwoMemcpy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> frame(size, 0x5A), shared(size), copy(size);
  TFrameTimes times(state);
  for (auto _ : state) {
    frame[0]++;
    times.Start();
    std::memcpy(shared.data(), frame.data(), size);
    benchmark::ClobberMemory();
    std::memcpy(copy.data(), shared.data(), size);
    benchmark::DoNotOptimize(copy.data());
    times.Stop();
  }
}

BENCHMARK(BM_ProcbusWriteRead)->Arg(FrameSizes[0])->Arg(FrameSizes[1])->Arg(FrameSizes[2])
    ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2)->Repetitions(Repetitions);
BENCHMARK(BM_TwoMemcpy)->Arg(FrameSizes[0])->Arg(FrameSizes[1])->Arg(FrameSizes[2])
    ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2)->Repetitions(Repetitions);

// Touches every page of the block of each size in both processes before the timing starts.
void WarmUp(TIPCImpl& server) {
  std::vector<unsigned char> frame(MaxFrame, 0x5A);
  for (std::uint32_t size : FrameSizes) {
    server.Write(frame.data(), size, 1);
    ReadInReader(size);
  }
}

std::string RunName(const char* function, std::uint32_t size) {
  return std::string(function) + "/" + std::to_string(size) + "/min_time:0.200/repeats:" +
         std::to_string(Repetitions) + "/real_time";
}

}  // namespace

int main(int argc, char** argv) {
  InitializeTakingTurns(argc, argv);
  const std::uint16_t channel = BenchChannel();
  TIPCImpl server;
  if (!server.StartServer(channel, 1)) {
    std::fprintf(stderr, "channel %u is taken\n", unsigned{channel});
    return 1;
  }
  std::vector<unsigned char> first(FrameSizes[0]);
  server.Write(first.data(), FrameSizes[0], 1);  // the block exists before the reader looks
  Server = &server;
  StartReader(channel);
  WarmUp(server);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  StopReader();
  double worst = -1;
  for (std::uint32_t size : FrameSizes) {
    const std::vector<double>& ours = reporter.CounterRuns[RunName("BM_ProcbusWriteRead", size)]["median_Bps"];
    const double anchor = Median(reporter.CounterRuns[RunName("BM_TwoMemcpy", size)]["median_Bps"]);
    if (ours.empty() || anchor <= 0) continue;
    const double ratio = Median(ours) / anchor;
    const auto [low, high] = std::minmax_element(ours.begin(), ours.end());
    std::printf("frame %.1f MB: procbus %.0f MB/s, two memcpy %.0f MB/s (median frame, median of %zu runs), "
                "ratio %.2f, spread over the runs %.2f .. %.2f\n", size / 1e6, Median(ours) / 1e6, anchor / 1e6, ours.size(), ratio,
                *low / anchor, *high / anchor);
    if (worst < 0 || ratio < worst) worst = ratio;
  }
  PrintRatioLine("procbus_bench, worst frame size: procbus / two memcpy (median)", worst, {true, 0.5});
  benchmark::Shutdown();
  return 0;
}
