/*
 * Tests the framing layer the server talks to the scales with. Frames are built with
 * EncodeAddressedFrame and checked byte for byte: CRC and checksum values, escape stuffing and
 * decoding. A TProtocol is then run on the slave side of a pty while the test, or the scales
 * simulator, plays the device on the master side. Each line test writes the device's bytes, calls
 * SendFrame or ReceiveFrame, then reads back what the protocol wrote, such as acknowledgement
 * bytes. Every port here is set up in the same order: SetPortMap, Open, Configure and
 * SetReadTimeout.
 */
#include "scales_server/Protocol.h"
#include "tools/scales_sim/ScalesSim.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace pelo;
using Bytes = std::vector<uint8_t>;

namespace {

// Reads two hex digits at a time and skips spaces between pairs, so "55 AA" gives {0x55, 0xAA} and
// an empty text gives no bytes. The loop test i + 1 < size + 1 is just i < size.
Bytes Hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size() + 1;) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// buf holds two digits, a space and the terminating NUL. The trailing space is dropped, so {0x0F,
// 0xF0} gives "0F F0" and no bytes give "".
std::string ToHex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// A fresh TStuffHistory for every call, so no 55 AA pair from an earlier frame carries over into
// this frame's escapes.
Bytes Encode(const Bytes& data, uint16_t dest, uint16_t src = 0) {
  TStuffHistory h;
  return EncodeAddressedFrame(data.data(), static_cast<uint16_t>(data.size()), dest, src, h);
}

// Header 55 AA DB, destination 0, source 10, length 0x21 = 33, then the data, then the CRC low
// byte first. The data is the dynamic reply built in GoldenFramesAndStuffing: the double 8123.4 at
// offset 3, DC 05 = 1500 at 11, 2C 01 = 300 at 13 and flag 1 at 31.
const std::string kDynamicReply =
    "55 AA DB 00 00 0A 00 21 00 02 05 00 66 66 66 66 66 BB BF 40 DC 05 2C 01 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 58 FF";

// A protocol on the slave of a pty, with the test playing the device on the master.
class TLineTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Port number 7 is only a key into the map, here naming the pty slave.
    FProtocol.SetPortMap({{7, FPty.SlaveName()}});
    // Addressed selects the 55 AA DB framing with 16-bit addresses and CRC; ShortFraming switches
    // it off.
    FProtocol.Addressed = true;
    ASSERT_TRUE(FProtocol.Open(7));
    ASSERT_TRUE(FProtocol.Configure(19200, platform::kParityNone, platform::kOneStopBit));
    // 50 ms, so the silence and truncation cases end quickly.
    FProtocol.SetReadTimeout(50);
  }
  void DeviceWrite(const Bytes& b) { ASSERT_EQ(write(FPty.MasterFd(), b.data(), b.size()), (ssize_t)b.size()); }
  // What the server wrote so far (waits up to 100 ms for the first byte).
  Bytes DeviceRead() {
    Bytes out;
    pollfd p{FPty.MasterFd(), POLLIN, 0};
    // The first poll waits 100 ms and later ones 10 ms, so the read stops once the line has been
    // quiet for 10 ms. It is also called before a case, to throw away what earlier cases left
    // unread.
    for (int wait = 100; poll(&p, 1, wait) > 0; wait = 10) {
      uint8_t buf[512];
      ssize_t n = read(FPty.MasterFd(), buf, sizeof buf);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
  pelosim::TPtyPair FPty;
  TProtocol FProtocol;
};

}  // namespace

TEST(ProtocolCodecTest, CrcAndChecksum) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // A zero length leaves the CRC at its starting value, 0xFFFF.
  EXPECT_EQ(Crc16(check, 9), 0x4B37);
  EXPECT_EQ(Crc16(check, 0), 0xFFFF);
  // A plain byte sum kept to its low 8 bits: 9 × 0x35 = 0x1DD, which gives 0xDD.
  EXPECT_EQ(Checksum8(check, 9), (0x31 + 0x32 + 0x33 + 0x34 + 0x35 + 0x36 + 0x37 + 0x38 + 0x39) & 0xFF);
}

TEST(ProtocolCodecTest, GoldenFramesAndStuffing) {
  struct Case {
    Bytes Data;
    uint16_t Dest, Src;
    std::string Wire;
  } cases[] = {
      {{1}, 10, 0, "55 AA DB 0A 00 00 00 01 00 01 7E 80"},
      {{100}, 10, 0, "55 AA DB 0A 00 00 00 01 00 64 BE AB"},
      {{3}, 10, 0, "55 AA DB 0A 00 00 00 01 00 03 FF 41"},
      {{4}, 10, 0, "55 AA DB 0A 00 00 00 01 00 04 BE 83"},
      {{5}, 10, 0, "55 AA DB 0A 00 00 00 01 00 05 7F 43"},
      {{6}, 10, 0, "55 AA DB 0A 00 00 00 01 00 06 3F 42"},
      {{9}, 10, 0, "55 AA DB 0A 00 00 00 01 00 09 7F 46"},
      // data 55 AA A5 escapes its third byte
      {{0x55, 0xAA, 0xA5}, 10, 0, "55 AA DB 0A 00 00 00 03 00 55 AA CC 00 DF 0B"},
      // a CC that does not follow 55 AA is plain
      {{0xCC, 0x55, 0xCC}, 10, 0, "55 AA DB 0A 00 00 00 03 00 CC 55 CC " +
                                      ToHex({static_cast<uint8_t>(Crc16(Bytes{0xCC, 0x55, 0xCC}.data(), 3)),
                                             static_cast<uint8_t>(Crc16(Bytes{0xCC, 0x55, 0xCC}.data(), 3) >> 8)})},
  };
  // The single-byte frames match the first data byte 01 of the command frame that
  // SendFrameOutcomes expects from kCmdGetState to kHardwareAddress.
  for (auto& c : cases) EXPECT_EQ(ToHex(Encode(c.Data, c.Dest, c.Src)), c.Wire) << ToHex(c.Data);

  // Regime 2 and event 5 come first, then the 8-byte double for 8123.4, T1 1500 and T2 300 as
  // little-endian 16-bit values. The data is padded with zeros to 31 bytes, and the flag 1 with a
  // 0 brings it to 33.
  Bytes reply = {2, 5, 0, 0x66, 0x66, 0x66, 0x66, 0x66, 0xBB, 0xBF, 0x40, 0xDC, 0x05, 0x2C, 0x01};
  reply.resize(31, 0);
  reply.push_back(1);
  reply.push_back(0);
  EXPECT_EQ(ToHex(Encode(reply, 0, 10)), kDynamicReply);

  // the rule runs across field borders: data ending in 55 AA and a CRC low byte of DB
  Bytes data;
  // Looks for a two-byte prefix whose CRC over the data (prefix plus 55 AA) has a low byte of DB.
  // That CRC byte follows the data's final 55 AA on the wire, so it must be escaped to CC 01.
  for (int x = 0; x < 65536 && data.empty(); ++x) {
    Bytes d = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), 0x55, 0xAA};
    if ((Crc16(d.data(), 4) & 0xFF) == 0xDB) data = d;
  }
  ASSERT_FALSE(data.empty());
  Bytes wire = Encode(data, 10);
  // The four bytes before the CRC high byte: the data's 55 AA, then the CRC low byte DB escaped as
  // CC 01.
  EXPECT_EQ(ToHex(Bytes(wire.end() - 5, wire.end() - 1)), "55 AA CC 01");
}

TEST(ProtocolCodecTest, ErrorTexts) {
  EXPECT_STREQ(GetProtocolErrorText(-1), "таймаут");
  EXPECT_STREQ(GetProtocolErrorText(-3), "не обнаружены синхроимпульсы");
  EXPECT_STREQ(GetProtocolErrorText(-102), "некорректый дескриптор COM порта");
  // A success code (15), a raw acknowledgement byte (0x33) and unknown negatives all give an empty
  // text.
  for (int code : {0, 15, 0x33, -8, -99})
    EXPECT_STREQ(GetProtocolErrorText(code), "") << code;
}

TEST_F(TLineTest, ReceiveFrameOutcomes) {
  Bytes good = Hex(kDynamicReply);
  Bytes crcHighFirst = good;
  // With the CRC bytes swapped the check fails (-4) and the device is sent F0.
  std::swap(crcHighFirst[crcHighFirst.size() - 1], crcHighFirst[crcHighFirst.size() - 2]);
  Bytes toOther = Encode({1, 2, 3}, 5, 10);
  // 20 data bytes fit a capacity of 20 exactly; 21 gives the length error -6 and F3.
  Bytes full = Encode(Bytes(20, 0x11), 0, 10);
  Bytes over = Encode(Bytes(21, 0x11), 0, 10);
  // CC 03 after 55 AA is no known escape: the frame ends with -1 and nothing is acknowledged.
  Bytes badEscape = Hex("55 AA DB 00 00 0A 00 03 00 55 AA CC 03 00 00");
  Bytes truncated(good.begin(), good.begin() + 20);
  struct Case {
    const char* Name;
    Bytes Wire;
    uint16_t Capacity;
    int Result;
    std::string Ack;
    int HuntMs = 200;
  } cases[] = {
      {"good", good, 100, 15, "0F"},
      {"noise 55 AA A5 first", {}, 100, 15, "0F"},
      {"crc high byte first", crcHighFirst, 100, -4, "F0"},
      {"other address", toOther, 100, -2, ""},
      {"length equal to capacity", full, 20, 15, "0F"},
      {"capacity + 1", over, 20, -6, "F3"},
      {"escape CC 03", badEscape, 100, -1, ""},
      {"escape CC then silence", Hex("55 AA DB 00 00 0A 00 03 00 55 AA CC"), 100, -1, ""},
      {"truncated", truncated, 100, -1, ""},
      {"nothing", {}, 100, -3, ""},
      // a deadline already passed ends the hunt before the first read, as 0 does
      {"hunt time-out 0", good, 100, -3, "", 0},
      {"negative hunt time-out", good, 100, -3, "", -1},
  };
  // the noise cases: a short-framing preamble and a second 55 restart the hunt
  cases[1].Wire = Hex("55 AA A5");
  // Built after the table because it needs good: A5 after 55 AA starts a short frame, which the
  // addressed hunt drops before it finds the real preamble.
  cases[1].Wire.insert(cases[1].Wire.end(), good.begin(), good.end());
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Purge drops what the port still holds, and DeviceRead drops what the protocol wrote to the
    // device, so each case starts on an empty line.
    FProtocol.Purge();
    DeviceRead();
    if (!c.Wire.empty()) DeviceWrite(c.Wire);
    uint8_t buffer[100] = {};
    bool ok = FProtocol.ReceiveFrame(buffer, c.Capacity, c.HuntMs);
    // ReceiveFrame returns true only for result 15, the accepted frame, which is also the
    // acknowledgement byte 0F.
    EXPECT_EQ(ok, c.Result == 15);
    EXPECT_EQ(FProtocol.LastResult, c.Result);
    EXPECT_EQ(ToHex(DeviceRead()), c.Ack);
    // Only good and the noise case carry the dynamic reply in a 100-byte buffer, so only those are
    // decoded.
    if (c.Result == 15 && c.Capacity == 100) {
      EXPECT_EQ(FProtocol.RxSource, 10);
      // 33 is the 0x21 length field of kDynamicReply.
      EXPECT_EQ(FProtocol.RxLength, 33);
      EXPECT_DOUBLE_EQ(ReadDouble(buffer + 3), 8123.4);
      EXPECT_EQ(ReadU16(buffer + 11), 1500);
      EXPECT_EQ(ReadU16(buffer + 13), 300);
      EXPECT_EQ(buffer[31], 1);
    }
  }
  FProtocol.Purge();   // the rows that end before the hunt leave their frame on the line
  // The hunt sees 55, then 55 instead of AA, and takes the second 55 as a new start.
  Bytes noise2 = {0x55};   // 55 55 AA DB ...: the second 55 restarts the preamble
  noise2.insert(noise2.end(), good.begin(), good.end());
  DeviceWrite(noise2);
  uint8_t buffer[100];
  EXPECT_TRUE(FProtocol.ReceiveFrame(buffer, 100, 200));
  EXPECT_EQ(ToHex(DeviceRead()), "0F");

  // received escapes: a CC not after 55 AA is plain data; after 55 AA, CC 00/01/02 are A5/DB/CC
  Bytes plainCc = {0xCC, 0x55, 0xCC, 0xCC, 0x55, 0xAA, 0xA5, 0x55, 0xAA, 0xDB, 0x55, 0xAA, 0xCC, 0x07};
  Bytes wire = Encode(plainCc, 0, 10);
  // Bytes 9 up to the CRC are the data as stuffed: only the bytes right after the two 55 AA pairs
  // are escaped, and each plain CC passes unchanged.
  EXPECT_EQ(ToHex(Bytes(wire.begin() + 9, wire.end() - 2)),
            "CC 55 CC CC 55 AA CC 00 55 AA CC 01 55 AA CC 02 07");
  DeviceWrite(wire);
  std::memset(buffer, 0, sizeof buffer);
  EXPECT_TRUE(FProtocol.ReceiveFrame(buffer, 100, 200)) << FProtocol.LastResult;
  // Decoding undoes every escape, so the received length is the 14 data bytes and not the 17 sent.
  EXPECT_EQ(FProtocol.RxLength, plainCc.size());
  EXPECT_EQ(Bytes(buffer, buffer + plainCc.size()), plainCc);
  EXPECT_EQ(ToHex(DeviceRead()), "0F");
}

TEST_F(TLineTest, SendFrameOutcomes) {
  struct Case {
    const char* Name;
    Bytes Ack;
    int Result;
  } cases[] = {
      {"accepted", {0x0F}, 15}, {"checksum", {0xF0}, -4}, {"length", {0xF3}, -6},
      {"stray byte", {0x33}, 0x33}, {"silence", {}, -1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The acknowledgement is written before SendFrame, so it is waiting when the frame has been
    // written.
    if (!c.Ack.empty()) DeviceWrite(c.Ack);
    uint8_t cmd = kCmdGetState;
    EXPECT_EQ(FProtocol.SendFrame(&cmd, 1, kHardwareAddress), c.Result == 15);
    // A 0F acknowledgement gives 15, F0 gives -4 and F3 gives -6. Any other byte is reported as
    // itself (0x33), and no byte at all is the time-out -1.
    EXPECT_EQ(FProtocol.LastResult, c.Result);
    // The frame goes out the same way whatever answer follows.
    EXPECT_EQ(ToHex(DeviceRead()), "55 AA DB 0A 00 00 00 01 00 01 7E 80");
  }
  // an acknowledgement later than the read time-out is a time-out
  std::thread late([&] {
    // 150 ms is past the 50 ms read time-out, so SendFrame has already given up when the byte
    // arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    DeviceWrite({0x0F});
  });
  uint8_t cmd = kCmdAux;
  EXPECT_FALSE(FProtocol.SendFrame(&cmd, 1, kHardwareAddress));
  EXPECT_EQ(FProtocol.LastResult, -1);
  // The join makes sure the write has ended before the fixture closes the pty.
  late.join();
}

TEST_F(TLineTest, AStalledLineGivesTheWriteFailureAndAGoneDeviceTheReadFailure) {
  // nobody reads the master: the pty buffer fills and the bounded write gives up
  Bytes big(1000, 0x11);
  int result = 0;
  // Each try writes a 1000-byte frame that nobody reads, so within 30 tries the pty buffer fills
  // and the write ends with kErrWrite.
  for (int i = 0; i < 30 && result != kErrWrite; ++i) {
    FProtocol.SendFrame(big.data(), static_cast<uint16_t>(big.size()), kHardwareAddress);
    result = FProtocol.LastResult;
  }
  EXPECT_EQ(result, kErrWrite);
  EXPECT_STREQ(FProtocol.LastErrorText(), "ошибка записи данных в COM порт");

  // once the line drains, an oversize reply is the length error again, not the old write failure
  DeviceRead();
  DeviceWrite(Encode(Bytes(21, 0x11), 0, 10));
  uint8_t buffer[20];
  EXPECT_FALSE(FProtocol.ReceiveFrame(buffer, sizeof buffer, 200));
  // LastResult is set again by the new exchange and no longer shows the write failure.
  EXPECT_EQ(FProtocol.LastResult, kErrLength);
  EXPECT_EQ(ToHex(DeviceRead()), "F3");
}

// Byte by byte, the same stuffing as a whole frame: only the three marked bytes, and only
// right after the unstuffed pair 55 AA.
TEST_F(TLineTest, WriteStuffedEscapesOnlyAfter55AA) {
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string Wire;
  } cases[] = {
      {"A5 after 55 AA", "55 AA A5", "55 AA CC 00"},
      {"DB after 55 AA", "55 AA DB", "55 AA CC 01"},
      {"CC after 55 AA", "55 AA CC", "55 AA CC 02"},
      {"other byte after 55 AA", "55 AA 07", "55 AA 07"},
      {"not right after the pair", "55 AA 00 A5 DB CC", "55 AA 00 A5 DB CC"},
      {"the escape does not arm the next", "55 AA A5 DB", "55 AA CC 00 DB"},
      {"pair again after an escape", "55 AA CC 55 AA DB", "55 AA CC 02 55 AA CC 01"},
      {"AA 55 is not the pair", "AA 55 A5", "AA 55 A5"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The port's stuffing history is cleared, so each case starts with no 55 AA pair pending, like
    // the fresh history used below.
    FProtocol.History.Clear();
    DeviceRead();
    for (uint8_t b : Hex(c.Bytes)) FProtocol.WriteStuffed(b);
    EXPECT_EQ(ToHex(DeviceRead()), c.Wire);
    TStuffHistory h;
    Bytes encoded;
    // The buffer encoder must give the same bytes as the port's byte-by-byte writer.
    for (uint8_t b : Hex(c.Bytes)) AppendStuffed(encoded, b, h);
    EXPECT_EQ(ToHex(encoded), c.Wire);
  }
}

TEST_F(TLineTest, ShortFraming) {
  FProtocol.Addressed = false;
  uint8_t cmd = kCmdGetState;
  DeviceWrite({0x0F});
  EXPECT_TRUE(FProtocol.SendFrame(&cmd, 1, kHardwareAddress));
  // Short form: 55 AA A5, destination byte 0A, length 01, data 01, then the 8-bit sum of the data,
  // 01.
  EXPECT_EQ(ToHex(DeviceRead()), "55 AA A5 0A 01 01 01");   // not stuffed, sum of the data
  struct Case {
    const char* Name;
    std::string Wire;
    uint16_t Capacity;
    int Result;
    std::string Ack;
  } cases[] = {
      {"good", "55 AA A5 00 03 01 02 FE 01", 100, 15, "0F"},
      {"checksum", "55 AA A5 00 03 01 02 FE 02", 100, -4, "F0"},
      {"other address", "55 AA A5 05 03 01 02 FE 01", 100, -2, ""},
      {"length equal to capacity", "55 AA A5 00 03 01 02 FE 01", 3, 15, "0F"},
      {"capacity + 1", "55 AA A5 00 03 01 02 FE 01", 2, -6, "F3"},
      {"addressed preamble ignored", "55 AA DB 00 03 01 02 FE 01", 100, -3, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FProtocol.Purge();
    DeviceRead();
    DeviceWrite(Hex(c.Wire));
    uint8_t buffer[100] = {};
    EXPECT_EQ(FProtocol.ReceiveFrame(buffer, c.Capacity, 150), c.Result == 15);
    EXPECT_EQ(FProtocol.LastResult, c.Result);
    EXPECT_EQ(ToHex(DeviceRead()), c.Ack);
    if (c.Result == 15) {
      EXPECT_EQ(FProtocol.RxLength, 3);
      EXPECT_EQ(ToHex(Bytes(buffer, buffer + 3)), "01 02 FE");
    }
  }
}

TEST(ProtocolPortTest, AFailedReadInsideAFrameEndsItWithTheReadFailure) {
  auto pty = std::make_unique<pelosim::TPtyPair>();
  TProtocol p;
  p.Addressed = true;
  p.SetPortMap({{4, pty->SlaveName()}});
  ASSERT_TRUE(p.Open(4));
  ASSERT_TRUE(p.Configure(19200, 0, 0));
  // A long read time-out, so the failure below cannot be mistaken for a time-out.
  p.SetReadTimeout(2000);
  // the start of a frame, then the device goes away while the rest is awaited
  Bytes head = Encode({1, 2, 3}, 0, 10);
  // Eight bytes: the preamble, destination 0, source 10 and the length's low byte. The frame has
  // started but is not complete.
  head.resize(8);
  ASSERT_EQ(write(pty->MasterFd(), head.data(), head.size()), static_cast<ssize_t>(head.size()));
  std::thread gone([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Destroying the pair closes the master, and the protocol's pending read then fails.
    pty.reset();
  });
  uint8_t buf[10];
  EXPECT_FALSE(p.ReceiveFrame(buf, sizeof buf, 5000));
  gone.join();
  EXPECT_EQ(p.LastResult, kErrRead);
  // The source field was read before the failure, so it stays recorded.
  EXPECT_EQ(p.RxSource, 10);   // the frame had begun
}

TEST(ProtocolPortTest, NoPortAndAGoneDevice) {
  TProtocol p;
  uint8_t b = 1, buf[10];
  EXPECT_FALSE(p.SendFrame(&b, 1, 10));
  // -102 is the "bad COM port descriptor" code, given by both directions when no port is open.
  EXPECT_EQ(p.LastResult, -102);
  EXPECT_FALSE(p.ReceiveFrame(buf, 10, 100));
  EXPECT_EQ(p.LastResult, -102);
  EXPECT_FALSE(p.Configure(19200, 0, 0));
  p.SetPortMap({{3, "/nonexistent/tty"}});
  EXPECT_FALSE(p.Open(3));
  // A failed Open leaves PortNumber at 0.
  EXPECT_EQ(p.PortNumber, 0);

  // the device side disappears in the middle: the hunt ends at once with the read failure
  auto pty = std::make_unique<pelosim::TPtyPair>();
  p.SetPortMap({{4, pty->SlaveName()}});
  ASSERT_TRUE(p.Open(4));
  ASSERT_TRUE(p.Configure(19200, 0, 0));
  p.Addressed = true;
  pty.reset();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(p.ReceiveFrame(buf, 10, 5000));
  EXPECT_EQ(p.LastResult, -100);
  // The 5 s hunt ends in well under a second, because a gone device is a read failure and not
  // silence.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST(ProtocolTransportTest, ConfiguredLineIs19200RawAndEveryCommandIsExchangedWithTheSimulator) {
  pelosim::TPtyPair pty;
  pelosim::TScalesSimulator sim(pty.MasterFd());
  sim.SetRegime(kRegimeDynamic);
  pelosim::TAxleEvent axle;
  axle.Weight = 8123.4;
  axle.T1 = 1500;
  axle.T2 = 300;
  sim.PushAxle(axle);
  TProtocol p;
  p.Addressed = true;
  p.SetPortMap({{2, pty.SlaveName()}});
  ASSERT_TRUE(p.Open(2));
  ASSERT_TRUE(p.Configure(19200, platform::kParityNone, platform::kOneStopBit));
  // The value ByteDelay takes after Configure at 19200.
  EXPECT_EQ(p.ByteDelay, 1);
  ASSERT_TRUE(p.SetReadTimeout(200));

  // The port holds the line exclusively, so only root could open it again: read the line
  // settings through the master side, which reports those of the terminal end.
  termios t;
  ASSERT_EQ(tcgetattr(pty.MasterFd(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_EQ(t.c_cflag & CSIZE, CS8);
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_iflag & (IXON | ICRNL));
  EXPECT_FALSE(t.c_oflag & OPOST);
  // For root the exclusive open below could succeed, so that check is skipped.
  if (geteuid() != 0) {   // root may open an exclusive terminal anyway
    int again = open(pty.SlaveName().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_LT(again, 0) << "the port is not held exclusively";
    if (again >= 0) close(again);
  }
  // the same seen by stty, an outside reader of the line settings, given the master as stdin
  std::string stty;
  // dup gives a descriptor without close-on-exec, so the shell's <& redirection can hand it to
  // stty as standard input.
  int master = dup(pty.MasterFd());   // without close-on-exec, so the shell passes it on
  ASSERT_GE(master, 0);
  if (FILE* f = popen(("stty -a <&" + std::to_string(master)).c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, f)) stty += buf;
    pclose(f);
  }
  close(master);
  EXPECT_NE(stty.find("speed 19200 baud"), std::string::npos) << stty;
  std::set<std::string> words;
  // stty -a prints flags separated by spaces, newlines and semicolons; splitting on them allows
  // exact matches such as "-echo".
  for (size_t i = 0; i < stty.size();) {
    size_t end = stty.find_first_of(" \n;", i);
    if (end == std::string::npos) end = stty.size();
    words.insert(stty.substr(i, end - i));
    i = end + 1;
  }
  for (const char* want : {"cs8", "-parenb", "-cstopb", "-icanon", "-echo", "-crtscts", "-ixon", "-opost"})
    EXPECT_TRUE(words.count(want)) << want << " in " << stty;

  for (uint8_t cmd : {kCmdSetStatic, kCmdSetDynamic, kCmdFixWeight, kCmdAux, kCmdCorrectZero}) {
    // Each of the five commands must get a 0F acknowledgement from the simulator.
    EXPECT_TRUE(p.SendFrame(&cmd, 1, kHardwareAddress)) << int(cmd) << " " << p.LastResult;
  }
  for (int round = 0; round < 2; ++round) {
    uint8_t cmd = kCmdGetState, buffer[kReplyCapacity] = {};
    ASSERT_TRUE(p.SendFrame(&cmd, 1, kHardwareAddress));
    ASSERT_TRUE(p.ReceiveFrame(buffer, kReplyCapacity, 1000)) << p.LastResult;
    EXPECT_EQ(p.RxLength, kDynamicReplySize);
    EXPECT_EQ(buffer[0], kRegimeDynamic);
    // The axle event is reported again until kCmdAckEvent is sent, so the second GET_STATE shows
    // no event.
    EXPECT_EQ(buffer[1], round == 0 ? kEventAxle : 0);   // the event repeats until acknowledged
    if (round == 0) {
      EXPECT_DOUBLE_EQ(ReadDouble(buffer + 3), 8123.4);
      cmd = kCmdAckEvent;
      EXPECT_TRUE(p.SendFrame(&cmd, 1, kHardwareAddress));
    }
  }
  // Both replies were acknowledged by the server with 0F, and the simulator records them
  // asynchronously, hence the wait.
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.ServerAcks().size() == 2; }, 1000));
  EXPECT_EQ(sim.ServerAcks(), (std::vector<int>{0x0F, 0x0F}));
  std::vector<int> got;
  for (auto& c : sim.Commands()) got.push_back(c.Command);
  // The commands in the order sent: the five set-up commands, GET_STATE, the event acknowledgement
  // and GET_STATE again.
  EXPECT_EQ(got, (std::vector<int>{3, 4, 5, 6, 9, 1, 100, 1}));
}

// The simulator's own decoder: an escape is undone only right after an unstuffed 55 AA, and
// the byte it stands for does not arm the next one.
TEST(ProtocolTransportTest, TheSimulatorTakesStuffedFramesAsTheServerWritesThem) {
  pelosim::TPtyPair pty;
  pelosim::TScalesSimulator sim(pty.MasterFd());
  TProtocol p;
  p.Addressed = true;
  p.SetPortMap({{2, pty.SlaveName()}});
  ASSERT_TRUE(p.Open(2));
  ASSERT_TRUE(p.Configure(19200, 0, 0));
  p.SetReadTimeout(300);
  const Bytes frames[] = {
      {0x55, 0xAA, 0xA5, 0xCC, 0x01},   // on the wire: 55 AA CC 00 CC 01
      {0x55, 0xAA, 0xCC, 0x55, 0xAA, 0xDB, 0xCC},
      {0xCC, 0x55, 0xCC, 0xAA, 0xDB},
  };
  for (const Bytes& data : frames) {
    SCOPED_TRACE(ToHex(data));
    EXPECT_TRUE(p.SendFrame(data.data(), static_cast<uint16_t>(data.size()), kHardwareAddress)) << p.LastResult;
  }
  // the simulator acknowledges a frame before it records the command
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.Commands().size() == 3; }, 1000));
  std::vector<int> got;
  for (auto& c : sim.Commands()) got.push_back(c.Command);
  EXPECT_EQ(got, (std::vector<int>{0x55, 0x55, 0xCC}));
}

TEST(ProtocolTransportTest, SimulatorFaultsReachTheServerAsTheirCodes) {
  pelosim::TPtyPair pty;
  pelosim::TScalesSimulator sim(pty.MasterFd());
  sim.SetRegime(kRegimeStatic);
  TProtocol p;
  p.Addressed = true;
  p.SetPortMap({{2, pty.SlaveName()}});
  ASSERT_TRUE(p.Open(2));
  ASSERT_TRUE(p.Configure(19200, 0, 0));
  p.SetReadTimeout(100);
  struct Case {
    pelosim::TFault Fault;
    int Result;
    // -2 marks NoReply, where no acknowledgement entry is awaited. For -1 the simulator still
    // records one new entry, with that value.
    int ServerAck;   // what the simulator got back; -1 none
  } cases[] = {
      {pelosim::TFault::BadCrc, -4, 0xF0},       {pelosim::TFault::CrcHighFirst, -4, 0xF0},
      {pelosim::TFault::WrongAddress, -2, -1},   {pelosim::TFault::Oversize, -6, 0xF3},
      {pelosim::TFault::BadEscape, -1, -1},      {pelosim::TFault::Noise, 15, 0x0F},
      {pelosim::TFault::ShortReply, 15, 0x0F},   {pelosim::TFault::NoReply, -3, -2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Fault));
    size_t acksBefore = sim.ServerAcks().size();
    sim.InjectFault(c.Fault);
    uint8_t cmd = kCmdGetState, buffer[kReplyCapacity];
    ASSERT_TRUE(p.SendFrame(&cmd, 1, kHardwareAddress));
    // The return value is left unchecked; LastResult holds the outcome.
    p.ReceiveFrame(buffer, kReplyCapacity, 300);
    EXPECT_EQ(p.LastResult, c.Result);
    if (c.Fault == pelosim::TFault::ShortReply) {
      EXPECT_EQ(p.RxLength, 3);
    }
    if (c.ServerAck != -2) {
      ASSERT_TRUE(sim.WaitUntil([&] { return sim.ServerAcks().size() == acksBefore + 1; }, 1500));
      EXPECT_EQ(sim.ServerAcks().back(), c.ServerAck);
    }
    // The short pause and the Purge discard leftovers from the fault, so they cannot spill into
    // the next case.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.Purge();
  }
  // The acknowledgement comes after 250 ms, beyond the 100 ms read time-out, so the send ends with
  // -1.
  sim.InjectFault(pelosim::TFault::LateAck, 250);
  uint8_t cmd = kCmdAux;
  EXPECT_FALSE(p.SendFrame(&cmd, 1, kHardwareAddress));
  EXPECT_EQ(p.LastResult, -1);
}
