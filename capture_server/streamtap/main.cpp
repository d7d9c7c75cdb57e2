// StreamTap: reads one network camera for FrameHost. StreamTap <socket>, the camera's address
// the first line of its standard input (it may carry a password, so it is never an argument,
// which every account can read, and never written out).
// Connects to FrameHost's socket, then writes each decoded picture as a 12-byte header (int32
// width, height, size; little-endian) and width x height x 3 bytes of B G R, bottom row first.
// Ends with 0 when its standard input closes, 1 when the stream cannot be read, 2 on bad use.
#include "capture_server/streamtap/StreamDecoder.h"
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

std::atomic<bool> InputClosed{false};

void PutI32(std::uint8_t* p, std::int32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}

int ConnectToFrameHost(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnectWaitMs);
  for (;;) {
    const int fd = platform::ConnectUnixStream(path);
    if (fd >= 0 || InputClosed || std::chrono::steady_clock::now() > deadline) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool SendFrame(int fd, TStreamDecoder& decoder, int width, int height) {
  std::uint8_t header[12];
  PutI32(header, width);
  PutI32(header + 4, height);
  PutI32(header + 8, width * height * 3);
  return platform::WriteFully(fd, header, sizeof header, InputClosed) &&
         decoder.SendPicture([fd](const std::uint8_t* data, std::size_t size) {
           return platform::WriteFully(fd, data, size, InputClosed);
         });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: StreamTap <socket>, the camera's address on standard input\n");
    return 2;
  }
  // FrameHost closes our output when it ends a run; a late message must not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  const std::optional<std::string> url = platform::ReadInputLine(0, MaxUrlBytes);
  if (!url) {
    std::fprintf(stderr, "StreamTap: no camera address on standard input\n");
    return 2;
  }
  std::thread watcher([] {
    platform::WaitForEndOfInput(0);
    InputClosed = true;
  });
  watcher.detach();  // it ends with the process; reading stdin cannot be interrupted

  const int fd = ConnectToFrameHost(argv[1]);
  if (fd < 0) {
    std::fprintf(stderr, "StreamTap: cannot reach FrameHost's socket\n");
    return InputClosed ? 0 : 1;
  }
  TStreamDecoder decoder(InputClosed);
  if (!decoder.Open(*url)) {
    std::fprintf(stderr, "StreamTap: %s\n", decoder.LastError().c_str());
    return InputClosed ? 0 : 1;
  }
  int width = 0, height = 0;
  while (decoder.NextFrame(width, height)) {
    if (!SendFrame(fd, decoder, width, height)) break;
  }
  if (InputClosed) return 0;
  std::fprintf(stderr, "StreamTap: %s\n", decoder.LastError().empty() ? "FrameHost closed the socket" : decoder.LastError().c_str());
  return 1;
}
