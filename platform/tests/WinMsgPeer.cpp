// The second process of the window-message tests.
//   wmsg_peer serve <caption>        a window under that caption (messages below)
//   wmsg_peer rawpost <folder> <handle> <msg> <w> <l> [uid]
//                                    one post written by hand (40-byte datagram to the
//                                    window's socket in that socket folder), sent as uid when
//                                    given; exit 1 when it cannot be sent
//   wmsg_peer reopen <device> <uid>  as that uid opens, closes and opens the port again; prints "ok"
//   wmsg_peer lock <name>            holds the instance lock, prints "held" or "busy", waits for stdin
#include "platform/InstanceLock.h"
#include "platform/SerialPort.h"
#include "platform/WinMsg.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace platform;

enum : uint32_t {
  kEcho = 0x8101,       // post back (kEchoed, wParam, 0) to the window lParam
  kEchoed = 0x8102,
  kBlock = 0x8103,      // sleep wParam ms in the handler
  kAdd = 0x8104,        // result wParam + lParam
  kSlowAdd = 0x8105,    // sleep wParam ms, then result 1
  kQuit = 0x8106,
};

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (mode == "serve" && argc == 3) {
    TMsgQueue queue;
    bool quit = false;
    TMsgWindow window(queue, [&](uint32_t msg, uint32_t w, uint32_t l) -> uint32_t {
      switch (msg) {
        case kEcho: PostMessage(l, kEchoed, w, 0); return 0;
        case kBlock: std::this_thread::sleep_for(std::chrono::milliseconds(w)); return 0;
        case kAdd: return w + l;
        case kSlowAdd: std::this_thread::sleep_for(std::chrono::milliseconds(w)); return 1;
        case kQuit: quit = true; return 0;
      }
      return 0;
    });
    if (!window.SetCaption(argv[2])) return 3;
    std::printf("%u\n", window.Handle());
    std::fflush(stdout);
    while (!quit) queue.Pump(100);
    return 0;
  }
  if (mode == "deaf" && argc == 4) {
    // a program of another build holding a caption: its socket is bound and never answers
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const int len = std::snprintf(a.sun_path, sizeof a.sun_path, "%s/n.%s", argv[2], argv[3]);
    if (len < 0 || len >= static_cast<int>(sizeof a.sun_path)) return 2;
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), offsetof(sockaddr_un, sun_path) + len + 1) != 0) return 1;
    std::printf("bound\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  if (mode == "rawpost" && argc >= 7) {
    if (argc == 8 && setuid(static_cast<uid_t>(std::atoi(argv[7]))) != 0) return 4;
    uint32_t handle = std::strtoul(argv[3], nullptr, 10);
    // no post time of the sender (0): the kernel's stamp alone
    uint32_t words[10] = {0x4D574B52, 1, handle, 0, (uint32_t)std::strtoul(argv[4], nullptr, 10),
                          (uint32_t)std::strtoul(argv[5], nullptr, 10),
                          (uint32_t)std::strtoul(argv[6], nullptr, 10), 0, 0, 0};
    char name[108];
    int len = std::snprintf(name, sizeof name, "%s/w.%08x", argv[2], handle);
    if (len < 0 || len >= static_cast<int>(sizeof name)) return 2;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, name, len + 1);
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    ssize_t n = sendto(fd, words, sizeof words, 0, reinterpret_cast<sockaddr*>(&a),
                       offsetof(sockaddr_un, sun_path) + len + 1);
    return n == sizeof words ? 0 : 1;
  }
  if (mode == "reopen" && argc == 4) {
    if (setuid(static_cast<uid_t>(std::atoi(argv[3]))) != 0) return 4;
    TSerialPort port;
    bool first = port.Open(argv[2]);
    port.Close();
    bool second = port.Open(argv[2]);
    std::printf("%s %s\n", first ? "ok" : "fail", second ? "ok" : "fail");
    return 0;
  }
  if (mode == "lock" && argc == 3) {
    TInstanceLock lock(argv[2]);
    std::printf("%s\n", lock.Held() ? "held" : "busy");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
  }
  return 2;
}
