// StreamTap: reads one network camera for FrameHost. StreamTap <socket>; on its standard input
// the camera's address as the first line (it may carry a password, so it is never an argument,
// which every account can read, and never written out), FrameHost's offer of stamp records as
// the second, of clock records as the third, and of the records of the stream's own times (with
// whether the camera's clock is set as ours) as the fourth (PipeProtocol.h).
// Connects to FrameHost's socket, then reads, decodes and writes on three threads (TapPipeline.h):
// the camera is read as its data comes while FrameHost is slow, and FrameHost gets the newest
// picture each time it can take one, stamped (when offered) with when it was taken.
// Ends with 0 when its standard input closes, 1 when the stream cannot be read, 2 on bad use.
#include "capture_server/PipeProtocol.h"
#include "capture_server/streamtap/StreamDecoder.h"
#include "capture_server/streamtap/TapPipeline.h"
#include "platform/Clock.h"
#include "platform/UnixStream.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr int ConnectWaitMs = 5000;
constexpr std::size_t MaxUrlBytes = 4000;
// FrameHost writes its lines at once, before StreamTap starts; one that writes fewer is waited
// for this long.
constexpr int OfferWaitMs = 200;

std::atomic<bool> InputClosed{false};
std::atomic<bool> Quit{false};  // the input closed, or a stage ended: every stage ends

int ConnectToFrameHost(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnectWaitMs);
  for (;;) {
    const int fd = platform::ConnectUnixStream(path);
    if (fd >= 0 || InputClosed || std::chrono::steady_clock::now() > deadline) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: StreamTap <socket>, the camera's address on standard input\n");
    return 2;
  }
  // FrameHost closes our output when it ends a run; a late message must not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  const std::int64_t startUs = platform::MonotonicClockUs();  // no picture is stamped earlier
  const std::optional<std::string> url = platform::ReadInputLine(0, MaxUrlBytes);
  if (!url) {
    std::fprintf(stderr, "StreamTap: no camera address on standard input\n");
    return 2;
  }
  const std::optional<std::string> offer = platform::ReadInputLine(0, sizeof StampOffer, OfferWaitMs);
  TTapPipeline::TOffer offered;
  offered.Stamps = offer && *offer == StampOffer;
  if (offered.Stamps) {
    const std::optional<std::string> clockOffer = platform::ReadInputLine(0, sizeof ClockOffer, OfferWaitMs);
    offered.ClockRecords = clockOffer && *clockOffer == ClockOffer;
  }
  if (offered.ClockRecords) {
    const std::optional<std::string> ownOffer = platform::ReadInputLine(0, sizeof OwnClockOffer, OfferWaitMs);
    offered.OwnTimes = ownOffer && (*ownOffer == OwnTimesOffer || *ownOffer == OwnClockOffer);
    offered.OwnClockSet = ownOffer && *ownOffer == OwnClockOffer;
  }
  std::thread watcher([] {
    platform::WaitForEndOfInput(0);
    InputClosed = true;
    Quit = true;
  });
  watcher.detach();  // it ends with the process; reading stdin cannot be interrupted

  const int fd = ConnectToFrameHost(argv[1]);
  if (fd < 0) {
    std::fprintf(stderr, "StreamTap: cannot reach FrameHost's socket\n");
    return InputClosed ? 0 : 1;
  }
  TStreamDecoder decoder(Quit);
  if (!decoder.Open(*url)) {
    std::fprintf(stderr, "StreamTap: %s\n", decoder.LastError().c_str());
    return InputClosed ? 0 : 1;
  }
  TTapPipeline pipeline(decoder, Quit, startUs);
  pipeline.Run(fd, offered);
  if (pipeline.LeftOut() > 0) std::fprintf(stderr, "StreamTap: %u pictures left out\n", pipeline.LeftOut());
  if (InputClosed) return 0;
  std::fprintf(stderr, "StreamTap: %s\n", pipeline.Error().c_str());
  return 1;
}
