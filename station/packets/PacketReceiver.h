// The receiving post's side of the exchange: each packet in the exchange folder is checked and
// stored as a new journal record of this post, or moved into "Error/" when it is bad.
#pragma once

#include <functional>
#include <set>
#include <string>

class CppSQLite3DB;
class TDEJournal;

class TPacketReceiver {
 public:
  // receiveDir ends with '/'. database: null for the main connection. Makes the table of
  // imported packet names when the database lacks it.
  TPacketReceiver(std::string receiveDir, CppSQLite3DB* database = nullptr);

  // One timer tick: imports the first packet in name order (names start with the time),
  // skipping those whose files could not be removed. False when there was none.
  bool ImportNext();
  // Imports receiveDir + base + ".xml" with its photos, or moves them into "Error/".
  void ImportPacket(const std::string& base);

  // Called after a packet was stored (the record has its new id): widgets, subscribers.
  std::function<void(TDEJournal&)> Imported;

  // Packets stored here whose files could not be removed; never imported again.
  const std::set<std::string>& Stuck() const { return FStuck; }

 private:
  bool AlreadyImported(const std::string& base);
  void StoreRecord(TDEJournal& record, const std::string& base);
  void RemoveFiles(const std::string& base);
  void Reject(const std::string& base);
  CppSQLite3DB& Db() const;

  const std::string FReceiveDir;
  CppSQLite3DB* FDatabase;  // not owned; null = the main connection
  std::set<std::string> FStuck;
};
