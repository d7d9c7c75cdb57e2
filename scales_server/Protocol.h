// Link layer between the scales server and the weighing hardware on one serial port, and
// the commands and reply layouts spoken over it.
//
// Addressed frame (multi-byte fields little-endian):
//   55 AA DB | u16 destination | u16 source | u16 length N | N data bytes | u16 Crc16(data)
// Everything after the preamble is byte-stuffed: a byte 0xA5, 0xDB or 0xCC that follows the
// unstuffed bytes 55 AA goes out as CC 00, CC 01 or CC 02.
// Short frame (not used by the server): 55 AA A5 | u8 address | u8 length | data | Checksum8.
// The receiver answers each frame with one raw byte: 0F accepted, F0 checksum, F3 length.
#pragma once

#include "platform/SerialPort.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelo {

uint16_t Crc16(const uint8_t* data, uint16_t length);   // CRC-16/MODBUS
uint8_t Checksum8(const uint8_t* data, uint16_t length);

// Result codes of the link layer.
enum : int {
  kResultOk = 15,
  kErrTimeout = -1,
  kErrNotForMe = -2,
  kErrNoPreamble = -3,
  kErrChecksum = -4,
  kErrDiagnostic = -5,
  kErrLength = -6,
  kErrNoCommand = -7,
  kErrRead = -100,
  kErrWrite = -101,
  kErrNoPort = -102,
};
enum : uint8_t { kAckOk = 0x0F, kAckChecksum = 0xF0, kAckLength = 0xF3 };

// The Russian text of a result code; "" for codes without one.
const char* GetProtocolErrorText(int code);

// Byte stuffing state: the two unstuffed bytes last passed (cleared after every preamble).
struct TStuffHistory {
  int Prev2 = 0;
  int Prev1 = 0;
  void Clear() { Prev2 = Prev1 = 0; }
  bool Armed() const { return Prev2 == 0x55 && Prev1 == 0xAA; }
  void Shift(uint8_t b) {
    Prev2 = Prev1;
    Prev1 = b;
  }
};

// Appends b to out, stuffed.
void AppendStuffed(std::vector<uint8_t>& out, uint8_t b, TStuffHistory& history);
// The bytes on the line of one addressed frame (history cleared after the preamble).
std::vector<uint8_t> EncodeAddressedFrame(const uint8_t* data, uint16_t length, uint16_t destination,
                                          uint16_t source, TStuffHistory& history);
std::vector<uint8_t> EncodeShortFrame(const uint8_t* data, uint16_t length, uint16_t destination);

// Commands (one data byte) sent to the hardware at address 10.
enum : uint8_t {
  kCmdGetState = 1,
  kCmdSetStatic = 3,
  kCmdSetDynamic = 4,
  kCmdFixWeight = 5,
  kCmdAux = 6,
  kCmdCorrectZero = 9,
  kCmdAckEvent = 100,
};
enum : uint8_t { kRegimeTestCon = 0, kRegimeStatic = 1, kRegimeDynamic = 2 };
enum : uint8_t { kEventAxle = 5, kEventVehicleFixed = 6 };
constexpr int kHardwareAddress = 10;
constexpr int kReplyCapacity = 100;

// Reply to GET_STATE: u8 regime | u8 event | u8 log byte | then by regime:
//   static (43 bytes): f64 total | f64 platform 1 A | f64 1 B | f64 platform 2 A | f64 2 B (at 3, 11, 19, 27, 35)
//   dynamic (33 bytes): f64 axle kg at 3 | u16 T1 at 11 | u16 T2 at 13 | f64 at 15 | f64 at 23 |
//                       u8 flags at 31 | u8 at 32
constexpr int kStaticReplySize = 43;
constexpr int kDynamicReplySize = 33;
double ReadDouble(const uint8_t* p);
uint16_t ReadU16(const uint8_t* p);

// Opens and speaks the line. Not thread-safe: the weighing thread is its only user.
class TProtocol {
public:
  TProtocol() = default;
  ~TProtocol() { Close(); }

  // Port number -> device for this run (from [ports] of the ini); other numbers are looked
  // up among the machine's serial devices.
  void SetPortMap(std::map<int, std::string> ports) { FPortMap = std::move(ports); }
  bool Open(uint16_t port);
  void Close();
  bool Configure(int baud, int parity, int stopBits);
  void Purge();
  // Drops the rest of a broken frame; an acknowledgement just written still reaches the line.
  void DiscardInput();
  bool SetTimeouts(int readInterval, int readMultiplier, int readConstant, int writeMultiplier,
                   int writeConstant);
  bool SetReadTimeout(int ms) { return SetTimeouts(0, 0, ms, 0, 0); }
  void WriteByte(uint8_t b);
  int ReadByte();
  void WriteStuffed(uint8_t b);
  int ReadStuffed();
  // Writes one frame and reads its acknowledgement; true only for 0x0F. Sets LastResult.
  bool SendFrame(const uint8_t* data, uint16_t length, int destination);
  // Reads one frame into buffer (at most capacity bytes) and answers it; true when accepted.
  // Sets LastResult, RxSource and RxLength.
  bool ReceiveFrame(uint8_t* buffer, uint16_t capacity, int huntTimeoutMs);
  const char* LastErrorText() const { return GetProtocolErrorText(LastResult); }
  bool IsOpen() const { return FPort.IsOpen(); }
  // Why the last Open failed (errno; 0 when the port number names no device).
  int OpenError() const { return Device.empty() ? 0 : FPort.OpenError(); }
  bool DeviceGone() const { return FPort.Gone(); }

  std::string Device;   // the device the last Open looked for ("" when the number names none)
  int ByteDelay = 0;
  int Address = 0;
  TStuffHistory History;
  uint16_t PortNumber = 0;
  bool Addressed = false;
  uint16_t RxSource = 0;
  uint16_t RxLength = 0;
  int LastResult = 0;

private:
  // The next unstuffed byte of a frame, or nullopt with the failure in LastResult.
  std::optional<uint8_t> NextByte();
  std::optional<uint16_t> NextU16();   // little-endian
  // Reads up to the end of the preamble; false (LastResult set) when none came in time.
  bool HuntPreamble(int huntTimeoutMs);
  // Address, source and length (RxSource, RxLength); false when one is missing or the frame
  // is for another address.
  bool ReadHeader();
  // Writes the acknowledgement; LastResult = the result, or the write failure. True for kResultOk.
  bool Answer(uint8_t ack, int resultWhenWritten);
  bool Fail(int code) {
    LastResult = code;
    return false;
  }
  // Writes whole; a line that does not take them in time is a write failure.
  bool WriteAll(const std::vector<uint8_t>& bytes);

  platform::TSerialPort FPort;
  std::map<int, std::string> FPortMap;
  int FReadTimeoutMs = 100;
  int FBaud = 19200;
  bool FWriteFailed = false;
};

}  // namespace pelo
