// Weighed vehicles whose store the storage refused (a full disk, an I/O error, a locked file):
// kept in memory with their measurement, calculation and photos, in the order they were
// weighed, and stored once writing works again, each in the shift that was open when it was
// weighed. A failure of the data itself is not kept: it goes on to the caller, as from
// StoreWeighedRecord.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "station/weighing/VehicleSave.h"

class TDEJournal;

class TUnsavedVehicles {
 public:
  using TWrite = std::function<void(TDEJournal&)>;   // as StoreWeighedRecord's
  using TAfter = std::function<void(TDEJournal&)>;
  // Makes the record of a vehicle weighed when the database refused even the reads of making it;
  // throws as the record's making does.
  using TMake = std::function<std::shared_ptr<TDEJournal>()>;
  // At most this many kept vehicles are stored by one Retry, so a tick stays short.
  static constexpr int RetryBatch = 8;
  // The reason while writing works again and kept vehicles wait for their batch.
  static constexpr const char* LaterBatch = "запись возобновлена, ТС записываются по очереди";

  // Stores the record behind the ones kept before it. Returns true when it is stored now;
  // false when it is kept (vehicles before it are still kept, or the storage refused it):
  // `after` then runs once it is stored. A failure of the data throws, the record not kept.
  bool Store(std::shared_ptr<TDEJournal> record, TWrite write = {}, TAfter after = {});
  // Keeps, behind the others, a vehicle whose record could not even be made (`failure`, one of
  // the storage): `make` makes it in its turn once the database answers, and it is stored then.
  // `description` names it in the log until then.
  void KeepUnmade(TMake make, const std::string& description, const std::exception& failure, TWrite write = {},
                  TAfter after = {});
  // Writes the waiting events, then stores kept vehicles in their order, at most RetryBatch, up
  // to the first the storage refuses; returns how many were stored. One the data of which fails is dropped, logged.
  // Nothing while the database is inside a transaction (the next try comes).
  int Retry();
  int Count() const { return static_cast<int>(FKept.size()); }
  // Saving events of stored vehicles the event log refused (a full disk), written by Retry.
  int EventsWaiting() const { return static_cast<int>(FEvents.size()); }
  // Why the last write failed, for the operator; empty when nothing is kept.
  const std::string& Reason() const { return FReason; }
  // Logs every kept vehicle as not stored (the program ends with them) and forgets them.
  void LogLost();
  // The count or the reason changed.
  std::function<void()> Changed;

 private:
  struct TKept {
    std::shared_ptr<TDEJournal> Record;   // none until Make makes it
    TWrite Write;
    TAfter After;
    TMake Make;
    std::string Description;               // of a vehicle with no record yet
  };
  static std::string Describe(const TKept& kept);
  // Logs the newest kept vehicle as kept and tells Changed.
  void SayKept();
  // true: stored; false: refused by the storage (the reason set); a failure of the data throws.
  bool TryStore(TKept& kept);

  // Writes the waiting events in order up to the first the storage refuses; false then.
  bool WriteEvents();

  std::deque<TKept> FKept;
  std::deque<TMeasurementEvent> FEvents;
  std::string FReason;
};
