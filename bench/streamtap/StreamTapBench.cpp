// StreamTap beside ffmpeg on one camera: a 1920x1080 MJPEG stream at 25 frames per second served
// over HTTP on 127.0.0.1 (pictures made once by ffmpeg's test source). Ours is StreamTap writing
// B G R frames to a socket read as FrameHost reads it; the anchor is `ffmpeg -i <url> -f null -`.
// Each run serves the same frames; the figures are frames per second, processor time per frame
// (user + system of the child, over every frame the camera sent), and for ours the latency from
// when a frame's data came to StreamTap to the end of its reading, and the frames it left out. The closing line is the ratio of processor time per frame, ours to ffmpeg's.
// Both decode on one thread (ffmpeg's MJPEG decoder has no threads; StreamTap's libjpeg-turbo
// neither), both pay their start-up and stream probing; ffmpeg keeps the decoder's YUV pictures,
// while ours decodes each picture straight into B G R rows bottom row first (libjpeg-turbo's
// colour conversion in the same pass) and writes those 6 MB a frame to the socket. StreamTap is offered what
// FrameHost offers (stamp records, clock records, the stream's own times).
// One run takes whatever the shared machine did meanwhile (one run of each gave 0.85 to 1.30):
// each side runs Repetitions times, taking turns in random order, and the closing line is the
// ratio of the medians, with the spread of our runs against the anchor's median. Beside it, the
// camera clock's own work a picture (PictureClock, the packets of a paced stream with B pictures
// and sender reports), timed alone, against our processor time a frame.
#include "capture_server/PipeProtocol.h"
#include "capture_server/streamtap/PictureClock.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/UnixStream.h"
#include "platform/tests/TestFolder.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int FrameCount = 100;
constexpr int FramesPerSecond = 25;
constexpr int Repetitions = 9;  // each, taking turns; the ratio is of the medians
const char* const FfmpegPath = "/usr/bin/ffmpeg";

using TClock = std::chrono::steady_clock;

// A folder made for the bench's files, removed with them: a fixed name in /tmp may be another's.
struct TBenchFolder {
  const std::filesystem::path Path = MakeTestFolder("streamtap-bench");
  ~TBenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
};

// The stream's pictures: made once by ffmpeg into a temporary file and split at JPEG markers.
const std::vector<std::string>& Pictures() {
  static const std::vector<std::string> pictures = [] {
    const TBenchFolder folder;
    const std::string file = (folder.Path / "pictures.mjpeg").string();
    platform::TChildProcess make;
    make.Start(FfmpegPath, {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-frames:v",
                            "25", "-q:v", "4", "-f", "mjpeg", file});
    make.CloseInput();
    make.WaitExit(60000);
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> result;
    for (std::size_t start = data.find("\xFF\xD8"); start != std::string::npos;) {
      const std::size_t end = data.find("\xFF\xD9", start);
      if (end == std::string::npos) break;
      result.push_back(data.substr(start, end + 2 - start));
      start = data.find("\xFF\xD8", end + 2);
    }
    return result;
  }();
  return pictures;
}

// Serves FrameCount pictures at 25 per second to one client, then closes.
class TCamera {
public:
  TCamera() {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(FListen, 1);
    socklen_t length = sizeof address;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length);
    FUrl = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/cam";
    FThread = std::thread([this] { Serve(); });
  }
  ~TCamera() {
    FThread.join();
    ::close(FListen);
  }
  const std::string& Url() const { return FUrl; }

private:
  void Serve() {
    pollfd pfd{FListen, POLLIN, 0};
    if (::poll(&pfd, 1, 20000) <= 0) return;
    const int fd = ::accept(FListen, nullptr, nullptr);
    char request[4096];
    ::recv(fd, request, sizeof request, 0);
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const auto& pictures = Pictures();
    auto due = TClock::now();
    for (int i = 0; i < FrameCount; ++i) {
      std::this_thread::sleep_until(due);
      due += std::chrono::microseconds(1000000 / FramesPerSecond);
      const std::string& jpeg = pictures[i % pictures.size()];
      const std::string part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n";
      ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
      ::send(fd, jpeg.data(), jpeg.size(), MSG_NOSIGNAL);
      ::send(fd, "\r\n", 2, MSG_NOSIGNAL);
    }
    ::close(fd);
  }

  int FListen = -1;
  std::string FUrl;
  std::thread FThread;
};

double ChildrenCpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void Report(benchmark::State& state, int frames, double seconds, double cpuMs) {
  state.counters["frames"] = frames;
  state.counters["fps"] = frames / seconds;
  state.counters["cpu_ms_per_frame"] = frames ? cpuMs / frames : 0;
  state.counters["cpu_share"] = cpuMs / 1e3 / seconds;
}

// Reads frames as FrameHost does: a 12-byte header, then the pixels.
bool ReadExactly(platform::TUnixStreamListener& socket, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const int fds[1] = {socket.ConnectionFd()};
    if (platform::WaitReadable(fds, 1, 10000) < 0) return false;
    const long n = socket.Read(data, size);
    if (n == 0) return false;
    if (n < 0) continue;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void BM_StreamTap(benchmark::State& state) {
  Pictures();
  for (auto _ : state) {
    const TBenchFolder folder;   // outlives the socket, which is removed as it closes
    TCamera camera;
    platform::TUnixStreamListener socket((folder.Path / "tap").string());
    const double cpuBefore = ChildrenCpuMs();
    const auto start = TClock::now();
    platform::TChildProcess tap;
    const std::string offers = std::string(StampOffer) + "\n" + ClockOffer + "\n" + OwnTimesOffer + "\n";
    if (!tap.Start(STREAMTAP_PATH, {socket.Path()}, camera.Url() + "\n" + offers)) {
      state.SkipWithError("StreamTap does not start");
      return;
    }
    const int listen[1] = {socket.ListenFd()};
    while (!socket.Connected() && platform::WaitReadable(listen, 1, 10000) == 0) socket.Accept();
    std::vector<double> latencies;
    std::vector<std::uint8_t> frame;
    TPipeStampBytes stamp;
    TPipeHeaderBytes header;
    int frames = 0;
    std::uint32_t leftOut = 0;
    // As FrameHost reads with stamps offered: any clock records, the stamp record, the header, the
    // pixels. The latency runs from when the picture's data came to StreamTap to when its last
    // pixel is read here.
    while (socket.Connected() && ReadExactly(socket, stamp.data(), stamp.size())) {
      if (DecodeClockRecord(stamp)) continue;
      const std::optional<TPipeStampRecord> record = DecodeStampRecord(stamp);
      if (!record || !ReadExactly(socket, header.data(), header.size())) break;
      frame.resize(static_cast<std::size_t>(DecodePipeFrameHeader(header).Size));
      if (!ReadExactly(socket, frame.data(), frame.size())) break;
      latencies.push_back(double(platform::MonotonicClockUs() - record->CaptureUs) / 1000.0);
      leftOut = record->Skipped;
      ++frames;
    }
    tap.CloseInput();
    tap.WaitExit(5000);
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    // processor time over every picture the camera sent, as for ffmpeg, which decodes them all
    Report(state, FrameCount, seconds, ChildrenCpuMs() - cpuBefore);
    state.counters["frames_sent_on"] = frames;
    state.counters["left_out"] = leftOut;
    std::sort(latencies.begin(), latencies.end());
    state.counters["latency_median_ms"] = Median(latencies);
    state.counters["latency_p99_ms"] = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
  }
}

void BM_Ffmpeg(benchmark::State& state) {
  Pictures();
  for (auto _ : state) {
    TCamera camera;
    const double cpuBefore = ChildrenCpuMs();
    const auto start = TClock::now();
    platform::TChildProcess ffmpeg;
    if (!ffmpeg.Start(FfmpegPath, {"-loglevel", "error", "-nostdin", "-i", camera.Url(), "-f", "null", "-"})) {
      state.SkipWithError("ffmpeg does not start");
      return;
    }
    ffmpeg.WaitExit(60000);
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    Report(state, FrameCount, seconds, ChildrenCpuMs() - cpuBefore);
  }
}

// The camera clock's work alone: a paced stream of two B pictures at 25 a second with sender
// reports, each packet given and each picture asked for as the decoder does.
void BM_PictureClock(benchmark::State& state) {
  constexpr std::int64_t PeriodUs = 40'000, StartUs = 1'000'000'000;
  TPictureClock clock(StartUs, true);
  std::int64_t number = 0;
  for (auto _ : state) {
    const std::int64_t k = number;
    // P pictures ahead of the two B pictures shown before them
    const std::int64_t shown = k % 3 == 0 ? k + 2 : k - 1;
    clock.Packet(number, StartUs + 5'000 + (k + 2) * PeriodUs + (k % 4 == 3 ? 20'000 : 0), shown * PeriodUs, StartUs);
    benchmark::DoNotOptimize(clock.Picture(number));
    while (clock.TakeChange()) {
    }
    ++number;
  }
  state.counters["us_per_picture"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_PictureClock)->Repetitions(3)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_StreamTap)->Iterations(1)->Repetitions(Repetitions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ffmpeg)->Iterations(1)->Repetitions(Repetitions)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  InitializeTakingTurns(argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string suffix = "/iterations:1/repeats:" + std::to_string(Repetitions) + "/real_time";
  const auto ours = reporter.CounterRuns["BM_StreamTap" + suffix]["cpu_ms_per_frame"];
  const auto anchor = reporter.CounterRuns["BM_Ffmpeg" + suffix]["cpu_ms_per_frame"];
  double clockUs = 0;
  for (const auto& [name, counters] : reporter.CounterRuns)
    if (name.rfind("BM_PictureClock", 0) == 0 && counters.count("us_per_picture"))
      clockUs = Median(counters.at("us_per_picture"));
  if (!ours.empty() && !anchor.empty() && Median(anchor) > 0) {
    const auto [oursLow, oursHigh] = std::minmax_element(ours.begin(), ours.end());
    const auto [anchorLow, anchorHigh] = std::minmax_element(anchor.begin(), anchor.end());
    std::printf("processor time a frame: StreamTap %.2f ms (runs %.2f .. %.2f), ffmpeg %.2f ms (runs %.2f .. %.2f), "
                "median of %zu and %zu runs taking turns; ratio %.2f, spread over our runs %.2f .. %.2f\n",
                Median(ours), *oursLow, *oursHigh, Median(anchor), *anchorLow, *anchorHigh, ours.size(), anchor.size(),
                Median(ours) / Median(anchor), *oursLow / Median(anchor), *oursHigh / Median(anchor));
    if (clockUs > 0)   // not when filtered out
      std::printf("the camera clock's work a picture: %.2f us, %.3f %% of StreamTap's processor time a frame\n",
                  clockUs, Median(ours) > 0 ? clockUs / 1000.0 / Median(ours) * 100.0 : 0.0);
    PrintRatioLine("StreamTap processor time per frame, over ffmpeg's (median)", Median(ours) / Median(anchor),
                   {false, 1.2});
  }
  benchmark::Shutdown();
  return 0;
}
