// A client program of pelosrv for the tests that stop a client as a whole: it finds the server,
// logs in and connects, prints "ready" once the server has answered (so it is among the clients
// an axle goes to, however late the server takes its messages), then one line for each axle it is sent ("axle <wParam>
// <lParam>"); when its standard input closes it logs out and ends.
#include "platform/WinMsg.h"
#include "scales_server/PeloMessages.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

int main() {
  platform::TMsgQueue queue;
  bool answered = false;
  platform::TMsgWindow window(queue, [&answered](uint32_t msg, uint32_t w, uint32_t l) {
    if (msg == pelo::WM_PELO_STATE) answered = true;
    if (msg == pelo::WM_PELO_AXLE) {
      std::printf("axle %u %u\n", w, l);
      std::fflush(stdout);
    }
    return 0u;
  });
  platform::THandle server = 0;
  for (int i = 0; i < 250 && !server; ++i) {
    server = platform::FindWindowByCaption(pelo::kServerCaption, 200);
    if (!server) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!server) return 3;
  platform::PostMessage(server, pelo::WM_PELO_LOGIN, window.Handle(), 0);
  platform::PostMessage(server, pelo::WM_PELO_CONNECT, window.Handle(), 0);
  for (int i = 0; i < 3000 && !answered; ++i) queue.Pump(10);
  if (!answered) return 4;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    queue.Pump(10);
    pollfd p{0, POLLIN, 0};
    char c;
    if (poll(&p, 1, 0) > 0 && read(0, &c, 1) <= 0) break;
  }
  platform::PostMessage(server, pelo::WM_PELO_LOGOUT, window.Handle(), 0);
  return 0;
}
