#include "tools/scales_sim/ScalesSim.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace pelosim {
namespace {

using Clock = std::chrono::steady_clock;

const uint16_t* CrcTable() {
  static uint16_t table[256];
  static bool made = [] {
    for (int i = 0; i < 256; ++i) {
      uint16_t v = static_cast<uint16_t>(i);
      for (int k = 0; k < 8; ++k) v = (v & 1) ? static_cast<uint16_t>((v >> 1) ^ 0xA001) : static_cast<uint16_t>(v >> 1);
      table[i] = v;
    }
    return true;
  }();
  (void)made;
  return table;
}

void PutDouble(std::vector<uint8_t>& out, double d) {
  uint8_t b[8];
  std::memcpy(b, &d, 8);
  out.insert(out.end(), b, b + 8);
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

constexpr size_t kCapacity = 64;
constexpr int kByteTimeoutMs = 200;

}  // namespace

uint16_t SimCrc16(const uint8_t* data, size_t size) {
  const uint16_t* table = CrcTable();
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ data[i]) & 0xFF]);
  return crc;
}

// ---- TPtyPair ----

TPtyPair::TPtyPair() {
  int master = -1, slave = -1;
  char name[128];
  termios raw{};
  cfmakeraw(&raw);
  cfsetispeed(&raw, B19200);
  cfsetospeed(&raw, B19200);
  if (openpty(&master, &slave, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  FMaster = master;
  FSlaveKeep = slave;
  FSlaveName = name;
}

TPtyPair::~TPtyPair() {
  for (auto& link : FLinks) unlink(link.c_str());
  if (FSlaveKeep >= 0) close(FSlaveKeep);
  if (FMaster >= 0) close(FMaster);
}

void TPtyPair::LinkAs(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {   // a link an earlier run left is replaced; anything else is someone's
    if (!S_ISLNK(st.st_mode)) throw std::runtime_error("not a link, left as it is: " + path);
    unlink(path.c_str());
  }
  if (symlink(FSlaveName.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink failed: " + path);
  FLinks.push_back(path);
}

// ---- TScalesSimulator ----

TScalesSimulator::TScalesSimulator(int masterFd) : FFd(masterFd), FStart(Clock::now()) {
  FThread = std::thread([this] { Run(); });
}

TScalesSimulator::~TScalesSimulator() {
  FStop = true;
  if (FThread.joinable()) FThread.join();
}

uint32_t TScalesSimulator::NowMs() const {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - FStart).count());
}

void TScalesSimulator::SetRegime(uint8_t regime) {
  std::lock_guard lock(FMutex);
  FRegime = regime;
  FPendingRegime = -1;
}

uint8_t TScalesSimulator::Regime() const {
  std::lock_guard lock(FMutex);
  return FRegime;
}

void TScalesSimulator::SetRegimeSwitchDelay(int delayMs) {
  std::lock_guard lock(FMutex);
  FSwitchDelayMs = delayMs;
}

void TScalesSimulator::SetStatic(const TStaticWeights& w) {
  std::lock_guard lock(FMutex);
  FStatic = w;
}

void TScalesSimulator::PushAxle(const TAxleEvent& axle) {
  std::lock_guard lock(FMutex);
  FEvents.push_back({5, true, axle, 0});
}

void TScalesSimulator::PushVehicleEnd() {
  std::lock_guard lock(FMutex);
  FEvents.push_back({6, false, {}, 0});
}

void TScalesSimulator::PushStaticFix(double total) {
  std::lock_guard lock(FMutex);
  FEvents.push_back({5, false, {}, total});
}

void TScalesSimulator::InjectFault(TFault fault, int param) {
  std::lock_guard lock(FMutex);
  FFaults.push_back({fault, param});
}

void TScalesSimulator::Silence(int ms) {
  std::lock_guard lock(FMutex);
  FSilentUntil = NowMs() + static_cast<uint32_t>(ms);
}

void TScalesSimulator::At(int ms, std::function<void(TScalesSimulator&)> action) {
  std::lock_guard lock(FMutex);
  FTimed.push_back({NowMs() + static_cast<uint32_t>(ms), std::move(action)});
}

std::vector<TReceived> TScalesSimulator::Commands() const {
  std::lock_guard lock(FMutex);
  return FCommands;
}

std::vector<int> TScalesSimulator::ServerAcks() const {
  std::lock_guard lock(FMutex);
  return FAcks;
}

std::vector<std::chrono::steady_clock::time_point> TScalesSimulator::EventReplyTimes() const {
  std::lock_guard lock(FMutex);
  return FEventTimes;
}

int TScalesSimulator::CountCommand(uint8_t command) const {
  std::lock_guard lock(FMutex);
  int n = 0;
  for (auto& c : FCommands) n += c.Command == command;
  return n;
}

bool TScalesSimulator::WaitUntil(const std::function<bool()>& pred, int timeoutMs) const {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int TScalesSimulator::ReadByte(int timeoutMs) {
  if (FRxPos < FRx.size()) return FRx[FRxPos++];
  FRx.clear();
  FRxPos = 0;
  pollfd p{FFd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return -1;
  uint8_t buf[512];
  ssize_t n = read(FFd, buf, sizeof buf);
  if (n <= 0) return -1;
  FRx.assign(buf, buf + n);
  FRxPos = 1;
  return FRx[0];
}

void TScalesSimulator::WriteBytes(const std::vector<uint8_t>& bytes) {
  auto start = Clock::now();
  for (size_t i = 0; i < bytes.size();) {
    size_t chunk = FThrottle ? 1 : bytes.size() - i;
    if (FThrottle) std::this_thread::sleep_until(start + std::chrono::nanoseconds(520833 * static_cast<int64_t>(i)));
    ssize_t n = write(FFd, bytes.data() + i, chunk);
    if (n > 0) {
      i += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    pollfd p{FFd, POLLOUT, 0};
    if (poll(&p, 1, 100) <= 0 && FStop) return;
  }
}

std::vector<uint8_t> TScalesSimulator::BuildFrame(const std::vector<uint8_t>& data, uint16_t dest,
                                                  uint16_t length, bool crcHighFirst, bool badCrc) {
  std::vector<uint8_t> plain;   // everything after the preamble, before stuffing
  PutU16(plain, dest);
  PutU16(plain, 10);
  PutU16(plain, length);
  plain.insert(plain.end(), data.begin(), data.end());
  uint16_t crc = SimCrc16(data.data(), data.size());
  if (badCrc) crc ^= 0x0101;
  uint8_t lo = crc & 0xFF, hi = crc >> 8;
  if (crcHighFirst) std::swap(lo, hi);
  plain.push_back(lo);
  plain.push_back(hi);
  std::vector<uint8_t> out = {0x55, 0xAA, 0xDB};
  uint8_t h2 = 0, h1 = 0;
  for (uint8_t b : plain) {
    bool escape = h2 == 0x55 && h1 == 0xAA && (b == 0xA5 || b == 0xDB || b == 0xCC);
    if (escape) {
      out.push_back(0xCC);
      out.push_back(b == 0xA5 ? 0 : b == 0xDB ? 1 : 2);
    } else {
      out.push_back(b);
    }
    h2 = h1;
    h1 = b;
  }
  return out;
}

void TScalesSimulator::SendReply() {
  std::vector<uint8_t> data;
  bool firstOfEvent = false;
  TPendingFault fault{TFault::LateAck, -1};
  {
    std::lock_guard lock(FMutex);
    if (!FFaults.empty() && FFaults.front().Kind != TFault::LateAck) {
      fault = FFaults.front();
      FFaults.pop_front();
    }
    if (!FSlotFull && !FEvents.empty()) {
      const TEvent& e = FEvents.front();
      bool fits = e.Code == 6 ? (FRegime == 1 || FRegime == 2) : (e.Dynamic ? FRegime == 2 : FRegime == 1);
      if (fits) {
        firstOfEvent = true;
        FSlot = e;
        FSlotFull = true;
        FEvents.pop_front();
      }
    }
    uint8_t event = FSlotFull ? FSlot.Code : 0;
    data = {FRegime, event, FSlotFull && FSlot.Dynamic ? FSlot.Axle.Byte2 : uint8_t(0)};
    if (FRegime == 1) {
      double total = FSlotFull && FSlot.Code == 5 ? FSlot.StaticTotal : FStatic.Total;
      for (double d : {total, FStatic.P1A, FStatic.P1B, FStatic.P2A, FStatic.P2B}) PutDouble(data, d);
    } else if (FRegime == 2) {
      TAxleEvent a = FSlotFull && FSlot.Code == 5 ? FSlot.Axle : TAxleEvent{0, 0, 0, 0, 0, 0, 0, 0};
      PutDouble(data, a.Weight);
      PutU16(data, a.T1);
      PutU16(data, a.T2);
      PutDouble(data, a.Log1);
      PutDouble(data, a.Log2);
      data.push_back(a.Flags);
      data.push_back(a.Byte32);
    }
  }
  if (fault.Kind == TFault::NoReply && fault.Param >= 0) return;
  if (fault.Kind == TFault::ShortReply && fault.Param >= 0) data.resize(3);
  uint16_t length = static_cast<uint16_t>(data.size());
  uint16_t dest = 0;
  bool badCrc = false, highFirst = false;
  std::vector<uint8_t> prefix;
  if (fault.Param >= 0) {
    switch (fault.Kind) {
      case TFault::BadCrc: badCrc = true; break;
      case TFault::CrcHighFirst: highFirst = true; break;
      case TFault::WrongAddress: dest = 5; break;
      case TFault::Oversize: length = 101; break;
      case TFault::Noise: prefix = {0x55, 0xAA, 0xA5, 0x55, 0x55, 0xAA, 0x13}; break;
      default: break;
    }
  }
  std::vector<uint8_t> frame = BuildFrame(data, dest, length, highFirst, badCrc);
  if (fault.Kind == TFault::BadEscape && fault.Param >= 0) {
    // an escape pair with a code above 2 right where the data starts after 55 AA
    frame.resize(9);
    frame.insert(frame.end(), {0x55, 0xAA, 0xCC, 0x03, 0x00, 0x00});
  }
  prefix.insert(prefix.end(), frame.begin(), frame.end());
  WriteBytes(prefix);
  if (firstOfEvent) {
    std::lock_guard lock(FMutex);
    FEventTimes.push_back(Clock::now());
  }
  ++FReplies;
  int ack = ReadByte(500);
  std::lock_guard lock(FMutex);
  FAcks.push_back(ack);
}

void TScalesSimulator::HandleFrame(const std::vector<uint8_t>& data) {
  uint8_t cmd = data.empty() ? 0 : data[0];
  {
    std::lock_guard lock(FMutex);
    FCommands.push_back({NowMs(), cmd});
    switch (cmd) {
      case 3:
      case 4: {
        uint8_t want = cmd == 3 ? 1 : 2;
        if (FSwitchDelayMs == 0) FRegime = want;
        else if (FSwitchDelayMs > 0 && FPendingRegime != want) {
          FPendingRegime = want;
          FPendingRegimeAt = NowMs() + static_cast<uint32_t>(FSwitchDelayMs);
        }
        break;
      }
      case 5:
        if (FRegime == 1) FEvents.push_back({5, false, {}, FStatic.Total});
        break;
      case 100: FSlotFull = false; break;
    }
  }
  if (cmd == 1) SendReply();
}

void TScalesSimulator::Run() {
  int state = 0;
  while (!FStop) {
    std::vector<std::function<void(TScalesSimulator&)>> due;
    bool silent;
    {
      std::lock_guard lock(FMutex);
      uint32_t now = NowMs();
      for (size_t i = 0; i < FTimed.size();) {
        if (static_cast<int32_t>(now - FTimed[i].AtMs) >= 0) {
          due.push_back(std::move(FTimed[i].Action));
          FTimed.erase(FTimed.begin() + static_cast<long>(i));
        } else {
          ++i;
        }
      }
      if (FPendingRegime >= 0 && static_cast<int32_t>(now - FPendingRegimeAt) >= 0) {
        FRegime = static_cast<uint8_t>(FPendingRegime);
        FPendingRegime = -1;
      }
      silent = static_cast<int32_t>(FSilentUntil - now) > 0;
    }
    for (auto& action : due) action(*this);
    int b = ReadByte(10);
    if (b < 0) continue;
    if (silent) {
      state = 0;
      continue;
    }
    // hunt for 55 AA DB
    if (b == 0x55) state = 1;
    else if (b == 0xAA && state == 1) state = 2;
    else if (b == 0xDB && state == 2) state = 3;
    else state = 0;
    if (state != 3) continue;
    state = 0;
    uint8_t h2 = 0, h1 = 0;
    auto readStuffed = [&]() -> int {
      int r = ReadByte(kByteTimeoutMs);
      if (r < 0) return -1;
      if (r == 0xCC && h2 == 0x55 && h1 == 0xAA) {
        h2 = h1 = 0;
        int i = ReadByte(kByteTimeoutMs);
        if (i < 0 || i > 2) return -1;
        return i == 0 ? 0xA5 : i == 1 ? 0xDB : 0xCC;
      }
      h2 = h1;
      h1 = static_cast<uint8_t>(r);
      return r;
    };
    int head[6];
    bool broken = false;
    for (int& v : head)
      if ((v = readStuffed()) < 0) broken = true;
    if (broken) continue;
    uint16_t dest = static_cast<uint16_t>(head[0] | head[1] << 8);
    uint16_t length = static_cast<uint16_t>(head[4] | head[5] << 8);
    if (dest != 10) continue;   // not for this device: no answer at all
    if (length > kCapacity) {
      WriteBytes({0xF3});
      continue;
    }
    std::vector<uint8_t> data(length);
    for (auto& d : data) {
      int v = readStuffed();
      if (v < 0) {
        broken = true;
        break;
      }
      d = static_cast<uint8_t>(v);
    }
    int lo = broken ? -1 : readStuffed();
    int hi = lo < 0 ? -1 : readStuffed();
    if (hi < 0) continue;
    if (static_cast<uint16_t>(lo | hi << 8) != SimCrc16(data.data(), data.size())) {
      WriteBytes({0xF0});
      continue;
    }
    int lateMs = 0;
    {
      std::lock_guard lock(FMutex);
      if (!FFaults.empty() && FFaults.front().Kind == TFault::LateAck) {
        lateMs = FFaults.front().Param;
        FFaults.pop_front();
      }
    }
    if (lateMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
    WriteBytes({0x0F});
    HandleFrame(data);
  }
}

}  // namespace pelosim
