/*
 * Encodes and decodes the scales' serial frames over a platform serial port. There are two
 * framings: a short one with a one-byte address, one-byte length and 8-bit sum, and an addressed
 * one with 16-bit destination, source and length, byte stuffing and a 16-bit CRC. SendFrame writes
 * one frame and reads back a one-byte result code. ReceiveFrame hunts the preamble, reads the
 * header, body and check bytes, and answers with an acknowledgement byte. Every outcome is left in
 * LastResult as kResultOk or a negative error code, and GetProtocolErrorText gives the text for
 * it.
 */
#include "scales_server/Protocol.h"

#include "platform/Clock.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

namespace pelo {

// Starts at 0xFFFF and processes each byte least significant bit first with the constant 0xA001.
// The result is sent low byte first by EncodeAddressedFrame and checked the same way in
// ReceiveFrame.
uint16_t Crc16(const uint8_t* data, uint16_t length) {
  uint16_t crc = 0xFFFF;
  for (uint16_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

uint8_t Checksum8(const uint8_t* data, uint16_t length) {
  uint8_t sum = 0;
  // Wraps modulo 256, so the bytes 0xFF and 0x02 sum to 0x01.
  for (uint16_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  return sum;
}

namespace {

struct TErrorText {
  int Code;
  char Text[100];
};

const TErrorText kErrorTexts[] = {
    {-1, "таймаут"},
    {-2, "'не мне' - возвращает data_in() весов при приеме чужой информации"},
    {-3, "не обнаружены синхроимпульсы"},
    {-4, "неудачная передача - не совпала контрольная сумма"},
    {-5, "'для меня' при контроле включения сети диагн. контроля"},
    {-6, "отрицательный ответ, не верный размер полученых или получаемых данных"},
    {-7, "несуществующяя команда"},
    {-100, "ошибка чтения данных из COM порта"},
    {-101, "ошибка записи данных в COM порт"},
    {-102, "некорректый дескриптор COM порта"},
    {0, ""},
};

}  // namespace

const char* GetProtocolErrorText(int code) {
  // A linear scan stops at the entry with code 0. An unknown code, and 0 itself, give an empty
  // text.
  for (const TErrorText& e : kErrorTexts) {
    if (e.Code == 0) break;
    if (e.Code == code) return e.Text;
  }
  return "";
}

void AppendStuffed(std::vector<uint8_t>& out, uint8_t b, TStuffHistory& history) {
  // The escape applies only while the history is armed: each of the three marker bytes becomes
  // 0xCC followed by 0, 1 or 2. The history always shifts by the unescaped byte.
  if (history.Armed() && (b == 0xA5 || b == 0xDB || b == 0xCC)) {
    out.push_back(0xCC);
    out.push_back(b == 0xA5 ? 0x00 : b == 0xDB ? 0x01 : 0x02);
  } else {
    out.push_back(b);
  }
  history.Shift(b);
}

std::vector<uint8_t> EncodeAddressedFrame(const uint8_t* data, uint16_t length, uint16_t destination,
                                          uint16_t source, TStuffHistory& history) {
  // The three preamble bytes go out unstuffed. The history is cleared after them, so they cannot
  // arm escaping of the header.
  std::vector<uint8_t> out = {0x55, 0xAA, 0xDB};
  out.reserve(11 + 2 * length);
  history.Clear();
  uint16_t crc = Crc16(data, length);
  const uint8_t head[6] = {static_cast<uint8_t>(destination), static_cast<uint8_t>(destination >> 8),
                           static_cast<uint8_t>(source), static_cast<uint8_t>(source >> 8),
                           static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  for (uint8_t b : head) AppendStuffed(out, b, history);
  for (uint16_t i = 0; i < length; ++i) AppendStuffed(out, data[i], history);
  AppendStuffed(out, static_cast<uint8_t>(crc), history);
  AppendStuffed(out, static_cast<uint8_t>(crc >> 8), history);
  return out;
}

std::vector<uint8_t> EncodeShortFrame(const uint8_t* data, uint16_t length, uint16_t destination) {
  // The short framing uses no stuffing. Destination and length are cut to their low byte, and the
  // frame ends with the 8-bit sum of the data only.
  std::vector<uint8_t> out(5u + length + 1u);
  out[0] = 0x55;
  out[1] = 0xAA;
  out[2] = 0xA5;
  out[3] = static_cast<uint8_t>(destination);
  out[4] = static_cast<uint8_t>(length);
  for (uint16_t i = 0; i < length; ++i) out[5u + i] = data[i];
  out.back() = Checksum8(data, length);
  return out;
}

double ReadDouble(const uint8_t* p) {
  double d;
  std::memcpy(&d, p, 8);   // little-endian IEEE-754 on the line and on this machine
  return d;
}

// Little-endian: bytes 0x34 0x12 give 0x1234.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// ---- TProtocol ----

bool TProtocol::Open(uint16_t port) {
  std::string device = platform::SerialDevicePath(port, FPortMap);
  // The device path is kept even when opening fails. PortNumber is nonzero only while a port is
  // open.
  Device = device;
  if (device.empty() || !FPort.Open(device)) {
    PortNumber = 0;
    return false;
  }
  PortNumber = port;
  FWriteFailed = false;
  return true;
}

void TProtocol::Close() {
  FPort.Close();
  PortNumber = 0;
}

bool TProtocol::Configure(int baud, int parity, int stopBits) {
  if (!FPort.IsOpen() || baud == 0) return false;
  if (!FPort.Configure(baud, parity, stopBits)) return false;
  FBaud = baud;
  // ByteDelay is the time of about 20 bit periods, rounded to ms: 19200 baud gives 1041.67/1000 +
  // 0.5 → 1 ms, and 9600 gives 2 ms.
  ByteDelay = static_cast<int>(1000.0 / baud * 20 + 0.5);
  Purge();
  return SetReadTimeout(100);
}

void TProtocol::Purge() { FPort.Purge(); }

void TProtocol::DiscardInput() { FPort.DiscardInput(); }

bool TProtocol::SetTimeouts(int, int, int readConstant, int, int) {
  if (!FPort.IsOpen()) return false;
  // Only the constant read time-out is kept; it becomes the wait of every ReadByte.
  FReadTimeoutMs = readConstant;
  return true;
}

bool TProtocol::WriteAll(const std::vector<uint8_t>& bytes) {
  // the line time of the bytes plus a margin; a line that takes longer has stalled
  int boundMs = static_cast<int>(bytes.size() * 10000 / (FBaud > 0 ? FBaud : 19200)) + 250;
  if (!FPort.Write(bytes.data(), bytes.size(), boundMs)) {
    FWriteFailed = true;
    return false;
  }
  return true;
}

void TProtocol::WriteByte(uint8_t b) { WriteAll({b}); }

int TProtocol::ReadByte() { return FPort.ReadByte(FReadTimeoutMs); }

void TProtocol::WriteStuffed(uint8_t b) {
  std::vector<uint8_t> out;
  AppendStuffed(out, b, History);
  WriteAll(out);
}

int TProtocol::ReadStuffed() {
  int r = ReadByte();
  if (r < 0) return r;
  // 0xCC is an escape only while the history is armed. The byte after it maps 0, 1, 2 back to
  // 0xA5, 0xDB, 0xCC.
  if (r == 0xCC && History.Armed()) {
    History.Clear();
    int i = ReadByte();
    if (i < 0) return i;
    switch (i) {
      case 0: return 0xA5;
      case 1: return 0xDB;
      case 2: return 0xCC;
    }
    return kErrTimeout;   // a broken escape ends the frame like a time-out
  }
  History.Shift(static_cast<uint8_t>(r));
  return r;
}

bool TProtocol::SendFrame(const uint8_t* data, uint16_t length, int destination) {
  if (!FPort.IsOpen()) {
    LastResult = kErrNoPort;
    return false;
  }
  // A pause of ByteDelay before each frame.
  std::this_thread::sleep_for(std::chrono::milliseconds(ByteDelay));
  // the whole frame goes out in one write: the same bytes on the wire as byte by byte
  std::vector<uint8_t> frame = Addressed
      ? EncodeAddressedFrame(data, length, static_cast<uint16_t>(destination), static_cast<uint16_t>(Address), History)
      : EncodeShortFrame(data, length, static_cast<uint16_t>(destination));
  if (!WriteAll(frame)) {
    LastResult = kErrWrite;
    return false;
  }
  // The scales answer with a single code byte. The two acknowledgement bytes for a bad checksum
  // and a bad length become the matching error codes, and a read failure stays as its negative
  // value.
  int code = ReadByte();
  if (code == kAckChecksum) code = kErrChecksum;
  else if (code == kAckLength) code = kErrLength;
  LastResult = code;
  return code == kResultOk;
}

std::optional<uint8_t> TProtocol::NextByte() {
  int b = ReadStuffed();
  if (b < 0) {
    LastResult = b;   // a failed read inside the frame ends it with its own code
    return std::nullopt;
  }
  return static_cast<uint8_t>(b);
}

std::optional<uint16_t> TProtocol::NextU16() {
  auto lo = NextByte();
  if (!lo) return std::nullopt;
  auto hi = NextByte();
  if (!hi) return std::nullopt;
  // Low byte first, as in ReadU16.
  return static_cast<uint16_t>(*lo | *hi << 8);
}

namespace {

// The preamble hunt: 55 -> AA -> A5 (short framing) or DB (addressed framing).
enum class THunt { None, Got55, Got55AA, Found };

THunt NextHuntState(THunt state, int b, bool addressed) {
  switch (b) {
    // Any 0x55 restarts the match, so "55 55 AA A5" is still found. A wrong third byte for the
    // chosen framing drops back to None.
    case 0x55: return THunt::Got55;
    case 0xAA: return state == THunt::Got55 ? THunt::Got55AA : THunt::None;
    case 0xA5: return state == THunt::Got55AA && !addressed ? THunt::Found : THunt::None;
    case 0xDB: return state == THunt::Got55AA && addressed ? THunt::Found : THunt::None;
  }
  return THunt::None;
}

}  // namespace

bool TProtocol::HuntPreamble(int huntTimeoutMs) {
  const uint32_t start = platform::TickCountMs();
  THunt state = THunt::None;
  while (state != THunt::Found) {
    // a negative time-out is a deadline already passed (not one 49 days away)
    if (huntTimeoutMs <= 0 || platform::TickCountMs() - start >= static_cast<uint32_t>(huntTimeoutMs))
      return Fail(kErrNoPreamble);
    int b = ReadByte();
    // Other negative reads, such as a single time-out, fall through as non-matching bytes and the
    // hunt goes on until the deadline.
    if (b == kErrRead) return Fail(kErrRead);   // a vanished device would spin the hunt
    state = NextHuntState(state, b, Addressed);
  }
  // Cleared so the preamble bytes do not arm unstuffing of the header.
  History.Clear();
  return true;
}

bool TProtocol::ReadHeader() {
  if (Addressed) {
    auto destination = NextU16();
    if (!destination) return false;
    // A frame for another address is dropped with kErrNotForMe and no answer is sent.
    if (*destination != Address) return Fail(kErrNotForMe);
    auto source = NextU16();
    if (!source) return false;
    RxSource = *source;
    auto length = NextU16();
    if (!length) return false;
    RxLength = *length;
  } else {
    auto destination = NextByte();
    if (!destination) return false;
    // Short frames carry one address byte, compared with the low byte of Address.
    if (*destination != (Address & 0xFF)) return Fail(kErrNotForMe);
    auto length = NextByte();
    if (!length) return false;
    RxLength = *length;
  }
  return true;
}

bool TProtocol::Answer(uint8_t ack, int resultWhenWritten) {
  // The flag is reset first so an earlier failed write cannot turn this answer into kErrWrite.
  FWriteFailed = false;   // only this answer's write counts
  WriteByte(ack);
  LastResult = FWriteFailed ? kErrWrite : resultWhenWritten;
  return LastResult == kResultOk;
}

bool TProtocol::ReceiveFrame(uint8_t* buffer, uint16_t capacity, int huntTimeoutMs) {
  // Zeroed first so that a failed receive never leaves the previous frame's source or length
  // behind.
  RxSource = 0;
  RxLength = 0;
  if (!FPort.IsOpen()) return Fail(kErrNoPort);
  if (!HuntPreamble(huntTimeoutMs) || !ReadHeader()) return false;
  // An oversize frame is answered with the length acknowledgement before its body is read, and
  // LastResult becomes kErrLength.
  if (RxLength > capacity) return Answer(kAckLength, kErrLength);
  for (uint16_t i = 0; i < RxLength; ++i) {
    auto b = NextByte();
    if (!b) return false;
    buffer[i] = *b;
  }
  bool match;
  if (Addressed) {
    auto crc = NextU16();
    if (!crc) return false;
    match = *crc == Crc16(buffer, RxLength);
  } else {
    auto sum = NextByte();
    if (!sum) return false;
    match = *sum == Checksum8(buffer, RxLength);
  }
  // The frame is acknowledged either way. The call succeeds only when the check matched and the
  // answer byte was written.
  return Answer(match ? kAckOk : kAckChecksum, match ? kResultOk : kErrChecksum);
}

}  // namespace pelo
