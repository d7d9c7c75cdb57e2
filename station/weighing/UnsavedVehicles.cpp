// Weighed vehicles kept until they can be stored (see the header).
//
// States of a vehicle: stored at once [Store] | kept with no record yet [KeepUnmade] --Retry, the
// record made--> kept | kept --Retry, Store of a later one--> stored
// (its `after` runs) | kept --its data fails--> dropped, in the log | kept --the program
// ends--> in the log [LogLost]. Invariant: the kept vehicles are in the order they were
// weighed, and no vehicle is stored while one weighed before it is kept.
#include "station/weighing/UnsavedVehicles.h"

#include "core/Logger.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/Transaction.h"
#include "database/WriteFailure.h"
#include "journal/record/Journal.h"
#include "station/weighing/VehicleSave.h"

namespace {

CppSQLite3DB& DatabaseOf(const std::shared_ptr<TDEJournal>& record) {
  return record ? *record->GetDatabase() : *TDBCursor::DefaultDatabase;
}

}  // namespace

std::string TUnsavedVehicles::Describe(const TKept& kept) {
  return kept.Record ? DescribeWeighedVehicle(*kept.Record) : kept.Description;
}

void TUnsavedVehicles::SayKept() {
  Logger.Error("ТС оставлено в памяти до записи в журнал (%s), ожидают записи %d: %s", FReason.c_str(), Count(),
               Describe(FKept.back()).c_str());
  if (Changed) Changed();
}

bool TUnsavedVehicles::Store(std::shared_ptr<TDEJournal> record, TWrite write, TAfter after) {
  if (!FKept.empty() || !FEvents.empty()) Retry();
  TKept kept{std::move(record), std::move(write), std::move(after), {}, {}};
  if (FKept.empty() && TryStore(kept)) return true;
  kept.Record->Photos.KeepAsJpeg();   // held compactly while it waits
  FKept.push_back(std::move(kept));
  SayKept();
  return false;
}

void TUnsavedVehicles::KeepUnmade(TMake make, const std::string& description, const std::exception& failure,
                                  TWrite write, TAfter after) {
  if (!FKept.empty()) Retry();
  FReason = DescribeWriteFailure(failure, DatabaseOf(nullptr));
  FKept.push_back({nullptr, std::move(write), std::move(after), std::move(make), description});
  SayKept();
}

bool TUnsavedVehicles::WriteEvents() {
  while (!FEvents.empty()) {
    try {
      WriteMeasurementEvent(FEvents.front());
    } catch (const std::exception& e) {
      if (IsPassingWriteFailure(e)) return false;
      Logger.Error("Событие записи ТС не записано в журнал смены %d: %s", FEvents.front().ShiftId, e.what());
    }
    FEvents.pop_front();
  }
  return true;
}

int TUnsavedVehicles::Retry() {
  // inside someone else's transaction a store would stand or fall with it
  if ((FKept.empty() && FEvents.empty()) || InTransaction(DatabaseOf(FKept.empty() ? nullptr : FKept.front().Record)))
    return 0;
  const int eventsBefore = EventsWaiting();
  WriteEvents();
  int stored = 0;
  const std::string reasonBefore = FReason;
  const int countBefore = Count();
  bool refused = false;
  while (!FKept.empty() && stored < RetryBatch) {
    TKept& front = FKept.front();
    try {
      if (!TryStore(front)) {
        refused = true;
        break;
      }
    } catch (...) {
      // StoreWeighedRecord has logged the vehicle with the failure; keeping it would stop the rest
      FKept.pop_front();
      continue;
    }
    TKept done = std::move(front);
    FKept.pop_front();
    ++stored;
    Logger.Info("Отложенное ТС записано в журнал, id %d: %s", done.Record->Id, Describe(done).c_str());
    if (done.After) done.After(*done.Record);
  }
  if (FKept.empty() && !FReason.empty()) {
    FReason.clear();
    Logger.Info("Все отложенные ТС записаны в журнал");
  } else if (!FKept.empty() && !refused && stored > 0) {
    // writing works again and the rest waits for the next batch: the last refusal is over
    FReason = LaterBatch;
  }
  if ((Count() != countBefore || FReason != reasonBefore || EventsWaiting() != eventsBefore) && Changed) Changed();
  return stored;
}

void TUnsavedVehicles::LogLost() {
  for (const TKept& kept : FKept)
    Logger.Error("ТС не записано в журнал (программа закрыта, %s): %s", FReason.c_str(), Describe(kept).c_str());
  for (const TMeasurementEvent& event : FEvents)
    Logger.Error("Событие записи ТС не записано в журнал смены %d (программа закрыта): ТС записано %s", event.ShiftId,
                 FormatDateTime("dd.mm.yyyy hh:nn:ss", event.Time).c_str());
  FKept.clear();
  FEvents.clear();
  FReason.clear();
  if (Changed) Changed();
}

bool TUnsavedVehicles::TryStore(TKept& kept) {
  if (!kept.Record) {
    try {
      kept.Record = kept.Make();
    } catch (const std::exception& e) {
      if (!IsPassingWriteFailure(e)) {
        Logger.Error("ТС не записано в журнал (%s): %s", e.what(), kept.Description.c_str());
        throw;
      }
      FReason = DescribeWriteFailure(e, DatabaseOf(nullptr));
      return false;
    }
  }
  TDEJournal& record = *kept.Record;
  try {
    if (const std::optional<TMeasurementEvent> event = StoreWeighedRecord(record, kept.Write)) {
      FEvents.push_back(*event);
      if (Changed) Changed();
    }
    return true;
  } catch (const std::exception& e) {
    // the row ids of a rolled-back try name nothing
    record.Id = 0;
    record.IsNull = true;
    if (!IsPassingWriteFailure(e)) throw;
    FReason = DescribeWriteFailure(e, *record.GetDatabase());
    record.Photos.KeepAsJpeg();   // a vehicle made late, refused: held compactly too
    return false;
  }
}
