// The measuring window's part of the exchange between posts, made at its construction from the
// settings [config] NetTransmit, NetTransmitDir, NetReceive and NetReceiveDir: the packet mover
// (sending post) and the 2000 ms receive timer with its importer (receiving post).
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <string>

class QTimer;
class TDEJournal;
class TNetThread;
class TPacketReceiver;

class TPacketExchange : public QObject {
 public:
  // exeDir ends with '/'; the cache is exeDir + "Cache/".
  TPacketExchange(const std::string& exeDir, QObject* parent);
  // Stops the receive timer, then terminates the mover and waits for it.
  ~TPacketExchange() override;

  // NetReceiveTimer's tick; does nothing while an earlier tick still runs (its message is open).
  // A packet set aside after failing to be stored is told to the operator in one message.
  void NetReceiveTimerTimer();
  void StopReceiving();

  bool Transmitting() const { return FNetThread != nullptr; }
  bool Receiving() const { return FReceiver != nullptr; }
  QTimer* NetReceiveTimer = nullptr;
  TPacketReceiver* Receiver() const { return FReceiver.get(); }
  // Shows a stored packet's record (widgets, subscribers).
  std::function<void(TDEJournal&)> Imported;

  // What the operator must see of the exchange while it lasts: the packets this post cannot
  // publish because another account's entries take their names (since when, whose), and the
  // stored records that another packet disputes (both names), a receiver that falls behind the
  // folder (whose entries it works through). Empty: nothing to see.
  const std::string& StatusText() const { return FStatus; }
  // Called on the window's thread whenever StatusText changes.
  std::function<void(const std::string&)> StatusChanged;
  // How often the mover's withheld packets are looked at (tests shorten it).
  QTimer* NetStatusTimer = nullptr;
  // Conflicts named in the text; the rest are counted.
  static constexpr std::size_t ConflictsShown = 3;

 private:
  void StartTransmitting(const std::string& cache, const std::string& target);
  void UpdateStatus();

  std::unique_ptr<TNetThread> FNetThread;       // stopped and joined before it is freed
  std::unique_ptr<TPacketReceiver> FReceiver;
  bool FInTick = false;
  std::string FMessage;  // for the operator at the end of the tick
  std::string FHeld;     // the mover's withheld packets, as the operator reads them
  std::string FBehind;   // the receiver falls behind the folder
  std::deque<std::string> FConflicts;  // the latest first
  std::size_t FConflictCount = 0;
  std::string FStatus;
};

// The folder with a trailing '/'; empty stays empty (no folder configured).
std::string WithTrailingDelimiter(std::string dir);
