/*
 * Gives a program a private Unix stream socket to listen on and the calls either end uses on such
 * a stream. The listener binds a non-blocking socket at a path given in 1251 (converted to UTF-8
 * for the system), takes connections only from processes of the same user, and holds at most one
 * connection, since each accepted one closes the one before. The destructor closes both
 * descriptors and removes the socket file. The free functions serve any stream descriptor: waiting
 * to read, connecting, writing everything with a stop flag, waiting until the peer has read all
 * that was sent, and reading one line.
 */
#include "platform/UnixStream.h"

#include "platform/Text1251.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

// The address is zeroed first, so sun_path always ends in a NUL. The UTF-8 path must leave room
// for that NUL: with Linux's 108-byte sun_path, at most 107 bytes fit.
bool FillAddress(const std::string& path, sockaddr_un& address) {
  const std::string osPath = Cp1251ToUtf8(path);
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (osPath.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, osPath.c_str(), osPath.size() + 1);
  return true;
}

}  // namespace

TUnixStreamListener::TUnixStreamListener(std::string path) : FPath(std::move(path)) {
  sockaddr_un address;
  if (!FillAddress(FPath, address)) throw std::runtime_error("socket path too long");
  FListenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (FListenFd < 0) throw std::runtime_error(std::strerror(errno));
  ::unlink(address.sun_path);
  // umask 0177 makes bind create the socket file with mode 0600. The old mask is restored at once,
  // so the rest of the process keeps its own.
  const mode_t old = ::umask(0177);  // the socket file is the user's only
  const int bound = ::bind(FListenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(old);
  if (bound != 0 || ::listen(FListenFd, 1) != 0) {
    // errno is saved before close, which may change it, so the exception names the bind or listen
    // failure.
    const int saved = errno;
    ::close(FListenFd);
    FListenFd = -1;
    throw std::runtime_error(std::strerror(saved));
  }
}

TUnixStreamListener::~TUnixStreamListener() {
  Disconnect();
  if (FListenFd >= 0) ::close(FListenFd);
  ::unlink(Cp1251ToUtf8(FPath).c_str());
}

int TUnixStreamListener::Accept() {
  const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  // The socket is non-blocking, so an empty queue gives EAGAIN or EWOULDBLOCK, reported as 0
  // rather than as a failure.
  if (fd < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  ucred peer{};
  socklen_t length = sizeof peer;
  // SO_PEERCRED gives the uid of the connecting process. Any uid other than this process's real
  // uid is closed at once and reported as EPERM.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  Disconnect();
  FConnectionFd = fd;
  return 1;
}

long TUnixStreamListener::Read(void* buffer, std::size_t size) {
  if (FConnectionFd < 0) {
    errno = ENOTCONN;
    return -1;
  }
  ssize_t n;
  // Only EINTR is retried. On the non-blocking connection, EAGAIN comes back as -1 for the caller
  // to handle.
  do n = ::recv(FConnectionFd, buffer, size, 0);
  while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

void TUnixStreamListener::Disconnect() {
  if (FConnectionFd >= 0) ::close(FConnectionFd);
  FConnectionFd = -1;
}

int WaitReadable(const int* fds, int count, int timeoutMs) {
  pollfd pfds[8];
  // Only the first 8 descriptors are polled; any beyond them are never reported.
  if (count > 8) count = 8;
  for (int i = 0; i < count; ++i) pfds[i] = {fds[i], POLLIN, 0};
  int result;
  do result = ::poll(pfds, static_cast<nfds_t>(count), timeoutMs);
  while (result < 0 && errno == EINTR);
  // Any revents counts, so a hang-up or an error returns its index just as readable data does.
  for (int i = 0; result > 0 && i < count; ++i)
    if (pfds[i].revents) return i;
  return -1;
}

// The socket's queue is looked at every 2 ms: no event tells when it is empty (POLLOUT comes once
// it is a quarter full), and a peer that reads at all empties it within a few.
// A peer gone leaves nothing unread (its queue is freed), so the hang-up is looked at first.
int WaitAllRead(int fd, int timeoutMs) {
  constexpr int StepMs = 2;
  const auto hungUp = [fd](int waitMs) {
    pollfd pfd{fd, 0, 0};  // only a hang-up or an error wakes it
    int result;
    do result = ::poll(&pfd, 1, waitMs);
    while (result < 0 && errno == EINTR);
    return result != 0;
  };
  for (int waited = 0;; waited += StepMs) {
    int unread = 0;
    // SIOCOUTQ gives the bytes still in this socket's send queue, that is, written but not yet
    // read by the peer.
    if (hungUp(0) || ::ioctl(fd, SIOCOUTQ, &unread) != 0) return -1;
    if (unread == 0) return 1;
    // The queue is checked once more after the time-out passes. With timeoutMs 5, checks run at 0,
    // 2, 4 and 6 ms, and only the check at 6 may return 0.
    if (waited >= timeoutMs) return 0;
    if (hungUp(StepMs)) return -1;
  }
}

int ConnectUnixStream(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool WriteFully(int fd, const void* data, std::size_t size, const std::atomic<bool>& stop) {
  const auto* p = static_cast<const char*>(data);
  // Sends first and waits only when the socket is full: most pieces fit at once.
  while (size > 0) {
    if (stop) return false;
    // MSG_NOSIGNAL makes a vanished peer give EPIPE rather than raise SIGPIPE. MSG_DONTWAIT keeps
    // the send from blocking, even on a blocking descriptor.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    pollfd pfd{fd, POLLOUT, 0};
    // A poll time-out or EINTR just loops again, so `stop` is checked at least every 250 ms while
    // the socket stays full.
    if (::poll(&pfd, 1, 250) < 0 && errno != EINTR) return false;
  }
  return true;
}

void WaitForEndOfInput(int fd) {
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // Any byte count above zero is discarded; only end of file or an error other than EINTR ends
    // the wait.
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

std::optional<std::string> ReadInputLine(int fd, std::size_t maxBytes, int waitMs) {
  std::string line;
  for (;;) {
    if (waitMs >= 0 && WaitReadable(&fd, 1, waitMs) < 0) return std::nullopt;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    // A line may hold up to maxBytes bytes. With maxBytes 3, "abc\n" gives "abc", but "abcd" fails
    // when 'd' arrives.
    if (line.size() >= maxBytes) return std::nullopt;
    line.push_back(c);
  }
}

}  // namespace platform
