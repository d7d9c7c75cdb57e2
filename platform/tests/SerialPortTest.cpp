#include "platform/SerialPort.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace platform;

namespace {

struct TPty {
  int Master = -1, Slave = -1;
  std::string Name;
  TPty() {
    char name[128];
    if (openpty(&Master, &Slave, name, nullptr, nullptr) == 0) Name = name;
    fcntl(Master, F_SETFL, O_NONBLOCK);
  }
  ~TPty() {
    close(Slave);
    close(Master);
  }
};

}  // namespace

TEST(SerialPortTest, ExclusiveOpenAndReopen) {
  TPty pty;
  ASSERT_FALSE(pty.Name.empty());
  TSerialPort a, b;
  ASSERT_TRUE(a.Open(pty.Name));
  EXPECT_FALSE(b.Open(pty.Name));   // even root is kept out
  a.Close();
  EXPECT_TRUE(b.Open(pty.Name));
  EXPECT_FALSE(a.Open("/nonexistent/ttyS99"));
  EXPECT_FALSE(a.Open("/dev/null"));   // not a terminal
}

TEST(SerialPortTest, AnOrdinaryUserCanReopenAPseudoTerminalAfterClosingIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TPty pty;
  ASSERT_EQ(fchown(pty.Slave, 65534, 65534), 0);
  std::string cmd = std::string(WMSG_PEER_PATH) + " reopen " + pty.Name + " 65534";
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[64] = {};
  fgets(line, sizeof line, f);
  pclose(f);
  EXPECT_STREQ(line, "ok ok\n");
}

// The rest of a broken frame is dropped right after its acknowledgement was written: the
// written byte must still reach the other end, every time. A flush of both directions loses
// it about once in two thousand tries here, so the test makes many (a few milliseconds each
// thousand).
TEST(SerialPortTest, DiscardingInputDropsWhatCameInAndKeepsWhatWasWritten) {
  TPty pty;
  TSerialPort port;
  ASSERT_TRUE(port.Open(pty.Name));
  ASSERT_TRUE(port.Configure(19200, kParityNone, kOneStopBit));
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(write(pty.Master, "\x55\xAA\xDB\x00", 4), 4);
    ASSERT_EQ(port.ReadByte(1000), 0x55) << "try " << i;   // the rest is read ahead or still queued
    const uint8_t ack = static_cast<uint8_t>(i % 2 ? 0xF0 : 0xF3);
    ASSERT_TRUE(port.Write(&ack, 1, 1000));
    port.DiscardInput();
    EXPECT_EQ(port.ReadByte(0), -1) << "try " << i;
    pollfd p{pty.Master, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1) << "the acknowledgement was lost at try " << i;
    uint8_t got = 0;
    ASSERT_EQ(read(pty.Master, &got, 1), 1);
    ASSERT_EQ(got, ack) << "try " << i;
  }
}

TEST(SerialPortTest, ReadsWithTimeOutAndPurge) {
  TPty pty;
  TSerialPort port;
  ASSERT_TRUE(port.Open(pty.Name));
  ASSERT_TRUE(port.Configure(19200, kParityNone, kOneStopBit));
  EXPECT_FALSE(port.Configure(12345, kParityNone, kOneStopBit));
  EXPECT_EQ(port.ReadByte(20), -1);
  ASSERT_EQ(write(pty.Master, "\x01\x02\x03", 3), 3);
  EXPECT_EQ(port.ReadByte(100), 1);
  port.Purge();   // also what was already read ahead
  EXPECT_EQ(port.ReadByte(20), -1);
  ASSERT_EQ(write(pty.Master, "\xFF", 1), 1);
  EXPECT_EQ(port.ReadByte(100), 255);
  const uint8_t out[] = {0x55, 0xAA};
  EXPECT_TRUE(port.Write(out, 2, 100));
  char got[2];
  ASSERT_EQ(read(pty.Master, got, 2), 2);
  EXPECT_EQ(static_cast<uint8_t>(got[1]), 0xAA);
}

TEST(SerialPortTest, ParityAndStopBitCodes) {
  TPty pty;
  TSerialPort port;
  ASSERT_TRUE(port.Open(pty.Name));
  // a pseudo-terminal drops PARENB itself; the bits it keeps show the mapping
  const tcflag_t mask = CSIZE | PARODD | CMSPAR | CSTOPB;
  struct Case { int Parity, Stop; tcflag_t Want, Mask; } cases[] = {
      {kParityNone, kOneStopBit, CS8, mask},
      {kParityOdd, kOneStopBit, CS8 | PARODD, mask},
      {kParityEven, kTwoStopBits, CS8 | CSTOPB, mask},
      {kParityMark, kOneStopBit, CS8 | CMSPAR | PARODD, mask},
      {kParitySpace, kOneStopBit, CS8 | CMSPAR, mask},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(port.Configure(9600, c.Parity, c.Stop));
    termios t;
    ASSERT_EQ(tcgetattr(port.Fd(), &t), 0);
    EXPECT_EQ(t.c_cflag & c.Mask, c.Want) << c.Parity << "/" << c.Stop;
    EXPECT_EQ(cfgetospeed(&t), B9600);
  }
  EXPECT_FALSE(port.Configure(9600, 7, kOneStopBit));
}

TEST(SerialPortTest, PortNumbersFromTheIniAndTheDevices) {
  const std::filesystem::path dev = MakeTestFolder("ports");
  // ttyUSB31 is the last of its 32 numbers; ttyUSB32 would take ttyACM0's
  for (const char* n : {"ttyUSB0", "ttyUSB2", "ttyACM1", "ttyUSBx", "ttyS0", "ttyS3", "ttyS4", "tty5", "ttyUSB31",
                        "ttyUSB32", "ttyACM0"})
    std::fclose(std::fopen((dev / n).c_str(), "w"));
  // the kernel's UART types: ttyS0 has none (0), ttyS3 a 16550A (4), ttyS4 no sysfs entry
  const auto sys = dev / "sys";
  for (auto [n, type] : {std::pair{"ttyS0", "0\n"}, std::pair{"ttyS3", "4\n"}}) {
    std::filesystem::create_directories(sys / n);
    std::FILE* f = std::fopen((sys / n / "type").c_str(), "w");
    std::fputs(type, f);
    std::fclose(f);
  }
  auto list = EnumSerialPorts({{7, "/tmp/sim-link"}, {34, "/dev/other"}}, dev.string(), sys.string());
  std::string got;
  for (auto& e : list) got += e.Name + "=" + e.Device.substr(e.Device.rfind('/') + 1) + " ";
  // only the ttyS line with a UART is listed; a configured number wins
  EXPECT_EQ(got, "COM4=ttyS3 COM7=sim-link COM33=ttyUSB0 COM34=other COM35=ttyUSB2 COM64=ttyUSB31 COM65=ttyACM0 "
                 "COM66=ttyACM1 ");
  EXPECT_EQ(SerialDevicePath(35, {}, dev.string(), sys.string()), (dev / "ttyUSB2").string());
  EXPECT_EQ(SerialDevicePath(4, {}, dev.string(), sys.string()), (dev / "ttyS3").string());
  EXPECT_EQ(SerialDevicePath(7, {{7, "/x"}}, dev.string(), sys.string()), "/x");
  EXPECT_EQ(SerialDevicePath(8, {}, dev.string(), sys.string()), "");
  std::filesystem::remove_all(dev);
}
