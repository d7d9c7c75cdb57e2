// A StreamTap that misbehaves on purpose, for the network camera tests. FakeStreamTap <socket>,
// the address the first line of its standard input, as the real one takes it. The address says
// what it does:
//   fake:frames:W:H   W x H frames every 10 ms until its input closes, then exits 0
//   fake:timed:W:H    the same, each frame's first 8 bytes the moment (CLOCK_MONOTONIC us, LE)
//                     just before its header was sent
//   fake:slowheader:W:H  as fake:timed, with 250 ms between a header and its pixels
//   fake:stamped:W:H  as fake:timed with a stamp record before each frame, its time 30 ms before
//                     the header (never before this fake started) and the frame's first 8 bytes
//                     that time; exits 3 unless offered
//   fake:stamp:F      a stamp record at fault F, then a frame: future (10 s ahead), zero, twice
//                     (two records), backwards (5 pictures left out, then 4), past (10 s before
//                     this fake started), earlier (a frame, then one stamped 1 ms before it)
//   fake:clock:unknown  a clock record of a doubt no StreamTap sends, then a frame
//   fake:badsize      a header whose size does not match its sides, then waits for its input to close
//   fake:short        a header and half the pixels, then closes the socket and waits
//   fake:short-first  as fake:short on the first start, as fake:frames:8:4 on every later one
//   fake:silent       connects and sends nothing
//   fake:deaf         connects and ignores its input closing
//   fake:exit:N       exits with N at once
// Each start appends its address as a line to the file $FAKE_STREAMTAP_LOG.
#include "capture_server/PipeProtocol.h"

#include <algorithm>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Connect(const char* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    ::usleep(20000);
  }
  return -1;
}

// True once standard input has closed, after waiting up to ms; what FrameHost offered is read.
bool InputClosed(int ms) {
  pollfd pfd{0, POLLIN, 0};
  if (::poll(&pfd, 1, ms) <= 0) return false;
  char offered[256];
  return ::read(0, offered, sizeof offered) <= 0;
}

void WaitForInputEnd() {
  while (!InputClosed(1000)) {
  }
}

void Header(int fd, int w, int h, int size) {
  const int header[3] = {w, h, size};  // the test machine is little-endian
  ::send(fd, header, sizeof header, MSG_NOSIGNAL);
}

std::int64_t MonotonicUs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

void StampRecord(int fd, std::uint32_t skipped, std::int64_t captureUs) {
  const TPipeStampBytes record = EncodeStampRecord(skipped, captureUs);
  ::send(fd, record.data(), record.size(), MSG_NOSIGNAL);
}

// A frame whose first 8 bytes say `us`, with `gapMs` between its header and its pixels.
void TimedFrame(int fd, int w, int h, std::int64_t us, int gapMs) {
  std::vector<unsigned char> pixels(std::size_t(w) * h * 3, 0x5A);
  for (int i = 0; i < 8 && i < static_cast<int>(pixels.size()); ++i)
    pixels[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(us) >> (8 * i));
  Header(fd, w, h, static_cast<int>(pixels.size()));
  if (gapMs > 0) ::usleep(static_cast<useconds_t>(gapMs) * 1000);
  ::send(fd, pixels.data(), pixels.size(), MSG_NOSIGNAL);
}

// Starts so far, this one included, as listed in $FAKE_STREAMTAP_LOG.
int StartCount() {
  const char* log = std::getenv("FAKE_STREAMTAP_LOG");
  FILE* f = log ? std::fopen(log, "r") : nullptr;
  if (!f) return 0;
  int lines = 0;
  for (int c; (c = std::fgetc(f)) != EOF;) lines += c == '\n';
  std::fclose(f);
  return lines;
}

}  // namespace

// The first line of standard input, as StreamTap reads its address.
std::string ReadAddress() {
  std::string line;
  char c;
  while (::read(0, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string url = ReadAddress();
  if (const char* log = std::getenv("FAKE_STREAMTAP_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", url.c_str());
      std::fclose(f);
    }
  }
  int w = 0, h = 0, code = 0;
  char fault[16] = {};
  std::string mode = url;
  const bool offered = (url.rfind("fake:stamp", 0) == 0) && ReadAddress() == StampOffer;
  if (url.rfind("fake:stamp", 0) == 0 && !offered) return 3;
  if (mode == "fake:short-first") mode = StartCount() == 1 ? "fake:short" : "fake:frames:8:4";
  if (std::sscanf(url.c_str(), "fake:exit:%d", &code) == 1) return code;
  const int fd = Connect(argv[1]);
  if (fd < 0) return 1;
  if (std::sscanf(mode.c_str(), "fake:frames:%d:%d", &w, &h) == 2) {
    std::vector<unsigned char> pixels(std::size_t(w) * h * 3, 0x5A);
    while (!InputClosed(10)) {
      Header(fd, w, h, static_cast<int>(pixels.size()));
      ::send(fd, pixels.data(), pixels.size(), MSG_NOSIGNAL);
    }
    return 0;
  }
  const bool timed = std::sscanf(mode.c_str(), "fake:timed:%d:%d", &w, &h) == 2;
  const bool slow = !timed && std::sscanf(mode.c_str(), "fake:slowheader:%d:%d", &w, &h) == 2;
  if (timed || slow) {
    while (!InputClosed(slow ? 50 : 10)) TimedFrame(fd, w, h, MonotonicUs(), slow ? 250 : 0);
    return 0;
  }
  if (std::sscanf(mode.c_str(), "fake:stamped:%d:%d", &w, &h) == 2) {
    const std::int64_t startUs = MonotonicUs();
    for (std::uint32_t i = 0; !InputClosed(10); ++i) {
      const std::int64_t us = std::max(MonotonicUs() - 30000, startUs);
      StampRecord(fd, i / 2, us);
      TimedFrame(fd, w, h, us, 0);
    }
    return 0;
  }
  if (std::sscanf(mode.c_str(), "fake:stamp:%15s", fault) == 1) {
    const std::string f = fault;
    const std::int64_t now = MonotonicUs();
    if (f == "backwards" || f == "earlier") {
      StampRecord(fd, 5, now);
      TimedFrame(fd, 8, 4, now, 0);
    }
    const std::int64_t us = f == "future" ? now + 10000000 : f == "zero" ? 0 : f == "past" ? std::max<std::int64_t>(now - 10000000, 1)
                            : f == "earlier" ? now - 1000 : now;
    StampRecord(fd, f == "backwards" ? 4 : f == "earlier" ? 5 : 0, us);
    if (f == "twice") StampRecord(fd, 0, now);
    TimedFrame(fd, 8, 4, now, 0);
    WaitForInputEnd();
    return 0;
  }
  if (mode == "fake:clock:unknown") {
    const std::int32_t record[4] = {ClockMark, 9, 0, 0};  // the test machine is little-endian
    ::send(fd, record, sizeof record, MSG_NOSIGNAL);
    TimedFrame(fd, 8, 4, MonotonicUs(), 0);
    WaitForInputEnd();
    return 0;
  }
  if (mode == "fake:badsize") {
    Header(fd, 8, 4, 100);
    std::vector<unsigned char> pixels(100, 1);
    ::send(fd, pixels.data(), pixels.size(), MSG_NOSIGNAL);
  } else if (mode == "fake:short") {
    Header(fd, 8, 4, 96);
    std::vector<unsigned char> pixels(50, 1);
    ::send(fd, pixels.data(), pixels.size(), MSG_NOSIGNAL);
    ::close(fd);
  } else if (mode == "fake:deaf") {
    for (;;) ::pause();
  }
  WaitForInputEnd();
  return 0;
}
