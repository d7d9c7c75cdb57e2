// Test helper: a datagram written by hand into a window's socket, as a process of this user
// that is not this build's window-message code would send it (another size, another mark).
#pragma once

#include "platform/RuntimeFolder.h"
#include "platform/WinMsg.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

// Sends `size` bytes from `bytes` to the socket of `window`; true when the whole datagram went.
inline bool SendRawDatagram(platform::THandle window, const void* bytes, std::size_t size) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "/w.%08x", window);
  const std::string name = platform::WindowSocketFolder() + hex;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (name.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, name.c_str(), name.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  const bool sent = ::sendto(fd, bytes, size, 0, reinterpret_cast<sockaddr*>(&a),
                             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1)) ==
                    static_cast<ssize_t>(size);
  ::close(fd);
  return sent;
}
