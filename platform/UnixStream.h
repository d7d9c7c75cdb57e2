// A private local stream endpoint: a Unix stream socket at a path in the user's runtime folder
// (mode 0600), taking one connection at a time from a process of the same user, with reads that
// never block.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

namespace platform {

class TUnixStreamListener {
public:
  // Binds and listens at `path` (1251), replacing a stale socket file; throws
  // std::runtime_error when it cannot.
  explicit TUnixStreamListener(std::string path);
  ~TUnixStreamListener();
  TUnixStreamListener(const TUnixStreamListener&) = delete;
  TUnixStreamListener& operator=(const TUnixStreamListener&) = delete;

  const std::string& Path() const { return FPath; }
  int ListenFd() const { return FListenFd; }
  int ConnectionFd() const { return FConnectionFd; }
  bool Connected() const { return FConnectionFd >= 0; }
  // Takes a waiting connection. 1 taken, 0 none waiting, -1 refused or failed (errno set;
  // EPERM for a peer of another user).
  int Accept();
  // Reads up to `size` bytes of the connection. >0 bytes read, 0 the peer closed, -1 with
  // errno (EAGAIN: nothing waiting).
  long Read(void* buffer, std::size_t size);
  void Disconnect();

private:
  std::string FPath;
  int FListenFd = -1;
  int FConnectionFd = -1;
};

// Waits up to timeoutMs until one of the descriptors (negative ones are skipped) is readable
// or hung up. The index of the first such descriptor, -1 after the time-out.
int WaitReadable(const int* fds, int count, int timeoutMs);

// Waits up to timeoutMs until the peer has read every byte written to the stream socket: 1 it
// has, 0 after the time-out, -1 when the peer is gone or the descriptor failed.
int WaitAllRead(int fd, int timeoutMs);

// Connects to the listener at `path`; the descriptor, or -1 with errno.
int ConnectUnixStream(const std::string& path);

// Writes all `size` bytes, waiting for room in steps of 250 ms; false when the peer is gone,
// on an error, or once `stop` is set.
bool WriteFully(int fd, const void* data, std::size_t size, const std::atomic<bool>& stop);

// Blocks until the descriptor reads end of file (or fails), throwing away what it reads.
void WaitForEndOfInput(int fd);

// Reads one line ending in '\n' (not kept), byte by byte so that nothing after it is taken;
// nullopt at end of file or an error before the line's end, when the line is longer than
// maxBytes, or when no byte came for waitMs (-1: no limit).
std::optional<std::string> ReadInputLine(int fd, std::size_t maxBytes, int waitMs = -1);

}  // namespace platform
