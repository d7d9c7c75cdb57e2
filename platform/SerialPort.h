// Serial ports on termios: exclusive open, raw line settings, reads of one byte with a
// time-out, writes bounded in time (a stalled line gives a failure, not a hang).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

enum : int { kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4 };
enum : int { kOneStopBit = 0, kTwoStopBits = 2 };

class TSerialPort {
public:
  TSerialPort() = default;
  ~TSerialPort();
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;

  // Opens an existing device for reading and writing, not shared with any other opener.
  bool Open(const std::string& devicePath);
  void Close();
  bool IsOpen() const { return FFd >= 0; }
  // Why the last Open failed (errno; 0 after a good one).
  int OpenError() const { return FOpenError; }
  // The device itself went away since the open (a hang-up, or a device that vanished): unlike a
  // silent line, it will not answer again on this open.
  bool Gone() const { return FGone; }
  // Raw line: the baud rate, 8 data bits, the parity and stop-bit codes above, no flow
  // control, RTS off. False for an unsupported rate or when the system refuses.
  bool Configure(int baud, int parity, int stopBits);
  // Throws away everything received and not yet sent.
  void Purge();
  // Throws away only what was received and not yet read; bytes already written still go out.
  void DiscardInput();
  // One byte 0..255; -1 when none came within timeoutMs; -100 when the read failed.
  int ReadByte(int timeoutMs);
  // Writes all bytes within timeoutMs; false when the line would not take them in time.
  bool Write(const uint8_t* data, size_t size, int timeoutMs);
  int Fd() const { return FFd; }

private:
  int FFd = -1;
  int FOpenError = 0;
  bool FGone = false;
  uint8_t FBuffer[256];
  size_t FBegin = 0, FEnd = 0;
};

// One serial port the program can offer: its display name, its number and its device.
struct TSerialPortEntry {
  std::string Name;   // "COM<number>"
  int Number = 0;
  std::string Device;
};

// The ports of this machine: the configured ones (number -> device path, from [ports] of the
// program's ini) and the present ttyS (with a UART), ttyUSB and ttyACM devices numbered
// ttySk -> k+1, ttyUSBk -> 33+k, ttyACMk -> 65+k; a configured number wins over a found one.
// A ttyS line counts when the kernel found a UART behind it (its type under sysTtyRoot).
// devRoot and sysTtyRoot are "/dev" and "/sys/class/tty" outside tests.
std::vector<TSerialPortEntry> EnumSerialPorts(const std::map<int, std::string>& configured,
                                              const std::string& devRoot = "/dev",
                                              const std::string& sysTtyRoot = "/sys/class/tty");
// The device of port number n, or "" when there is none.
std::string SerialDevicePath(int number, const std::map<int, std::string>& configured,
                             const std::string& devRoot = "/dev",
                             const std::string& sysTtyRoot = "/sys/class/tty");

}  // namespace platform
