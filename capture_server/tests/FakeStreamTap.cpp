// A StreamTap that misbehaves on purpose, for the network camera tests. FakeStreamTap <socket>,
// the address the first line of its standard input, as the real one takes it. The address says
// what it does:
//   fake:frames:W:H   W x H frames every 10 ms until its input closes, then exits 0
//   fake:badsize      a header whose size does not match its sides, then waits for its input to close
//   fake:short        a header and half the pixels, then closes the socket and waits
//   fake:short-first  as fake:short on the first start, as fake:frames:8:4 on every later one
//   fake:silent       connects and sends nothing
//   fake:deaf         connects and ignores its input closing
//   fake:exit:N       exits with N at once
// Each start appends its address as a line to the file $FAKE_STREAMTAP_LOG.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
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

// True once standard input has closed, after waiting up to ms.
bool InputClosed(int ms) {
  pollfd pfd{0, POLLIN, 0};
  if (::poll(&pfd, 1, ms) <= 0) return false;
  char c;
  return ::read(0, &c, 1) <= 0;
}

void WaitForInputEnd() {
  while (!InputClosed(1000)) {
  }
}

void Header(int fd, int w, int h, int size) {
  const int header[3] = {w, h, size};  // the test machine is little-endian
  ::send(fd, header, sizeof header, MSG_NOSIGNAL);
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
  std::string mode = url;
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
