// The receiving post's side of the exchange: each packet in the exchange folder is checked and
// stored as a new journal record of this post, or moved into "Error/" when it is bad. The
// exchange folder may be written by other users: nothing in it is followed through a link.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/OpenFolder.h"

class CppSQLite3DB;
class TDEJournal;

class TPacketReceiver {
 public:
  static constexpr int StoreAttempts = 3;           // then a packet that keeps failing is set aside
  static constexpr int LoggedRejectsPerTick = 10;   // more rejected packets in one tick are summarised
  static constexpr std::size_t MaxPhotoBytes = 16u << 20;

  // receiveDir ends with '/'. database: null for the main connection. Makes the table of
  // imported packet names when the database lacks it.
  TPacketReceiver(std::string receiveDir, CppSQLite3DB* database = nullptr);

  // One timer tick over the packets in name order (names start with the time): every invalid
  // packet met is moved into "Error/" at once, and the first valid one is stored, which ends the
  // tick. A valid packet that cannot be stored ends the tick too and is tried again on the next
  // one, until its third failure sets it aside into "Error/". False when there was nothing to do.
  bool ImportNext();

  // Called after a packet was stored (the record has its new id): widgets, subscribers.
  std::function<void(TDEJournal&)> Imported;
  // Called once for a packet set aside after its last failed attempt, with a text for the operator.
  std::function<void(const std::string& message)> GaveUp;

  // Packets whose files could not be removed or moved; not taken again in this run.
  const std::set<std::string>& Stuck() const { return FStuck; }

 private:
  struct TTick {
    explicit TTick(const platform::TOpenFolder& folder) : Folder(folder) {}
    const platform::TOpenFolder& Folder;
    std::optional<platform::TOpenFolder> Errors;  // "Error/", opened at the tick's first rejection
    bool ErrorsOpened = false;
    int Rejected = 0;
  };

  bool ImportPacket(TTick& tick, const std::string& base);
  std::string ReadPacket(const platform::TOpenFolder& folder, const std::string& base, TDEJournal& record);
  bool CountFailure(TTick& tick, const std::string& base, const std::string& failure);
  bool AlreadyImported(const std::string& base);
  void StoreRecord(TDEJournal& record, const std::string& base);
  void RemoveFiles(const platform::TOpenFolder& folder, const std::string& base);
  void RejectInvalid(TTick& tick, const std::string& base, const std::string& reason);
  bool MoveToErrors(TTick& tick, const std::string& base);
  const platform::TOpenFolder* ErrorFolder(TTick& tick);
  CppSQLite3DB& Db() const;

  const std::string FReceiveDir;
  CppSQLite3DB* FDatabase;  // not owned; null = the main connection
  std::set<std::string> FStuck;
  std::string FFailingBase;  // the packet whose store failed last, FFailures times in a row
  int FFailures = 0;
  std::string FFolderProblem, FErrorFolderProblem;  // logged once until they change
};
