// A stand-in for the weighing hardware on a pseudo-terminal: the device side (address 10) of
// the framed, stuffed, checksummed line protocol, a small device model with regimes and
// events that repeat until acknowledged, timed scenarios, fault injection and a record of
// everything the server sent. Its codec is written apart from the server's on purpose.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelosim {

uint16_t SimCrc16(const uint8_t* data, size_t size);   // CRC-16/MODBUS, table-driven

// A pseudo-terminal pair: the simulator speaks on the master, the server opens the slave.
class TPtyPair {
public:
  TPtyPair();   // throws std::runtime_error when no pty can be made
  ~TPtyPair();
  int MasterFd() const { return FMaster; }
  const std::string& SlaveName() const { return FSlaveName; }
  // Makes a symbolic link to the slave (for [ports] of an ini), in place of a link that stood
  // there; removed with the pair. Throws when something other than a link stands there.
  void LinkAs(const std::string& path);

private:
  int FMaster = -1;
  int FSlaveKeep = -1;   // keeps the slave side alive while the server closes and reopens it
  std::string FSlaveName;
  std::vector<std::string> FLinks;
};

struct TAxleEvent {
  double Weight = 0;
  uint16_t T1 = 0, T2 = 0;
  uint8_t Flags = 1;
  double Log1 = 0, Log2 = 0;
  uint8_t Byte2 = 0, Byte32 = 0;
};

struct TStaticWeights {
  double Total = 0, P1A = 0, P1B = 0, P2A = 0, P2B = 0;
};

enum class TFault {
  BadCrc,         // the reply's CRC is wrong
  CrcHighFirst,   // the reply's CRC bytes are swapped
  WrongAddress,   // the reply goes to address 5
  Oversize,       // the reply announces 101 data bytes
  BadEscape,      // CC 03 inside the reply
  Noise,          // bytes 55 AA A5 55 55 AA DB before the reply (then a good reply)
  ShortReply,     // only the first 3 bytes of the reply data
  LateAck,        // the acknowledgement of the next command comes after Param ms
  NoReply,        // GET_STATE is acknowledged but not answered
};

struct TReceived {
  uint32_t TickMs;   // monotonic ms since the simulator started
  uint8_t Command;
};

class TScalesSimulator {
public:
  explicit TScalesSimulator(int masterFd);
  ~TScalesSimulator();

  // Bytes go out at the pace of a 19200-baud line (520.8 us each) when set.
  void SetThrottle(bool on) { FThrottle = on; }
  // Regime reported at once / a regime command takes effect after delayMs (-1: never).
  void SetRegime(uint8_t regime);
  void SetRegimeSwitchDelay(int delayMs);
  // The regime the hardware reports now.
  uint8_t Regime() const;
  void SetStatic(const TStaticWeights& w);
  // Queues an event; it is reported in every reply until the server sends ACK_EVENT.
  void PushAxle(const TAxleEvent& axle);
  void PushVehicleEnd();
  void PushStaticFix(double total);
  // Applies to the next reply (or command, for LateAck).
  void InjectFault(TFault fault, int param = 0);
  // No byte in either direction for ms.
  void Silence(int ms);
  // Runs action at ms after now on the simulator's thread.
  void At(int ms, std::function<void(TScalesSimulator&)> action);

  // What the server sent.
  std::vector<TReceived> Commands() const;
  std::vector<int> ServerAcks() const;   // 0x0F / 0xF0 / 0xF3 after each reply; -1 none
  int CountCommand(uint8_t command) const;
  int RepliesSent() const { return FReplies; }
  // When the first reply carrying each event was written out (for latency measurements).
  std::vector<std::chrono::steady_clock::time_point> EventReplyTimes() const;
  uint32_t NowMs() const;
  // Waits up to timeoutMs until pred holds (checked every few ms).
  bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) const;

private:
  void Run();
  void HandleFrame(const std::vector<uint8_t>& data);
  void SendReply();
  void WriteBytes(const std::vector<uint8_t>& bytes);
  int ReadByte(int timeoutMs);
  std::vector<uint8_t> BuildFrame(const std::vector<uint8_t>& data, uint16_t dest, uint16_t length,
                                  bool crcHighFirst, bool badCrc);

  struct TEvent {
    uint8_t Code;   // 5 or 6
    bool Dynamic;
    TAxleEvent Axle;
    double StaticTotal;
  };
  struct TTimed {
    uint32_t AtMs;
    std::function<void(TScalesSimulator&)> Action;
  };
  struct TPendingFault {
    TFault Kind;
    int Param;
  };

  int FFd;
  std::chrono::steady_clock::time_point FStart;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FThrottle{false};
  mutable std::mutex FMutex;
  uint8_t FRegime = 1;
  int FSwitchDelayMs = 0;
  int FPendingRegime = -1;
  uint32_t FPendingRegimeAt = 0;
  TStaticWeights FStatic;
  std::deque<TEvent> FEvents;
  bool FSlotFull = false;
  TEvent FSlot{};
  std::deque<TPendingFault> FFaults;
  uint32_t FSilentUntil = 0;
  std::vector<TTimed> FTimed;
  std::vector<TReceived> FCommands;
  std::vector<int> FAcks;
  std::vector<std::chrono::steady_clock::time_point> FEventTimes;
  std::atomic<int> FReplies{0};
  std::vector<uint8_t> FRx;
  size_t FRxPos = 0;
  std::thread FThread;
};

}  // namespace pelosim
