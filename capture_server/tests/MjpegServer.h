// A camera for the network capture tests: serves MJPEG over HTTP (multipart/x-mixed-replace)
// on 127.0.0.1 at a port of its own, one picture every 40 ms to each client, the picture chosen
// by the request's path ("/small" 32 x 16, anything else 48 x 32). Sending can be paused to
// make the camera fall silent.
#pragma once

#include "capture_server/tests/LoopbackListener.h"
#include "capture_server/tests/TestJpegs.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

class TMjpegServer {
public:
  TMjpegServer() {
    FListen = ListenOnLoopback(8, &FPort);
    FAcceptor = std::thread([this] { AcceptLoop(); });
  }
  ~TMjpegServer() {
    FStop = true;
    FAcceptor.join();
    for (auto& t : FClients) t.join();
    ::close(FListen);
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }
  int Connections() const { return FConnections; }
  std::atomic<bool> Sending{true};

private:
  void AcceptLoop() {
    while (!FStop) {
      pollfd pfd{FListen, POLLIN, 0};
      if (::poll(&pfd, 1, 50) <= 0) continue;
      const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++FConnections;
      FClients.emplace_back([this, fd] { Serve(fd); });
    }
  }

  void Serve(int fd) {
    char request[2048] = {};
    std::size_t got = 0;
    while (got < sizeof request - 1 && !std::strstr(request, "\r\n\r\n")) {
      pollfd pfd{fd, POLLIN, 0};
      if (FStop || ::poll(&pfd, 1, 50) < 0) break;
      if (!(pfd.revents & POLLIN)) continue;
      const ssize_t n = ::recv(fd, request + got, sizeof request - 1 - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    const bool small = std::strncmp(request, "GET /small", 10) == 0;
    const std::uint8_t* jpeg = small ? TestJpeg32x16 : TestJpeg48x32;
    const std::size_t size = small ? sizeof TestJpeg32x16 : sizeof TestJpeg48x32;
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n";
    bool ok = Send(fd, head.data(), head.size());
    while (ok && !FStop) {
      if (Sending) {
        const std::string part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
        ok = Send(fd, part.data(), part.size()) && Send(fd, jpeg, size) && Send(fd, "\r\n", 2);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ::close(fd);
  }

  static bool Send(int fd, const void* data, std::size_t size) {
    return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  }

  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnections{0};
  std::thread FAcceptor;
  std::vector<std::thread> FClients;  // only the acceptor adds, before the destructor joins it
};
