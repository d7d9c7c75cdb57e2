/*
 * Wraps a terminal device's descriptor as a serial line. Open must succeed before Configure,
 * ReadByte or Write do anything. Close, which the destructor and every Open also run, drops the
 * exclusive mark and any unsent output. Reads go through a 256-byte buffer: one read() fills it,
 * and later ReadByte calls drain it before touching the descriptor, so Purge and DiscardInput
 * empty it too. The descriptor is non-blocking, and waits are done by poll against a steady-clock
 * deadline. EnumSerialPorts maps device names to COM numbers, with configured entries overriding
 * them, and SerialDevicePath looks up one number.
 */
#include "platform/SerialPort.h"

#include "platform/Text1251.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

TSerialPort::~TSerialPort() { Close(); }

bool TSerialPort::Open(const std::string& devicePath) {
  Close();
  // Cleared so that a reopened port does not report the previous device as gone.
  FGone = false;
  // O_NONBLOCK keeps open from waiting for the carrier and makes read and write return EAGAIN
  // instead of blocking, which the poll loops depend on. O_NOCTTY keeps the device from becoming
  // the controlling terminal.
  int fd = open(OsPath(devicePath).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    FOpenError = errno;
    return false;
  }
  // flock keeps out every other opener, root included; TIOCEXCL keeps out programs that
  // do not flock (it fails on devices that are not terminals)
  if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    // A lock held elsewhere gives EWOULDBLOCK, which is reported as EBUSY; a file that is not a
    // terminal gives ENOTTY from isatty.
    FOpenError = errno == EWOULDBLOCK ? EBUSY : errno;
    close(fd);
    return false;
  }
  FOpenError = 0;
  FFd = fd;
  FBegin = FEnd = 0;
  return true;
}

void TSerialPort::Close() {
  // Does nothing when not open, so a repeated Close or the destructor after Close does no harm.
  if (FFd < 0) return;
  // on a pseudo-terminal the exclusive mark outlives close while the other end is open
  ioctl(FFd, TIOCNXCL);
  // a real UART's close waits up to its closing_wait (30 s) for output that cannot drain
  tcflush(FFd, TCIOFLUSH);
  close(FFd);
  FFd = -1;
  FBegin = FEnd = 0;
}

namespace {

// Only these eight rates are supported. Any other rate gives B0, which Configure rejects instead
// of setting B0, the hang-up speed.
speed_t BaudConstant(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
  }
  return B0;
}

}  // namespace

bool TSerialPort::Configure(int baud, int parity, int stopBits) {
  if (FFd < 0) return false;
  speed_t speed = BaudConstant(baud);
  if (speed == B0) return false;
  termios t;
  if (tcgetattr(FFd, &t) != 0) return false;
  cfmakeraw(&t);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  // The size, parity, stop-bit and hardware flow bits are cleared first; otherwise bits left from
  // earlier settings would survive.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // CLOCAL ignores the modem status lines and CREAD turns the receiver on.
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  switch (parity) {
    case kParityNone: break;
    case kParityOdd: t.c_cflag |= PARENB | PARODD; break;
    case kParityEven: t.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is fixed: PARODD makes it always 1 (mark), and without PARODD it
    // is always 0 (space).
    case kParityMark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case kParitySpace: t.c_cflag |= PARENB | CMSPAR; break;
    // An unknown parity code returns before tcsetattr, so the line keeps its old settings.
    default: return false;
  }
  // Any stopBits value other than kTwoStopBits gives one stop bit.
  if (stopBits == kTwoStopBits) t.c_cflag |= CSTOPB;
  // With VMIN and VTIME at 0, read returns at once with whatever is there; ReadByte does the
  // waiting with poll.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(FFd, TCSANOW, &t) != 0) return false;
  int rts = TIOCM_RTS;
  ioctl(FFd, TIOCMBIC, &rts);   // a pseudo-terminal has no modem lines: its refusal is harmless
  return true;
}

void TSerialPort::Purge() {
  FBegin = FEnd = 0;
  if (FFd >= 0) tcflush(FFd, TCIOFLUSH);
}

void TSerialPort::DiscardInput() {
  FBegin = FEnd = 0;
  if (FFd >= 0) tcflush(FFd, TCIFLUSH);
}

int TSerialPort::ReadByte(int timeoutMs) {
  // Bytes left from the last read are served first. For example, a read of 5 bytes leaves FBegin 1
  // and FEnd 5, so the next four calls make no system call.
  if (FBegin < FEnd) return FBuffer[FBegin++];
  if (FFd < 0) return -100;
  // Even with timeoutMs 0, one read is tried before the deadline check.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    ssize_t n = read(FFd, FBuffer, sizeof FBuffer);
    if (n > 0) {
      FBegin = 1;
      FEnd = static_cast<size_t>(n);
      return FBuffer[0];
    }
    // 0 is "nothing yet" on a raw line (VMIN 0); EIO is a vanished device
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      // Only errors meaning that the device vanished mark it gone; other failures return -100 and
      // leave the port usable.
      FGone = errno == EIO || errno == ENXIO || errno == ENODEV;
      return -100;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return -1;
    pollfd p{FFd, POLLIN, 0};
    // The wait is limited to the time left. EINTR or a wake loops back to read and recomputes the
    // time left.
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return -100;
    if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) {
      FGone = true;
      return -100;
    }
    // a hang-up (the device or the other end of a pseudo-terminal is gone) fails the read
    if (r > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
      FGone = true;
      return -100;
    }
  }
}

bool TSerialPort::Write(const uint8_t* data, size_t size, int timeoutMs) {
  if (FFd < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (size > 0) {
    // Short writes advance data, and the loop continues until every byte has gone out.
    ssize_t n = write(FFd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{FFd, POLLOUT, 0};
    // After a wake or a time-out the loop simply tries write again, and the deadline check above
    // ends it.
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
  return true;
}

namespace {

// The kernel's UART type of a ttyS line (0 is "no UART"), read from sysfs so that listing the
// ports neither opens them nor misses the one this program holds exclusively.
bool HasUart(const std::string& sysTtyRoot, const std::string& name) {
  std::FILE* f = std::fopen((sysTtyRoot + "/" + name + "/type").c_str(), "re");
  if (!f) return false;
  int type = 0;
  // PORT_UNKNOWN is the kernel's "no UART", for example on ttyS lines with no hardware behind
  // them.
  const bool ok = std::fscanf(f, "%d", &type) == 1 && type != PORT_UNKNOWN;
  std::fclose(f);
  return ok;
}

}  // namespace

std::vector<TSerialPortEntry> EnumSerialPorts(const std::map<int, std::string>& configured,
                                              const std::string& devRoot,
                                              const std::string& sysTtyRoot) {
  std::map<int, std::string> ports;
  if (DIR* dir = opendir(devRoot.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      // Each kind has 32 numbers: ttyS0 is COM1, ttyUSB0 is COM33 and ttyACM0 is COM65, so the
      // ranges never meet.
      struct { const char* Prefix; int Base; bool NeedsUart; } kinds[] = {
          {"ttyS", 1, true}, {"ttyUSB", 33, false}, {"ttyACM", 65, false}};
      for (auto& k : kinds) {
        size_t len = std::strlen(k.Prefix);
        // Only one or two digits after the prefix are accepted: "ttyUSB" alone or "ttyUSB123" is
        // skipped. "ttyS" does not match "ttyUSB", because the fourth letters differ.
        if (name.compare(0, len, k.Prefix) != 0 || name.size() == len || name.size() > len + 2) continue;
        if (name.find_first_not_of("0123456789", len) != std::string::npos) continue;
        int index = std::atoi(name.c_str() + len);
        // Caps the index at 31, e.g. ttyS31 is COM32, keeping it below the next kind's base.
        if (index > 31) continue;
        std::string device = devRoot + "/" + name;
        if (k.NeedsUart && !HasUart(sysTtyRoot, name)) continue;
        ports[k.Base + index] = device;
      }
    }
    closedir(dir);
  }
  for (auto& [number, device] : configured)
    if (number > 0 && number <= 0xFFFF && !device.empty()) ports[number] = device;
  std::vector<TSerialPortEntry> list;
  // The map's order makes the list sorted by number.
  for (auto& [number, device] : ports) list.push_back({"COM" + std::to_string(number), number, device});
  return list;
}

std::string SerialDevicePath(int number, const std::map<int, std::string>& configured,
                             const std::string& devRoot, const std::string& sysTtyRoot) {
  // An empty configured path does not count, so the number falls through to the device scan.
  if (auto it = configured.find(number); it != configured.end() && !it->second.empty()) return it->second;
  for (auto& e : EnumSerialPorts({}, devRoot, sysTtyRoot))
    if (e.Number == number) return e.Device;
  return "";
}

}  // namespace platform
